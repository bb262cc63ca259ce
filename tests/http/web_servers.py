"""nginx, Apache and lighttpd as the tests and benchmarks meet them: each an
instance of its own on a free loopback port, with a config written into a
folder under build/, serving one folder, started in the foreground as a
child process and stopped by its pid.

Each keeps its own default for keep-alive. The idle timeout can be raised
(to 300 s in the tests), so that a load that ends well before it shows
that the server closed because it was asked to, not because it waited.

Run alone, it serves until interrupted and prints the port:
    python3 web_servers.py serve nginx|apache|lighttpd FOLDER WORKDIR [IDLE_S]
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

NAMES = ("nginx", "apache", "lighttpd")

MIME_TYPES = (("html", "text/html"), ("gif", "image/gif"), ("txt", "text/plain"))

# The redirect every server answers with its own directive.
REDIRECT_PATH = "/moved"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class WebServer:
    """One server instance. start() writes the config and waits until the
    port accepts connections; stop() ends the process by its pid."""

    name = ""

    def __init__(self, folder, workdir, idle_seconds=None, redirect_target="/"):
        self.folder = os.path.abspath(folder)
        self.workdir = os.path.abspath(os.path.join(workdir, self.name))
        self.idle_seconds = idle_seconds
        self.redirect_target = redirect_target
        self.process = None
        self.port = None

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def start(self, limit_seconds=15):
        shutil.rmtree(self.workdir, ignore_errors=True)
        os.makedirs(self.workdir)
        # A port taken between the probe and the server's bind: try another.
        for _ in range(3):
            self.port = free_port()
            config = self.path(self.name + ".conf")
            with open(config, "w") as out:
                out.write(self.config())
            log = open(self.path("console.log"), "ab")
            self.process = subprocess.Popen(self.command(config), stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
            log.close()
            deadline = time.monotonic() + limit_seconds
            while time.monotonic() < deadline and self.process.poll() is None:
                if accepts(self.port):
                    return self
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("%s did not start; its output:\n%s" % (self.name, self.log_text()))

    def stop(self):
        if not self.process:
            return
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def log_text(self):
        text = ""
        for name in ("console.log", "error.log"):
            try:
                with open(self.path(name), errors="replace") as log:
                    text += log.read()
            except OSError:
                pass
        return text


def running_as_root():
    return os.geteuid() == 0


class Nginx(WebServer):
    name = "nginx"

    def command(self, config):
        return ["nginx", "-p", self.workdir, "-c", config, "-e", self.path("error.log"), "-g", "daemon off;"]

    def config(self):
        types = "".join("        %s %s;\n" % (mime, ext) for ext, mime in MIME_TYPES)
        idle = "    keepalive_timeout %ds;\n" % self.idle_seconds if self.idle_seconds else ""
        temp = "".join("    %s_temp_path %s;\n" % (kind, self.path("temp-" + kind))
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        return ("worker_processes 1;\n" + ("user nobody nogroup;\n" if running_as_root() else "") +
                "pid %s;\n" % self.path("nginx.pid") +
                "error_log %s;\n" % self.path("error.log") +
                "events { worker_connections 64; }\n"
                "http {\n"
                "    access_log off;\n" + temp +
                "    types {\n" + types + "    }\n"
                "    default_type application/octet-stream;\n" + idle +
                "    server {\n"
                "        listen 127.0.0.1:%d;\n" % self.port +
                "        root %s;\n" % self.folder +
                "        autoindex on;\n"
                "        location = %s { return 302 %s; }\n" % (REDIRECT_PATH, self.redirect_target) +
                "    }\n"
                "}\n")


class Apache(WebServer):
    name = "apache"
    MODULES = ("mpm_event", "authz_core", "dir", "autoindex", "alias", "mime")

    # Apache builds an absolute Location from the request's Host line for a
    # relative target; the absolute form names the port itself.
    RELATIVE_REDIRECT = REDIRECT_PATH
    ABSOLUTE_REDIRECT = REDIRECT_PATH + "-absolute"

    def command(self, config):
        return ["apache2", "-f", config, "-DFOREGROUND"]

    def config(self):
        modules = "".join("LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so\n" % (name, name)
                          for name in self.MODULES)
        types = "".join("AddType %s .%s\n" % (mime, ext) for ext, mime in MIME_TYPES)
        idle = "KeepAliveTimeout %d\n" % self.idle_seconds if self.idle_seconds else ""
        # The types the site needs, and none from the system's list.
        open(self.path("mime.types"), "w").close()
        return (modules +
                ("User nobody\nGroup nogroup\n" if running_as_root() else "") +
                "ServerName 127.0.0.1\n"
                "ServerRoot %s\n" % self.workdir +
                "PidFile %s\n" % self.path("apache.pid") +
                "ErrorLog %s\n" % self.path("error.log") +
                "Mutex file:%s default\n" % self.workdir +
                "DefaultRuntimeDir %s\n" % self.workdir +
                "Listen 127.0.0.1:%d\n" % self.port + idle +
                "TypesConfig %s\n" % self.path("mime.types") + types +
                "DocumentRoot %s\n" % self.folder +
                "<Directory %s>\n    Options +Indexes\n    Require all granted\n</Directory>\n" % self.folder +
                "Redirect 302 %s %s\n" % (self.RELATIVE_REDIRECT, self.redirect_target) +
                "Redirect 302 %s http://127.0.0.1:%d%s\n" % (self.ABSOLUTE_REDIRECT, self.port,
                                                               self.redirect_target))


class Lighttpd(WebServer):
    name = "lighttpd"

    def command(self, config):
        return ["lighttpd", "-D", "-f", config]

    def config(self):
        types = ", ".join('".%s" => "%s"' % (ext, mime) for ext, mime in MIME_TYPES)
        idle = "server.max-keep-alive-idle = %d\n" % self.idle_seconds if self.idle_seconds else ""
        return ('server.modules = ("mod_redirect", "mod_dirlisting")\n'
                'server.document-root = "%s"\n' % self.folder +
                'server.bind = "127.0.0.1"\n'
                "server.port = %d\n" % self.port +
                'server.errorlog = "%s"\n' % self.path("error.log") +
                'server.pid-file = "%s"\n' % self.path("lighttpd.pid") +
                "mimetype.assign = (%s)\n" % types +
                'dir-listing.activate = "enable"\n'
                'url.redirect = ("^%s$" => "%s")\n' % (REDIRECT_PATH, self.redirect_target) +
                "url.redirect-code = 302\n" + idle)


SERVERS = {"nginx": Nginx, "apache": Apache, "lighttpd": Lighttpd}


def make(name, folder, workdir, idle_seconds=None, redirect_target="/"):
    return SERVERS[name](folder, workdir, idle_seconds, redirect_target)


if __name__ == "__main__":
    if len(sys.argv) < 5 or sys.argv[1] != "serve" or sys.argv[2] not in SERVERS:
        sys.exit(__doc__)
    idle = int(sys.argv[5]) if len(sys.argv) > 5 else None
    server = make(sys.argv[2], sys.argv[3], sys.argv[4], idle).start()
    print(server.port, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.process.wait()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.stop()
