// The content view of an HTML document: the window colour with one fixed
// line, and on message 40 the document's text written to the trace. There is
// no HTML layout.
#pragma once

#include <stdint.h>

#include "doc/document.h"
#include "platform/view_messages.h"

// Creates the view as a child of parent (the document's root view), ties it
// to the parser both ways and sizes it to the parent. Null when no view can
// be made.
view html_view_create(view parent, mem_handle parser);

// The program's consumer for text/html documents, for the table of
// doc/consumers.h: the parser, and its html_view inside the document's view
// when the document has one.
content_sink html_view_consumer_create(doc_handle doc);

// The view's message procedure.
intptr_t html_view_proc(view target, int16_t message, intptr_t a, intptr_t b);
