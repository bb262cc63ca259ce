// The fixed vocabulary of the HTML parser: tag names and attribute names
// turned into the small ids kept in html_node.label_type, the empty
// elements, and the entities with their replacement bytes. The ids are fixed
// numbers shared by the parser and the document, not table positions.
#pragma once

#include <stdint.h>

// One row of the tag or attribute table.
struct html_vocab_row {
    const char *name;  // upper case, zero-terminated
    uint8_t id;
};

// Tag ids that code acts on. TH shares 54 with EM; no tag carries 20.
enum {
    TAG_HTML = 1,
    TAG_BODY = 2,
    TAG_TITLE = 3,
    TAG_LI = 11,
    TAG_OL = 12,
    TAG_HEAD = 15,
    TAG_STYLE = 16,
    TAG_SCRIPT = 17,
    TAG_META = 18,
    TAG_UL = 22,
    TAG_DL = 49,
    TAG_DT = 50,
    TAG_DD = 51,
    TAG_COMMENT = 126,  // label_type of a <!-- comment node
};

// Attribute ids that code acts on. TITLE and SRC share 10.
enum {
    ATTRIBUTE_CLASS = 1,
    ATTRIBUTE_HTTP_EQUIV = 4,
    ATTRIBUTE_CONTENT = 5,
    ATTRIBUTE_STYLE = 25,
};

enum { HTML_TAG_ROWS = 93, HTML_ATTRIBUTE_ROWS = 84, HTML_ENTITY_ROWS = 12 };

extern const html_vocab_row html_tag_table[HTML_TAG_ROWS];
extern const html_vocab_row html_attribute_table[HTML_ATTRIBUTE_ROWS];

// The first row whose name equals the label exactly (labels arrive
// upper-cased), or null. A length of 0 finds nothing.
const html_vocab_row *tag_lookup(const uint8_t *label, uint32_t length);
const html_vocab_row *attribute_lookup(const uint8_t *label, uint32_t length);

// The empty elements, indexed by label type (html_vocab.cpp).
struct html_empty_tag_table {
    bool is_empty[256];
};
extern const html_empty_tag_table html_empty_tags;

// True for the elements closed as soon as their start tag ends (P, LI, BR,
// IMG ...), whose end tag re-parents the following siblings instead.
// Inline: the tokenizer asks at the end of every start tag.
inline bool tag_is_empty(uint8_t id)
{
    return html_empty_tags.is_empty[id];
}

// The zero-terminated replacement for an entity name (any case) or a decimal
// reference "#digits", or null after tracing the missing mapping. A numeric
// result stays valid until the next numeric lookup, which reuses one buffer.
const char *entity_lookup(const uint8_t *name, uint32_t length);
