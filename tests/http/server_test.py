"""Loads through pagewisp-fetch under Wine against real servers on 127.0.0.1:
Python's own http.server over a folder of fixtures, and the scripted server
of this folder. Checks the traces, the document text, the summary and the
load messages that reach the root view.

Needs PW_FETCH (the pagewisp-fetch.exe to run) and PW_WINE_RUN (the script
that runs a Windows program under Wine).
"""

import functools
import http.server
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripted_server  # noqa: E402

FETCH = os.environ.get("PW_FETCH", "")
WINE_RUN = os.environ.get("PW_WINE_RUN", "")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

REQUEST_TAIL = (b"Accept: text/plain, text/html, image/gif\r\n"
                b"Accept-Language: en\r\n"
                b"User-Agent: unseen/1.0\r\n"
                b"Connection: close\r\n"
                b"\r\n")


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Result:
    SUMMARY = re.compile(r"^status=(\d+) content-type=(\S+) charset=(\S+) body-bytes=(\d+)$", re.M)

    def __init__(self, code, output, seconds):
        self.code = code
        self.output = output
        self.seconds = seconds
        self.lines = output.split("\n")
        match = self.SUMMARY.search(output)
        self.summary = match.groups() if match else None
        self.status = int(match.group(1)) if match else None
        self.body_bytes = int(match.group(4)) if match else None
        # The document text follows the summary line.
        self.text = output[match.end():] if match else ""
        # Other output (the HTML view's text dump) may share a line with them.
        self.progress = ["progress: " + found for found in
                         re.findall(r"progress: (started|finished|length \d+|count \d+)", output)]

    def count(self, prefix):
        return sum(1 for line in self.lines if line.startswith(prefix))

    def index(self, text):
        """Position of the first appearance of text in the output."""
        at = self.output.find(text)
        if at < 0:
            raise AssertionError("no %r in:\n%s" % (text, self.output))
        return at


def fetch(location, timeout=20):
    began = time.monotonic()
    for attempt in (1, 2):
        process = subprocess.run([WINE_RUN, FETCH, "--timeout", str(timeout), "--progress", location],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout + 60)
        output = process.stdout.decode("latin-1").replace("\r\n", "\n")
        if not died_in_wines_teardown(process.returncode, output):
            break
        print("pagewisp-fetch's Wine process died of SIGSEGV after its last line; run again", flush=True)
    return Result(process.returncode, output, time.monotonic() - began)


