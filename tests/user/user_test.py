"""Page Wisp as a user meets it: the real pagewisp.exe on an Xvfb display in
a Wine virtual desktop, driven with the mouse and the keyboard through
xdotool, against local servers. The checks are what the user sees and what
the program says: window titles, the console trace, and the pixels of
screenshots at known places.

Every case starts the program afresh (from a private copy, so its temporary
files stay apart) and ends it with the frame's close box, which must end it
with exit code 0, no debug break and no crash.

Needs PW_BUILD_WIN (the Windows build tree with pagewisp.exe and
pagewisp-windows.exe) and PW_USER_PREFIX (the Wine prefix to run in, made
on first use).
"""

import functools
import http.server
import os
import re
import socket
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "desktop"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "http"))
import desktop  # noqa: E402
import pagewisp  # noqa: E402
import scripted_server  # noqa: E402
import web_servers  # noqa: E402
from pagewisp import PageWisp  # noqa: E402

DEMO = os.path.join(desktop.ROOT, "tools", "desktop", "demo")
PREFIX = os.environ.get("PW_USER_PREFIX", os.path.join(desktop.BUILD_WIN, "wineprefix-user"))
RUNS = os.path.join(os.getcwd(), "runs")
PAGE_TITLE = "A page from the demo server"

# The demo GIF: four 80 x 60 quadrants of these colours, a white disc in the
# bottom-right one.
GIF_QUADRANTS = {(20, 15): (220, 40, 40), (100, 15): (40, 160, 60),
                 (20, 75): (240, 200, 40), (100, 105): (40, 80, 200)}

desk = None
servers = []


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class HeldBack(http.server.BaseHTTPRequestHandler):
    """/held.html: an HTML page of a known length whose second half is sent
    only once the test sets `release`, so the load stays running for as long
    as the test needs to look at it."""

    release = threading.Event()
    BODY = b"<html><head><title>Held back</title></head><body><p>" + b"x" * 4000 + b"</p></body></html>"

    def do_GET(self):
        half = len(self.BODY) // 2
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(self.BODY)))
        self.end_headers()
        self.wfile.write(self.BODY[:half])
        self.wfile.flush()
        self.release.wait(120)
        self.wfile.write(self.BODY[half:])

    def log_message(self, *arguments):
        pass


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    servers.append(server)
    return "http://127.0.0.1:%d/" % server.server_address[1]


def setUpModule():
    global desk, FILES, HELD, SCRIPTED
    FILES = serve(functools.partial(QuietFiles, directory=DEMO))
    HELD = serve(HeldBack)
    scripted = scripted_server.ScriptedServer().start()
    servers.append(scripted)
    SCRIPTED = "http://127.0.0.1:%d/" % scripted.server_address[1]
    desk = desktop.Desktop(PREFIX)
    desk.start()


def tearDownModule():
    HeldBack.release.set()
    for server in servers:
        server.shutdown()
        server.server_close()
    if desk:
        desk.stop()


