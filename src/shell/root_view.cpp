// The root view's message procedure: document ownership, the listener
// chain, the event and cursor protocol and the broadcasting of what must
// reach every pane.
#include "shell/root_view.h"

#include <stddef.h>

#include "doc/document.h"
#include "platform/cursors.h"
#include "platform/debug.h"
#include "platform/region.h"
#include "view/pane_box.h"

// The listener fields the root maintains are the mirror view's own.
static_assert(offsetof(root_listener_record, next_listener) == offsetof(mirror_view_record, next_listener) &&
                  offsetof(root_listener_record, root) == offsetof(mirror_view_record, root),
              "a mirror view starts with the fields of a root listener");

event_record *current_event = nullptr;
event_where *current_where = nullptr;

static root_view_record *root_fields(view root)
{
    return static_cast<root_view_record *>(*root);
}

static root_listener_record *listener_fields(view listener)
{
    return static_cast<root_listener_record *>(*listener);
}

view root_view_create(mem_handle document)
{
    view root = view_create(nullptr, sizeof(root_view_record), root_view_proc);
    if (!root)
        return nullptr;
    root_view_record *fields = root_fields(root);
    fields->listeners = nullptr;
    fields->tracker = nullptr;
    fields->common.width = ROOT_VIEW_WIDTH;
    fields->common.height = ROOT_VIEW_HEIGHT;
    fields->document = document;
    if (document)
        doc_retain(document);
    root_view_layout(root);
    return root;
}

void root_view_layout(view root)
{
    const view_record *fields = view_fields(root);
    view child = fields->first_child;
    if (!child)
        return;
    view_bounds bounds = {0, 0, fields->width, fields->height};
    view_set_bounds(child, &bounds);
}

// The root's document goes; a document that still names this root as its
// view must not keep pointing at it.
static void drop_document(view root, mem_handle document)
{
    if (!document)
        return;
    if (doc_record(document)->view == root)
        doc_record(document)->view = nullptr;
    doc_release(document);
}

// What a listener is told can lay the window out again and release panes
// with their mirrors (a load ending mid-drag moves the bars). Each listener
// is held while it is told, so its block and its link to the next one
// outlive the message; a listener released meanwhile leaves the chain when
// that hold goes. The root is held too, for the same reason, unless it is
// already being destroyed (its document's load can end from inside that).
static void broadcast(view root, int16_t message, intptr_t a, intptr_t b)
{
    bool held = view_fields(root)->refcount > 0;
    if (held)
        view_retain(root);
    view listener = root_fields(root)->listeners;
    while (listener) {
        view_retain(listener);
        view_send(listener, message, a, b);
        view following = listener_fields(listener)->next_listener;
        view_release(listener);
        listener = following;
    }
    if (held)
        view_release(root);
}

static bool is_pointer_message(UINT message)
{
    return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
}

static intptr_t dispatch_event(view root, event_record *event, event_where *where)
{
    view child = view_fields(root)->first_child;
    event_record *saved_event = current_event;
    event_where *saved_where = current_where;
    current_event = event;
    current_where = where;

    intptr_t result = 0;
    bool outside = false;
    if (is_pointer_message(event->message) && !root_fields(root)->tracker)
        outside = view_send(child, vm_hit_test, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(where)) == 0;
    if (outside) {
        // The part of the root its content does not cover refuses the mouse.
        region uncovered = reinterpret_cast<region>(view_send(root, vm_get_region, 0, 0));
        region content = reinterpret_cast<region>(view_send(child, vm_get_region, 0, 0));
        if (view_fields(child)->x != 0 || view_fields(child)->y != 0)
            debug_break();
        if (uncovered && content)
            region_diff(uncovered, uncovered, content);
        view_send(root, vm_set_cursor, reinterpret_cast<intptr_t>(cursor_no), reinterpret_cast<intptr_t>(uncovered));
        if (content)
            region_delete(content);
        if (uncovered)
            region_delete(uncovered);
    } else {
        if (view_fields(child)->x != 0 || view_fields(child)->y != 0)
            debug_break();
        result = view_send(child, vm_event, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(where));
    }

    current_event = saved_event;
    current_where = saved_where;
    return result;
}

