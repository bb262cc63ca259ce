// The scroll frame: the one child of every window view. It arranges the
// window's furniture around the document area (the vertical split bar on
// the right, the horizontal one along the bottom, the size box in the
// corner, the pane box in the rest) and, while loads run, a progress view at
// the bottom left for which the horizontal bar makes room. It answers which
// view is which, passes the shown document down to the panes and counts the
// running loads.
#pragma once

#include <stdint.h>

#include "view/view.h"

// Children, front to back: size_box, vbar, hbar, panes, then progress while
// it exists.
struct scroll_frame_record {
    view_record common;
    view size_box;
    view vbar;      // split bar, orientation 1
    view hbar;      // split bar, orientation 2
    view panes;     // the pane box
    view progress;  // the progress view while loads run, or null
    int32_t loads;  // load-started minus load-finished messages received
};

enum { SIZE_BOX_SIZE = 16 };

view scroll_frame_create(view window_view, view root);
intptr_t scroll_frame_proc(view target, int16_t message, intptr_t a, intptr_t b);

// The corner square: the size-box picture, the arrow cursor, no clicks.
view size_box_create(view frame);
intptr_t size_box_proc(view target, int16_t message, intptr_t a, intptr_t b);
