// Panes and mirror views. The pane box divides the document area into up
// to four panes at the split positions the split bars report, with
// one-pixel dividers between them that can be dragged. Each pane holds one
// mirror view, which shows the document's root view: it paints the root's
// tree into itself, passes events into it, and listens to it, so that the
// root's invalidations, title and load messages reach every pane.
#pragma once

#include "view/view.h"

enum { PANE_SLOTS = 4 };

// Slots by position: 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right. Slot 3 always holds a pane.
struct pane_box_record {
    view_record common;
    view slots[PANE_SLOTS];
};

// A mirror's first two fields after the common record are the ones the
// root view keeps as its listener chain.
struct mirror_view_record {
    view_record common;
    view next_listener;  // next mirror listening to the same root
    view root;           // the root shown; set by the root when it accepts the mirror
    view tracker;        // last view given in vm_track_mouse on its way up
};

view pane_box_create(view frame, view root);
intptr_t pane_box_proc(view target, int16_t message, intptr_t a, intptr_t b);
// A pane has only the common record; its one child, the mirror, fills it.
view pane_create(view parent);
intptr_t pane_proc(view target, int16_t message, intptr_t a, intptr_t b);
view mirror_view_create(view parent, view root);
intptr_t mirror_view_proc(view target, int16_t message, intptr_t a, intptr_t b);