def refused_url():
    """A URL on a loopback port where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return "http://127.0.0.1:%d/" % port


def windows_path(path):
    """The path as a Windows program names it: Z: is the Linux root."""
    return "Z:" + path.replace("/", "\\")


class UserCase(unittest.TestCase):
    """Starts Page Wisp for each test and ends it with the close box."""

    def setUp(self):
        self.app = PageWisp(desk, os.path.join(RUNS, self.id().split(".", 1)[1]))
        self.addCleanup(self.app.stop)
        self.trace = self.app.wait_started()
        self.metrics = self.app.metrics

    def tearDown(self):
        # A failure of the test body is recorded by now.
        if self._outcome.success:
            return
        shot = os.path.join(RUNS, self.id().split(".", 1)[1], "failure.png")
        desk.screenshot(shot)
        print("\n%s failed; the desktop is in %s, its windows are:\n%s\nthe console holds:\n%s" %
              (self.id(), shot, desk.describe(), self.app.console()), file=sys.stderr)

    def close_program(self):
        """The close box of the frame ends the program cleanly."""
        self.assertEqual(self.app.close_program(), 0)
        errors = self.app.program.errors()
        self.assertNotIn("debug_break", errors)
        self.assertNotIn("wine: Unhandled", errors)
        return self.app.console()

    # What a window shows.

    def shows(self, window, colours, what):
        """Waits until the window's client area shows all the colours."""
        return desk.wait_pixels(lambda screen: set(colours) <= screen.colours(window.client), what)

    def text_rows(self, screen, window, rows):
        """For each row of the window's fixed-font text screen (the trace
        view), whether it holds any text."""
        height = self.metrics.fixed_font_height
        found = []
        for row in range(rows):
            band = desktop.Rect(window.client.left, window.client.top + row * height,
                                window.client.right - 15, window.client.top + (row + 1) * height)
            found.append(screen.count(self.metrics.window_text, band) > 0)
        return found

    def open_page(self):
        self.app.open_url(FILES + "page.html")
        page = self.app.wait_document(re.escape(PAGE_TITLE))
        self.app.wait_console(r"load complete, result=200")
        self.shows(page, [self.metrics.window, self.metrics.window_text], "the page's placeholder line")
        return page


class FrameTest(UserCase):
    def test_start_shows_the_frame_and_the_trace_window_in_real_fonts(self):
        frame = self.app.frame()
        self.assertEqual(frame.title, "Page Wisp")
        self.assertEqual(self.trace.title, "Debug trace")
        self.assertTrue(self.trace.active)
        self.assertEqual(self.app.console(), "Debugging window.\n")

        screen = self.shows(self.trace, [self.metrics.window_text], "the trace window's first line")
        # One line written: text in the first row of the trace screen only.
        self.assertEqual(self.text_rows(screen, self.trace, 5), [True, False, False, False, False])
        # The minimise button is drawn from the Marlett font: a bar along
        # the bottom of the button. Without the font it shows the letter 0.
        x, y = self.app.caption_button(frame, 2)
        glyph = desktop.Rect(x - 5, y - 6, x + 5, y + 6)
        dark = [(px, py) for py in range(glyph.top, glyph.bottom) for px in range(glyph.left, glyph.right)
                if sum(screen.pixel(px, py)) < 200]
        self.assertTrue(dark, "no glyph in the minimise button")
        self.assertTrue(all(py >= y for _, py in dark), "the minimise button shows a letter, not its bar")
        self.close_program()

    def test_menus_by_keyboard_and_by_click(self):
        # By keyboard: Alt+F opens File, A picks About...
        self.app.focus_frame()
        desk.key("alt+f", "a")
        about = self.app.wait_dialog("About")
        self.app.control(about, "Static", "Page Wisp - very small browser")
        desk.key("Escape")
        desk.wait_gone(about.handle)

        # The Edit commands do nothing: no window opens. The About box that
        # follows shows that the command was handled before it.
        desk.key("alt+e", "Return")
        # By click: File, then About..., then its Ok button.
        self.app.click_menu_item(self.app.open_menu_by_click("File"), pagewisp.FILE_MENU, "About...")
        about = self.app.wait_dialog("About")
        self.assertEqual([window.title for window in self.app.documents()], ["Debug trace"])
        desk.click(*self.app.control(about, "Button", "Ok").rect.centre)
        desk.wait_gone(about.handle)
        self.close_program()

    def test_resizing_the_frame_resizes_the_document_area(self):
        frame = self.app.frame()
        corner = (frame.rect.right - 2, frame.rect.bottom - 2)
        desk.drag(corner, (corner[0] + 150, corner[1] + 100))
        grown = desktop.wait_until(lambda: self.bigger(self.app.frame(), frame), "the frame to grow")
        self.assertEqual((grown.rect.width, grown.rect.height), (frame.rect.width + 150, frame.rect.height + 100))
        client = desktop.wait_until(lambda: self.mdi_client(grown), "the document area to follow")
        self.assertEqual(client.rect, grown.client)
        self.close_program()

    @staticmethod
    def bigger(now, before):
        return now if now.rect.right > before.rect.right and now.rect.bottom > before.rect.bottom else None

    @staticmethod
    def mdi_client(frame):
        client = desk.find("MDIClient", parent=frame.handle)
        return client if client and client.rect == frame.client else None


