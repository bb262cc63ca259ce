// The scroll bar, drawn entirely from cells of the sprite sheet: an arrow
// button at each end, a tiled track and a thumb. It keeps a value from 0 to
// 100, shown as the thumb's position, lets the user drag the thumb, and
// shows a pressed arrow with its pressed picture. Nothing reads the value:
// the panes do not scroll.
#pragma once

#include <stdint.h>

#include "view/view.h"

enum { SCROLL_VERTICAL = 1, SCROLL_HORIZONTAL = 2 };

// The part under the last button-down.
enum {
    SCROLL_PART_NONE = 0,
    SCROLL_PART_THUMB = 1,
    SCROLL_PART_FIRST_ARROW = 2,   // up or left
    SCROLL_PART_SECOND_ARROW = 3,  // down or right
    SCROLL_PART_TRACK_BEFORE = 4,
    SCROLL_PART_TRACK_AFTER = 5,
};

struct scroll_bar_record {
    view_record common;
    uint8_t orientation;  // SCROLL_VERTICAL or SCROLL_HORIZONTAL
    int32_t value;        // 0 to maximum
    int32_t maximum;      // 100
    uint8_t pressed;      // SCROLL_PART_
    uint8_t dragging;     // from a button-down on any part until the button-up
    int32_t anchor_x;     // window coordinates against which thumb movement is measured
    int32_t anchor_y;
};

view scroll_bar_create(view parent, uint8_t orientation);
intptr_t scroll_bar_proc(view target, int16_t message, intptr_t a, intptr_t b);
