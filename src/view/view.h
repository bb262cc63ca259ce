// The view toolkit: the view record, the tree operations and the records
// passed with messages. The message numbers, the view handle and view_send
// are in platform/view_messages.h, which code without the platform's window
// types includes on its own.
//
// A view is a relocatable memory block reached through its handle; the block
// starts with the common record below and the view kind's own fields follow
// it. Views never call each other's functions: they send numbered messages,
// and every view procedure passes what it does not handle to
// view_default_proc. Main thread only.
#pragma once

#include <stdint.h>

#include "platform/mem.h"
#include "platform/record_size.h"
#include "platform/region.h"
#include "platform/view_messages.h"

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


// The state of one drawing pass. A view draws its own pixel (px, py) at
// (origin_x + px, origin_y + py) in dc.
struct draw_context {
    view view;         // the window view whose device context this is
    int32_t origin_x;  // window-coordinate x of the current view's top-left corner
    int32_t origin_y;  // window-coordinate y of the current view's top-left corner
    HDC dc;
};
static_assert(sizeof(draw_context) == size_for_pointers(16, 24), "draw_context layout");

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
static_assert(sizeof(event_record) == size_for_pointers(28, 48), "event_record layout");

// Where an event lands.
struct event_where {
    view receiver;     // the window view that received the event
    view host;         // mirror the event entered a root view through; null outside mirrors
    int32_t origin_x;  // window coordinates of the addressed view's top-left corner
    int32_t origin_y;
    int32_t point_x;   // mouse position in window coordinates; (0, 0) for keys and paints
    int32_t point_y;
};
static_assert(sizeof(event_where) == size_for_pointers(24, 32), "event_where layout");


// Tree operations (view_send, view_retain and view_release are declared in
// platform/view_messages.h).
view view_create(view parent, uint32_t record_size, view_proc proc);
void view_add_child(view parent, view child);
void view_detach(view target);
void view_set_bounds(view target, const view_bounds *bounds);
void view_move(view target, int16_t x, int16_t y);
void view_resize(view target, uint16_t width, uint16_t height);
void view_invalidate(view target, region area);

// Gives a content view its parent's size at (0, 0), when it has a parent
// that answers vm_get_bounds; otherwise leaves its bounds alone.
void view_fill_parent(view target);
// Window coordinates of the view's top-left corner: the sum of the
// positions of the view and all its ancestors.
void view_window_origin(view target, int32_t *x, int32_t *y);
// Fills the area of a paint with a system colour (COLOR_ index); nothing
// without a context or an area.
void view_fill_system_colour(const draw_context *context, region area, int colour_index);
// Asks for `cursor` while the mouse stays anywhere over the view.
void view_set_cursor_over(view target, HCURSOR cursor);

// What a view that follows the left button does on each of the three mouse
// events it takes.
struct view_mouse_handlers {
    void (*move)(view target, const event_where *where);
    void (*down)(view target, const event_where *where);
    void (*up)(view target, const event_where *where);
};
// Hands a mouse move, left button down or left button up to its handler;
// false for any other event, which the caller leaves to the default.
bool view_dispatch_mouse(view target, const event_record *event, const event_where *where,
                         const view_mouse_handlers *handlers);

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
