"""tarnel_tsfsvc.exe --daemon under Wine: session changes posted to its window
register and unregister the text service (seen in the registry), open_api.json
starts its HTTP service, and Ctrl-C runs the exit sequence in its order."""
import http.client
import json
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_service import BIN, WINE, AppData, Running, free_port, run, run_command  # noqa: E402

CLSID = "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}"
# The daemon's exit sequence, in its order.
EXIT_LINES = ["[daemon] message loop exited\n", "[daemon] WTSUnRegisterSessionNotification OK\n",
              "[daemon] window + class destroyed\n", "[daemon] polling thread joined\n", "[daemon] exited cleanly\n"]
INPROC = "HKCU\\Software\\Classes\\CLSID\\%s\\InprocServer32" % CLSID


def post(*args):
    return run_command([WINE, os.path.join(BIN, "post_daemon_message.exe")] + [str(a) for a in args]).returncode


def registered_path():
    r = run_command([WINE, "reg", "query", INPROC, "/ve"])
    if r.returncode != 0:
        return None
    out = r.stdout.decode("utf-8", "replace")
    return out.split("REG_SZ")[-1].strip() if "REG_SZ" in out else ""


class Daemon(unittest.TestCase):
    def setUp(self):
        self.appdata = AppData()
        self.addCleanup(self.appdata.restore)
        run(["--unregister"])
        self.addCleanup(run, ["--unregister"])

    def test_session_changes_follow_the_registry(self):
        daemon = Running(["--daemon"])
        self.addCleanup(daemon.kill)
        daemon.wait_for("[daemon] entering message loop...")
        self.assertIn("[open_api] disabled (config: %s\\Tarnel\\IME\\open_api.json)\n" % self.appdata.windows_local, daemon.out)
        self.assertTrue(any(l.startswith("[daemon] initial LoadLibrary OK, handle=0x") for l in daemon.out), daemon.err)
        self.assertIsNone(registered_path(), "the daemon does not register at start")

        self.assertEqual(post(1, 1), 0)
        daemon.wait_for("[daemon] auto register OK")
        self.assertIn("[daemon] WTS_CONSOLE_CONNECT (session=1) → auto register\n", daemon.out)
        self.assertEqual(registered_path().lower(), ("Z:" + BIN.replace("/", "\\") + "\\tarnel_ime_tsf.dll").lower())

        self.assertEqual(post(2, 1), 0)
        daemon.wait_for("[daemon] auto unregister OK")
        self.assertIn("[daemon] WTS_CONSOLE_DISCONNECT (session=1) → auto unregister\n", daemon.out)
        self.assertIsNone(registered_path())

        for event, line in [(5, "[daemon] WTS_SESSION_LOGON (session=1, no-op)"),
                            (7, "[daemon] WM_WTSSESSION_CHANGE event=7 (session=1)")]:
            self.assertEqual(post(event, 1), 0)
            daemon.wait_for(line)

        self.assertEqual(post("close"), 0)
        self.assertEqual(daemon.proc.wait(timeout=30), 0)
        daemon.wait_for("[daemon] exited cleanly")
        tail = [l for l in daemon.out if l.startswith("[daemon]") and "mtime" not in l]
        self.assertEqual(tail[-7:], ["[daemon] WM_CLOSE received\n", "[daemon] WM_DESTROY received\n"] + EXIT_LINES)

    def start_with_open_api(self, bind, shown):
        """A daemon whose open_api.json enables the service with this bind; it listens as shown."""
        port = free_port()
        self.appdata.write_config('{"enabled": true, "port": %d, "bind": "%s"}' % (port, bind))
        daemon = Running(["--daemon"])
        self.addCleanup(daemon.kill)
        daemon.wait_for("[daemon] open_api started")
        self.assertIn("[open_api] listening on http://%s:%d/\n" % (shown, port), daemon.out)
        return daemon, port

    def test_open_api_from_the_file_and_ctrl_c(self):
        daemon, port = self.start_with_open_api("localhost", "localhost")
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
        conn.request("GET", "/health")
        health = json.loads(conn.getresponse().read())
        self.assertEqual((health["listening"], health["port"]), (True, port))
        # The first poll (5 s after the start) finds the library as it was: nothing to report.
        daemon.wait_for("[daemon] entering message loop...")
        time.sleep(7)
        changed = "[daemon] DLL mtime changed → hot reload (T5 保留)\n"
        self.assertNotIn(changed, daemon.out)
        # A replaced library is reported once, at the next poll.
        dll = os.path.join(BIN, "tarnel_ime_tsf.dll")
        before = os.stat(dll)
        self.addCleanup(os.utime, dll, ns=(before.st_atime_ns, before.st_mtime_ns))
        os.utime(dll, ns=(before.st_atime_ns, before.st_mtime_ns + 2 * 10**9))
        daemon.wait_for(changed.strip(), timeout=15)
        time.sleep(5.5)
        self.assertEqual(daemon.out.count(changed), 1, daemon.out)

        self.assertEqual(daemon.interrupt(timeout=30), 0)
        daemon.wait_for("[daemon] exited cleanly")
        order = ["[daemon] Ctrl-C received\n"] + EXIT_LINES
        positions = [daemon.out.index(l) for l in order]
        self.assertEqual(positions, sorted(positions), daemon.out)
        self.assertEqual(daemon.out[positions[0] - 1], "\n")
        self.assertIn("[open_api] listener thread exit\n", daemon.out)
        # The listener is stopped and joined before the polling thread is waited for.
        self.assertLess(daemon.out.index("[open_api] listener thread exit\n"), daemon.out.index(EXIT_LINES[3]))
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2)
        self.assertIsNone(registered_path(), "the daemon does not unregister or register at its end")

    def test_not_a_loopback_bind_in_the_file_still_serves_only_loopback(self):
        daemon, _ = self.start_with_open_api("0.0.0.0", "127.0.0.1")
        self.assertEqual(daemon.interrupt(timeout=30), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
