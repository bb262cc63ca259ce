// The view message vocabulary: the view handle, the message procedure type,
// the numbered messages, the bounds record and the calls that reach a view.
// It needs no platform header, so the parsers, decoders, the HTTP layer and
// documents speak to views with the same numbers as the toolkit
// (view/view.h), which adds the records that carry platform types. Native
// builds have no views: there view_send answers 0 and the reference calls
// do nothing (view_send_host.cpp, view_refs_host.cpp).
#pragma once

#include <stdint.h>

#include "platform/mem.h"

// A view reference is the block's handle; null means no view.
typedef mem_handle view;

// The message procedure: (view, message number, first argument, second
// argument) -> result. Arguments and results are pointer-sized and carry a
// record address, a view, a region, a cursor, a count or null.
typedef intptr_t (*view_proc)(view target, int16_t message, intptr_t a, intptr_t b);

// Position and size, in the same order as in view_record (view/view.h);
// carried by vm_get_bounds, vm_set_bounds and vm_bounds_changed.
struct view_bounds {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(view_bounds) == 8, "view_bounds layout");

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

// Sends a message to a view and returns the view procedure's answer.
intptr_t view_send(view target, int16_t message, intptr_t a, intptr_t b);
// A view lives while it has references; the last release destroys it.
void view_retain(view target);
void view_release(view target);