def died_in_wines_teardown(code, output):
    """Rarely (about once in a few hundred runs here) the Wine process of
    pagewisp-fetch dies of a segmentation fault after the tool printed its
    summary and document text and returned: the Unix process ends by
    signal 11 with no "wine: Unhandled" report, which a fault in the
    program's own code would give. Such a run says nothing about the load
    and is repeated once."""
    return code == -signal.SIGSEGV and "status=" in output and "wine: Unhandled" not in output


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                    functools.partial(QuietFiles, directory=FIXTURES))
        cls.files.daemon_threads = True
        threading.Thread(target=cls.files.serve_forever, daemon=True).start()
        cls.files_url = "http://127.0.0.1:%d" % cls.files.server_address[1]
        cls.scripted = scripted_server.ScriptedServer().start()
        cls.scripted_url = "http://127.0.0.1:%d" % cls.scripted.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.files.shutdown()
        cls.files.server_close()
        cls.scripted.stop()

    def assertProgressWellFormed(self, result, length=None):
        """started, a length when one is known, rising counts, finished."""
        self.assertGreaterEqual(len(result.progress), 2, result.output)
        self.assertEqual(result.progress[0], "progress: started")
        self.assertEqual(result.progress[-1], "progress: finished")
        lengths = [int(p.split()[2]) for p in result.progress if p.startswith("progress: length")]
        if length is not None:
            self.assertTrue(lengths and all(value == length for value in lengths), result.output)
        counts = [int(p.split()[2]) for p in result.progress if p.startswith("progress: count")]
        self.assertEqual(counts, sorted(counts))
        self.assertEqual(len(set(counts)), len(counts))
        return counts

    # --- Python's http.server: a real HTTP/1.0 peer -------------------------

    def test_page_from_http_server(self):
        size = os.path.getsize(os.path.join(FIXTURES, "hello.html"))
        result = fetch(self.files_url + "/hello.html")
        self.assertEqual(result.code, 0, result.output)
        self.assertIn("load url(%s/hello.html)\n" % self.files_url, result.output)
        self.assertIn("=== header dump begin, length=%d ===\n" % (len(b"GET /hello.html HTTP/1.1\r\n") +
                                                                  len(b"Host: 127.0.0.1:%d\r\n" % self.files.server_address[1]) +
                                                                  len(REQUEST_TAIL)), result.output)
        self.assertEqual(result.count("load complete, result=200"), 1)
        self.assertEqual(result.summary, ("200", "text/html", "none", str(size)))
        self.assertIn("Hello page", result.text)
        self.assertIn("Hello from the fixture server.", result.text)
        counts = self.assertProgressWellFormed(result, length=size)
        self.assertEqual(counts[-1], size)  # bytes, since the length is known
        self.assertLess(result.index("progress: finished"), result.index("load complete"))

    def test_plain_text_is_read_and_dropped(self):
        size = os.path.getsize(os.path.join(FIXTURES, "plain.txt"))
        result = fetch(self.files_url + "/plain.txt")
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(result.summary, ("200", "text/plain", "none", str(size)))
        self.assertIn("load complete, result=200", result.output)
        self.assertNotIn("Plain text", result.text)

    def test_missing_file_reports_its_status(self):
        result = fetch(self.files_url + "/no-such-file.html")
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(result.status, 404)
        self.assertIn("load complete, result=404", result.output)

    def test_two_fetches_open_two_connections(self):
        before = len(self.scripted.requests)
        for _ in range(2):
            self.assertEqual(fetch(self.scripted_url + "/target").code, 0)
        self.assertEqual(len(self.scripted.requests) - before, 2)

    # --- The scripted server ----------------------------------------------

    def test_request_text_on_the_wire(self):
        before = len(self.scripted.requests)
        result = fetch(self.scripted_url + "/echo/a?b=1&c=2#frag")
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(self.scripted.requests[before],
                         b"GET /echo/a?b=1&c=2 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.scripted.server_address[1] +
                         REQUEST_TAIL)

    def test_request_targets_as_servers_expect_them(self):
        # The location as typed, and the request line that goes out for it.
        cases = [
            ("/echo/a#frag", b"/echo/a"),
            ("#frag", b"/"),
            ("?x= y", b"/?x=%20y"),
            ("/echo/a b?x= y#f g", b"/echo/a%20b?x=%20y"),
            ("/echo/\t<a>\"{|}^`", b"/echo/%09%3Ca%3E%22%7B%7C%7D%5E%60"),
            ("/echo/%7E%zz100%", b"/echo/%7E%25zz100%25"),
        ]
        for typed, target in cases:
            with self.subTest(typed):
                before = len(self.scripted.requests)
                location = self.scripted_url + typed
                result = fetch(location)
                self.assertEqual(result.code, 0, result.output)
                self.assertIn("load url(%s)\n" % location, result.output)
                request_line = b"GET " + target + b" HTTP/1.1\r\n"
                self.assertEqual(self.scripted.requests[before].split(b"\r\n", 1)[0] + b"\r\n", request_line)
                # The header dump shows the request as it was sent.
                sent = request_line + b"Host: 127.0.0.1:%d\r\n" % self.scripted.server_address[1] + REQUEST_TAIL
                self.assertIn("=== header dump begin, length=%d ===\n%s=== header dump end ===" %
                              (len(sent), sent.decode("latin-1").replace("\r\n", "\n")), result.output)

    def test_location_bytes_from_0x80_up_are_escaped(self):
        # A server's Location may carry raw bytes (here UTF-8 and a lone 0xFF).
        before = len(self.scripted.requests)
        result = fetch(self.scripted_url + "/redirect/raw-bytes")
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(len(self.scripted.requests) - before, 2)
        self.assertEqual(self.scripted.requests[before + 1].split(b"\r\n", 1)[0],
                         b"GET /target/caf%C3%A9?q=%FF&r=1 HTTP/1.1")

    def test_chunked_body_with_extensions_and_trailer(self):
        result = fetch(self.scripted_url + "/chunked")
        self.assertEqual(result.code, 0, result.output)
        text = scripted_server.chunked_text()
        self.assertEqual(result.summary, ("200", "text/html", "none", str(len(text))))
        self.assertIn("abcdefghijklmnop", result.text)
        self.assertNotIn("name=value", result.output)
        self.assertNotIn("X-Trailer", result.output)
        counts = self.assertProgressWellFormed(result)
        self.assertGreaterEqual(len(counts), 1)
        self.assertNotIn("progress: length", result.output)
        self.assertIn("load complete, result=200", result.output)

    def test_extra_bytes_after_the_content_length_are_dropped(self):
        result = fetch(self.scripted_url + "/extra")
        self.assertEqual(result.code, 0, result.output)
        body = b"<html><body><p>exactly this</p></body></html>"
        self.assertEqual(result.summary, ("200", "text/html", "utf-8", str(len(body))))
        self.assertIn("exactly this", result.text)
        self.assertNotIn("EXTRA", result.text)

    def test_redirect_with_absolute_location(self):
        result = fetch(self.scripted_url + "/redirect/absolute")
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(result.count("load url("), 2)
        self.assertIn("load url(%s/target)" % self.scripted_url, result.output)
        self.assertEqual(result.count("load complete, result="), 1)
        self.assertIn("load complete, result=200", result.output)
        self.assertIn("Arrived at the target.", result.text)

    def test_redirect_with_slash_relative_location(self):
        # The current location's own path is dropped, and a location that
        # ends at the host name works the same.
        for start in (self.scripted_url + "/dir/redirect-slash", self.scripted_url):
            result = fetch(start)
            self.assertEqual(result.code, 0, result.output)
            self.assertIn("load url(%s/target)" % self.scripted_url, result.output)
            self.assertEqual(result.count("load complete, result="), 1)
            self.assertIn("Arrived at the target.", result.text)

    def test_redirect_without_location_ends_quietly(self):
        result = fetch(self.scripted_url + "/redirect/none")
        self.assertEqual(result.code, 0, result.output)
        self.assertEqual(result.status, 302)
        self.assertEqual(result.count("load url("), 1)
        self.assertNotIn("load complete", result.output)

    def test_other_redirect_statuses_are_not_followed(self):
        for status in (301, 303, 307):
            result = fetch(self.scripted_url + "/status/%d" % status)
            self.assertEqual(result.code, 0, result.output)
            self.assertEqual(result.count("load url("), 1)
            self.assertIn("load complete, result=%d" % status, result.output)
            self.assertIn("elsewhere", result.text)

    def test_redirect_loop_is_bounded(self):
        before = len(self.scripted.requests)
        result = fetch(self.scripted_url + "/loop")
        self.assertEqual(result.code, 0, result.output)
        self.assertIn("redirect limit of 20 reached, /loop not followed", result.output)
        self.assertEqual(result.count("load url("), 21)
        self.assertEqual(len(self.scripted.requests) - before, 21)
        self.assertNotIn("load complete", result.output)

    def test_redirect_to_a_local_file_is_refused(self):
        result = fetch(self.scripted_url + "/redirect/file")
        self.assertEqual(result.code, 0, result.output)
        self.assertIn("redirect to (file:c:/windows/win.ini) not followed: a local file", result.output)
        self.assertEqual(result.count("load url("), 1)
        self.assertNotIn("load file(", result.output)

    def test_damaged_answers_end_with_a_failure_line(self):
        short = scripted_server.SHORT_BODY_BYTES
        chunked_text = len(scripted_server.chunked_text())
        # The reason, then the failure line (other lines may come between).
        not_hexadecimal = r"http chunk size is not hexadecimal, response failed\n(.*\n)*network error -1\n"
        # (path, failure line as a pattern, body bytes received or None when
        # the timing decides, text that the document keeps)
        cases = [
            ("/short", r"load incomplete, %d of 100000 bytes received\n" % short, short, "s" * 100),
            # A reset reaches the program as an error or, under Wine, as a
            # clean end of data; either way the load ends with what arrived.
            ("/reset", r"load incomplete, \d+ of 100000 bytes received\n|network error -23012\n", None, "x" * 100),
            ("/chunked/no-last-chunk", r"load incomplete, %d bytes received, chunked body not finished\n" %
             chunked_text, chunked_text, "abcdefghijklmnop"),
            ("/chunked/cut-in-chunk", r"load incomplete, 21 bytes received, chunked body not finished\n", 21,
             "only part"),
            ("/silent", r"load incomplete, 0 bytes received, response header not finished\n", 0, ""),
            ("/header-cut", r"load incomplete, 42 bytes received, response header not finished\n", 0, ""),
            ("/chunked/size-zz", not_hexadecimal, 0, ""),
            ("/chunked/size-negative", not_hexadecimal, 0, ""),
        ]
        for path, line, body_bytes, kept in cases:
            with self.subTest(path):
                result = fetch(self.scripted_url + path)
                self.assertEqual(result.code, 1, result.output)
                self.assertRegex(result.output, line)
                self.assertNotIn("load complete", result.output)
                if body_bytes is None:
                    self.assertGreater(result.body_bytes, 0)
                    self.assertLess(result.body_bytes, 100000)
                else:
                    self.assertEqual(result.body_bytes, body_bytes)
                self.assertIn(kept, result.text)
                self.assertEqual(result.progress[-1], "progress: finished")

    def test_a_server_that_keeps_the_connection_is_cut_off_after_the_body(self):
        # The server ignores Connection: close and would hold the idle
        # connection for a long time: once the body is complete, whatever
        # its framing, the client waits a second and ends the connection.
        for path, text in (("/keepalive", "kept alive"), ("/keepalive/empty", None),
                           ("/keepalive/chunked", "kept alive in chunks")):
            with self.subTest(path=path):
                result = fetch(self.scripted_url + path, timeout=scripted_server.KEEPALIVE_IDLE_SECONDS / 2)
                self.assertEqual(result.code, 0, result.output)
                if text:
                    self.assertIn(text, result.text)
                self.assertEqual(result.count("load complete, result=200"), 1, result.output)
                self.assertNotIn("have received EOF", result.output)
                self.assertNotIn("network error", result.output)
                self.assertEqual(result.output.count(
                    "connection still open 1000 ms after the response, closing it\n"), 1, result.output)
                self.assertLess(result.index("progress: finished"), result.index("connection still open"))
                self.assertLess(result.index("connection still open"), result.index("load complete, result=200"))

    def test_timeout_while_the_server_keeps_the_connection(self):
        result = fetch(self.scripted_url + "/keepalive", timeout=0.5)
        self.assertEqual(result.code, 2, result.output)

    def test_trickled_answer(self):
        result = fetch(self.scripted_url + "/trickle")
        self.assertEqual(result.code, 0, result.output)
        body = b"<html><body><p>one byte at a time</p></body></html>"
        self.assertEqual(result.summary, ("200", "text/html", "utf-8", str(len(body))))
        self.assertIn("one byte at a time", result.text)
        counts = self.assertProgressWellFormed(result, length=len(body))
        self.assertGreater(len(counts), 3)  # the body came in many pieces
        self.assertEqual(counts[-1], len(body))

    # --- Failures and local files -----------------------------------------

    def test_refused_connection(self):
        listener = http.server.HTTPServer(("127.0.0.1", 0), QuietFiles)
        port = listener.server_address[1]
        listener.server_close()  # nothing listens there any more
        result = fetch("http://127.0.0.1:%d/" % port)
        self.assertEqual(result.code, 1, result.output)
        self.assertIn("network error 10061", result.output)

    def test_host_name_too_long_is_refused(self):
        result = fetch("http://" + "h" * 300 + "/page")
        self.assertEqual(result.code, 3, result.output)
        self.assertIn("url not fetched: host name longer than 255 bytes", result.output)
        self.assertNotIn("stream_begin_connect", result.output)

    def test_location_without_a_known_scheme(self):
        result = fetch("HTTP://127.0.0.1/")
        self.assertEqual(result.code, 3, result.output)
        self.assertIn("load url(HTTP://127.0.0.1/)", result.output)
        self.assertNotIn("header dump", result.output)

    def test_local_files(self):
        path = os.path.join(FIXTURES, "hello.html")
        size = os.path.getsize(path)
        windows_path = "Z:" + path.replace("/", "\\")
        # Local HTML loads like HTML over HTTP: the parser takes every chunk.
        for location in (windows_path, "file:" + windows_path):
            result = fetch(location)
            self.assertEqual(result.code, 0, result.output)
            self.assertIn("load complete, result=0", result.output)
            self.assertEqual(result.summary, ("0", "text/html", "none", str(size)))
            self.assertIn("Hello from the fixture server.", result.text)
        result = fetch("Z:\\no\\such\\file.html")
        self.assertEqual(result.code, 3, result.output)
        self.assertIn("load file(Z:\\no\\such\\file.html)", result.output)
        self.assertEqual(result.progress, [])
        self.assertNotIn("load complete", result.output)


if __name__ == "__main__":
    if not FETCH or not WINE_RUN:
        sys.exit("PW_FETCH and PW_WINE_RUN must be set")
    unittest.main(verbosity=2)
