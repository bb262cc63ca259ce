"""Loads through pagewisp-fetch under Wine from the web servers people run:
nginx, Apache and lighttpd, each an instance of its own on a loopback port
(web_servers.py), at its defaults for keep-alive but with the idle timeout
raised to 300 s. For every server and fixture the load ends with the
response's status, the body as the server sent it (read back from the
capture file) and "load complete", the server having closed the connection
itself: the test's limit is far below the idle timeout, and no load may
need the client's own bound.

Needs PW_FETCH (the pagewisp-fetch.exe to run) and PW_WINE_RUN (the script
that runs a Windows program under Wine); WINEPREFIX names the prefix whose
c:/pagewisp.txt is the capture file.
"""

import http.client
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import web_servers  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
FETCH = os.environ.get("PW_FETCH", "")
WINE_RUN = os.environ.get("PW_WINE_RUN", "")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
CAPTURE = os.path.join(PREFIX, "drive_c", "pagewisp.txt")
WORK = os.path.join(os.getcwd(), "web-servers")
SITE = os.path.join(WORK, "site")
DEMO_GIF = os.path.join(ROOT, "tools", "desktop", "demo", "picture.gif")

IDLE_SECONDS = 300
FETCH_LIMIT_SECONDS = 30  # far below the idle timeout
REDIRECT_TARGET = "/page-200.html"
BOUND_LINE = "connection still open"


