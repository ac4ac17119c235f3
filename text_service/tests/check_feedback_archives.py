#!/usr/bin/env python3
"""Opens every feedback archive the Wine test left with Python's zipfile and
Info-ZIP's unzip -t, and checks the entries, their order, their times and settings.json, which
names the per-user debug log the package read."""
import datetime
import glob
import json
import subprocess
import sys
import zipfile

NAMES = ["description.txt", "system_info.txt", "repo_meta.json", "settings.json", "logs/tarnel_dll_log.txt"]
NOTE = "TarnelIME has no settings.json; keys never leave native layer"
LOG_PATH_END = "\\Tarnel\\logs\\tarnel_dll_log.txt"

archives = sorted(glob.glob(sys.argv[1] + "/TarnelIME-feedback-*.zip"))
if len(archives) < 3:
    sys.exit("expected at least 3 archives, found %r" % archives)
for path in archives:
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if names != NAMES[: len(names)] or len(names) not in (4, 5):
            sys.exit("%s: entries %r" % (path, names))
        if z.testzip() is not None:
            sys.exit("%s: bad CRC in %s" % (path, z.testzip()))
        settings = json.loads(z.read("settings.json"))
        meta = json.loads(z.read("repo_meta.json"))
        if (sorted(settings) != ["_note", "log_path"] or settings["_note"] != NOTE or
                not settings["log_path"].endswith(LOG_PATH_END) or meta["log_path"] != settings["log_path"]):
            sys.exit("%s: settings.json %r, repo_meta.json %r" % (path, settings, meta))
        for info in z.infolist():
            # Written by the test run a moment ago, in local time: a real day, not 1980-00-00.
            try:
                written = datetime.datetime(*info.date_time)
            except ValueError:
                sys.exit("%s: %s dated %r" % (path, info.filename, info.date_time))
            if not datetime.datetime(2024, 1, 1) < written < datetime.datetime.now() + datetime.timedelta(days=1):
                sys.exit("%s: %s dated %s" % (path, info.filename, written))
        for name in names:
            data = z.read(name)
            if b"TARNEL-HOST-4711" in data or b"hostname" in data:
                sys.exit("%s: %s names the computer" % (path, name))
    run = subprocess.run(["unzip", "-t", path], capture_output=True, text=True)
    if run.returncode != 0 or "No errors detected" not in run.stdout:
        sys.exit("%s: unzip -t: %s%s" % (path, run.stdout, run.stderr))
print("checked %d archives" % len(archives))
