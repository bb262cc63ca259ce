// Frame window procedure, window class registration and the About dialog.
#include "shell/frame.h"

#include "net/net.h"
#include "platform/cstr.h"
#include "platform/record_size.h"
#include "shell/dialogs.h"
#include "shell/doc_window.h"
#include "shell/trace_window.h"

const char FRAME_CLASS_NAME[] = "pagewispframe";
const char CHILD_CLASS_NAME[] = "pagewispchild";

static HINSTANCE program_instance(void)
{
    return GetModuleHandleA(nullptr);
}

// The 16 x 16 image of an icon resource, for captions and the task list;
// shared, so it is never destroyed.
static HICON small_icon(HINSTANCE instance, int id)
{
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

// Both kinds keep a pointer in their window bytes: the frame its network
// context, a document window its window record.
enum : int { WINDOW_EXTRA_BYTES = sizeof(LONG_PTR) };
static_assert(WINDOW_EXTRA_BYTES == size_for_pointers(4, 8), "window bytes hold one pointer");

// The window bytes set aside here start as zero, so a window of either class reads a null pointer
// until its own procedure stores one.
static bool register_class(HINSTANCE instance, const char *name, WNDPROC procedure, int icon, HBRUSH background,
                           const char *menu)
{
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.cbWndExtra = WINDOW_EXTRA_BYTES;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(icon));
    window_class.hIconSm = small_icon(instance, icon);
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = background;
    window_class.lpszMenuName = menu;
    window_class.lpszClassName = name;
    return RegisterClassExA(&window_class) != 0;
}

int register_window_classes(HINSTANCE instance)
{
    // A system colour stands in for a brush handle only as its index plus one, since index 0 would
    // otherwise read as no brush.
    if (!register_class(instance, FRAME_CLASS_NAME, frame_window_proc, ICON_FRAME,
                        reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1), MAKEINTRESOURCEA(MENU_FRAME)))
        return 1;
    // Without a background brush the default erase paints nothing, so whatever the document window
    // shows must cover its own area. The menu is null because MDI children cannot carry a menu
    // bar.
    if (!register_class(instance, CHILD_CLASS_NAME, doc_window_proc, ICON_DOCUMENT, nullptr, nullptr))
        return 1;
    return 0;
}

HMENU find_menu_with_item(HMENU menu, UINT id)
{
    if (!menu)
        return nullptr;
    // GetMenuItemCount answers -1 on failure, which starts the index at -2 and skips the loop. A
    // popup item has no id of its own, so it is searched by recursion and never compared.
    for (int item = GetMenuItemCount(menu) - 1; item >= 0; item--) {
        if (HMENU submenu = GetSubMenu(menu, item)) {
            if (HMENU found = find_menu_with_item(submenu, id))
                return found;
        } else if (GetMenuItemID(menu, item) == id) {
            return menu;
        }
    }
    return nullptr;
}

static HWND frame_mdi_client(HWND frame)
{
    return GetDlgItem(frame, MDI_CLIENT_ID);
}

// Null until frame_create has stored the context, and again once WM_DESTROY has cleared it.
static net_context *frame_net_context(HWND frame)
{
    return reinterpret_cast<net_context *>(GetWindowLongPtrA(frame, 0));
}

static void frame_create(HWND frame)
{
    RECT client;
    GetClientRect(frame, &client);
    CLIENTCREATESTRUCT client_create = {};
    // The MDI client appends its list of open windows to this menu. Searching for the Cascade
    // command finds the Window menu wherever it stands in the bar.
    client_create.hWindowMenu = find_menu_with_item(GetMenu(frame), COMMAND_CASCADE);
    // Document windows are numbered upwards from 4097, above the highest menu command (3074) and
    // the client's own id (3244), so a pick from the window list cannot be mistaken for a command.
    client_create.idFirstChild = FIRST_DOCUMENT_WINDOW_ID;
    CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 0,
                    0, client.right, client.bottom, frame, reinterpret_cast<HMENU>(MDI_CLIENT_ID),
                    program_instance(), &client_create);
    SetWindowLongPtrA(frame, 0, reinterpret_cast<LONG_PTR>(net_context_open(frame)));
}

static INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    // Esc and the caption's close box arrive as IDCANCEL and close the box
    // like its Ok button.
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL))
        EndDialog(dialog, 0);
    return 0;
}

// The creator's reference is given back at once, because the platform window holds its own and
// keeps the record alive until it closes.
static void open_trace_window(HWND frame)
{
    if (window_record *record = doc_window_create(frame, STRING_TRACE_TITLE, trace_window_setup))
        window_record_release(record);
}

// Opens an "untitled" window that loads the URL.
static void frame_open_url(HWND frame, const char *url)
{
    if (!url)
        return;
    if (window_record *record = doc_window_create(frame, STRING_UNTITLED, nullptr)) {
        // The load starts while this function still holds its reference; releasing first would
        // leave the record's life to the platform window alone.
        window_open_url(record, frame_net_context(frame), url, cstr_length(url));
        window_record_release(record);
    }
}

// Opens an "untitled" window that reads the local file.
static void frame_open_file(HWND frame, const char *path)
{
    if (!path)
        return;
    if (window_record *record = doc_window_create(frame, STRING_UNTITLED, nullptr)) {
        window_open_file(record, path);
        window_record_release(record);
    }
}

static void open_file_command(HWND frame)
{
    char path[OPEN_PATH_BUFFER_SIZE];
    // When the dialog gives no path the buffer is not read and no window is made.
    if (open_file_dialog(frame, path))
        frame_open_file(frame, path);
}

// Handles a menu command; false when the command is not the frame's, so the
// default frame processing passes it on to the active document window.
static bool frame_command(HWND frame, UINT command)
{
    HWND mdi_client = frame_mdi_client(frame);
    switch (command) {
    case COMMAND_TRACE_WINDOW:
        open_trace_window(frame);
        return true;
    case COMMAND_OPEN_FILE:
        open_file_command(frame);
        return true;
    case COMMAND_OPEN_URL:
        DialogBoxParamA(program_instance(), MAKEINTRESOURCEA(DIALOG_ENTER_URL), frame, enter_url_dialog_proc, 0);
        return true;
    case COMMAND_ABOUT:
        DialogBoxParamA(program_instance(), MAKEINTRESOURCEA(DIALOG_ABOUT), frame, about_dialog_proc, 0);
        return true;
    case COMMAND_CASCADE:
        SendMessageA(mdi_client, WM_MDICASCADE, 0, 0);
        return true;
    case COMMAND_TILE_HORIZONTALLY:
        SendMessageA(mdi_client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
        return true;
    case COMMAND_TILE_VERTICALLY:
        SendMessageA(mdi_client, WM_MDITILE, MDITILE_VERTICAL, 0);
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK frame_window_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        frame_create(frame);
        break;
    case WM_DESTROY:
        // The slot is cleared before the release, so a message handled during it finds null
        // instead of a dying context. A parent gets WM_DESTROY before its children, so document
        // windows still exist at this point.
        if (net_context *context = frame_net_context(frame)) {
            SetWindowLongPtrA(frame, 0, 0);
            net_context_release(context);
        }
        break;
    case WM_SIZE:
        // The client fills the frame's whole client area; returning 0 keeps the default processing
        // from sizing it a second time.
        MoveWindow(frame_mdi_client(frame), 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(frame_mdi_client(frame));
        return 0;
    case WM_CLOSE:
        // Only queues the quit. The default processing below then destroys the frame, so
        // WM_DESTROY has run before the message loop ends.
        PostQuitMessage(0);
        break;
    case WM_COMMAND:
        // The low word is the command id; the high word tells a shortcut (1) from a menu pick (0),
        // and both are treated alike.
        if (frame_command(frame, LOWORD(wparam)))
            return 0;
        break;
    case FRAME_OPEN_URL:
        // The message carries only a pointer, so a sender that posts it must keep the text alive
        // until it is handled here.
        frame_open_url(frame, reinterpret_cast<const char *>(lparam));
        return 0;
    case FRAME_OPEN_PATH:
        frame_open_file(frame, reinterpret_cast<const char *>(lparam));
        return 0;
    }
    // Cases that break also need the default frame processing: it activates a document picked from
    // the window list and forwards other commands to the active one.
    return DefFrameProcA(frame, frame_mdi_client(frame), message, wparam, lparam);
}
