"""Page Wisp as its user sees it: where its windows, caption buttons, menus
and window furniture are on the screen, and the actions a user takes on
them. Built on desktop.py; used by `make run` and the user-level tests.

Positions come from the window list (screen rectangles of the frame, the
document windows and the dialogs and their controls) and from the window
furniture's fixed layout inside a document window's client area: the
vertical split bar along the right edge, the horizontal one along the
bottom, each 16 pixels thick and starting one pixel outside the client area,
with the split box at the start of each bar and the size box in the corner.
"""

import os
import re
import shutil
import subprocess

import desktop

FRAME_CLASS = "pagewispframe"
DOCUMENT_CLASS = "pagewispchild"
DIALOG_CLASS = "#32770"
MENU_CLASS = "#32768"
PROGRAM = os.path.join(desktop.BUILD_WIN, "pagewisp.exe")

# The progress view's own colours; everything else is drawn in system
# colours, which Metrics reports.
PROGRESS_DARK = (82, 82, 82)
PROGRESS_LIGHT = (206, 206, 255)

# Rows of a File or Window popup menu as this Wine lays them out with its
# Tahoma menu font: items 18 pixels high below a 2-pixel border, separators
# 8 pixels high.
MENU_BORDER = 2
MENU_ITEM_HEIGHT = 18
MENU_SEPARATOR_HEIGHT = 8
# The menu bar's titles, as x offsets of their middles from the frame's
# client area.
MENU_TITLE_X = {"File": 13, "Edit": 45, "Window": 87}
# The File menu: None marks a separator.
FILE_MENU = ["Open...", "Open URL...", None, "About..."]
WINDOW_MENU = ["Cascade", "Tile Horizontally", "Tile Vertically"]


class Metrics:
    """System metrics, stock font cells and system colours (as (red, green,
    blue)), as pagewisp-windows --metrics reports them for the desktop:
    window, window_text, window_frame (pane dividers), app_workspace,
    active_caption, active_border, scroll_bar, highlight."""

    def __init__(self, desk):
        listing = subprocess.run(["wine", desktop.WINDOW_LIST, "--metrics"], env=desk.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=120, check=True).stdout.decode()
        values = dict(pair.split("=") for pair in listing.split())
        for name, value in values.items():
            setattr(self, name, tuple(map(int, value.split(","))) if "," in value else int(value))


