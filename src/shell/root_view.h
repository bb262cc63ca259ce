// The root view: the view that holds what a document window shows (a
// document's content view, or the trace view). It stands outside the
// window's view tree, with no parent; the mirror views of the window's panes
// listen to it, paint it and route events into it, and it copies its
// invalidations, title and load messages to every one of them. It holds a
// reference on its document and becomes the document's view.
//
// It is a view, but it stays with the shell rather than in view/: its job is
// to tie a document to the panes of one document window (the window record
// holds it, the mirrors of the window's panes listen to it), and document
// windows are the shell's business.
#pragma once

#include "view/view.h"

enum { ROOT_VIEW_WIDTH = 576, ROOT_VIEW_HEIGHT = 720 };  // 8 by 10 inches at 72 points an inch

struct root_view_record {
    view_record common;
    view listeners;     // first listening mirror; the chain runs through each mirror's next_listener
    mem_handle document;  // shown, with a reference held; or null
    view tracker;       // the view that asked for all mouse events, or null
};

// Every listener of a root view (a mirror view) begins with these fields;
// the root view maintains both.
struct root_listener_record {
    view_record common;
    view next_listener;
    view root;
};

// The event a root view is passing to its content, or null outside such a
// dispatch. Each dispatch saves and restores the previous pair, so
// dispatches may nest.
extern event_record *current_event;
extern event_where *current_where;

// A root view of 576 by 720 with one reference for the caller, holding a
// reference on the document when one is given.
view root_view_create(mem_handle document);
// Fits the first child to the root: at (0, 0) with the root's size.
void root_view_layout(view root);
intptr_t root_view_proc(view target, int16_t message, intptr_t a, intptr_t b);
