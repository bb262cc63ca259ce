// One fuzz input through a real document and its fix-ups, with the tree
// checked for soundness afterwards. Shared by the fuzz target and by the
// test that replays the seeds and the regression inputs.
#include "html_fuzz_run.h"

#include <vector>

#include "doc/document.h"
#include "html/html_internal.h"
#include "html/html_parser.h"
#include "platform/debug.h"

namespace {

#define check(condition)   \
    do {                   \
        if (!(condition))  \
            return false;  \
    } while (0)

// Walks the whole tree without recursion and checks links, kinds and text
// ranges. Every node is reached at most once, so a cycle shows as too many.
bool check_tree(mem_handle parser, uint32_t text_length)
{
    html_parser *p = static_cast<html_parser *>(*parser);
    check(p->current == 0 && p->pin_depth == 0);
    uint32_t records = p->next_node_id;
    check(records >= 1 && records <= HTML_FIRST_SCRATCH_ID);
    std::vector<uint8_t> seen(records, 0);
    std::vector<uint16_t> pending = {0};
    seen[0] = 1;
    uint32_t visited = 0;
    while (!pending.empty()) {
        uint16_t id = pending.back();
        pending.pop_back();
        check(++visited <= records);
        html_node record;
        node_get_record(parser, id, &record);
        if (id == 0)
            check(record.node_type == NODE_DOCUMENT && record.length == -1);
        else
            check(record.node_type >= NODE_TEXT && record.node_type <= NODE_ATTRIBUTE);
        if (record.node_type == NODE_TEXT || record.node_type == NODE_ATTRIBUTE ||
            (record.node_type == NODE_ELEMENT && record.label_type == 0)) {
            check(record.offset >= 0 && record.length >= 0);
            check(uint64_t(record.offset) + uint64_t(record.length) <= text_length);
        }
        if (record.node_type == NODE_ELEMENT && record.label_type == 0)
            check(record.length >= 1 && record.length <= 31);
        if (record.node_type == NODE_TEXT)
            check(record.length >= 1 && record.first_child == 0);
        if (record.node_type == NODE_ATTRIBUTE)
            check(record.first_child == 0);
        // Attributes come first among an element's children.
        bool past_attributes = false;
        for (uint16_t child = record.first_child; child; child = node_get_next(parser, child)) {
            check(child < records && !seen[child]);
            seen[child] = 1;
            html_node c;
            node_get_record(parser, child, &c);
            check(c.parent == id);
            if (c.node_type == NODE_ATTRIBUTE)
                check(!past_attributes && record.node_type == NODE_ELEMENT);
            else
                past_attributes = true;
            pending.push_back(child);
        }
    }
    return true;
}

}  // namespace

bool html_fuzz_run(const uint8_t *data, size_t size)
{
    if (size < 5)
        return true;
    uint32_t breaks = debug_break_count();
    uint32_t handles = mem_live_handle_count();

    doc_handle doc = doc_create(nullptr);
    doc_record(doc)->content_kind = CONTENT_TEXT_HTML;
    doc_record(doc)->charset = data[0] & 3;
    mem_handle parser = html_parser_create(doc, &html_text_store_ops);
    doc_record(doc)->consumer = parser;

    const uint8_t *html = data + 5;
    size_t length = size - 5;
    bool sound = true;
    for (size_t at = 0, turn = 0; at < length; turn++) {
        size_t piece = size_t(data[1 + turn % 4]) + 1;
        if (piece > length - at)
            piece = length - at;
        sound = sound && content_sink_write(parser, html + at, uint32_t(piece)) == piece;
        at += piece;
    }
    content_sink_end(parser);

    sound = sound && check_tree(parser, doc_record(doc)->length);
    sound = sound && debug_break_count() == breaks;
    doc_release(doc);
    return sound && mem_live_handle_count() == handles;
}
