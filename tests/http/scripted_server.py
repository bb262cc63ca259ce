"""A small HTTP server with scripted answers, for the fetch tests.

Each request path picks a scenario: chunked bodies with extensions and
trailers, a Content-Length followed by extra bytes, redirects of several
kinds, a connection reset in the middle of the body, damaged answers
(no answer at all, a header block that never ends, a body that ends short
of its Content-Length, chunked bodies that end early or give a size that
is not hexadecimal), keep-alive answers whose
idle connection is dropped only after a while, and an answer trickled out
one byte at a time. Every request's raw bytes are kept in `requests`.

Run alone (python3 scripted_server.py [port]) it serves until interrupted.
"""

import socket
import socketserver
import struct
import sys
import threading
import time

TARGET_PAGE = (b"<html><head><title>Target</title></head>"
               b"<body><p>Arrived at the target.</p></body></html>\n")

# Body bytes that the short answer sends of the 100000 its Content-Length
# announces.
SHORT_BODY_BYTES = 5094

# How long a keep-alive answer holds the idle connection.
KEEPALIVE_IDLE_SECONDS = 30

CHUNKED_PIECES = [
    (b"1A;name=value", b"<html><body><p>abcdefghijk"),
    (b"5", b"lmnop"),
    (b"A;a=1;b=\"x y\"", b"</p></body"),
    (b"7", b"></html"),
]


def html_answer(status, reason, body, extra_headers=b"", close=True):
    head = (b"HTTP/1.1 %d %s\r\n" % (status, reason) +
            b"Content-Type: text/html; charset=utf-8\r\n" +
            b"Content-Length: %d\r\n" % len(body) + extra_headers)
    if close:
        head += b"Connection: close\r\n"
    return head + b"\r\n" + body


def chunked_body():
    body = b""
    for size_line, data in CHUNKED_PIECES:
        body += size_line + b"\r\n" + data + b"\r\n"
    return body + b"0\r\nX-Trailer: done\r\nX-Other: 1\r\n\r\n"