class OpenTest(UserCase):
    def test_a_url_typed_into_enter_url_opens_the_page(self):
        page = self.open_page()
        console = self.app.console()
        self.assertIn("load url(%spage.html)" % FILES, console)
        self.assertIn("GET /page.html HTTP/1.1\n", console)
        # The page's text reaches the trace once its body is complete.
        self.assertIn("Hello from Page Wisp", console)
        screen = desk.screenshot()
        # The placeholder line in the window-background colour's area.
        self.assertGreater(screen.count(self.metrics.window_text, page.client), 50)
        # The trace window has filled its rows (many more lines than rows).
        trace = desk.find(pagewisp.DOCUMENT_CLASS, "Debug trace")
        self.assertGreater(sum(self.text_rows(desk.screenshot(), trace, 10)), 0)
        console = self.close_program()
        # Closing the frame closes each window and frees its document.
        self.assertEqual(len(re.findall(r"window \w+ closing\.\.\.\n", console)), 2)
        self.assertEqual(len(re.findall(r"document \w+ released\n", console)), 1)
        self.assertEqual(len(re.findall(r"window \w+ deleting\.\.\.\n", console)), 2)

    def test_the_trace_tells_where_a_load_went(self):
        # A redirect is followed to its target, whose title the window takes;
        # a refused connection leaves the window untitled and says so.
        cases = [
            (SCRIPTED, "Target", r"load url\(%starget\)\n(.|\n)*load complete, result=200\n" % re.escape(SCRIPTED)),
            (refused_url(), "untitled", r"network error \d+\n"),
        ]
        for url, title, trace in cases:
            with self.subTest(url=url):
                start = len(self.app.console())
                self.app.open_url(url)
                self.app.wait_console(trace, start=start)
                self.app.wait_document(title)
        self.close_program()

    def test_a_gif_opened_from_the_file_menu_by_mouse_shows_its_colours(self):
        self.app.click_menu_item(self.app.open_menu_by_click("File"), pagewisp.FILE_MENU, "Open URL...")
        dialog = self.app.wait_dialog("Enter URL")
        desk.key("ctrl+a")
        desk.type_text(FILES + "picture.gif")
        desk.click(*self.app.control(dialog, "Button", "OK").rect.centre)
        self.app.wait_console(r"load complete, result=200")
        picture = self.app.wait_document("untitled")
        self.assert_gif_shown(picture)
        self.close_program()

    def test_a_path_typed_into_the_open_dialog_opens_the_file(self):
        self.app.open_file(windows_path(os.path.join(DEMO, "picture.gif")))
        picture = self.app.wait_document("untitled")
        self.assert_gif_shown(picture)
        self.app.open_file(windows_path(os.path.join(DEMO, "page.html")))
        self.app.wait_document(re.escape(PAGE_TITLE))
        self.assertIn("Hello from Page Wisp", self.app.console())
        self.close_program()

    def test_cancelled_dialogs_open_nothing(self):
        self.app.focus_frame()
        desk.key("ctrl+u")
        dialog = self.app.wait_dialog("Enter URL")
        desk.key("Escape")
        desk.wait_gone(dialog.handle)
        desk.key("ctrl+o")
        dialog = self.app.wait_dialog("Open...")
        desk.key("Escape")
        desk.wait_gone(dialog.handle)
        self.assertEqual([window.title for window in self.app.documents()], ["Debug trace"])
        self.assertEqual(self.app.console(), "Debugging window.\n")
        self.close_program()

    def test_a_running_load_shows_its_progress_until_it_ends(self):
        HeldBack.release.clear()
        self.addCleanup(HeldBack.release.set)
        self.app.open_url(HELD + "held.html")
        window = self.app.wait_document("untitled|Held back")
        area = PageWisp.progress_area(window)
        # Half of the known length has arrived: the left half of the bar is
        # dark, the right half light.
        screen = desk.wait_pixels(lambda shot: self.half_filled(shot, area), "a half-filled progress bar")
        self.assertTrue(self.half_filled(screen, area))
        HeldBack.release.set()
        self.app.wait_console(r"load complete, result=200")
        desk.wait_pixels(lambda shot: not ({pagewisp.PROGRESS_DARK, pagewisp.PROGRESS_LIGHT} &
                                           shot.colours(area)), "the progress view to go")
        self.close_program()

    @staticmethod
    def half_filled(screen, area):
        middle = area.left + area.width // 2
        left = desktop.Rect(area.left, area.top, middle - 2, area.bottom)
        right = desktop.Rect(middle + 2, area.top, area.right, area.bottom)
        return (screen.colours(left) == {pagewisp.PROGRESS_DARK} and
                screen.colours(right) == {pagewisp.PROGRESS_LIGHT})

    def test_a_page_and_a_gif_from_nginx(self):
        # The demo folder from nginx at its defaults, the idle timeout raised
        # far beyond the test's limits: each load ends because the server
        # closes the connection as asked.
        nginx = web_servers.make("nginx", DEMO, os.path.join(os.getcwd(), "web-servers"), idle_seconds=300)
        self.addCleanup(nginx.stop)
        nginx.start()
        self.app.open_url(nginx.url + "/page.html")
        self.app.wait_document(re.escape(PAGE_TITLE))
        self.app.wait_console(r"load complete, result=200\n")
        start = len(self.app.console())
        self.app.open_url(nginx.url + "/picture.gif")
        self.app.wait_console(r"load complete, result=200\n", start=start)
        self.assert_gif_shown(self.app.wait_document("untitled"))
        console = self.close_program()
        self.assertEqual(console.count("Host: 127.0.0.1:%d\n" % nginx.port), 2)
        self.assertEqual(console.count("have received EOF\n"), 2)
        self.assertNotIn("connection still open", console)

    def assert_gif_shown(self, window):
        screen = self.shows(window, GIF_QUADRANTS.values(), "the GIF's colours")
        for (x, y), colour in GIF_QUADRANTS.items():
            self.assertEqual(screen.pixel(window.client.left + x, window.client.top + y), colour, (x, y))
        # Right of the image, the window colour.
        self.assertEqual(screen.pixel(window.client.left + 200, window.client.top + 30), self.metrics.window)


