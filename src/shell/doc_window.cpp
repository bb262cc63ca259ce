// Window records, the creation of document windows, the child window
// procedure that turns platform messages into view messages, and opening a
// URL or a file in a window.
#include "shell/doc_window.h"

#include "doc/document.h"
#include "platform/debug.h"
#include "platform/mem.h"
#include "platform/trace.h"
#include "shell/frame.h"
#include "shell/root_view.h"
#include "view/scroll_frame.h"

// Ties platform child windows to view trees through reference-counted records. doc_window_create
// makes the root view and the record, then asks the MDI client for a child; WM_CREATE in
// doc_window_proc binds the two and takes a second reference. From then on size, paint, mouse and
// character messages pass from the procedure to the record's view. Closing from either side meets
// in window_record_close, which lets go of the tree and the window's reference. window_list links
// the records from creation until their last release.
window_record *window_list = nullptr;

enum { TITLE_BUFFER_SIZE = 256 };

// The record bound to the platform window, or null.
static window_record *bound_record(HWND window)
{
    // The pointer lives at offset 0 of the window's extra bytes, so the window class must reserve
    // room for one. Windows zeroes those bytes, which is why a window not yet bound reads as null.
    return reinterpret_cast<window_record *>(GetWindowLongPtrA(window, 0));
}

static void bind_record(HWND window, window_record *record)
{
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(record));
}

window_record *window_record_create(void)
{
    window_record *record = static_cast<window_record *>(mem_new_ptr(sizeof(window_record)));
    if (!record)
        return nullptr;
    // This first reference is the creator's. The platform window takes its own in WM_CREATE, so a
    // record with an open window starts at 2.
    record->references = 1;
    record->view = nullptr;
    record->platform_window = nullptr;
    record->next = window_list;
    window_list = record;
    // The record is already linked and its fields set when the view is made from it. The view may
    // come back null while the record does not, so callers test both.
    record->view = window_view_create(record);
    return record;
}

void window_record_attach_root(window_record *record, view root)
{
    if (!record || !record->view) {
        debug_break();
        return;
    }
    scroll_frame_create(record->view, root);
}

void window_record_retain(window_record *record)
{
    if (!record) {
        debug_break();
        return;
    }
    // The test runs before the increment, so a count already at WINDOW_MAX_REFERENCES is reported
    // here, while release accepts that value as the highest valid one.
    if (record->references < 1 || record->references >= WINDOW_MAX_REFERENCES)
        debug_break();
    record->references++;
}

