// The trace view: the debug trace window's text screen of 25 rows by 80
// columns in the stock fixed-pitch font. The first trace view made registers
// itself and from then on receives every trace_printf text until it is
// destroyed; any later one stays blank.
#pragma once

#include "view/view.h"

enum { TRACE_ROWS = 25, TRACE_COLUMNS = 80 };

// What a trace view holds back for its next repaint request.
enum { TRACE_PENDING_NONE = 0, TRACE_PENDING_AREA = 1, TRACE_PENDING_WHOLE = 2 };

struct trace_view_record {
    view_record common;
    HFONT font;  // stock object, never deleted
    char text[TRACE_ROWS][TRACE_COLUMNS];
    uint8_t row;     // cursor, 0 to 24
    uint8_t column;  // cursor, 0 to 79
    int32_t output_count;  // trace_printf calls that reached this view
    // The font's metrics, measured once at creation: they never change.
    int32_t char_width;   // average character width
    int32_t char_height;
    // Repaint requests and the progress count held back until the message
    // loop next waits (one platform invalidation per batch instead of one
    // per text run and one per output).
    uint8_t pending;        // TRACE_PENDING_: nothing, the rectangle below, or the whole view
    rect pending_area;      // in view coordinates
    int32_t reported_count; // output_count last sent as vm_load_progress
    // While output runs the screen scrolls by moving its top instead of its
    // text: text[top_row] holds screen row 0. The rows are put back in order
    // (top_row 0) before anything is painted or handed on.
    uint8_t top_row;
};

// The registered trace view, or null.
extern view trace_view;

// A trace view as a child of parent, sized to its screen. The first one made
// while none is registered registers itself, starts the window's progress
// view and writes "Debugging window." on its first line.
view trace_view_create(view parent);
intptr_t trace_view_proc(view target, int16_t message, intptr_t a, intptr_t b);

// Hands the held-back repaint requests of the registered view on now.
void trace_view_flush(void);
