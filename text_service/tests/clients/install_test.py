"""The programs installed under Wine exactly as the README says (the files
copied into C:\\Program Files\\TarnelIME, then --register, no TARNEL_*
variable), with libraries and dictionaries planted where other users of a
machine could put them: at the root of C:, in the current folder and in the
user's Tarnel\\Browser folder. The installed engine answers --query-test,
--ipc and POST /rpc; the text service types through it; no planted library is
ever loaded (each one leaves a marker file beside itself when it is); nothing
is written into C:\\Temp; the logs land in the user's own folder; --unregister
leaves no key behind."""
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_service import BIN, WINE, AppData, free_port  # noqa: E402

PREFIX = os.environ["WINEPREFIX"]
DRIVE_C = os.path.join(PREFIX, "drive_c")
BUILD = os.environ["TARNEL_TEST_DATA"]  # the build tree, which holds ciku.db
INSTALL = os.path.join(DRIVE_C, "Program Files", "TarnelIME")
INSTALL_WIN = "C:\\Program Files\\TarnelIME"
CLSID = "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}"
# What the registration writes, per user and machine-wide.
KEYS = ["%s\\Software\\Classes\\CLSID\\%s" % (root, CLSID) for root in ("HKCU", "HKLM")] + \
       ["%s\\Software\\Microsoft\\CTF\\TIP\\%s" % (root, CLSID) for root in ("HKCU", "HKLM")]
MARKER = ".loaded"  # the planted library writes <its path>.loaded when it is loaded
NOT_A_DICTIONARY = b"planted: not a dictionary\n"
OUR_LOGS = ["tarnel_dll_log.txt", "tarnel_hw_log.txt", "hw_dump.pgm"]


def readme_files():
    """The files of the README's install, from the build tree: (source, name in the install folder)."""
    files = [(os.path.join(BIN, n), n) for n in ("tarnel_ime.dll", "tarnel_ime_tsf.dll", "tarnel_tsfsvc.exe",
                                                 "tarnel_hw.exe", "LICENSE.txt")]
    files.append((os.path.join(BUILD, "ciku.db"), "ciku.db"))
    models = os.path.join(BIN, "models")
    if os.path.isdir(models):
        files += [(os.path.join(models, n), os.path.join("models", n)) for n in sorted(os.listdir(models))]
    return files