def chunked_text():
    return b"".join(data for _, data in CHUNKED_PIECES)


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        self.request.settimeout(10)
        while b"\r\n\r\n" not in data and len(data) < 65536:
            piece = self.request.recv(4096)
            if not piece:
                break
            data += piece
        return data

    def handle(self):
        request = self.read_request()
        if not request:
            return
        self.server.record(request)
        line = request.split(b"\r\n", 1)[0].split(b" ")
        path = line[1].decode("latin-1") if len(line) > 1 else "/"
        port = self.server.server_address[1]
        route = path.split("?", 1)[0].split("#", 1)[0]
        answer = ROUTES.get(route)
        if answer is None:
            self.send(html_answer(404, b"Not Found", b"<html><body>no such scenario</body></html>"))
            return
        answer(self, port)

    def send(self, data):
        self.request.sendall(data)

    # A location that ends at the host name redirects with a path.
    def answer_root(self, port):
        self.send(html_answer(302, b"Found", b"moved", b"Location: /target\r\n"))

    def answer_target(self, port):
        self.send(html_answer(200, b"OK", TARGET_PAGE))

    def answer_echo(self, port):
        self.send(html_answer(200, b"OK", b"<html><body>echo</body></html>"))

    def answer_chunked(self, port):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" +
                  chunked_body())

    def answer_extra(self, port):
        body = b"<html><body><p>exactly this</p></body></html>"
        self.send(html_answer(200, b"OK", body) + b"EXTRA BYTES THAT ARE NOT BODY")

    def answer_redirect_absolute(self, port):
        location = b"http://127.0.0.1:%d/target" % port
        self.send(html_answer(302, b"Found", b"moved", b"Location: " + location + b"\r\n"))

    def answer_dir_redirect_slash(self, port):
        self.send(html_answer(302, b"Found", b"moved", b"Location: /target\r\n"))

    def answer_redirect_none(self, port):
        self.send(html_answer(302, b"Found", b"<html><body>moved somewhere</body></html>"))

    def answer_redirect_raw_bytes(self, port):
        self.send(html_answer(302, b"Found", b"moved", b"Location: /target/caf\xc3\xa9?q=\xff&r=1\r\n"))

    def answer_redirect_file(self, port):
        self.send(html_answer(302, b"Found", b"moved", b"Location: file:c:/windows/win.ini\r\n"))

    def answer_loop(self, port):
        self.send(html_answer(302, b"Found", b"again", b"Location: /loop\r\n"))

    def other_redirect(self, status, reason):
        self.send(html_answer(status, reason, b"<html><body>elsewhere</body></html>", b"Location: /target\r\n"))

    def answer_status_301(self, port):
        self.other_redirect(301, b"Moved Permanently")

    def answer_status_303(self, port):
        self.other_redirect(303, b"See Other")

    def answer_status_307(self, port):
        self.other_redirect(307, b"Temporary Redirect")

    def answer_reset(self, port):
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n")
        self.send(head + b"<html><body><p>" + b"x" * 2000)
        time.sleep(0.3)
        # SO_LINGER with a zero timeout makes close send a reset.
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.request.close()

    def answer_short(self, port):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
        self.send(head + b"<html><body><p>" + b"s" * (SHORT_BODY_BYTES - 15))
        # Returning closes the connection cleanly, long before the body's end.

    def answer_chunked_damaged(self, body):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" + body)

    def answer_chunked_no_last_chunk(self, port):
        body = b"".join(size + b"\r\n" + data + b"\r\n" for size, data in CHUNKED_PIECES)
        self.answer_chunked_damaged(body)

    def answer_chunked_cut_in_chunk(self, port):
        self.answer_chunked_damaged(b"64\r\n<html><body>only part")

    def answer_chunk_size_zz(self, port):
        self.answer_chunked_damaged(b"zz\r\n<html><body>never shown</body></html>\r\n0\r\n\r\n")

    def answer_chunk_size_negative(self, port):
        self.answer_chunked_damaged(b"-5\r\nhello\r\n0\r\n\r\n")

    def answer_silent(self, port):
        pass  # returning closes the connection without an answer

    def answer_header_cut(self, port):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n")

    def answer_reset_unframed(self, port):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><p>" + b"u" * 2000)
        time.sleep(0.3)
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.request.close()

    def answer_keepalive(self, port):
        body = b"<html><body><p>kept alive</p></body></html>"
        self.keep_alive(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def answer_keepalive_empty(self, port):
        self.keep_alive(b"Content-Length: 0\r\n\r\n")

    def answer_keepalive_chunked(self, port):
        body = b"<html><body><p>kept alive in chunks</p></body></html>"
        self.keep_alive(b"Transfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(body), body))

    def keep_alive(self, framing_and_body):
        """Answers as a server that keeps connections whatever the request
        asks, then waits for another request that never comes and drops
        the idle connection."""
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: keep-alive\r\n"
                  b"Keep-Alive: timeout=%d\r\n" % KEEPALIVE_IDLE_SECONDS + framing_and_body)
        self.request.settimeout(KEEPALIVE_IDLE_SECONDS)
        try:
            self.request.recv(4096)
        except socket.timeout:
            pass

    def answer_trickle(self, port):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        body = b"<html><body><p>one byte at a time</p></body></html>"
        for byte in html_answer(200, b"OK", body):
            self.send(bytes([byte]))
            time.sleep(0.004)


ROUTES = {
    "/": Handler.answer_root,
    "/target": Handler.answer_target,
    "/echo/a": Handler.answer_echo,
    "/chunked": Handler.answer_chunked,
    "/extra": Handler.answer_extra,
    "/redirect/absolute": Handler.answer_redirect_absolute,
    "/dir/redirect-slash": Handler.answer_dir_redirect_slash,
    "/redirect/none": Handler.answer_redirect_none,
    "/redirect/file": Handler.answer_redirect_file,
    "/redirect/raw-bytes": Handler.answer_redirect_raw_bytes,
    "/loop": Handler.answer_loop,
    "/status/301": Handler.answer_status_301,
    "/status/303": Handler.answer_status_303,
    "/status/307": Handler.answer_status_307,
    "/reset": Handler.answer_reset,
    "/keepalive": Handler.answer_keepalive,
    "/short": Handler.answer_short,
    "/silent": Handler.answer_silent,
    "/header-cut": Handler.answer_header_cut,
    "/chunked/no-last-chunk": Handler.answer_chunked_no_last_chunk,
    "/chunked/cut-in-chunk": Handler.answer_chunked_cut_in_chunk,
    "/chunked/size-zz": Handler.answer_chunk_size_zz,
    "/chunked/size-negative": Handler.answer_chunk_size_negative,
    "/reset/unframed": Handler.answer_reset_unframed,
    "/keepalive/empty": Handler.answer_keepalive_empty,
    "/keepalive/chunked": Handler.answer_keepalive_chunked,
    "/trickle": Handler.answer_trickle,
}


class ScriptedServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.requests = []
        self.lock = threading.Lock()

    def record(self, request):
        with self.lock:
            self.requests.append(request)

    def start(self):
        thread = threading.Thread(target=self.serve_forever, daemon=True)
        thread.start()
        return self

    def stop(self):
        self.shutdown()
        self.server_close()


if __name__ == "__main__":
    server = ScriptedServer(int(sys.argv[1]) if len(sys.argv) > 1 else 0)
    print("scripted server on port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
