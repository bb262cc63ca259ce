// Document windows: MDI children of the frame, each tying a platform
// window, a window record that owns the window's view tree (window view,
// scroll frame, bars, panes, mirrors) and a root view that holds what is
// shown (a document's content views, or the trace view). The root view
// stands outside the window's tree; the mirrors of the panes listen to it
// and hold it. Main thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "view/view.h"
#include "view/window_view.h"

struct net_context;

// Every window record, newest first.
extern window_record *window_list;

enum { WINDOW_MAX_REFERENCES = 31 };

// Fills a new window's root view (for example with the trace view); the
// result is the view it made, which the window does not need.
typedef view (*doc_window_setup)(view root);

// A new document window in the frame's MDI client, titled from the string
// resource, its root view filled by `setup` when given. The record comes
// with one reference for the caller; null only when no memory could be had.
window_record *doc_window_create(HWND frame, UINT title_id, doc_window_setup setup);

// Shows a new document for the URL in the window and starts its load.
void window_open_url(window_record *record, struct net_context *context, const char *text, uint32_t length);
// Shows a new document for the local file in the window and loads it.
void window_open_file(window_record *record, const char *path);

// A record with one reference, linked into window_list, with its window
// view; null when no memory could be had.
window_record *window_record_create(void);
// Builds the scroll frame, its pane box and a first pane whose mirror shows
// the root.
void window_record_attach_root(window_record *record, view root);
// Releases the view tree (and with it the root view and its document),
// closes the platform window and gives back the platform window's reference.
void window_record_close(window_record *record);
void window_record_retain(window_record *record);
void window_record_release(window_record *record);

// The window procedure of class "pagewispchild".
LRESULT CALLBACK doc_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
