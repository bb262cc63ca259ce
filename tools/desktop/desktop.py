"""Drives Windows programs under Wine on a private X display, as a user does.

A `Desktop` owns one Xvfb display and one Wine prefix whose default desktop
is a virtual desktop of the display's size: Wine draws every caption and
frame itself, so no window manager is needed, and a program started with
plain `wine` keeps its console output. Input goes in through xdotool, and
screenshots come from ImageMagick's `import`. `pagewisp-windows.exe` lists
the windows with their rectangles, so callers find what to click on.

Every wait polls a condition against a time limit; nothing waits on a fixed
sleep alone, because a loaded machine may be many times slower than a quiet
one.
"""

import os
import re
import subprocess
import time
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_WIN = os.environ.get("PW_BUILD_WIN", os.path.join(ROOT, "build", "win"))
WINDOW_LIST = os.path.join(BUILD_WIN, "pagewisp-windows.exe")

# Time limits of the waits, in seconds. Generous: they only matter when
# something is wrong, and then the wait ends with a clear message.
START_SECONDS = 90
WAIT_SECONDS = 30


class Timeout(AssertionError):
    pass


def wait_until(condition, what, seconds=WAIT_SECONDS, interval=0.1):
    """Polls condition() until it answers something true and returns that.

    Raises Timeout naming `what` (a text, or a function giving one, called
    at the time limit so it can describe the state found) when the limit
    passes."""
    limit = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > limit:
            raise Timeout("waited %g s for %s" % (seconds, what() if callable(what) else what))
        time.sleep(interval)


