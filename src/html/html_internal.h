// Shared by the HTML parser's own files only (and its white-box tests): the
// parser block's header, the tokenizer states and flags, the tree building
// steps and the text helpers that both the tokenizer and the tree building
// use.
#pragma once

#include <stdint.h>

#include "html/html_parser.h"
#include "platform/mem.h"

// Tokenizer flags (html_parser.flags).
enum {
    QUOTE1 = 0x01,       // inside a '...' attribute value
    QUOTE2 = 0x02,       // inside a "..." attribute value or a quoted part of a comment
    CLOSE_THIS = 0x10,   // close the element (ended with /) or comment at the next >
    CLOSE_MATCH = 0x20,  // the tag being read is an end tag
    SCRIPT_TAG = 0x40,   // reading the attributes of a SCRIPT start tag: none is kept
    DROP_VALUE = 0x80,   // the current attribute's value is not kept (CLASS, STYLE)
};

// The parser block's header; the node array follows it at
// sizeof(html_parser) (see html_nodes).
struct html_parser {
    const content_sink_ops *ops;     // html_write, html_end, html_fail, html_release
    mem_handle document;             // receives the text; null after html_end
    const text_store_ops *store_ops; // the document's text store; null after html_end
    uint16_t root;                   // id of the document node: always 0
    uint16_t current;                // innermost open node
    uint8_t state;                   // tokenizer state
    uint8_t pin_depth;               // open pins, 0 to 4
    uint8_t charset;                 // 0 none, 1 UTF-8, 2 ISO-8859-1, 3 Mac Roman
    uint16_t flags;                  // QUOTE1 ... DROP_VALUE
    uint16_t style_depth;            // open STYLE elements
    uint8_t prev_char;               // previous input byte
    uint32_t label_length;           // bytes in label
    const uint8_t *pending;          // start of the pending text run in the current input
    uint32_t pending_length;         // bytes in the pending run
    int32_t text_length;             // bytes appended to the document text so far
    uint8_t label[32];               // name being read, upper-cased, zero-terminated before use
    view view;                       // the parser's html_view, or null (html_parser_set_view)
    uint8_t pin_states[4];           // block state bytes saved by the open pins
    uint16_t next_node_id;           // records in use: the id the next node gets
    uint16_t open_depth;             // open elements kept in the tree (at most HTML_MAX_DEPTH + 1)
};

// The node array of a parser block at its current address.
inline html_node *html_nodes(html_parser *record)
{
    return reinterpret_cast<html_node *>(reinterpret_cast<uint8_t *>(record) + sizeof(html_parser));
}

// Tokenizer states (html_parser.state). The numbers are stored values.
enum html_state : uint8_t {
    NONE = 0,              // between nodes
    OPEN = 1,              // after <
    TEXT = 2,              // inside text
    TEXT_ENTITY = 3,       // after & in text, reading the entity name into label
    TEXT_WHITESPACE = 4,   // inside text, after a collapsed run of white space
    ELEMENT_NAME = 5,      // reading a tag name into label
    ELEMENT_SPACE = 6,     // inside a start tag, between attributes
    ELEMENT_SKIP = 7,      // rest of a tag up to > is ignored
    COMMENT_PLING = 8,     // after <!
    COMMENT_SQUARE1 = 9,   // after <![, reading the section name
    COMMENT_SQUARE2 = 10,  // inside <![NAME[, waiting for ]]>
    COMMENT_NORMAL = 11,   // inside <! followed by an unexpected byte
    COMMENT_HYPHEN1 = 12,  // after <!-, waiting for the second hyphen
    COMMENT_HYPHEN2 = 13,  // inside <!--, waiting for -- and then >
    COMMENT_LABEL = 14,    // inside <! followed by a letter (a declaration)
    COMMENT_QUERY = 15,    // inside <?
    SCRIPT_TEXT = 16,      // inside SCRIPT content
    SCRIPT_OPEN = 17,      // after < in SCRIPT content
    SCRIPT_CLOSE = 18,     // after </ in SCRIPT content, matching SCRIPT
    ATTRIBUTE_NAME = 19,   // reading an attribute name into label
    ATTRIBUTE_EQUALS = 20, // after =, before the value
    ATTRIBUTE_VALUE = 21,  // inside an attribute value
    TEXT_UTF8 = 22,        // collecting one multi-byte UTF-8 sequence in label
    HTML_STATE_COUNT = 23,
};

// Private flag bits, above the tokenizer's own.
enum {
    // The block could not grow: the rest of the input is ignored, and
    // html_end closes what is open.
    STORE_STOPPED = 0x100,
    // The ids below the scratch records are used up; later nodes are made
    // in the scratch records and never kept.
    STORE_FULL = 0x200,
    // The element being read (too deep, or a scratch record) is closed when
    // its start tag ends instead of staying open.
    CLOSE_AT_TAG_END = 0x400,
};

inline html_parser *html_record(mem_handle parser)
{
    return mem_deref<html_parser>(parser);
}

// A node made in a scratch record: never linked, always removed at close.
inline bool html_is_scratch(uint16_t id)
{
    return id >= HTML_FIRST_SCRATCH_ID;
}

// Writes the pending run to the text store, unless the current node is a
// scratch record, whose text is not kept.
void html_flush_text(mem_handle parser);
// Writes bytes that do not come from the input buffer (a space, an entity's
// replacement, a copy of the label ...).
void html_emit(mem_handle parser, const uint8_t *bytes, uint32_t length);

// Makes a node of the given type as the next child of current, makes it
// current, and returns its id (0 when the store has stopped). Text, comment
// and attribute nodes are linked into their parent only when they are
// closed and kept (html_close_node), so removing one never has to search
// for its previous sibling.
uint16_t html_open_node(mem_handle parser, uint8_t node_type);

// --- Tree building (used by the tokenizer) ----------------------------------

uint8_t html_start_element(mem_handle parser);
void html_close_node(mem_handle parser);
void html_end_tag(mem_handle parser);
void html_element_opened(mem_handle parser);
uint16_t html_find_open(mem_handle parser, const struct html_vocab_row *row);
void html_trace_node(const html_node *record);
