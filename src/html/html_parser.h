// The HTML parser: one relocatable block that is at once the tokenizer's
// state, a content sink for the document bytes and the parse tree.
//
// The block holds the parser's header (html_internal.h, private to this
// folder) followed by an array of 16-byte html_node records; node id i is record i and id 0 is the document node.
// Nodes link to each other by id, never by address, because the block grows
// by one record per node and may move. The text nodes stand for is not in the
// block: it goes to the document's text store through text_store_ops, and a
// node holds an offset and a length into that text.
//
// Readers of the tree (the document's fix-ups, the HTML view's dump) use the
// node store operations below. A pin scope (node_pin .. node_unpin) must be
// open around every use of a record's address; no node is added while a pin
// is open, so addresses stay valid inside the scope. Main thread only.
#pragma once

#include <stdint.h>

#include "platform/content_sink.h"
#include "platform/mem.h"
#include "platform/view_messages.h"

struct text_store_ops;

// Node types (html_node.node_type).
enum {
    NODE_DOCUMENT = 1,   // id 0 only; offset 0, length -1, never closed
    NODE_COMMENT = 2,    // transient: removed from the tree when closed
    NODE_TEXT = 3,       // offset/length: the text's stretch of the document text
    NODE_ELEMENT = 4,    // label_type: tag id, 0 for a name not in the tag table
    NODE_ATTRIBUTE = 5,  // label_type: attribute id, 0 for a name not in the table
};

// Added to an element's label_type when an end tag of an empty element (P,
// LI, BR ...) moved the element's following siblings into it.
enum { LABEL_CLOSED = 0x80 };

// Highest number of node records, ids 0 to 65534. The last two ids are
// scratch records: once the ids below them are used up, nodes the
// tokenizer still needs (to follow tags, attributes, comments and text to
// their end) are made there and always removed when closed, so the tree
// stops growing while the rest of the input is still read correctly.
enum {
    HTML_MAX_NODES = 65535,
    HTML_SCRATCH_NODES = 2,
    HTML_FIRST_SCRATCH_ID = HTML_MAX_NODES - HTML_SCRATCH_NODES,
};

// Deepest nesting of open elements. An element that would open deeper is
// kept in the tree but closed as soon as its start tag ends, so its content
// goes to its parent; this bounds the work of every end tag.
enum { HTML_MAX_DEPTH = 256 };

// One node, 16 bytes, no gaps.
struct html_node {
    int32_t length;        // -1 while open, or when the node has no text of its own
    int32_t offset;        // start of the node's stretch of the document text
    uint16_t parent;       // 0 for the document node and for an unlinked node
    uint16_t next;         // next sibling, 0 for none
    uint16_t first_child;  // 0 for none
    uint8_t node_type;     // NODE_...
    uint8_t label_type;    // tag id, attribute id or comment kind
};
static_assert(sizeof(html_node) == 16, "html_node is 16 bytes");

// --- Parser life -----------------------------------------------------------

// Makes a parser for a text/html document: the block, its document node
// (id 0) and the charset copied from the document. It makes no view: the
// program's consumer (html_view_consumer_create, view/html_view.h) adds the
// parser's html_view, and tools and native builds use the bare parser.
// The handle is the document's content sink and, after html_end, its tree.
mem_handle html_parser_create(mem_handle document, const text_store_ops *store_ops);

// The document's text store with the HTML fix-ups in its node_closed slot:
// the table a parser of a document is given.
extern const text_store_ops html_text_store_ops;
// The fix-ups (html_fixups.cpp): what a closed BODY, TITLE, META, OL, UL or
// DL element does to the document, its view and the tree.
void html_node_closed(mem_handle parser, uint16_t node, uint8_t node_type);
// The bare parser as a document's consumer (with html_text_store_ops), for
// the consumer table of doc/consumers.h.
content_sink html_parser_consumer_create(mem_handle document);

// The content sink operations (also reachable through the block's ops).
uint32_t html_write(mem_handle parser, const uint8_t *bytes, uint32_t length);
void html_end(mem_handle parser);  // closes every open node, prints the statistics, detaches
void html_fail(mem_handle parser, int32_t code);  // as html_end; the code is ignored
void html_release(mem_handle parser);  // releases the view still recorded and frees the block

// What the parser's view and the program read of a parser; the block's
// layout stays private to the parser's own files.
// The document whose text the parser keeps; null after html_end.
mem_handle html_parser_document(mem_handle parser);
// Records in use: node ids run from 0 to one below this.
uint16_t html_parser_node_count(mem_handle parser);
// Copies count bytes of the document text from offset through the parser's
// text store. False, with nothing copied, once the parser has let go of
// its document (after html_end).
bool html_parser_read_text(mem_handle parser, uint32_t offset, void *destination, uint32_t count);

// The parser's html_view belongs to the view side: html_view_create records
// itself here, and clears the field when the view is destroyed first.
// html_release releases a view still recorded.
view html_parser_view(mem_handle parser);
void html_parser_set_view(mem_handle parser, view shown_in);

// --- Node store ------------------------------------------------------------

mem_handle node_pin(mem_handle parser);  // returns the parser; at most 4 nested
void node_unpin(mem_handle parser);
html_node *node_at(mem_handle parser, uint16_t id);  // inside a pin only

uint16_t node_new(mem_handle parser, uint8_t node_type, int32_t offset);
uint16_t node_add(mem_handle parser, uint16_t parent, uint8_t node_type, int32_t offset);
void node_append_child(mem_handle parser, uint16_t parent, uint16_t child);
void node_unlink(mem_handle parser, uint16_t id);
void node_discard(mem_handle parser, uint16_t id);
uint16_t node_prev_sibling(mem_handle parser, uint16_t id);
uint16_t node_last_child(mem_handle parser, uint16_t id);

// Single-field getters; each opens and closes its own pin.
uint8_t node_get_type(mem_handle parser, uint16_t id);
uint8_t node_get_label_type(mem_handle parser, uint16_t id);
uint16_t node_get_first_child(mem_handle parser, uint16_t id);
uint16_t node_get_next(mem_handle parser, uint16_t id);
uint16_t node_get_parent(mem_handle parser, uint16_t id);
void node_get_record(mem_handle parser, uint16_t id, html_node *destination);

// The name of an element, zero-terminated: the table's name of its tag, or
// for a tag not in the table the element's own stretch of the text (empty
// when that does not fit). Inside a pin only. Returns the length.
uint32_t html_element_label(mem_handle parser, uint16_t id, uint8_t *destination, uint32_t capacity);