def clean_env(extra=None):
    """The environment of a user who has set no TARNEL_* variable."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARNEL_")}
    env.update(extra or {})
    return env


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class InstalledAsTheReadmeSays(unittest.TestCase):
    def setUp(self):
        self.appdata = AppData()
        self.addCleanup(self.appdata.restore)
        self.logs = os.path.join(self.appdata.local, "Tarnel", "logs")
        for name in OUR_LOGS:
            for folder in (self.logs, os.path.join(DRIVE_C, "Temp")):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
        os.makedirs(os.path.join(DRIVE_C, "Temp"), exist_ok=True)
        self.temp_before = listing(os.path.join(DRIVE_C, "Temp"))

        shutil.rmtree(INSTALL, ignore_errors=True)
        self.addCleanup(shutil.rmtree, INSTALL, True)
        for source, name in readme_files():
            os.makedirs(os.path.dirname(os.path.join(INSTALL, name)), exist_ok=True)
            shutil.copy(source, os.path.join(INSTALL, name))

        # The planted libraries and dictionaries.
        self.cwd = tempfile.mkdtemp(prefix="tarnel_cwd_")
        self.addCleanup(shutil.rmtree, self.cwd, True)
        root_folder = os.path.join(DRIVE_C, "TarnelIME")
        browser = os.path.join(self.appdata.local, "Tarnel", "Browser")
        existed = [os.path.exists(root_folder), os.path.exists(browser)]
        self.addCleanup(lambda: existed[0] or shutil.rmtree(root_folder, True))
        self.addCleanup(lambda: existed[1] or shutil.rmtree(browser, True))
        self.planted = [os.path.join(f, "tarnel_ime.dll") for f in (root_folder, self.cwd, browser)]
        for path in self.planted:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(BIN, "planted_engine.dll"), path)
            if os.path.exists(path + MARKER):
                os.remove(path + MARKER)
        for path in (os.path.join(root_folder, "ciku.db"), os.path.join(root_folder, "models", "ciku.db"),
                     os.path.join(self.cwd, "ciku.db"),
                     os.path.join(self.cwd, "voice_input", "morvel_ime", "backend", "ciku.db")):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(NOT_A_DICTIONARY)

    def program(self, args, stdin_bytes=b"", extra_env=None):
        return subprocess.run([WINE, INSTALL_WIN + "\\tarnel_tsfsvc.exe"] + args, input=stdin_bytes,
                              capture_output=True, env=clean_env(extra_env), cwd=self.cwd, timeout=120)

    def key_exists(self, key):
        return subprocess.run([WINE, "reg", "query", key], capture_output=True, env=clean_env(),
                              timeout=60).returncode == 0

    def assert_no_planted_library_loaded(self):
        for path in self.planted:
            self.assertFalse(os.path.exists(path + MARKER), "the planted %s was loaded" % path)

    def assert_candidates_of_nihao(self, reply_text, where):
        reply = json.loads(reply_text)
        self.assertIn("result", reply, "%s: %r" % (where, reply_text))
        words = [c["word"] for c in reply["result"]["candidates"]]
        self.assertEqual(words[0], "你好", where)

    def test_install_query_type_and_unregister(self):
        self.program(["--unregister"])
        for key in KEYS:
            self.assertFalse(self.key_exists(key), key)

        register = self.program(["--register"])
        self.assertEqual(register.returncode, 0, register.stderr.decode(errors="replace"))
        for key in KEYS:
            self.assertTrue(self.key_exists(key), key)
        inproc = subprocess.run([WINE, "reg", "query", KEYS[0] + "\\InprocServer32", "/ve"], capture_output=True,
                                env=clean_env(), timeout=60).stdout.decode(errors="replace")
        self.assertIn(INSTALL_WIN + "\\tarnel_ime_tsf.dll", inproc)

        # The self-test: the installed dictionary, found beside the program.
        query_test = self.program(["--query-test"])
        out, err = query_test.stdout.decode(), query_test.stderr.decode(errors="replace")
        self.assertEqual(query_test.returncode, 0, err)
        self.assertIn('[main] --query-test pinyin="nihao" db="C:\\\\Program Files\\\\TarnelIME\\\\ciku.db"', err)
        self.assertIn('[main] query \'nihao\' → [{"weight":', out)
        self.assertIn('"word":"你好"', out)

        # JSON-RPC over standard input and output.
        ipc = self.program(["--ipc"], b'{"method":"query","params":{"pinyin":"nihao"},"id":1}\n')
        self.assertEqual(ipc.returncode, 0, ipc.stderr.decode(errors="replace"))
        self.assert_candidates_of_nihao(ipc.stdout.decode().splitlines()[0], "--ipc")

        # JSON-RPC over HTTP.
        port = free_port()
        service = self.start_installed_service(port)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            conn.request("POST", "/rpc", body=b'{"method":"query","params":{"pinyin":"nihao"},"id":2}')
            response = conn.getresponse()
            self.assertEqual(response.status, 200)
            self.assert_candidates_of_nihao(response.read().decode(), "POST /rpc")
        finally:
            service.kill()
            service.wait()

        # An application types through the installed text service.
        typed = subprocess.run([WINE, os.path.join(BIN, "tsf_host_type_probe.exe"), INSTALL_WIN +
                                "\\tarnel_ime_tsf.dll", "nihao"], capture_output=True, env=clean_env(), cwd=self.cwd,
                               timeout=120)
        self.assertEqual(typed.returncode, 0, typed.stderr.decode(errors="replace"))
        self.assertEqual(typed.stdout.decode(), "你好")

        # The recogniser writes its log into the user's folder. Started by hand elevated, as Wine starts every
        # program, it takes no picture file from the variable, which any user can set.
        hw = subprocess.run([WINE, INSTALL_WIN + "\\tarnel_hw.exe"], capture_output=True, cwd=self.cwd, timeout=120,
                            input=b'{"strokes":[[[10,50],[90,50]],[[50,10],[50,95]]],"limit":5}\n',
                            env=clean_env({"TARNEL_HW_DUMP": self.appdata.windows_local + "\\Tarnel\\logs\\hw_dump.pgm"}))
        self.assertEqual(hw.returncode, 0, hw.stderr.decode(errors="replace"))
        with open(os.path.join(self.logs, "tarnel_hw_log.txt"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn("[tarnel_hw] tarnel_hw started\n", log)
        self.assertIn("[tarnel_hw] TARNEL_HW_DUMP ignored: the process runs elevated\n", log)
        self.assertFalse(os.path.exists(os.path.join(self.logs, "hw_dump.pgm")))

        unregister = self.program(["--unregister"])
        self.assertEqual(unregister.returncode, 0, unregister.stderr.decode(errors="replace"))
        for key in KEYS:
            self.assertFalse(self.key_exists(key), key)

        self.assert_no_planted_library_loaded()
        self.assertEqual(listing(os.path.join(DRIVE_C, "Temp")), self.temp_before, "nothing is written into C:\\Temp")

    def start_installed_service(self, port):
        proc = subprocess.Popen([WINE, INSTALL_WIN + "\\tarnel_tsfsvc.exe", "--open-api", "--port", str(port)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=clean_env(), cwd=self.cwd)
        for line in iter(proc.stdout.readline, b""):
            if b"listening on http://127.0.0.1:%d/" % port in line:
                # The rest of its output is read away so that it never blocks on a full pipe.
                threading.Thread(target=proc.stdout.read, daemon=True).start()
                return proc
        proc.kill()
        raise AssertionError("the installed service did not start listening")


if __name__ == "__main__":
    unittest.main(verbosity=2)
