"""tarnel_tsfsvc.exe under Wine, talked to as its real clients do: JSON-RPC
lines through a pipe (--ipc), HTTP from Linux with http.client and raw
sockets (--open-api), and the configuration command."""
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_service import AS_USER, EXE, AppData, Running, free_port, program_env, run, run_command  # noqa: E402

VERSION_RESULT = ('{"crate":"tarnelagent_ime","tsf_version":"tarnelagent_ime 0.2.0 (T3 + ffi bridge to '
                  'tarnel_ime.dll)","version":"0.7.0"}')


class IpcOverPipes(unittest.TestCase):
    def setUp(self):
        self.appdata = AppData()
        self.addCleanup(self.appdata.restore)

    def test_table_of_request_lines(self):
        port = free_port()
        # (request line as sent, expected reply: exact text, a prefix ending in "*", or None for no reply)
        table = [
            (b'{"method":"version","id":1}\n', '{"result":%s,"id":1}' % VERSION_RESULT),
            (b"\n", None),
            (b" \t \n", None),
            (b'["version", null, 7]\r\n', '{"result":%s,"id":7}' % VERSION_RESULT),
            ('\u3000{"jsonrpc":"2.0","method":"version","id":"a"}\u3000\n'.encode(), '{"result":%s,"id":"a"}' % VERSION_RESULT),
            (b'{"method":"Version","id":2}\n', '{"error":{"code":-32601,"message":"method not found: Version"},"id":2}'),
            (b'{"method":"version","id":1} {"method":"version","id":2}\n', '{"error":{"code":-32700,"message":"parse error: *'),
            (b'\xef\xbb\xbf{"method":"version","id":1}\n', '{"error":{"code":-32700,"message":"parse error: *'),
            (b'{"method":"version","id":1}\x00{"method":"enable","id":2}\n', '{"error":{"code":-32700,"message":"parse error: *'),
            (b"[" * 300 + b"x" * (1 << 20) + b"\n",
             '{"error":{"code":-32700,"message":"parse error: request line longer than 1048576 bytes"},"id":null}'),
            (b'{"method":"query","params":{"pinyin":"nihao"},"id":3}\n', '{"result":{"candidates":[{"weight":*'),
            (b'{"method":"query","params":{"pinyin":"nihao","db_path":"\\\\\\\\evil\\\\share\\\\c.db"},"id":4}\n',
             '{"error":{"code":-32602,"message":"bad db_path: not an absolute path of an existing local file"},"id":4}'),
            (b'{"method":"register","params":{"dll_path":"relative.dll"},"id":5}\n',
             '{"error":{"code":-32000,"message":"register failed: dll_path not an absolute path of an existing local file"},"id":5}'),
            (b'{"method":"open_api.get","id":6}\n',
             '{"result":{"active_port":null,"bind":"127.0.0.1","config_path":*'),
            (('{"method":"open_api.set","params":{"enabled":true,"port":%d},"id":7}\n' % port).encode(),
             '{"result":{"active_port":%d,"bind":"127.0.0.1",*' % port),
        ]
        ipc = Running(["--ipc"], self.appdata.env(), stdin=subprocess.PIPE)
        try:
            replies = []
            for request, expected in table:
                ipc.proc.stdin.write(request)
                ipc.proc.stdin.flush()
                if expected is None:
                    continue
                deadline = time.time() + 30
                while len(ipc.out) <= len(replies) and time.time() < deadline:
                    time.sleep(0.02)
                self.assertGreater(len(ipc.out), len(replies), "no reply to %r; err=%r" % (request, ipc.err))
                reply = ipc.out[len(replies)]
                replies.append(reply)
                self.assertTrue(reply.endswith("\n") and "\r" not in reply, reply)
                reply = reply[:-1]
                if expected.endswith("*"):
                    self.assertTrue(reply.startswith(expected[:-1]), "%r -> %r" % (request, reply))
                else:
                    self.assertEqual(reply, expected, request)
                json.loads(reply)  # every stdout line is a reply
            self.assertIn('"word":"你好"', [r for r in replies if r.endswith(',"id":3}\n')][0])
            # The service started by open_api.set answers while --ipc runs; its lines went to stderr.
            ipc.wait_for("[open_api] listening on http://127.0.0.1:%d/" % port, where="err")
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.request("GET", "/health")
            self.assertIn('"listening":true', conn.getresponse().read().decode())
            self.assertIn('"enabled": true', self.appdata.read_config())
            # A last request without a line end, then the end of input.
            ipc.proc.stdin.write(b'{"method":"version","id":9}')
            ipc.proc.stdin.close()
            self.assertEqual(ipc.proc.wait(timeout=30), 0)
            time.sleep(0.2)
            self.assertEqual(ipc.out[-1], '{"result":%s,"id":9}\n' % VERSION_RESULT)
            self.assertEqual(len(ipc.out), len(replies) + 1, ipc.out)
            self.assertTrue(ipc.err[0].startswith("[ipc] server started, pid="), ipc.err)
            self.assertIn("[ipc] server stopped (stdin EOF)\n", ipc.err)
            # The listener that open_api.set started was stopped and joined before the process ended.
            self.assertIn("[open_api] listener thread exit\n", ipc.err)
        finally:
            ipc.kill()

    def test_end_of_input_and_bad_bytes(self):
        empty = run(["--ipc"], self.appdata.env(), b"")
        self.assertEqual(empty.returncode, 0)
        self.assertEqual(empty.stdout, b"")
        self.assertIn(b"[ipc] server stopped (stdin EOF)\n", empty.stderr)
        # A line that is not UTF-8 costs that line only.
        bad = run(["--ipc"], self.appdata.env(), b'{"method":"version","id":1}\n\xff\xfe\n{"method":"version","id":2}\n')
        self.assertEqual(bad.returncode, 0, bad.stderr)
        self.assertEqual(bad.stdout.decode().split("\n"), [
            '{"result":%s,"id":1}' % VERSION_RESULT,
            '{"error":{"code":-32700,"message":"parse error: request line is not valid UTF-8"},"id":null}',
            '{"result":%s,"id":2}' % VERSION_RESULT, ""])
        self.assertIn(b"[ipc] server stopped (stdin EOF)\n", bad.stderr)

    def test_closed_standard_output_ends_the_server(self):
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(AS_USER + [EXE, "--ipc"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                    env=program_env())
            try:
                proc.stdout.close()  # the client stops reading replies
                proc.stdin.write(b'{"method":"version","id":1}\n')
                proc.stdin.flush()
                try:
                    code = proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    code = None
                err.seek(0)
                self.assertEqual(code, 30, "still answering into a closed pipe; err=%r" % err.read())
                err.seek(0)
                self.assertIn(b"[ipc] fatal: write stdout: ", err.read())
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

    def test_ipc_test_smoke(self):
        r = run(["--ipc-test"], self.appdata.env())
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode().split("\n")
        self.assertEqual(lines[0], '[ipc-test] request : {"method":"version","params":{},"id":1}')
        self.assertEqual(lines[1], '[ipc-test] response: {"result":%s,"id":1}' % VERSION_RESULT)
        self.assertTrue(lines[5].startswith('[ipc-test] response: {"result":{"candidates":[{'), lines[5])
        self.assertEqual(lines[6:], ["[ipc-test] all done", ""])


def raw_exchange(port, payloads, pause=0.0, read_timeout=15.0):
    """Sends the payloads (pausing between them) and returns all bytes received until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=read_timeout) as s:
        for i, p in enumerate(payloads):
            if i and pause:
                time.sleep(pause)
            s.sendall(p)
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except ConnectionResetError:
            pass
        return data


class HttpService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.appdata = AppData()
        cls.port = free_port()
        cls.server = Running(["--open-api", "--port", "1", "--port", str(cls.port)], cls.appdata.env())
        cls.server.wait_for("[open_api] endpoints: GET /health  GET /status  POST /rpc")

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.appdata.restore()

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            data = r.read()
        except OSError as e:
            raise AssertionError("%s %s: %r; server said: %r" % (method, path, e, self.server.err[-10:]))
        finally:
            conn.close()
        self.assertIsNone(r.getheader("Access-Control-Allow-Origin"))
        self.assertEqual(r.getheader("Connection"), "close")
        return r.status, data.decode(), r

    def test_routes(self):
        self.assertIn("[open_api] listening on http://127.0.0.1:%d/  (foreground)\n" % self.port, self.server.out)
        status, body, _ = self.request("GET", "/health?x=1")
        self.assertEqual(status, 200)
        health = json.loads(body)
        self.assertEqual((health["listening"], health["ok"], health["port"], health["version"]), (True, True, self.port, "0.7.0"))
        status, body, _ = self.request("GET", "/")
        self.assertEqual(json.loads(body)["service"], "tarnel-ime-open-api")
        status, body, _ = self.request("GET", "/status")
        doc = json.loads(body)
        self.assertEqual(doc["open_api"]["active_port"], self.port)
        self.assertEqual(doc["open_api"]["enabled"], False)
        self.assertEqual(list(doc), ["open_api", "pid", "tip", "version"])
        status, body, _ = self.request("POST", "/rpc", '{"method":"version","id":1}', {"Content-Type": "text/plain"})
        self.assertEqual((status, body), (200, '{"result":%s,"id":1}' % VERSION_RESULT))
        status, body, _ = self.request("POST", "/rpc", " \r\n ")
        self.assertEqual((status, body), (400, '{"error":{"code":-32700,"message":"empty body"}}'))
        status, body, _ = self.request("POST", "/rpc", "not json")
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith('{"error":{"code":-32700,"message":"parse error: '))
        # Over HTTP a caller-chosen dictionary is ignored: the program's own is used.
        status, body, _ = self.request("POST", "/rpc", json.dumps(
            {"method": "query", "params": {"pinyin": "nihao", "db_path": "\\\\evil\\share\\c.db"}, "id": 2}))
        self.assertIn('"word":"你好"', body)
        for method, path in [("GET", "/rpc"), ("POST", "/health"), ("DELETE", "/")]:
            status, body, _ = self.request(method, path)
            self.assertEqual((status, body), (404, '{"error":"not found","path":"%s"}' % path))
        status, body, r = self.request("OPTIONS", "/anything")
        self.assertEqual((status, body, r.getheader("Content-Length"), r.getheader("Content-Type")), (204, "", "0", "text/plain"))

    def test_raw_requests(self):
        port = self.port
        lower = raw_exchange(port, [b"get /HEALTH HTTP/1.1\r\n\r\n"])
        self.assertTrue(lower.startswith(b"HTTP/1.1 404\r\n"), lower)
        blank = raw_exchange(port, [b"   \r\n\r\n"])
        self.assertIn(b'"service":"tarnel-ime-open-api"', blank)
        self.assertEqual(blank.split(b"\r\n")[:5], [b"HTTP/1.1 200", b"Content-Type: application/json; charset=utf-8",
                                                    blank.split(b"\r\n")[2], b"Connection: close", b""])
        body = b'{"method":"version","id":1}'
        split = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body[:10], body[10:] + b"TRAILING"],
                             pause=0.5)
        self.assertTrue(split.endswith(('{"result":%s,"id":1}' % VERSION_RESULT).encode()), split)

    def test_a_request_is_answered_at_once(self):
        times = []
        for _ in range(15):
            start = time.perf_counter()
            self.assertEqual(self.request("GET", "/health")[0], 200)
            times.append(time.perf_counter() - start)
        # The listener waits for a connection, not out a pause between polls (50 ms).
        self.assertLess(statistics.median(times), 0.03, ["%.1f ms" % (t * 1000) for t in times])

    def test_a_client_trickling_bytes_after_its_response_is_let_go(self):
        """After its response the server only half-closes; it closes for good within about a second
        even while the client keeps sending (a send then fails with a reset)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"GET /health HTTP/1.1\r\n\r\n")
            s.settimeout(0.2)
            start, data, at_end, closed_after = time.time(), b"", False, None
            while closed_after is None and time.time() - start < 10:
                try:
                    s.sendall(b"x")
                    if not at_end:
                        chunk = s.recv(65536)
                        at_end = not chunk
                        data += chunk
                    else:
                        time.sleep(0.2)
                except socket.timeout:
                    pass
                except OSError:
                    closed_after = time.time() - start
        self.assertTrue(data.startswith(b"HTTP/1.1 200\r\n"), data)
        self.assertIsNotNone(closed_after, "the connection was still held after 10 s")
        self.assertLess(closed_after, 4.0)

    def test_request_edge_cases(self):
        port, body = self.port, b'{"method":"version","id":1}'
        reply = ('{"result":%s,"id":1}' % VERSION_RESULT).encode()
        # No Content-Length: the body that came with the header is served.
        unsized = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\n\r\n" + body])
        self.assertTrue(unsized.startswith(b"HTTP/1.1 200\r\n") and unsized.endswith(reply), unsized)
        # Two Content-Length headers that differ: which body is meant cannot be told.
        differing = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\nContent-Length: %d\r\nContent-Length: 5\r\n\r\n" % len(body) + body])
        self.assertTrue(differing.startswith(b"HTTP/1.1 400\r\n"), differing)
        # The same length twice, or a name with white space before its colon, which programs on the way may read
        # as no header at all.
        for header in [b"Content-Length: %d\r\nContent-Length: %d" % (len(body), len(body)),
                       b"Content-Length : %d\r\nContent-Length : %d" % (len(body), len(body))]:
            ambiguous = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\n" + header + b"\r\n\r\n" + body])
            self.assertTrue(ambiguous.startswith(b"HTTP/1.1 400\r\n"), ambiguous)
        # The same next to a header holding a byte that is not UTF-8, and the declared length holds there too.
        odd = b"User-Agent: \xff\r\n"
        differing = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\n" + odd + b"Content-Length: %d\r\nContent-Length: 5\r\n\r\n" % len(body) + body])
        self.assertTrue(differing.startswith(b"HTTP/1.1 400\r\n"), differing)
        split = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\n" + odd + b"Content-Length: %d\r\n\r\n" % len(body) + body[:10], body[10:]],
                             pause=0.5)
        self.assertTrue(split.startswith(b"HTTP/1.1 200\r\n") and split.endswith(reply), split)
        # A loopback Host without its port.
        for host in [b"127.0.0.1", b"localhost"]:
            plain = raw_exchange(port, [b"GET /health HTTP/1.1\r\nHost: " + host + b"\r\n\r\n"])
            self.assertTrue(plain.startswith(b"HTTP/1.1 200\r\n"), plain)
        # Header text in the log is escaped: one line, nothing forged.
        forged = raw_exchange(port, [b"GET / HTTP/1.1\r\nOrigin: x\r[open_api] forged\x1b[2J\xff\xc2\x85\xe2\x80\xa8\xe2\x80\xae\r\n\r\n"])
        self.assertTrue(forged.startswith(b"HTTP/1.1 403\r\n"), forged)
        self.server.wait_for("(Origin: x\\x0D[open_api] forged\\x1B[2J\\xFF\\xC2\\x85\\xE2\\x80\\xA8\\xE2\\x80\\xAE)\n", where="err")

    def test_limits(self):
        port = self.port
        # No header end within 1 MiB: dropped without a response.
        huge = raw_exchange(port, [b"GET / HTTP/1.1\r\nX: " + b"a" * (1024 * 1024 + 10)])
        self.assertEqual(huge, b"")
        self.server.wait_for("request too large", where="err")
        # A declared body of 2 MiB is refused before it is read.
        big = raw_exchange(port, [b"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n" % (port, 2 << 20)])
        self.assertTrue(big.startswith(b"HTTP/1.1 413\r\n"), big)
        # A client that sends nothing is dropped after 5 s.
        start = time.time()
        idle = raw_exchange(port, [], read_timeout=30)
        self.assertEqual(idle, b"")
        self.assertGreater(time.time() - start, 4.5)
        self.server.wait_for(": read: ", where="err")
        # Nothing else is left behind: a normal request still works.
        self.assertEqual(self.request("GET", "/health")[0], 200)

    def test_web_pages_and_rebinding_are_refused(self):
        for headers in [{"Origin": "http://example.com"}, {"Host": "evil.example:%d" % self.port},
                        {"Origin": "null"}]:
            status, body, _ = self.request("POST", "/rpc", '{"method":"enable","id":1}', headers)
            self.assertEqual(status, 403, headers)
        self.server.wait_for("403 request from a web page (Origin: http://example.com)", where="err")
        self.server.wait_for("403 Host evil.example:%d is not this service" % self.port, where="err")
        self.assertEqual(self.request("GET", "/health", headers={"Host": "localhost:%d" % self.port})[0], 200)

    def test_thirty_third_idle_connection_is_turned_away(self):
        idle = [socket.create_connection(("127.0.0.1", self.port), timeout=10) for _ in range(32)]
        try:
            time.sleep(0.5)
            extra = raw_exchange(self.port, [])
            self.assertTrue(extra.startswith(b"HTTP/1.1 503\r\n"), extra)
        finally:
            for s in idle:
                s.close()
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                if self.request("GET", "/health")[0] == 200:
                    break
            except (ConnectionError, http.client.HTTPException):
                pass
            time.sleep(0.2)
        self.assertEqual(self.request("GET", "/health")[0], 200)

    def test_port_in_use(self):
        second = run(["--open-api", "--port", str(self.port)], self.appdata.env())
        self.assertEqual(second.returncode, 40, second.stderr)
        self.assertTrue(second.stderr.decode().startswith("[open-api] fatal: bind 127.0.0.1:%d: " % self.port), second.stderr)
        self.assertIn("os error 10048", second.stderr.decode())


