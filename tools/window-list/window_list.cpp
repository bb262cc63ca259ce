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
// Another process cannot read the menus of a window nor copy pixels out of
// it, but window texts and rectangles are shared: that is enough to find the
// furniture and the dialog controls to click on.
#include <windows.h>

#include <stdio.h>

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

int main()
{
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        print_window(window, nullptr);
        print_children(window);
    }
    fflush(stdout);
    return 0;
}