def html_page(size, title):
    """An HTML page of exactly `size` bytes."""
    head = "<html><head><title>%s</title></head><body>\n" % title
    tail = "</body></html>\n"
    line = "<p>Page Wisp reads this page from a real web server.</p>\n"
    filler = (line * (size // len(line) + 1))[:size - len(head) - len(tail)]
    return (head + filler + tail).encode()


def gif_is_interlaced(data):
    """Whether the first image of a GIF has its interlace flag set."""
    at = 13
    if data[10] & 0x80:
        at += 3 << ((data[10] & 7) + 1)
    while data[at] == 0x21:  # extensions: label, then sub-blocks
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    return data[at] == 0x2C and bool(data[at + 9] & 0x40)


def make_site():
    shutil.rmtree(SITE, ignore_errors=True)
    os.makedirs(os.path.join(SITE, "dir"))
    files = {
        "page-200.html": html_page(200, "Two hundred bytes"),
        "page-16k.html": html_page(16 * 1024, "Sixteen kilobytes"),
        "page-1m.html": html_page(1 << 20, "One megabyte"),
        "empty.html": b"",
        "dir/first.txt": b"one\n",
        "dir/second.html": html_page(300, "In a folder"),
    }
    with open(DEMO_GIF, "rb") as gif:
        files["picture.gif"] = gif.read()
    for name, data in files.items():
        with open(os.path.join(SITE, name), "wb") as out:
            out.write(data)
    interlaced = os.path.join(SITE, "interlaced.gif")
    subprocess.run(["convert", DEMO_GIF, "-interlace", "GIF", interlaced], check=True)
    with open(interlaced, "rb") as gif:
        files["interlaced.gif"] = gif.read()
    return files


def reference_body(server, path):
    """The body as the server sends it to a client of its own."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
    try:
        connection.request("GET", path, headers={"Connection": "close"})
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def unframe(capture):
    """Status and body of the raw response in the capture file."""
    head, _, rest = capture.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    if headers.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            size_line, _, rest = rest.partition(b"\r\n")
            size = int(size_line.split(b";")[0], 16)
            if size == 0:
                return status, body
            body += rest[:size]
            rest = rest[size + 2:]
    if "content-length" in headers:
        return status, rest[:int(headers["content-length"])]
    return status, rest


class Load:
    SUMMARY = re.compile(r"^status=(\d+) content-type=(\S+) charset=(\S+) body-bytes=(\d+)$", re.M)

    def __init__(self, url):
        process = subprocess.run([WINE_RUN, FETCH, "--timeout", str(FETCH_LIMIT_SECONDS), url],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=FETCH_LIMIT_SECONDS + 60)
        self.code = process.returncode
        self.output = process.stdout.decode("latin-1").replace("\r\n", "\n")
        match = self.SUMMARY.search(self.output)
        self.status = int(match.group(1)) if match else None
        self.content_type = match.group(2) if match else None
        with open(CAPTURE, "rb") as capture:
            self.capture = capture.read()


class WebServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = make_site()
        cls.servers = []
        for name in web_servers.NAMES:
            server = web_servers.make(name, SITE, WORK, IDLE_SECONDS, REDIRECT_TARGET)
            # Stopped by pid at the end, also when a later start or a test fails.
            cls.addClassCleanup(server.stop)
            cls.servers.append(server.start())

    def fixtures(self, server):
        """(path, expected status, expected content type, expected body or
        None for the server's own answer, how many loads it takes)."""
        cases = [
            ("/page-200.html", 200, "text/html", self.files["page-200.html"], 1),
            ("/page-16k.html", 200, "text/html", self.files["page-16k.html"], 1),
            ("/page-1m.html", 200, "text/html", self.files["page-1m.html"], 1),
            ("/picture.gif", 200, "image/gif", self.files["picture.gif"], 1),
            ("/interlaced.gif", 200, "image/gif", self.files["interlaced.gif"], 1),
            ("/empty.html", 200, "text/html", b"", 1),
            ("/no-such-page.html", 404, None, None, 1),
            ("/dir/", 200, "text/html", None, 1),
            (web_servers.REDIRECT_PATH, 200, "text/html", self.files["page-200.html"], 2),
        ]
        if server.name == "apache":
            cases.append((web_servers.Apache.ABSOLUTE_REDIRECT, 200, "text/html", self.files["page-200.html"], 2))
        return cases

    def test_the_fixtures_are_what_they_claim(self):
        self.assertEqual(len(self.files["page-200.html"]), 200)
        self.assertEqual(len(self.files["page-1m.html"]), 1 << 20)
        self.assertFalse(gif_is_interlaced(self.files["picture.gif"]))
        self.assertTrue(gif_is_interlaced(self.files["interlaced.gif"]))

    def test_every_fixture_from_every_server(self):
        for server in self.servers:
            for path, status, content_type, body, loads in self.fixtures(server):
                with self.subTest(server=server.name, path=path):
                    if body is None:
                        reference_status, body = reference_body(server, path)
                        self.assertEqual(reference_status, status)
                    load = Load(server.url + path)
                    self.assertEqual(load.code, 0, load.output)
                    self.assertEqual(load.status, status, load.output)
                    if content_type:
                        self.assertEqual(load.content_type, content_type, load.output)
                    self.assertEqual(unframe(load.capture), (status, body))
                    self.assertEqual(load.output.count("load url("), loads, load.output)
                    self.assertEqual(load.output.count("load complete, result="), 1, load.output)
                    self.assertIn("load complete, result=%d\n" % status, load.output)
                    # Each connection was ended by the server, as asked.
                    self.assertEqual(load.output.count("have received EOF"), loads, load.output)
                    self.assertNotIn(BOUND_LINE, load.output)

    def test_the_listings_come_in_each_servers_framing(self):
        # nginx sends its listing in chunks: the case the chunk decoder
        # meets on a real server.
        nginx = next(server for server in self.servers if server.name == "nginx")
        load = Load(nginx.url + "/dir/")
        self.assertIn(b"\r\ntransfer-encoding: chunked\r\n", load.capture.split(b"\r\n\r\n")[0].lower() + b"\r\n")
        self.assertIn("second.html", load.output)

    def test_apache_builds_the_redirect_from_the_host_line(self):
        apache = next(server for server in self.servers if server.name == "apache")
        load = Load(apache.url + web_servers.Apache.RELATIVE_REDIRECT)
        self.assertIn("Host: 127.0.0.1:%d\n" % apache.port, load.output)
        # Apache's absolute Location carries the port of the Host line.
        self.assertIn("load url(%s%s)\n" % (apache.url, REDIRECT_TARGET), load.output)
        self.assertNotIn("network error", load.output)
        self.assertIn("load complete, result=200\n", load.output)
        self.assertIn("Two hundred bytes", load.output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
