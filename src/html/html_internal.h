// Shared by the HTML parser's own files only: the tokenizer states, the
// parser's private flags and the text helpers that both the tokenizer and
// the tree building use.
#pragma once

#include <stdint.h>

#include "html/html_parser.h"
#include "platform/mem.h"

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