class WindowTest(UserCase):
    def test_split_boxes_divide_the_window_into_four_panes_and_back(self):
        page = self.open_page()
        panes = PageWisp.pane_area(page)
        x, y = panes.left + 200, panes.top + 120
        self.app.split(page, x=x, y=y)
        screen = desk.wait_pixels(lambda shot: self.dividers(shot, panes, x, y), "dividers at the split")
        # Each of the four panes shows the page's placeholder line.
        for quarter in (desktop.Rect(panes.left, panes.top, x, y), desktop.Rect(x + 1, panes.top, panes.right, y),
                        desktop.Rect(panes.left, y + 1, x, panes.bottom),
                        desktop.Rect(x + 1, y + 1, panes.right, panes.bottom)):
            self.assertGreater(screen.count(self.metrics.window_text, quarter), 50, quarter)

        # Dragging the horizontal divider itself moves it.
        desk.drag((panes.left + 50, y), (panes.left + 50, y + 60))
        desk.wait_pixels(lambda shot: self.dividers(shot, panes, x, y + 60), "the divider moved down")

        # Dragged back past the start of their bars, the boxes remove both
        # splits.
        self.app.split(page, x=page.client.left - 3, y=page.client.top - 3, from_x=x, from_y=y + 60)
        screen = desk.wait_pixels(lambda shot: self.dividers(shot, panes, None, None), "one pane again")
        self.assertGreater(screen.count(self.metrics.window_text, panes), 50)
        self.close_program()

    def dividers(self, screen, panes, x, y):
        """The pane area holds a divider at column x and row y (None: none)."""
        colour = self.metrics.window_frame
        rows = [row for row in range(panes.top, panes.bottom)
                if screen.row(row, panes.left, panes.right).count(colour) == panes.width]
        columns = [column for column in range(panes.left, panes.right)
                   if screen.column(column, panes.top, panes.bottom).count(colour) == panes.height]
        return rows == ([y] if y is not None else []) and columns == ([x] if x is not None else [])

    def test_dragging_the_scroll_thumb_moves_it(self):
        page = self.open_page()
        # The vertical bar below its split box: the up arrow, then the thumb
        # at the start of the track.
        bar = desktop.Rect(page.client.right - 15, page.client.top + 1, page.client.right,
                           page.client.bottom - 15)
        before = desk.screenshot()
        thumb_top = bar.top + 16
        thumb = [before.row(row, bar.left, bar.right) for row in range(thumb_top, thumb_top + 16)]
        desk.drag((bar.left + 8, thumb_top + 8), (bar.left + 8, thumb_top + 8 + 100))
        moved = desk.wait_pixels(lambda shot: self.find_rows(shot, bar, thumb) not in (None, thumb_top),
                                 "the thumb to move")
        # The thumb follows the pointer along the track, to within the
        # rounding of its 0 to 100 value.
        self.assertAlmostEqual(self.find_rows(moved, bar, thumb), thumb_top + 100, delta=3)
        self.close_program()

    @staticmethod
    def find_rows(screen, bar, block):
        for top in range(bar.top, bar.bottom - len(block)):
            if all(screen.row(top + i, bar.left, bar.right) == row for i, row in enumerate(block)):
                return top
        return None

    def test_resizing_and_closing_a_document_window(self):
        page = self.open_page()
        size_box = PageWisp.size_box(page)
        before = desk.screenshot()
        picture = [before.row(row, size_box.left, size_box.right) for row in range(size_box.top, size_box.bottom)]
        # The window's own bottom-right border, just outside the client area.
        corner = (page.rect.right - 2, page.rect.bottom - 2)
        desk.drag(corner, (corner[0] - 120, corner[1] - 80))
        smaller = desktop.wait_until(lambda: self.resized(page), "the window to shrink")
        self.assertEqual((smaller.client.width, smaller.client.height),
                         (page.client.width - 120, page.client.height - 80))
        # The size box follows the corner.
        moved = PageWisp.size_box(smaller)
        desk.wait_pixels(lambda shot: [shot.row(row, moved.left, moved.right)
                                       for row in range(moved.top, moved.bottom)] == picture,
                         "the size box at the new corner")

        start = len(self.app.console())
        self.app.close(smaller)
        desk.wait_gone(smaller.handle)
        closed = self.app.wait_console(r"window (\w+) closing\.\.\.\ndocument \w+ released\nwindow \1 deleting",
                                       start=start)
        self.assertTrue(closed)
        self.assertEqual([window.title for window in self.app.documents()], ["Debug trace"])
        self.close_program()

    @staticmethod
    def resized(before):
        now = desk.find(pagewisp.DOCUMENT_CLASS, re.escape(before.title))
        return now if now and now.rect != before.rect else None

    def test_window_menu_tiles_the_windows(self):
        self.open_page()
        self.app.open_url(FILES + "picture.gif")
        self.app.wait_document("untitled")
        self.app.focus_frame()
        desk.key("alt+w", "v")
        frame = self.app.frame()
        tiled = desktop.wait_until(lambda: self.side_by_side(frame), "the windows side by side")
        # Together they span the document area (to the pixel that the MDI
        # arithmetic leaves over).
        self.assertEqual(tiled[0].rect.left, frame.client.left)
        self.assertAlmostEqual(tiled[-1].rect.right, frame.client.right, delta=2)
        self.close_program()

    @staticmethod
    def side_by_side(frame):
        windows = sorted(desk.find_all(pagewisp.DOCUMENT_CLASS), key=lambda window: window.rect.left)
        if len(windows) != 3:
            return None
        for left, right in zip(windows, windows[1:]):
            if left.rect.right > right.rect.left or left.rect.top != right.rect.top:
                return None
        return windows


if __name__ == "__main__":
    unittest.main(verbosity=2)
