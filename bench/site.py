#!/usr/bin/env python3
"""What the load benchmarks fetch, and the local server they fetch it from.

  site.py text PATH          a 10 MB text/plain file of generated sentences
  site.py page PATH          a 1 MB HTML page of paragraphs with bold text and links
  site.py serve DIR PORTFILE serves DIR on 127.0.0.1 at a free port, written to PORTFILE

Files are made only when missing (or, for the text file, of another size), from a
fixed seed, so every run measures the same bytes.
"""
import functools
import http.server
import os
import random
import sys

WORDS = "page wisp small browser fetch text line node view window loader stream".split()


def sentence(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 14)))


def make_text(path, size=10 * 1024 * 1024):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    rng = random.Random(7)
    lines, total = [], 0
    while total < size:
        line = sentence(rng) + "\n"
        lines.append(line)
        total += len(line)
    with open(path, "w") as out:
        out.write("".join(lines)[:size])


def make_page(path, size=1024 * 1024):
    if os.path.exists(path):
        return
    rng = random.Random(7)
    parts = ["<html><head><title>Bench page</title></head><body>\n"]
    total = len(parts[0])
    while total < size - 100:
        p = "<p>%s <b>%s</b> <a href=\"/x%d\">%s</a>.</p>\n" % (sentence(rng), sentence(rng), total, sentence(rng))
        parts.append(p)
        total += len(p)
    parts.append("</body></html>\n")
    with open(path, "w") as out:
        out.write("".join(parts))


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder, port_file):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    with open(port_file, "w") as out:
        out.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "text" and len(sys.argv) == 3:
        make_text(sys.argv[2])
    elif command == "page" and len(sys.argv) == 3:
        make_page(sys.argv[2])
    elif command == "serve" and len(sys.argv) == 4:
        serve(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
