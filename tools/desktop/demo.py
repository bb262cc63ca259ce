"""make run on a machine without a display: Page Wisp on a private Xvfb
display, driven as a user would, with a screenshot after every step.

Serves a demo page and a demo GIF from a local server, then: waits for the
trace window that opens at start, maximises the frame, opens the page by
typing its URL into the Enter URL dialog (Ctrl+U), opens the GIF through
File > Open URL... with the mouse, tiles the windows side by side from the
Window menu, splits the page's window four ways by dragging its split boxes,
and closes the program with the frame's close box. Leaves one picture per
step in build/screenshots/, the last desktop in build/screenshot.png, and
prints the program's console output.

usage: demo.py PREFIX
"""

import functools
import glob
import http.server
import os
import sys
import threading

import desktop
import pagewisp
from pagewisp import PageWisp

DEMO_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")
BUILD = os.path.join(desktop.ROOT, "build")
SCREENSHOTS = os.path.join(BUILD, "screenshots")
PAGE_TITLE = "A page from the demo server"


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def serve_demo_files():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietFiles, directory=DEMO_FILES))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Steps:
    """Numbered screenshots, one per step of the demo."""

    def __init__(self, desk):
        self.desk = desk
        self.number = 0
        os.makedirs(SCREENSHOTS, exist_ok=True)
        for old in glob.glob(os.path.join(SCREENSHOTS, "*.png")):
            os.remove(old)

    def shot(self, name, screen=None):
        self.number += 1
        path = os.path.join(SCREENSHOTS, "%02d-%s.png" % (self.number, name))
        (screen or self.desk.screenshot()).save(path)
        print("step %d: %s -> %s" % (self.number, name, os.path.relpath(path, desktop.ROOT)), flush=True)


def has_colours(window, colours):
    return lambda screen: colours <= screen.colours(window.client)


def run(prefix):
    server = serve_demo_files()
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    with desktop.Desktop(prefix) as desk:
        app = PageWisp(desk, os.path.join(BUILD, "run"))
        try:
            steps = Steps(desk)
            trace = app.wait_started()
            steps.shot("trace-window", desk.wait_pixels(has_colours(trace, {app.metrics.window_text}),
                                                        "the trace window's first line"))

            app.maximise(app.frame())
            desktop.wait_until(lambda: app.frame().rect.right >= desk.width, "the frame to fill the desktop")

            app.open_url(base + "page.html", typed=lambda dialog: steps.shot("enter-url", url_selected(app, dialog)))
            page = app.wait_document(PAGE_TITLE)
            app.wait_console(r"load complete, result=200")
            steps.shot("page", desk.wait_pixels(has_colours(page, {app.metrics.window, app.metrics.window_text}),
                                                "the page's window painted"))

            loaded = len(app.console())
            app.open_url(base + "picture.gif", by="mouse")
            app.wait_console(r"load complete, result=200", start=loaded)
            picture = desk.find(pagewisp.DOCUMENT_CLASS, "untitled")
            steps.shot("picture", desk.wait_pixels(has_colours(picture, {(220, 40, 40), (40, 80, 200)}),
                                                   "the GIF's colours"))

            app.focus_frame()
            desk.key("alt+w", "v")
            tiled = desktop.wait_until(lambda: tiled_side_by_side(app), "the windows tiled side by side")
            steps.shot("tiled")

            page = next(window for window in tiled if window.title == PAGE_TITLE)
            panes = app.pane_area(page)
            app.split(page, x=panes.centre[0], y=panes.centre[1])
            steps.shot("split", desk.wait_pixels(lambda screen: divided(screen, page, app.metrics.window_frame), "the four panes"))
            desk.screenshot(os.path.join(BUILD, "screenshot.png"))

            code = app.close_program()
        finally:
            app.stop()
            server.shutdown()
            print("---- console output of Page Wisp")
            print(app.console(), end="")
            if app.program.crashed():
                print(app.program.errors(), file=sys.stderr)
    print("---- screenshot: %s (steps in %s)" % (os.path.join(BUILD, "screenshot.png"), SCREENSHOTS))
    return code


def url_selected(app, dialog):
    """Selects the typed URL and answers the screen once it shows selected.

    Another process cannot read an edit control's text, but the selection's
    highlight shows when the keys before it have all been handled: so the
    screenshot shows the whole URL. The dialog opens with its text
    selected, and typing over it removes that highlight first."""
    edit = app.control(dialog, "Edit").client
    highlight = app.metrics.highlight
    app.desk.wait_pixels(lambda screen: highlight not in screen.colours(edit), "the typed text")
    app.desk.key("shift+Home")
    return app.desk.wait_pixels(lambda screen: highlight in screen.colours(edit), "the URL selected")


def tiled_side_by_side(app):
    """The three document windows when they stand side by side at one height."""
    windows = app.documents()
    tops = {window.rect.top for window in windows}
    if len(windows) == 3 and len(tops) == 1 and len({window.rect.left for window in windows}) == 3:
        return windows
    return None


def divided(screen, window, divider):
    """Both dividers drawn through the middle of the window's pane area."""
    panes = pagewisp.PageWisp.pane_area(window)
    x, y = panes.centre
    return (screen.row(y, panes.left, panes.right).count(divider) == panes.width and
            screen.column(x, panes.top, panes.bottom).count(divider) == panes.height)


if __name__ == "__main__":
    sys.exit(run(os.path.abspath(sys.argv[1])))