static void unlink_record(window_record *record)
{
    // Walking the links rather than the records lets the head be removed like any other entry. A
    // record that is not in the list changes nothing.
    for (window_record **link = &window_list; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

void window_record_release(window_record *record)
{
    if (!record) {
        debug_break();
        return;
    }
    if (record->references < 1 || record->references > WINDOW_MAX_REFERENCES)
        debug_break();
    if (--record->references != 0)
        return;
    trace_printf("window %p deleting...\n", static_cast<void *>(record));
    // A record whose child window was refused was never closed: its view
    // tree goes with it.
    if (view tree = record->view) {
        // Cleared before the release, so anything that reaches the record while the tree is being
        // destroyed finds no view.
        record->view = nullptr;
        view_release(tree);
    }
    // Must come before the disposal, or window_list would keep a pointer to freed memory.
    unlink_record(record);
    mem_dispose_ptr(record);
}

void window_record_close(window_record *record)
{
    if (!record) {
        debug_break();
        return;
    }
    HWND window = record->platform_window;
    if (!window) {
        debug_break();
        return;
    }
    trace_printf("window %p closing...\n", static_cast<void *>(record));
    if (view tree = record->view) {
        // Sent while the record still holds both the tree and the window handle, so views can
        // still use the window as they shut down.
        view_send(tree, vm_window_closing, reinterpret_cast<intptr_t>(window), 0);
        record->view = nullptr;
        // The mirrors stop listening, so the root view and its document go.
        view_release(tree);
    }
    // True when the program or WM_CLOSE starts the closing. WM_DESTROY unbinds first, so this
    // branch is skipped and no WM_CLOSE goes to a window already being destroyed.
    if (bound_record(window) == record) {
        record->platform_window = nullptr;
        bind_record(window, nullptr);
        // With no record bound the default procedure closes the window.
        SendMessageA(window, WM_CLOSE, 0, 0);
    }
    // Needed for the WM_DESTROY path, which skips the branch above. The release that follows drops
    // the reference taken in WM_CREATE.
    record->platform_window = nullptr;
    window_record_release(record);
}

window_record *doc_window_create(HWND frame, UINT title_id, doc_window_setup setup)
{
    HWND mdi_client = GetDlgItem(frame, MDI_CLIENT_ID);
    // The root comes first, so a failure here leaves no record to undo. The local reference keeps
    // it alive until the tree is attached and setup has run.
    view root = root_view_create(nullptr);
    if (!root)
        return nullptr;
    window_record *record = window_record_create();
    if (!record || !record->view) {
        if (record)
            window_record_release(record);
        view_release(root);
        return nullptr;
    }
    HINSTANCE instance = GetModuleHandleA(nullptr);
    char title[TITLE_BUFFER_SIZE] = {};
    LoadStringA(instance, title_id, title, sizeof title);

    MDICREATESTRUCTA create = {};
    create.szClass = CHILD_CLASS_NAME;
    create.szTitle = title;
    create.hOwner = instance;
    create.x = CW_USEDEFAULT;
    create.y = CW_USEDEFAULT;
    create.cx = CW_USEDEFAULT;
    create.cy = CW_USEDEFAULT;
    create.style = 0;
    // The record travels inside this structure: WM_CREATE finds the structure through
    // lpCreateParams and the record in its lParam. SendMessageA returns only after WM_CREATE has
    // run, so platform_window is set before the root is attached.
    create.lParam = reinterpret_cast<LPARAM>(record);
    // The child's creation binds the record. A refused child leaves a
    // record without a platform window, which still works as a record.
    if (!SendMessageA(mdi_client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)))
        trace_printf("window %p: the document window was refused, error %lu\n", static_cast<void *>(record),
                     GetLastError());

    window_record_attach_root(record, root);
    if (setup)
        setup(root);
    // From here the listening mirrors hold the root.
    view_release(root);
    return record;
}

// The window's root view takes its reference on the document before the
// load starts; the creator's reference goes once it has.
static void show_and_load(window_record *record, doc_handle doc)
{
    if (record->view)
        view_send(record->view, vm_set_document, reinterpret_cast<intptr_t>(doc), 0);
    doc_start_load(doc);
    doc_release(doc);
}

void window_open_url(window_record *record, net_context *context, const char *text, uint32_t length)
{
    if (!record) {
        debug_break();
        return;
    }
    doc_handle doc = doc_create(context);
    if (!doc)
        return;
    doc_set_url(doc, text, length);
    show_and_load(record, doc);
}

void window_open_file(window_record *record, const char *path)
{
    if (!record) {
        debug_break();
        return;
    }
    doc_handle doc = doc_create(nullptr);
    if (!doc)
        return;
    doc_set_file(doc, path);
    show_and_load(record, doc);
}

// Signed 16-bit halves, so positions left of or above the window (while
// the mouse is captured) stay negative.
static int32_t low_signed(LPARAM value)
{
    // LOWORD is unsigned, so a position of -5 arrives as 65531 (0xFFFB); the cast makes it -5
    // again.
    return int16_t(LOWORD(value));
}

static int32_t high_signed(LPARAM value)
{
    return int16_t(HIWORD(value));
}

static LRESULT send_input(window_record *record, HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // GetMessagePos gives screen coordinates, whereas a mouse message's lparam is relative to the
    // client area; the event carries the first and where the second. For WM_CHAR lparam holds key
    // data, so the point stays 0, 0. Both records live on this stack frame, so a handler must not
    // keep their addresses.
    DWORD position = GetMessagePos();
    event_record event = {window, message, wparam, lparam, DWORD(GetMessageTime()), low_signed(position),
                          high_signed(position)};
    event_where where = {record->view, nullptr, 0, 0, 0, 0};
    if (message != WM_CHAR) {
        where.point_x = low_signed(lparam);
        where.point_y = high_signed(lparam);
    }
    return view_send(record->view, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where));
}

static void send_paint(window_record *record, HWND window, WPARAM wparam, LPARAM lparam)
{
    event_record event = {window, WM_PAINT, wparam, lparam, 0, 0, 0};
    event_where where = {record->view, nullptr, 0, 0, 0, 0};
    view_send(record->view, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where));
}

LRESULT CALLBACK doc_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before WM_CREATE, or after unbinding, find null here and go to the
    // default procedure.
    window_record *record = bound_record(window);
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA *create = reinterpret_cast<const CREATESTRUCTA *>(lparam);
        const MDICREATESTRUCTA *mdi = static_cast<const MDICREATESTRUCTA *>(create->lpCreateParams);
        window_record *created = mdi ? reinterpret_cast<window_record *>(mdi->lParam) : nullptr;
        if (created) {
            bind_record(window, created);
            created->platform_window = window;
            window_record_retain(created);
        }
        break;
    }
    case WM_DESTROY:
        if (record) {
            bind_record(window, nullptr);
            // The close drops the window's reference, so this extra one keeps the record allocated
            // until the call has returned.
            window_record_retain(record);
            window_record_close(record);
            window_record_release(record);
        }
        break;
    case WM_SIZE:
        if (record && record->view)
            view_resize(record->view, LOWORD(lparam), HIWORD(lparam));
        // The default procedure must see WM_SIZE as well, since MDI relies on it for maximised
        // children.
        break;
    case WM_PAINT:
        // Without a tree the default procedure validates the window.
        if (record && record->view) {
            // The default procedure is not called after this, so the view tree has to validate the
            // window; otherwise Windows keeps sending WM_PAINT.
            send_paint(record, window, wparam, lparam);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (record) {
            // With the creator and the window each holding one, the count goes from 2 to 3 here,
            // to 2 in the close and to 1 after the release, leaving the creator's.
            window_record_retain(record);
            window_record_close(record);
            window_record_release(record);
            // The close has already sent a second WM_CLOSE with no record bound, and that one
            // reached the default procedure, so this one ends here.
            return 0;
        }
        break;
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (record && record->view)
            return send_input(record, window, message, wparam, lparam);
        break;
    default:
        break;
    }
    return DefMDIChildProcA(window, message, wparam, lparam);
}
