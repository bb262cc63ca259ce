// The consumers a document may hand its bytes to, registered by content
// kind. The document layer knows no content kind itself: the program fills
// this table at start-up (HTML and GIF with their views), and a tool or test
// fills it with what it needs (native builds register the bare parser).
// doc_attach_consumer looks the document's kind up here; a kind without a
// row gets no consumer. Main thread only.
#pragma once

#include <stdint.h>

#include "doc/document.h"

// Makes the consumer of a document whose content_kind and charset are set,
// together with whatever it shows the content in inside the document's view.
// Returns the consumer's content sink, or null when none could be made.
typedef content_sink (*doc_consumer_create)(doc_handle doc);

// Sets the create function for a content kind (CONTENT_ id); null removes
// the row. A kind outside the content ids is a programming error.
void doc_register_consumer(uint8_t content_kind, doc_consumer_create create);
// The create function registered for a kind, or null.
doc_consumer_create doc_consumer_for(uint8_t content_kind);
