// The content view of an HTML document: the window colour with one fixed
// line, and on message 40 the document's text written to the trace. There is
// no HTML layout. This header is platform-free so the parser can include
// it; native builds have no views and html_view_create answers null there.
#pragma once

#include <stdint.h>

#include "platform/mem.h"

// Creates the view as a child of parent (the document's root view), ties it
// to the parser both ways and sizes it to the parent. Null when no view can
// be made.
mem_handle html_view_create(mem_handle parent, mem_handle parser);

// The view's message procedure (Windows builds).
intptr_t html_view_proc(mem_handle target, int16_t message, intptr_t a, intptr_t b);
