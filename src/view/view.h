// The view toolkit's vocabulary: the view record, the tree operations, the
// records passed with messages and the numbered messages themselves.
//
// A view is a relocatable memory block reached through its handle; the block
// starts with the common record below and the view kind's own fields follow
// it. Views never call each other's functions: they send numbered messages,
// and every view procedure passes what it does not handle to
// view_default_proc. Main thread only.
#pragma once

#include <stdint.h>

#include "platform/mem.h"
#include "platform/region.h"

// A view reference is the block's handle; null means no view.
typedef mem_handle view;

// The message procedure: (view, message number, first argument, second
// argument) -> result. Arguments and results are pointer-sized and carry a
// record address, a view, a region, a cursor, a count or null.
typedef intptr_t (*view_proc)(view target, int16_t message, intptr_t a, intptr_t b);

// The common record at the start of every view block. A kind's record puts
// this first and its own fields after it.
struct view_record {
    view next;         // next sibling in the parent's child list
    view parent;       // null for a top view
    view first_child;  // front-most child; null if none
    view_proc proc;
    int16_t refcount;  // 1 at creation; the view lives while it is above 0
    int16_t x;         // left edge in the parent's coordinates
    int16_t y;         // top edge in the parent's coordinates
    uint16_t width;
    uint16_t height;
};

// The view's common record at its current address (valid until the block is
// resized or disposed).
inline view_record *view_fields(view target)
{
    return static_cast<view_record *>(*target);
}

// Position and size, in the same order as in view_record.
struct view_bounds {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};

// The state of one drawing pass. A view draws its own pixel (px, py) at
// (origin_x + px, origin_y + py) in dc.
struct draw_context {
    view view;         // the window view whose device context this is
    int32_t origin_x;  // window-coordinate x of the current view's top-left corner
    int32_t origin_y;  // window-coordinate y of the current view's top-left corner
    HDC dc;
};

// A copy of the platform's message record. For a paint message only the
// first four fields are filled.
struct event_record {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD time;
    int32_t cursor_x;  // screen coordinates
    int32_t cursor_y;
};

// Where an event lands.
struct event_where {
    view receiver;     // the window view that received the event
    view host;         // mirror the event entered a root view through; null outside mirrors
    int32_t origin_x;  // window coordinates of the addressed view's top-left corner
    int32_t origin_y;
    int32_t point_x;   // mouse position in window coordinates; (0, 0) for keys and paints
    int32_t point_y;
};

// The whole message vocabulary. 5, 6 and 26 to 28 are not used.
enum view_message : int16_t {
    vm_destroy = 1,              // last reference gone; release what the view owns
    vm_paint = 2,                // a: draw_context, b: region left to paint (selected as clip)
    vm_hit_test = 3,             // a: event_record, b: event_where -> nonzero if inside
    vm_event = 4,                // a: event_record, b: event_where -> handler's result
    vm_bounds_changed = 7,       // a: view_bounds just applied
    vm_set_bounds = 8,           // a: view_bounds -> 0 if accepted
    vm_invalidate = 9,           // a: region in the receiver's coordinates or null (whole view)
    vm_get_region = 10,          // a: draw_context or null -> new region owned by the caller
    vm_paint_tree = 11,          // a: draw_context, b: region in window coordinates (shrinks)
    vm_get_bounds = 12,          // a: view_bounds to fill
    vm_track_mouse = 13,         // a: view to capture for, or null to stop
    vm_clone = 14,               // a: new parent -> the new view or 0
    vm_get_pane_box = 15,        // -> the pane box
    vm_get_hbar = 16,            // -> the bottom split bar
    vm_get_vbar = 17,            // -> the right-hand split bar
    vm_get_split_box = 18,       // -> the split box
    vm_layout_panes = 19,        // a split position changed
    vm_get_split = 20,           // -> split position in window coordinates, 0 when unsplit
    vm_add_listener = 21,        // a: mirror view
    vm_remove_listener = 22,     // a: mirror view
    vm_set_highlight = 23,       // a: region in window coordinates, or null
    vm_set_document = 24,        // a: document or null
    vm_set_title = 25,           // a: zero-terminated text
    vm_set_cursor = 29,          // a: cursor, b: region in the sender's coordinates or null
    vm_begin_drawing = 30,       // a: draw_context to fill, b: region for the visible area or null
    vm_end_drawing = 31,         // a: the same draw_context, b: the same region or null
    vm_window_closing = 32,      // a: platform window handle
    vm_get_progress = 33,        // -> the progress view or 0
    vm_load_started = 34,
    vm_load_length = 35,         // a: length in bytes, 0 if unknown
    vm_load_progress = 36,       // a: bytes so far
    vm_load_finished = 37,
    vm_set_progress_total = 38,  // a: total
    vm_set_progress_count = 39,  // a: amount
    vm_dump_html = 40,           // a: HTML node store, b: node whose children are dumped
    vm_data_complete = 41,
    vm_draw_size_box = 42,       // a: draw_context, b: region
    vm_get_window = 43,          // -> platform window handle or 0
};

// Tree operations.
view view_create(view parent, uint32_t record_size, view_proc proc);
void view_add_child(view parent, view child);
intptr_t view_send(view target, int16_t message, intptr_t a, intptr_t b);
void view_retain(view target);
void view_release(view target);
void view_detach(view target);
void view_set_bounds(view target, const view_bounds *bounds);
void view_move(view target, int16_t x, int16_t y);
void view_resize(view target, uint16_t width, uint16_t height);
void view_invalidate(view target, region area);

// Shared behaviour for every message a view procedure does not handle.
intptr_t view_default_proc(view target, int16_t message, intptr_t a, intptr_t b);

// The load indicator: a bar filled in proportion to count / total, or a
// barber pole that advances with count while total is 0.
struct progress_view_record {
    view_record common;
    int32_t total;  // 0: no total known
    int32_t count;
};

view progress_view_create(view parent);
intptr_t progress_view_proc(view target, int16_t message, intptr_t a, intptr_t b);