class Rect(namedtuple("Rect", "left top right bottom")):
    """A rectangle with exclusive right and bottom edges."""

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    @property
    def centre(self):
        return ((self.left + self.right) // 2, (self.top + self.bottom) // 2)

    def contains(self, x, y):
        return self.left <= x < self.right and self.top <= y < self.bottom

    def inset(self, by):
        return Rect(self.left + by, self.top + by, self.right - by, self.bottom - by)


class Window(namedtuple("Window", "handle parent process visible active rect client class_name title")):
    """One line of pagewisp-windows: rectangles in screen coordinates."""

    @classmethod
    def parse(cls, line):
        fields = line.split("\t")
        if len(fields) < 8:
            return None
        rect = Rect(*map(int, fields[5].split()))
        client = Rect(*map(int, fields[6].split()))
        return cls(int(fields[0], 16), int(fields[1], 16), int(fields[2]), fields[3] == "1", fields[4] == "1",
                   rect, client, fields[7], fields[8] if len(fields) > 8 else "")


class Screen:
    """The pixels of one screenshot of the whole display."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def count(self, colour, rect):
        """How many pixels of the rectangle (clipped to the screen) have the colour."""
        found = 0
        for y in range(max(rect.top, 0), min(rect.bottom, self.height)):
            for x in range(max(rect.left, 0), min(rect.right, self.width)):
                if self.pixel(x, y) == colour:
                    found += 1
        return found

    def colours(self, rect):
        """The set of colours in the rectangle (clipped to the screen)."""
        found = set()
        for y in range(max(rect.top, 0), min(rect.bottom, self.height)):
            row = y * self.width
            for x in range(max(rect.left, 0), min(rect.right, self.width)):
                at = (row + x) * 3
                found.add(tuple(self.data[at:at + 3]))
        return found

    def column(self, x, top, bottom):
        return [self.pixel(x, y) for y in range(top, bottom)]

    def row(self, y, left, right):
        return [self.pixel(x, y) for x in range(left, right)]

    def save(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["convert", "-size", "%dx%d" % (self.width, self.height), "-depth", "8", "rgb:-",
                        "png:" + path], input=self.data, check=True)


class Program:
    """One Windows program started with plain `wine` on the desktop; its
    standard output and error go to files in its folder."""

    def __init__(self, desktop, executable, arguments=(), folder=None):
        self.desktop = desktop
        self.executable = executable
        self.folder = folder or os.path.dirname(executable)
        self.stdout_path = os.path.join(self.folder, "console.txt")
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(["wine", executable] + list(arguments), cwd=self.folder,
                                            env=desktop.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def console(self):
        """What the program wrote to standard output so far, line ends as \\n."""
        with open(self.stdout_path, "rb") as source:
            return source.read().decode("cp437").replace("\r\n", "\n")

    def errors(self):
        with open(self.stderr_path, "rb") as source:
            return source.read().decode("latin-1")

    def crashed(self):
        # A crashed program can end with exit code 0 under Wine: its
        # automatic debugger reports on standard error instead.
        return "wine: Unhandled" in self.errors()

    def running(self):
        return self.process.poll() is None

    def wait_console(self, pattern, seconds=WAIT_SECONDS, start=0):
        """Waits until the console output from character `start` on matches
        the regular expression; answers the match."""
        expression = re.compile(pattern)

        def found():
            self.check_alive()
            return expression.search(self.console(), start)
        return wait_until(found, lambda: "console output %r; it holds:\n%s" % (pattern, self.console()[start:]),
                          seconds)

    def check_alive(self):
        if self.crashed():
            raise AssertionError("the program crashed:\n%s" % self.errors())

    def wait_exit(self, seconds=WAIT_SECONDS):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Timeout("waited %g s for %s to end" % (seconds, os.path.basename(self.executable)))

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()


class Desktop:
    """An Xvfb display with a Wine prefix whose default desktop fills it."""

    def __init__(self, prefix, width=1024, height=768):
        self.prefix = prefix
        self.width = width
        self.height = height
        self.xvfb = None
        self.env = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.stop()

    def start(self):
        self.start_display()
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.prepare_prefix()
        # One server for the whole session: later programs start warm. Wine's
        # background services come up with their output detached, so that
        # they hold no pipe of whoever runs this open.
        self.call(["wineserver", "-p"])
        self.call(["wine", "cmd", "/c", "exit"])
        self.use_virtual_desktop()

    def start_display(self):
        # Xvfb picks a free display number itself and writes it to the pipe.
        reader, writer = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                      "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp"],
                                     pass_fds=(writer,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(writer)
        number = b""
        with os.fdopen(reader, "rb") as pipe:
            while not number.endswith(b"\n"):
                piece = pipe.read(1)
                if not piece:
                    raise AssertionError("Xvfb did not start")
                number += piece
        self.display = ":" + number.decode().strip()

    def prepare_prefix(self):
        marker = os.path.join(self.prefix, ".pagewisp-ready")
        script = ('source "%s/scripts/wine-prefix.sh"; pw_prefix_ready || { pw_prefix_new && wineserver -w && '
                  'touch "%s"; }; pw_prefix_fonts' % (ROOT, marker))
        self.call(["bash", "-c", script], timeout=300)

    def use_virtual_desktop(self):
        self.call(["wine", "reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f"])
        self.call(["wine", "reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d",
                   "%dx%d" % (self.width, self.height), "/f"])

    def call(self, command, timeout=120):
        subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout)

    def stop(self):
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
            self.xvfb = None

    def start_program(self, executable, arguments=(), folder=None):
        return Program(self, executable, arguments, folder)

    # Windows.

    def windows(self):
        """Every window of the desktop, top-level windows front first, each
        followed by its descendants."""
        listing = subprocess.run(["wine", WINDOW_LIST], env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
        found = (Window.parse(line) for line in listing.stdout.decode("utf-8", "replace").splitlines())
        return [window for window in found if window]

    def find(self, class_name=None, title=None, parent=None, visible=True):
        """The first window that matches every given field (title as a
        regular expression that must match the whole title), or None."""
        for window in self.windows():
            if self.matches(window, class_name, title, parent, visible):
                return window
        return None

    def find_all(self, class_name=None, title=None, parent=None, visible=True):
        return [window for window in self.windows() if self.matches(window, class_name, title, parent, visible)]

    @staticmethod
    def matches(window, class_name, title, parent, visible):
        return ((class_name is None or window.class_name == class_name) and
                (title is None or re.fullmatch(title, window.title)) and
                (parent is None or window.parent == parent) and
                (visible is None or window.visible == visible))

    def wait_window(self, class_name=None, title=None, parent=None, seconds=WAIT_SECONDS):
        return wait_until(lambda: self.find(class_name, title, parent),
                          lambda: "a window %s %r; there are:\n%s" % (class_name, title, self.describe()), seconds)

    def wait_gone(self, handle, seconds=WAIT_SECONDS):
        wait_until(lambda: not any(window.handle == handle for window in self.windows()),
                   lambda: "window %x to go; there are:\n%s" % (handle, self.describe()), seconds)

    def describe(self):
        return "\n".join("  %x %s %r %s%s" % (w.handle, w.class_name, w.title, tuple(w.rect),
                                              "" if w.visible else " hidden") for w in self.windows())

    # Input. Pointer positions are screen coordinates, which are the
    # display's: the virtual desktop sits at the display's origin.

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + [str(argument) for argument in arguments], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)

    def pointer(self):
        """Where the pointer is now, (x, y)."""
        answer = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, check=True,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60).stdout.decode()
        values = dict(line.split("=", 1) for line in answer.split())
        return int(values["X"]), int(values["Y"])

    def move(self, x, y):
        # --sync waits for the pointer to arrive, and so for a motion that
        # never comes when it is there already.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y, button=1):
        # The pointer arrives first, so the program sees the move before the
        # press, as it would from a hand on a mouse.
        self.move(x, y)
        self.xdotool("click", button)

    def drag(self, start, end, steps=8):
        """Presses at start, moves in steps to end and releases there."""
        self.move(*start)
        self.xdotool("mousedown", 1)
        (x0, y0), (x1, y1) = start, end
        for step in range(1, steps + 1):
            self.xdotool("mousemove", x0 + (x1 - x0) * step // steps, y0 + (y1 - y0) * step // steps,
                         "sleep", "0.03")
        self.xdotool("mouseup", 1)

    def key(self, *keys):
        """Presses each key combination in turn, as xdotool names them
        ("alt+f", "Return", "ctrl+u")."""
        self.xdotool("key", "--delay", 60, *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 30, text)

    # Pixels.

    def screenshot(self, path=None):
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env, check=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=60).stdout
        screen = Screen(self.width, self.height, raw)
        if path:
            screen.save(path)
        return screen

    def wait_pixels(self, condition, what, seconds=WAIT_SECONDS):
        """Takes screenshots until condition(screen) is true; answers that
        screen."""
        def check():
            screen = self.screenshot()
            return screen if condition(screen) else None
        return wait_until(check, what, seconds, interval=0.2)