class ForegroundStops(unittest.TestCase):
    def test_ctrl_c(self):
        appdata = AppData()
        self.addCleanup(appdata.restore)
        appdata.write_config('{"enabled": false, "port": 0}')
        port = free_port()
        server = Running(["--open-api", "--port", str(port)], appdata.env())
        try:
            server.wait_for("[open_api] endpoints:")
            self.assertEqual(server.interrupt(), 0)
            self.assertEqual(server.out[-3:], ["\n", "[open-api] Ctrl-C\n", "[open_api] stopped\n"])
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", port), timeout=2)
        finally:
            server.kill()

    def test_usage_errors(self):
        for args, err in [(["--port", "0"], "[open-api] 用法: --open-api [--port N]\n"),
                          (["--verbose"], "[open-api] 未知参数: --verbose\n")]:
            r = run(["--open-api"] + args)
            self.assertEqual((r.returncode, r.stderr.decode()), (1, err))


class ProgramRuns(unittest.TestCase):
    def test_output_is_taken_when_the_program_exits_not_when_its_pipes_close(self):
        # Like a Wine program that starts the prefix's wineserver: a process it leaves behind keeps its pipes open.
        start = time.time()
        r = run_command(["sh", "-c", "sleep 20 & echo out; echo err >&2; exit 3"])
        self.assertLess(time.time() - start, 10)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (3, b"out\n", b"err\n"))


class ConfigCommand(unittest.TestCase):
    def test_show_enable_port(self):
        appdata = AppData()
        self.addCleanup(appdata.restore)
        env = appdata.env()
        show = run(["--open-api-config"], env)
        self.assertEqual(show.returncode, 0)
        self.assertEqual(json.loads(show.stdout), {"bind": "127.0.0.1", "config_path": appdata.windows_local +
                                                   "\\Tarnel\\IME\\open_api.json", "enabled": False, "port": 23331})
        self.assertEqual(run(["--open-api-config", "enable"], env).returncode, 0)
        self.assertEqual(run(["--open-api-config", "port", "00080"], env).returncode, 0)
        self.assertEqual(appdata.read_config(), '{\n  "enabled": true,\n  "port": 80,\n  "bind": "127.0.0.1"\n}')
        self.assertEqual(run(["--open-api-config", "SHOW"], env).returncode, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