class PageWisp:
    """One run of pagewisp.exe on a desktop, from a private copy of the
    program in `folder`: its temporary files, which it keeps next to the
    program file, and its console output stay there."""

    def __init__(self, desk, folder, arguments=()):
        self.desk = desk
        os.makedirs(folder, exist_ok=True)
        executable = os.path.join(folder, "pagewisp.exe")
        shutil.copy(PROGRAM, executable)
        self.program = desk.start_program(executable, arguments, folder)
        self.metrics = None

    # Waiting for what the user sees.

    def frame(self):
        return self.desk.wait_window(FRAME_CLASS)

    def wait_document(self, title, seconds=desktop.WAIT_SECONDS):
        """The document window whose title matches (a regular expression)."""
        return self.desk.wait_window(DOCUMENT_CLASS, title, seconds=seconds)

    def documents(self):
        return self.desk.find_all(DOCUMENT_CLASS)

    def wait_started(self):
        """Waits for the frame and the trace window that opens at start."""
        self.frame()
        self.metrics = self.metrics or Metrics(self.desk)
        return self.wait_document("Debug trace", seconds=desktop.START_SECONDS)

    def wait_dialog(self, title):
        return self.desk.wait_window(DIALOG_CLASS, re.escape(title))

    def control(self, dialog, class_name, title=None):
        found = self.desk.find(class_name, title, parent=dialog.handle)
        if not found:
            raise AssertionError("no %s %r in the dialog %r; there are:\n%s" %
                                 (class_name, title, dialog.title, self.desk.describe()))
        return found

    def console(self):
        return self.program.console()

    def wait_console(self, pattern, start=0, seconds=desktop.WAIT_SECONDS):
        return self.program.wait_console(pattern, seconds, start)

    # Caption buttons of a window with the standard overlapped style: three
    # buttons at the right end of the caption, the close box last.

    def caption_button(self, window, index_from_right):
        """Centre of a caption button: 0 close, 1 maximise, 2 minimise."""
        m = self.metrics
        x = window.rect.right - m.frame_x - 2 - m.button_width // 2 - index_from_right * m.button_width
        y = window.rect.top + m.frame_y + m.caption // 2
        return x, y

    def caption_point(self, window):
        """A point in the caption left of the buttons, for dragging it."""
        return window.rect.left + 60, window.rect.top + self.metrics.frame_y + self.metrics.caption // 2

    def close(self, window):
        self.desk.click(*self.caption_button(window, 0))

    def maximise(self, window):
        self.desk.click(*self.caption_button(window, 1))

    # Menus.

    def open_menu_by_click(self, title):
        frame = self.frame()
        self.desk.click(frame.client.left + MENU_TITLE_X[title], frame.client.top - self.metrics.menu // 2)
        return self.desk.wait_window(MENU_CLASS)

    def click_menu_item(self, popup, items, item):
        """Clicks the item of an open popup whose rows are `items`."""
        y = popup.rect.top + MENU_BORDER
        for row in items:
            height = MENU_SEPARATOR_HEIGHT if row is None else MENU_ITEM_HEIGHT
            if row == item:
                self.desk.click(popup.rect.left + 30, y + height // 2)
                return
            y += height
        raise ValueError("no item %r" % item)

    def open_url(self, url, by="keyboard", typed=None):
        """Opens a URL through the Enter URL dialog, reached by Ctrl+U or by
        File > Open URL... with the mouse; the URL is typed over the text the
        dialog shows, typed(dialog) is called (when given) and Enter presses
        OK."""
        if by == "keyboard":
            self.focus_frame()
            self.desk.key("ctrl+u")
        else:
            self.click_menu_item(self.open_menu_by_click("File"), FILE_MENU, "Open URL...")
        dialog = self.wait_dialog("Enter URL")
        self.desk.key("ctrl+a")
        self.desk.type_text(url)
        if typed:
            typed(dialog)
        self.desk.key("Return")
        self.desk.wait_gone(dialog.handle)

    def open_file(self, path):
        """Opens a file through the Open dialog (Ctrl+O), typing the path into
        its file name box."""
        self.focus_frame()
        self.desk.key("ctrl+o")
        dialog = self.wait_dialog("Open...")
        self.desk.type_text(path)
        self.desk.key("Return")
        self.desk.wait_gone(dialog.handle)

    def focus_frame(self):
        """Puts the pointer over the frame's client area, where the X server
        sends the keys (no window manager: the focus follows the pointer)."""
        frame = self.frame()
        if not frame.rect.contains(*self.desk.pointer()):
            self.desk.move(frame.client.right - 20, frame.client.bottom - 20)

    # Window furniture, in screen coordinates of a document window.

    @staticmethod
    def vertical_split_box(window):
        """The middle of the split box at the top of the vertical bar (only
        its lower two rows lie inside the client area)."""
        return window.client.right - 8, window.client.top

    @staticmethod
    def horizontal_split_box(window):
        return window.client.left, window.client.bottom - 8

    @staticmethod
    def size_box(window):
        return rect_of(window.client.right - 15, window.client.bottom - 15, 16, 16)

    @staticmethod
    def progress_area(window):
        """Inside of the progress view (its border lies on the client edge)."""
        return rect_of(window.client.left, window.client.bottom - 14, 47, 14)

    @staticmethod
    def pane_area(window):
        """What the panes and dividers cover: the client area less the bars."""
        client = window.client
        return desktop.Rect(client.left, client.top, client.right - 15, client.bottom - 15)

    def split(self, window, x=None, y=None, from_x=None, from_y=None):
        """Drags the split boxes so that the panes divide at screen column x
        and screen row y. A box sits at the start of its bar while there is
        no split, and centred on its divider after one: from_x and from_y
        name where a divider is now. A position at or before the start of
        the client area removes that split."""
        if y is not None:
            start = (window.client.right - 8, window.client.top if from_y is None else from_y)
            self.desk.drag(start, (start[0], y))
        if x is not None:
            start = (window.client.left if from_x is None else from_x, window.client.bottom - 8)
            self.desk.drag(start, (x, start[1]))

    # Ending the run.

    def close_program(self):
        """Clicks the frame's close box and waits for the program to end;
        answers its exit code."""
        self.close(self.frame())
        return self.program.wait_exit()

    def stop(self):
        """Ends the run however it stands: a close request first, as the user
        would send, and only if that does not end it, a kill."""
        if self.program.running():
            frame = self.desk.find(FRAME_CLASS)
            if frame and self.metrics:
                self.close(frame)
                try:
                    self.program.wait_exit(10)
                except desktop.Timeout:
                    pass
        self.program.kill()


def rect_of(left, top, width, height):
    return desktop.Rect(left, top, left + width, top + height)
