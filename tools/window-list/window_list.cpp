// pagewisp-windows: prints one line per window of the desktop, top-level
// windows in Z order (front first), each followed by its descendants. The
// fields are separated by tabs:
//
//   handle parent process visible active  window-rect  client-rect  class  title
//
// handle and parent are hexadecimal (parent 0 for a top-level window),
// process is the owner's process id, visible is 1 when the window and its
// ancestors are visible, active is 1 for the foreground window and for the
// active MDI child of each MDI client. Rectangles are in screen coordinates
// as "left top right bottom". The title is UTF-8 with tabs and line breaks
// replaced by spaces.
//
// With --metrics it prints instead one line of name=value pairs: the
// caption, menu bar and sizing border heights of this desktop's windows, the
// cell sizes of the stock fonts that views draw text with and the system
// colours they paint in (as "red,green,blue"), so a script knows where rows
// of text and caption buttons fall and what colour to look for.
//
// Another process cannot read the menus of a window nor copy pixels out of
// it, but window texts and rectangles are shared: that is enough to find the
// furniture and the dialog controls to click on.
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void print_rect(const RECT &rect)
{
    printf("\t%ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
}

// The window's client area in screen coordinates.
static RECT client_on_screen(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client), 2);
    return client;
}

// The title as UTF-8 on one line.
static void print_title(HWND window)
{
    wchar_t wide[512] = {};
    InternalGetWindowText(window, wide, int(sizeof wide / sizeof wide[0]));
    char text[1536] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, int(sizeof text), nullptr, nullptr);
    for (char *at = text; *at; at++) {
        if (*at == '\t' || *at == '\r' || *at == '\n')
            *at = ' ';
    }
    printf("\t%s", text);
}

// Whether the window is the active child of the MDI client it sits in.
static bool is_active_mdi_child(HWND window)
{
    HWND parent = GetParent(window);
    if (!parent || (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_MDICHILD) == 0)
        return false;
    return reinterpret_cast<HWND>(SendMessageA(parent, WM_MDIGETACTIVE, 0, 0)) == window;
}

static void print_window(HWND window, HWND parent)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char class_name[128] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    RECT outer = {};
    GetWindowRect(window, &outer);
    bool active = parent ? is_active_mdi_child(window) : window == GetForegroundWindow();
    printf("%llx\t%llx\t%lu\t%d\t%d", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
           static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)), process,
           IsWindowVisible(window) ? 1 : 0, active ? 1 : 0);
    print_rect(outer);
    print_rect(client_on_screen(window));
    printf("\t%s", class_name);
    print_title(window);
    printf("\n");
}

// Children in Z order, each followed by its own children.
static void print_children(HWND parent)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        print_window(child, parent);
        print_children(child);
    }
}

static void print_font_cell(const char *name, int stock_font)
{
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, GetStockObject(stock_font));
    TEXTMETRICA metrics = {};
    GetTextMetricsA(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    printf("\t%s_width=%ld\t%s_height=%ld", name, metrics.tmAveCharWidth, name, metrics.tmHeight);
}

static const struct {
    const char *name;
    int index;
} system_colours[] = {
    {.name = "window", .index = COLOR_WINDOW},
    {.name = "window_text", .index = COLOR_WINDOWTEXT},
    {.name = "window_frame", .index = COLOR_WINDOWFRAME},
    {.name = "app_workspace", .index = COLOR_APPWORKSPACE},
    {.name = "active_caption", .index = COLOR_ACTIVECAPTION},
    {.name = "active_border", .index = COLOR_ACTIVEBORDER},
    {.name = "scroll_bar", .index = COLOR_SCROLLBAR},
    {.name = "highlight", .index = COLOR_HIGHLIGHT},
};

static void print_metrics(void)
{
    printf("caption=%d\tmenu=%d\tframe_x=%d\tframe_y=%d\tbutton_width=%d\tbutton_height=%d",
           GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CYMENU), GetSystemMetrics(SM_CXFRAME),
           GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CXSIZE), GetSystemMetrics(SM_CYSIZE));
    print_font_cell("fixed_font", ANSI_FIXED_FONT);
    print_font_cell("gui_font", DEFAULT_GUI_FONT);
    for (const auto &colour : system_colours) {
        COLORREF value = GetSysColor(colour.index);
        printf("\t%s=%d,%d,%d", colour.name, GetRValue(value), GetGValue(value), GetBValue(value));
    }
    printf("\n");
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--metrics") == 0) {
        print_metrics();
        return 0;
    }
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        print_window(window, nullptr);
        print_children(window);
    }
    fflush(stdout);
    return 0;
}