static void add_listener(view root, view mirror)
{
    if (!mirror) {
        debug_break();
        return;
    }
    root_listener_record *listener = listener_fields(mirror);
    if (listener->next_listener || listener->root) {
        // A mirror already in a chain: adding it again would link the chain
        // into a loop.
        debug_break();
        return;
    }
    view_retain(root);
    listener = listener_fields(mirror);
    listener->root = root;
    listener->next_listener = root_fields(root)->listeners;
    root_fields(root)->listeners = mirror;
}

static void remove_listener(view root, view mirror)
{
    if (!mirror) {
        debug_break();
        return;
    }
    root_listener_record *listener = listener_fields(mirror);
    if (listener->root != root) {
        debug_break();
        return;
    }
    listener->root = nullptr;
    view following = listener->next_listener;
    if (root_fields(root)->listeners == mirror) {
        root_fields(root)->listeners = following;
    } else {
        for (view at = root_fields(root)->listeners; at; at = listener_fields(at)->next_listener) {
            if (listener_fields(at)->next_listener == mirror) {
                listener_fields(at)->next_listener = following;
                break;
            }
        }
    }
    listener_fields(mirror)->next_listener = nullptr;
    view_release(root);  // may destroy the root
}

static void set_document(view root, mem_handle document)
{
    mem_handle previous = root_fields(root)->document;
    if (document == previous)
        return;
    root_fields(root)->document = document;
    if (document) {
        if (!doc_record(document)->view)
            doc_record(document)->view = root;
        doc_retain(document);
    }
    drop_document(root, previous);
}

static intptr_t set_cursor(view root, intptr_t cursor, region area)
{
    view host = current_where ? current_where->host : nullptr;
    if (!host)
        return view_default_proc(root, vm_set_cursor, cursor, reinterpret_cast<intptr_t>(area));
    // The root sits at the mirror's origin, so the area needs no moving; it
    // is only kept inside the root. The caller's region is left as it was.
    region clipped = nullptr;
    if (area) {
        clipped = reinterpret_cast<region>(view_send(root, vm_get_region, 0, 0));
        if (clipped)
            region_and(clipped, clipped, area);
    }
    intptr_t result = view_send(host, vm_set_cursor, cursor, reinterpret_cast<intptr_t>(clipped ? clipped : area));
    if (clipped)
        region_delete(clipped);
    return result;
}

intptr_t root_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy: {
        mem_handle document = root_fields(target)->document;
        root_fields(target)->document = nullptr;
        drop_document(target, document);
        break;
    }
    case vm_paint:
        if (const draw_context *context = reinterpret_cast<const draw_context *>(a))
            FillRgn(context->dc, reinterpret_cast<region>(b), GetSysColorBrush(COLOR_ACTIVECAPTION));
        break;
    case vm_event:
        if (a && b && view_fields(target)->first_child)
            return dispatch_event(target, reinterpret_cast<event_record *>(a), reinterpret_cast<event_where *>(b));
        break;
    case vm_bounds_changed:
        root_view_layout(target);
        break;
    case vm_invalidate:
    case vm_set_title:
    case vm_load_started:
    case vm_load_length:
    case vm_load_progress:
    case vm_load_finished:
        broadcast(target, message, a, b);
        return 0;
    case vm_track_mouse:
        root_fields(target)->tracker = reinterpret_cast<view>(a);
        break;
    case vm_add_listener:
        add_listener(target, reinterpret_cast<view>(a));
        return 0;
    case vm_remove_listener:
        remove_listener(target, reinterpret_cast<view>(a));
        return 0;
    case vm_set_document:
        set_document(target, reinterpret_cast<mem_handle>(a));
        return 0;
    case vm_set_cursor:
        if (current_where && current_where->host)
            return set_cursor(target, a, reinterpret_cast<region>(b));
        break;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
