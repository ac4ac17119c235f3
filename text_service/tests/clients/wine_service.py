"""Runs tarnel_tsfsvc.exe under Wine for the client tests: free ports, the
program's environment, and its output collected while it runs."""
import atexit
import os
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

WINE = "/usr/lib/wine/wine64"
BIN = os.environ["TARNEL_BIN"]  # the build's bin folder (Linux path)
EXE = os.path.join(BIN, "tarnel_tsfsvc.exe")
# Wine starts every program elevated; the service program runs as the ordinary
# user behind that administrator, as a user signed in to Windows starts it.
AS_USER = [WINE, os.path.join(BIN, "run_as_user.exe")]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(linux_path):
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


class AppData:
    """open_api.json of the prefix's user (Wine sets LOCALAPPDATA itself), kept
    as it was found: a test starts without the file and leaves things as they were."""

    def __init__(self):
        users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
        names = [n for n in os.listdir(users) if n.lower() != "public" and
                 os.path.isdir(os.path.join(users, n, "AppData", "Local"))]
        self.local = os.path.join(users, names[0], "AppData", "Local")
        self.windows_local = "C:\\users\\%s\\AppData\\Local" % names[0]
        self.config = os.path.join(self.local, "Tarnel", "IME", "open_api.json")
        self._saved = self.read_config() if os.path.exists(self.config) else None
        self.remove_config()

    def restore(self):
        self.remove_config()
        if self._saved is not None:
            self.write_config(self._saved)

    def remove_config(self):
        if os.path.exists(self.config):
            os.remove(self.config)

    def env(self):
        return {}

    def write_config(self, text):
        os.makedirs(os.path.dirname(self.config), exist_ok=True)
        with open(self.config, "w", newline="") as f:
            f.write(text)

    def read_config(self):
        with open(self.config, newline="") as f:
            return f.read()


# The engines the programs open learn into a folder of this run's own, not beside the
# build's dictionary, where the next test's engines would merge the words.
USER_DATA = tempfile.mkdtemp(prefix="tarnel_clients_")
atexit.register(shutil.rmtree, USER_DATA, True)


def program_env(extra=None):
    env = dict(os.environ)
    env.setdefault("TARNEL_IME_DATA", windows_path(USER_DATA))
    env.update(extra or {})
    return env


def run_command(command, extra_env=None, stdin_bytes=b"", timeout=60):
    """Runs a command to its exit and returns its exit code and output. The output is read until the
    process has exited and its pipes hold nothing more, not until end of file: a Wine program that
    has to start the prefix's wineserver (or its desktop process) hands that process its standard
    output and error, which then stay open while any Wine program of the prefix runs."""
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=program_env(extra_env))
    try:
        proc.stdin.write(stdin_bytes)
        proc.stdin.close()
    except BrokenPipeError:
        pass
    output = {proc.stdout: b"", proc.stderr: b""}
    deadline = time.time() + timeout
    with selectors.DefaultSelector() as sel:
        for stream in output:
            os.set_blocking(stream.fileno(), False)
            sel.register(stream, selectors.EVENT_READ)
        while sel.get_map():
            exited = proc.poll() is not None
            ready = sel.select(0.2 if exited else 0.05)
            if not ready and exited:
                break  # exited, and nothing more arrived
            for key, _ in ready:
                chunk = os.read(key.fileobj.fileno(), 65536)
                if chunk:
                    output[key.fileobj] += chunk
                else:
                    sel.unregister(key.fileobj)
            if time.time() > deadline:
                proc.kill()
                proc.wait()
                raise subprocess.TimeoutExpired(command, timeout, output[proc.stdout], output[proc.stderr])
    proc.stdout.close()
    proc.stderr.close()
    return subprocess.CompletedProcess(command, proc.wait(), output[proc.stdout], output[proc.stderr])


def run(args, extra_env=None, stdin_bytes=b"", timeout=60):
    return run_command(AS_USER + [EXE] + args, extra_env, stdin_bytes, timeout)


class Running:
    """A long-running command whose output lines are collected as they come."""

    def __init__(self, args, extra_env=None, stdin=subprocess.DEVNULL):
        # A process group of its own: Ctrl-C reaches the program through it, past its launcher.
        self.proc = subprocess.Popen(AS_USER + [EXE] + args, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=program_env(extra_env), start_new_session=True)
        self.out, self.err = [], []
        self._readers = [threading.Thread(target=self._collect, args=(self.proc.stdout, self.out), daemon=True),
                         threading.Thread(target=self._collect, args=(self.proc.stderr, self.err), daemon=True)]
        for r in self._readers:
            r.start()

    @staticmethod
    def _collect(stream, lines):
        for line in iter(stream.readline, b""):
            lines.append(line.decode("utf-8", "replace"))

    def wait_for(self, text, where="out", timeout=20.0):
        lines = self.out if where == "out" else self.err
        end = time.time() + timeout
        while time.time() < end:
            if any(text in line for line in list(lines)):
                return True
            if self.proc.poll() is not None and not any(r.is_alive() for r in self._readers):
                break
            time.sleep(0.05)
        raise AssertionError("no line with %r on std%s; out=%r err=%r" % (text, where, self.out, self.err))

    def interrupt(self, timeout=20.0):
        os.killpg(self.proc.pid, signal.SIGINT)
        code = self.proc.wait(timeout=timeout)
        for r in self._readers:
            r.join(timeout=5)
        return code

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
