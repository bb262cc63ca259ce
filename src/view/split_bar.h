// Split bars and split boxes. Each window has a vertical split bar along
// its right edge and a horizontal one along the bottom. A bar holds a split
// box, a three-pixel handle dragged along the bar, with a scroll bar on
// either side of it. The vertical bar's box gives the y of the horizontal
// divider between panes, the horizontal bar's box the x of the vertical
// one; a box at the start of its bar means no split. While a box is
// dragged, a one-pixel line across the pane area shows where the divider
// will go, drawn as the window's highlight; the release lays out the bar
// and the panes again.
#pragma once

#include <stdint.h>

#include "view/view.h"

enum { SPLIT_VERTICAL = 1, SPLIT_HORIZONTAL = 2 };
enum { SPLIT_BOX_THICKNESS = 3, SPLIT_BOX_LENGTH = 16 };

struct split_bar_record {
    view_record common;
    view first_bar;      // scroll bar before the box; only when the box is not at the start
    view split_box;      // the bar's first child
    view second_bar;     // scroll bar after the box; only when the box is not at the end
    uint8_t orientation; // SPLIT_VERTICAL or SPLIT_HORIZONTAL
};

struct split_box_record {
    view_record common;
    uint8_t orientation;  // 1: 16 x 3, moves vertically; 2: 3 x 16, moves horizontally
    uint8_t dragging;     // set between button down and button up
    int32_t grab_x;       // from the mouse point to the box's centre at the press
    int32_t grab_y;
    int32_t split_x;      // split position in window coordinates; orientation 2 only
    int32_t split_y;      // orientation 1 only
};

view split_bar_create(view frame, uint8_t orientation);
intptr_t split_bar_proc(view target, int16_t message, intptr_t a, intptr_t b);
view split_box_create(view bar, uint8_t orientation);
intptr_t split_box_proc(view target, int16_t message, intptr_t a, intptr_t b);
