// The window view: the top of a document window's view tree and the only
// view that talks to the platform window. It paints the tree through the
// window's update region, routes mouse events to the view under the mouse
// (or to the view that took the mouse), keeps the cursor and the area in
// which it stays valid, shows the dithered drag highlight, hands out device
// contexts for drawing outside paint passes and sets the window title. Its
// first child always fills it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "view/view.h"

// A document window as its views see it. The shell's document windows
// create, bind and release these records; the window view only reads the
// platform window through it. A plain allocation: it must not move.
struct window_record {
    window_record *next;   // next record in window_list
    int32_t references;    // 1 at creation; valid 1 to 31
    view view;             // the window's window_view; null once closed
    HWND platform_window;  // the MDI child; null before creation and after closing
};

struct window_view_record {
    view_record common;
    window_record *window;  // null: no platform window
    region highlight;       // shown inverted, window coordinates
    region cursor_area;     // where `cursor` stays valid, window coordinates
    view tracker;           // receives every mouse event while set
    HCURSOR cursor;         // last requested with vm_set_cursor
};

view window_view_create(window_record *window);
intptr_t window_view_proc(view target, int16_t message, intptr_t a, intptr_t b);
