// What an HTML document does when its parser closes a node: the BODY
// element asks the HTML view to dump the text, TITLE gives the document's
// view its title, a META element may name the character set of the rest of
// the input, and lists get their stray content moved into the items. The
// parser reaches these through slot 4 of html_text_store_ops, the
// document's text store with this reaction added. The tree is read and
// changed only through the node store operations; node ids are array
// indexes, and every walk is bounded by the number of nodes.
#include "html/html_parser.h"

#include "doc/document.h"
#include "html/html_internal.h"
#include "html/html_vocab.h"
#include "http/http_response.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/view_messages.h"

enum { FIXUP_TITLE_MAX = 127, FIXUP_HTTP_EQUIV_SIZE = 32, FIXUP_CONTENT_SIZE = 64 };

static bool fixup_is_element(mem_handle parser, uint16_t id, uint8_t label_type)
{
    return node_get_type(parser, id) == NODE_ELEMENT && node_get_label_type(parser, id) == label_type;
}

// No walk over siblings can meet more nodes than the parser holds; the
// bound keeps a damaged link from turning a walk into a loop.
static uint32_t fixup_walk_limit(mem_handle parser)
{
    return html_record(parser)->next_node_id;
}

static bool fixup_is_whitespace(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Trims the title and collapses each run of white space inside it to one
// space, in place; returns the new length.
static uint32_t fixup_collapse_whitespace(char *text, uint32_t length)
{
    uint32_t out = 0;
    bool gap = false;
    for (uint32_t i = 0; i < length; i++) {
        uint8_t byte = uint8_t(text[i]);
        if (fixup_is_whitespace(byte)) {
            gap = out > 0;
            continue;
        }
        if (gap)
            text[out++] = ' ';
        gap = false;
        text[out++] = char(byte);
    }
    text[out] = 0;
    return out;
}

static void fixup_take_title(mem_handle parser, uint16_t title)
{
    uint32_t limit = fixup_walk_limit(parser);
    html_node text_node;
    bool found = false;
    uint16_t child = node_get_first_child(parser, title);
    for (uint32_t steps = 0; child && steps < limit; steps++) {
        if (node_get_type(parser, child) == NODE_TEXT) {
            node_get_record(parser, child, &text_node);
            found = true;
            break;
        }
        child = node_get_next(parser, child);
    }
    if (!found)
        return;
    doc_handle doc = html_record(parser)->document;
    int32_t length = text_node.length > FIXUP_TITLE_MAX ? FIXUP_TITLE_MAX : text_node.length;
    if (length <= 0 || !doc_record(doc)->view)
        return;
    char title_text[FIXUP_TITLE_MAX + 1];
    doc_read_text(doc, uint32_t(text_node.offset), title_text, uint32_t(length));
    if (fixup_collapse_whitespace(title_text, uint32_t(length)) == 0)
        cstr_copy(title_text, "untitled");
    view_send(doc_record(doc)->view, vm_set_title, reinterpret_cast<intptr_t>(title_text), 0);
}

// The value of the element's first attribute with this id that has a value,
// at most capacity bytes, without surrounding double quotes. Returns the
// length read, or -1 when there is no such attribute.
static int32_t fixup_attribute_value(mem_handle parser, uint16_t element, uint8_t attribute, uint8_t *value,
                                   uint32_t capacity)
{
    uint32_t limit = fixup_walk_limit(parser);
    uint16_t child = node_get_first_child(parser, element);
    for (uint32_t steps = 0; child && steps < limit; steps++) {
        html_node record;
        node_get_record(parser, child, &record);
        if (record.node_type == NODE_ATTRIBUTE && record.label_type == attribute && record.length > 0) {
            uint32_t length = uint32_t(record.length) < capacity ? uint32_t(record.length) : capacity;
            doc_read_text(html_record(parser)->document, uint32_t(record.offset), value, length);
            if (length > 1 && value[0] == '"' && value[length - 1] == '"') {
                bytes_move(value, value + 1, length - 2);
                length -= 2;
            }
            return int32_t(length);
        }
        child = record.next;
    }
    return -1;
}

static void fixup_take_meta_charset(mem_handle parser, uint16_t meta)
{
    uint8_t equiv[FIXUP_HTTP_EQUIV_SIZE];
    uint8_t content[FIXUP_CONTENT_SIZE];
    int32_t equiv_length = fixup_attribute_value(parser, meta, ATTRIBUTE_HTTP_EQUIV, equiv, sizeof equiv);
    int32_t content_length = fixup_attribute_value(parser, meta, ATTRIBUTE_CONTENT, content, sizeof content);
    if (equiv_length < 0 || content_length < 0)
        return;
    if (equiv_length != 12 || ascii_compare_nocase(equiv, "Content-Type", 12) != 0)
        return;
    uint8_t content_type = 0;
    uint8_t charset = 0;
    http_parse_content_type(content, http_range{0, uint16_t(content_length)}, &content_type, &charset);
    if (charset != CHARSET_NONE)
        html_record(parser)->charset = charset;
}

static bool fixup_is_item(mem_handle parser, uint16_t id, uint8_t item_tag, uint8_t other_item_tag)
{
    if (node_get_type(parser, id) != NODE_ELEMENT)
        return false;
    uint8_t tag = node_get_label_type(parser, id) & uint8_t(~LABEL_CLOSED);
    return tag == item_tag || tag == other_item_tag;
}

// Content that follows an item but is not an item itself moves into the
// most recent item; content before the first item stays where it is.
static void fixup_list(mem_handle parser, uint16_t list, uint8_t item_tag, uint8_t other_item_tag)
{
    uint32_t limit = fixup_walk_limit(parser);
    uint16_t item = 0;
    uint16_t child = node_get_first_child(parser, list);
    for (uint32_t steps = 0; child && steps < limit; steps++) {
        uint16_t next = node_get_next(parser, child);
        if (fixup_is_item(parser, child, item_tag, other_item_tag)) {
            item = child;
        } else if (item) {
            node_unlink(parser, child);
            node_append_child(parser, item, child);
        }
        child = next;
    }
}

// True for the closed nodes that need none of the fix-ups, read straight
// from the record: the parser calls this for every node it keeps, and most
// are text, attributes and elements without a fix-up. An id out of range
// is left to the checked path.
static bool fixup_has_nothing_to_do(mem_handle parser, uint16_t node, uint8_t node_type)
{
    html_parser *p = html_record(parser);
    if (node >= p->next_node_id)
        return false;
    const html_node &record = html_nodes(p)[node];
    if (record.node_type != node_type)
        return false;
    if (node_type != NODE_ELEMENT)
        return true;
    switch (record.label_type) {
    case TAG_BODY:
    case TAG_TITLE:
    case TAG_OL:
    case TAG_UL:
    case TAG_META:
    case TAG_DL:
        return false;
    default:
        return true;
    }
}

// The checked path of html_node_closed, for the nodes that may need a
// fix-up. Kept apart so that the quick test in front of it needs no frame.
__attribute__((noinline)) static void fixup_node_closed(mem_handle parser, uint16_t node, uint8_t node_type)
{
    uint8_t actual_type = node_get_type(parser, node);
    if (actual_type != node_type)
        debug_break();
    if (actual_type != NODE_ELEMENT || node == 0 || !html_record(parser)->document)
        return;
    switch (node_get_label_type(parser, node)) {
    case TAG_BODY: {
        uint16_t html = node_get_parent(parser, node);
        if (!fixup_is_element(parser, html, TAG_HTML) || node_get_parent(parser, html) != html_record(parser)->root)
            break;
        html_node body;
        node_get_record(parser, node, &body);
        if (view html_view = html_record(parser)->view)
            view_send(html_view, vm_dump_html, reinterpret_cast<intptr_t>(parser), reinterpret_cast<intptr_t>(&body));
        break;
    }
    case TAG_TITLE: {
        if (!node_get_first_child(parser, node))
            break;
        uint16_t head = node_get_parent(parser, node);
        if (!fixup_is_element(parser, head, TAG_HEAD))
            break;
        uint16_t html = node_get_parent(parser, head);
        if (!fixup_is_element(parser, html, TAG_HTML) || node_get_type(parser, node_get_parent(parser, html)) != NODE_DOCUMENT)
            break;
        fixup_take_title(parser, node);
        break;
    }
    case TAG_OL:
    case TAG_UL:
        fixup_list(parser, node, TAG_LI, TAG_LI);
        break;
    case TAG_META:
        if (fixup_is_element(parser, node_get_parent(parser, node), TAG_HEAD))
            fixup_take_meta_charset(parser, node);
        break;
    case TAG_DL:
        fixup_list(parser, node, TAG_DT, TAG_DD);
        break;
    default:
        break;
    }
}

void html_node_closed(mem_handle parser, uint16_t node, uint8_t node_type)
{
    if (!parser) {
        debug_break();
        return;
    }
    if (!fixup_has_nothing_to_do(parser, node, node_type))
        fixup_node_closed(parser, node, node_type);
}

const text_store_ops html_text_store_ops = {
    .read_text = doc_read_text,
    .write_text = doc_write_text,
    .element_opened = doc_element_opened,
    .node_closed = html_node_closed,
};

content_sink html_parser_consumer_create(mem_handle document)
{
    return html_parser_create(document, &html_text_store_ops);
}
