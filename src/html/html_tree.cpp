// The node store and the parse tree: pins, node records, linking, and the
// tree operations the tokenizer calls (start element, close node, end tag),
// plus the parser's life (create, end with its statistics, release).
//
// Ids are given in document order and a node's subtree always occupies the
// ids from the node up to the id before its next sibling: records are freed
// only from the end, nodes are linked in creation order, and moves (end tags
// of empty elements, the document's list fix-ups) only append a node's later
// siblings to an earlier sibling. So the previous sibling of a node is found
// by climbing from the record just before it, and the last child of a node
// by climbing from the newest record, instead of walking long sibling lists.
// Every such shortcut is checked against the links and falls back to the
// plain walk, and every walk is bounded by the number of records.
#include "html/html_parser.h"

#include <stdio.h>

#include "doc/document.h"
#include "html/html_internal.h"
#include "html/html_vocab.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/trace.h"

// Climbing gives up after this many steps and walks the sibling list
// instead.
enum { CLIMB_LIMIT = 1024 };

// Records an end tag of an empty element may visit while looking back for
// its element; past that the tag changes nothing.
enum { EMPTY_END_TAG_BUDGET = 4096 };

static const content_sink_ops html_sink_ops = {
    .write = html_write,
    .end = html_end,
    .fail = html_fail,
    .release = html_release,
};

static html_node *record_of(html_parser *p, uint16_t id)
{
    return &html_nodes(p)[id];
}

// --- Pins and records ------------------------------------------------------

mem_handle node_pin(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if (p->pin_depth >= 4) {
        debug_break();
        return parser;
    }
    uint8_t state = mem_get_state(parser);
    p->pin_states[p->pin_depth++] = state;
    return parser;
}

void node_unpin(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if (p->pin_depth == 0) {
        debug_break();
        return;
    }
    p->pin_depth--;
    mem_set_state(parser, p->pin_states[p->pin_depth]);
}

html_node *node_at(mem_handle parser, uint16_t id)
{
    // Handed out for an id beyond the store, so a misuse cannot reach
    // memory outside the block.
    static html_node invalid_node;

    html_parser *p = html_record(parser);
    if (p->pin_depth == 0)
        debug_break();
    if (id >= p->next_node_id) {
        debug_break();
        invalid_node = html_node{-1, 0, 0, 0, 0, 0, 0};
        return &invalid_node;
    }
    return record_of(p, id);
}

// Allocates and fills the next record; parent only fills its field (the
// node is not linked).
static uint16_t new_record(mem_handle parser, uint8_t node_type, int32_t offset, uint16_t parent)
{
    html_parser *p = html_record(parser);
    if (p->pin_depth != 0)
        debug_break();  // the block may move below
    if (p->flags & STORE_STOPPED)
        return 0;
    uint32_t id = p->next_node_id;
    if (id >= HTML_MAX_NODES) {
        // Only reachable if scratch records nest deeper than the tokenizer
        // ever makes them.
        debug_break();
        p->flags |= STORE_STOPPED;
        return 0;
    }
    uint32_t needed = uint32_t(sizeof(html_parser) + (id + 1) * sizeof(html_node));
    uint32_t size = mem_grow_handle(parser, needed);
    p = html_record(parser);  // the block may have moved
    if (size < needed || !p) {
        if (p) {
            p->flags |= STORE_STOPPED;
            console_printf("Node store cannot grow: the rest of the document is ignored\n");
        }
        return 0;
    }
    if (id == HTML_FIRST_SCRATCH_ID && !(p->flags & STORE_FULL)) {
        p->flags |= STORE_FULL;
        console_printf("Node store full at %u nodes: later nodes are not kept\n", unsigned(id));
    }
    p->next_node_id = uint16_t(id + 1);
    *record_of(p, uint16_t(id)) = html_node{-1, offset, parent, 0, 0, node_type, 0};
    return uint16_t(id);
}

uint16_t node_new(mem_handle parser, uint8_t node_type, int32_t offset)
{
    return new_record(parser, node_type, offset, 0);
}

// --- Sibling lists -----------------------------------------------------------

// The last child of parent by walking its list; bounded by the record count
// so that a damaged list cannot loop.
static uint16_t walk_last_child(html_parser *p, uint16_t parent)
{
    uint16_t child = record_of(p, parent)->first_child;
    for (uint32_t steps = 0; child && steps < p->next_node_id; steps++) {
        uint16_t next = record_of(p, child)->next;
        if (!next)
            return child;
        child = next;
    }
    return child;
}

// Climbs from record from towards the root and returns the first record
// whose parent is parent, or 0 when the climb reaches parent itself, the
// root, or its limit.
static uint16_t climb_to_child(html_parser *p, uint16_t from, uint16_t parent, uint32_t *budget)
{
    uint16_t at = from;
    while (at != parent && *budget > 0) {
        (*budget)--;
        html_node *record = record_of(p, at);
        if (record->parent == parent && (parent != 0 || record->node_type != NODE_DOCUMENT))
            return at;
        if (at == 0)
            return 0;
        at = record->parent;
    }
    return 0;
}

// The last child of parent, for appending a record newer than every child
// it has now (every append the parser makes). 0 when it has none.
static uint16_t last_child_before(html_parser *p, uint16_t parent, uint16_t newer)
{
    html_node *parent_record = record_of(p, parent);
    if (!parent_record->first_child)
        return 0;
    if (newer > 0 && newer - 1 != parent) {
        uint32_t budget = CLIMB_LIMIT;
        uint16_t last = climb_to_child(p, uint16_t(newer - 1), parent, &budget);
        if (last && record_of(p, last)->next == 0)
            return last;
    }
    return walk_last_child(p, parent);
}

// The previous sibling of id under parent, 0 for the first child or a node
// not in the list.
static uint16_t find_prev_sibling(html_parser *p, uint16_t parent, uint16_t id)
{
    html_node *parent_record = record_of(p, parent);
    if (parent_record->first_child == id)
        return 0;
    if (id > 0 && id - 1 != parent) {
        uint32_t budget = CLIMB_LIMIT;
        uint16_t prev = climb_to_child(p, uint16_t(id - 1), parent, &budget);
        if (prev && record_of(p, prev)->next == id)
            return prev;
    }
    uint16_t child = parent_record->first_child;
    for (uint32_t steps = 0; child && steps < p->next_node_id; steps++) {
        uint16_t next = record_of(p, child)->next;
        if (next == id)
            return child;
        child = next;
    }
    return 0;
}

// Links child (whose parent field may already name parent) at the end of
// parent's list.
static void link_last(html_parser *p, uint16_t parent, uint16_t child)
{
    uint16_t last = last_child_before(p, parent, child);
    if (last)
        record_of(p, last)->next = child;
    else
        record_of(p, parent)->first_child = child;
    html_node *record = record_of(p, child);
    record->parent = parent;
    record->next = 0;
}

void node_append_child(mem_handle parser, uint16_t parent, uint16_t child)
{
    node_pin(parser);
    html_parser *p = html_record(parser);
    if (child == 0 || child == parent || child >= p->next_node_id || parent >= p->next_node_id) {
        debug_break();
        node_unpin(parser);
        return;
    }
    html_node *record = record_of(p, child);
    // A node still in a list would end up in two: refuse rather than damage
    // the tree.
    bool listed = record->parent != 0 || record->next != 0 || record_of(p, 0)->first_child == child;
    if (listed) {
        debug_break();
        node_unpin(parser);
        return;
    }
    link_last(p, parent, child);
    node_unpin(parser);
}

void node_unlink(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    html_parser *p = html_record(parser);
    html_node *record = node_at(parser, id);
    if (id != 0 && id < p->next_node_id) {
        uint16_t parent = record->parent;
        html_node *parent_record = record_of(p, parent);
        if (parent_record->first_child == id) {
            parent_record->first_child = record->next;
        } else {
            uint16_t prev = find_prev_sibling(p, parent, id);
            if (prev)
                record_of(p, prev)->next = record->next;
        }
        record->parent = 0;
        record->next = 0;
    }
    node_unpin(parser);
}

// Frees the record if it is the last one; a record in the middle stays,
// detached.
static void release_record(html_parser *p, uint16_t id)
{
    if (id + 1 == p->next_node_id)
        p->next_node_id = id;
}

void node_discard(mem_handle parser, uint16_t id)
{
    html_parser *p = html_record(parser);
    if (id == 0 || p->pin_depth != 0) {
        debug_break();
        if (id == 0)
            return;
    }
    node_unlink(parser, id);
    release_record(html_record(parser), id);
}

uint16_t node_prev_sibling(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    html_parser *p = html_record(parser);
    uint16_t prev = 0;
    if (id != 0 && id < p->next_node_id)
        prev = find_prev_sibling(p, record_of(p, id)->parent, id);
    else
        debug_break();
    node_unpin(parser);
    return prev;
}

uint16_t node_last_child(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    html_parser *p = html_record(parser);
    uint16_t last = 0;
    if (id < p->next_node_id)
        last = walk_last_child(p, id);
    else
        debug_break();
    node_unpin(parser);
    return last;
}

uint16_t node_add(mem_handle parser, uint16_t parent, uint8_t node_type, int32_t offset)
{
    uint16_t id = node_new(parser, node_type, offset);
    if (id)
        node_append_child(parser, parent, id);
    return id;
}

// --- Getters -------------------------------------------------------------------

uint8_t node_get_type(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    uint8_t value = node_at(parser, id)->node_type;
    node_unpin(parser);
    return value;
}

uint8_t node_get_label_type(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    uint8_t value = node_at(parser, id)->label_type;
    node_unpin(parser);
    return value;
}

uint16_t node_get_first_child(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    uint16_t value = node_at(parser, id)->first_child;
    node_unpin(parser);
    return value;
}

uint16_t node_get_next(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    uint16_t value = node_at(parser, id)->next;
    node_unpin(parser);
    return value;
}

uint16_t node_get_parent(mem_handle parser, uint16_t id)
{
    node_pin(parser);
    uint16_t value = node_at(parser, id)->parent;
    node_unpin(parser);
    return value;
}

void node_get_record(mem_handle parser, uint16_t id, html_node *destination)
{
    node_pin(parser);
    *destination = *node_at(parser, id);
    node_unpin(parser);
}

// --- Tree building -----------------------------------------------------------

uint16_t html_open_node(mem_handle parser, uint8_t node_type)
{
    html_parser *p = html_record(parser);
    uint16_t id = new_record(parser, node_type, p->text_length, p->current);
    if (id)
        html_record(parser)->current = id;
    return id;
}

uint8_t html_start_element(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if ((p->flags & (CLOSE_THIS | CLOSE_MATCH)) || p->pending_length)
        debug_break();
    uint16_t parent = p->current;
    uint16_t id = html_open_node(parser, NODE_ELEMENT);
    if (!id)
        return 0;
    p = html_record(parser);
    p->label[p->label_length] = 0;
    const html_vocab_row *row = tag_lookup(p->label, p->label_length);
    uint8_t label_type = row ? row->id : 0;

    html_node *record = record_of(p, id);
    record->offset = p->text_length;
    record->length = row ? -1 : int32_t(p->label_length);
    record->label_type = label_type;
    // SCRIPT elements and scratch records are always removed when they
    // close, so they never join the tree; every other element is linked
    // now, since its children are linked into it while it is open.
    if (label_type == TAG_SCRIPT) {
        // nothing to link
    } else if (html_is_scratch(id)) {
        p->flags |= CLOSE_AT_TAG_END;
    } else {
        link_last(p, parent, id);
        if (++p->open_depth > HTML_MAX_DEPTH)
            p->flags |= CLOSE_AT_TAG_END;
    }

    if (!row) {
        uint8_t name[sizeof p->label];
        uint32_t length = p->label_length;
        bytes_move(name, p->label, length);
        html_emit(parser, name, length);
        p = html_record(parser);
    }
    p->state = ELEMENT_SPACE;
    if (label_type == TAG_STYLE)
        p->style_depth++;
    return label_type;
}

void html_close_node(mem_handle parser)
{
    html_flush_text(parser);
    html_parser *p = html_record(parser);
    uint16_t id = p->current;
    if (id == 0) {
        debug_break();
        return;
    }
    html_node *record = record_of(p, id);
    uint16_t parent = record->parent;
    uint8_t node_type = record->node_type;
    uint8_t next_state = NONE;
    bool discard = false, link = false;
    switch (node_type) {
    case NODE_TEXT:
    case NODE_COMMENT:
        record->length = p->text_length - record->offset;
        discard = node_type == NODE_COMMENT || p->style_depth > 0 || record->length == 0 || html_is_scratch(id);
        link = !discard;
        break;
    case NODE_ELEMENT:
        if (record->label_type == TAG_STYLE && p->style_depth > 0)
            p->style_depth--;
        p->flags &= uint16_t(~CLOSE_AT_TAG_END);
        if (record->label_type == TAG_SCRIPT) {
            discard = true;
            p->flags &= uint16_t(~SCRIPT_TAG);
        } else if (html_is_scratch(id)) {
            discard = true;
        } else if (p->open_depth > 0) {
            p->open_depth--;
        }
        break;
    case NODE_ATTRIBUTE:
        next_state = ELEMENT_SPACE;
        if (p->flags & (SCRIPT_TAG | DROP_VALUE)) {
            discard = true;
            p->flags &= uint16_t(~DROP_VALUE);
        } else if (html_is_scratch(id)) {
            discard = true;
        } else {
            record->length = p->text_length - record->offset;
            link = true;
        }
        break;
    default:
        break;
    }
    if (link)
        link_last(p, parent, id);
    if (discard) {
        // Never linked: only the record goes.
        record->parent = 0;
        record->next = 0;
    }
    p->current = parent;
    p->state = next_state;
    if (discard)
        release_record(p, id);
    else if (p->store_ops)
        p->store_ops->node_closed(parser, id, node_type);
}

void html_element_opened(mem_handle parser)
{
    html_parser *p = html_record(parser);
    uint16_t id = p->current;
    uint8_t node_type = record_of(p, id)->node_type;
    if (node_type != NODE_ELEMENT)
        debug_break();
    if (p->store_ops)
        p->store_ops->element_opened(parser, id, node_type);
}

uint32_t html_element_label(mem_handle parser, uint16_t id, uint8_t *destination, uint32_t capacity)
{
    html_parser *p = html_record(parser);
    html_node record = *node_at(parser, id);
    if (record.node_type != NODE_ELEMENT || capacity == 0)
        return 0;
    if (record.label_type == 0) {
        if (record.length <= 0 || uint32_t(record.length) >= capacity || !p->store_ops || !p->document)
            return 0;
        uint32_t length = uint32_t(record.length);
        p->store_ops->read_text(p->document, uint32_t(record.offset), destination, length);
        destination[length] = 0;
        return length;
    }
    uint8_t tag = record.label_type & uint8_t(~LABEL_CLOSED);
    for (const html_vocab_row &row : html_tag_table) {
        if (row.id != tag)
            continue;
        uint32_t length = cstr_length(row.name);
        if (length > capacity - 1)
            length = capacity - 1;
        bytes_move(destination, row.name, length);
        destination[length] = 0;
        return length;
    }
    return 0;
}

void html_trace_node(const html_node *record)
{
    const char *name = "";
    if (record->node_type == NODE_ELEMENT) {
        uint8_t tag = record->label_type & uint8_t(~LABEL_CLOSED);
        for (const html_vocab_row &row : html_tag_table)
            if (row.id == tag)
                name = row.name;  // the last such row wins (54 is TH, not EM)
    }
    console_printf("node_type=%d,label_type=%d,offset=%ld,length=%ld,label=\"%s\"\n", int(record->node_type),
                   int(record->label_type), long(record->offset), long(record->length), name);
}

uint16_t html_find_open(mem_handle parser, const html_vocab_row *row)
{
    html_parser *p = html_record(parser);
    uint16_t id = p->current;
    for (uint32_t steps = 0; id != 0 && steps < p->next_node_id; steps++) {
        const html_node *record = record_of(p, id);
        if (record->node_type == NODE_ELEMENT) {
            if (row) {
                if (record->label_type == row->id)
                    return id;
            } else if (record->label_type == 0 && record->length == int32_t(p->label_length)) {
                uint8_t name[32];
                node_pin(parser);
                uint32_t length = html_element_label(parser, id, name, sizeof name);
                node_unpin(parser);
                p = html_record(parser);
                if (length == p->label_length && bytes_compare(name, p->label, length) == 0)
                    return id;
                record = record_of(p, id);
            }
        }
        id = record->parent;
    }
    return 0;
}

// The last child of current that is an element with exactly this
// label_type, looking back over at most EMPTY_END_TAG_BUDGET records.
static uint16_t find_last_child_element(html_parser *p, uint8_t label_type)
{
    uint16_t current = p->current;
    uint16_t newest = uint16_t(p->next_node_id - 1);
    if (newest == current || !record_of(p, current)->first_child)
        return 0;
    uint32_t budget = EMPTY_END_TAG_BUDGET;
    uint16_t child = climb_to_child(p, newest, current, &budget);
    if (!child || record_of(p, child)->next != 0)
        return 0;
    while (child) {
        html_node *record = record_of(p, child);
        if (record->node_type == NODE_ELEMENT && record->label_type == label_type)
            return child;
        if (record_of(p, current)->first_child == child || budget == 0)
            return 0;
        uint16_t prev = climb_to_child(p, uint16_t(child - 1), current, &budget);
        if (!prev || record_of(p, prev)->next != child)
            return 0;
        child = prev;
    }
    return 0;
}

// Moves the siblings after element, in their order, to the end of its own
// children. They keep their links to each other: the chain is joined to
// element's list as a whole, and only their parent changes.
static void adopt_later_siblings(html_parser *p, uint16_t element)
{
    uint16_t first = record_of(p, element)->next;
    if (!first)
        return;
    uint16_t last = last_child_before(p, element, first);
    if (last)
        record_of(p, last)->next = first;
    else
        record_of(p, element)->first_child = first;
    record_of(p, element)->next = 0;
    uint32_t steps = 0;
    for (uint16_t moved = first; moved && steps++ < p->next_node_id; moved = record_of(p, moved)->next)
        record_of(p, moved)->parent = element;
}

void html_end_tag(mem_handle parser)
{
    html_parser *p = html_record(parser);
    const html_vocab_row *row = tag_lookup(p->label, p->label_length);
    if (row && tag_is_empty(row->id)) {
        // Those elements were closed as soon as they opened: their end tag
        // moves every later sibling into the element instead.
        uint16_t element = find_last_child_element(p, row->id);
        if (element) {
            adopt_later_siblings(p, element);
            record_of(p, element)->label_type |= LABEL_CLOSED;
        }
    } else {
        uint16_t match = html_find_open(parser, row);
        p = html_record(parser);
        if (!match) {
            // Once the store is full, end tags of elements that were never
            // kept are expected; they are not reported.
            if (!(p->flags & STORE_FULL)) {
                uint16_t id = p->current;
                for (uint32_t steps = 0; id != 0 && steps < p->next_node_id; steps++) {
                    const html_node *record = record_of(p, id);
                    html_trace_node(record);
                    id = record->parent;
                }
            }
        } else {
            for (uint32_t steps = 0; p->current != 0 && steps < HTML_MAX_NODES; steps++) {
                uint16_t id = p->current;
                bool matched = id == match;
                html_close_node(parser);
                p = html_record(parser);
                if (matched)
                    break;
            }
        }
    }
    html_record(parser)->state = NONE;
}

// --- Parser life -----------------------------------------------------------------

mem_handle html_parser_create(mem_handle document, const text_store_ops *store_ops)
{
    uint32_t size = uint32_t(sizeof(html_parser) + sizeof(html_node));
    mem_handle parser = mem_new_handle(size);
    if (!*parser) {
        mem_dispose_handle(parser);
        return nullptr;
    }
    bytes_fill(*parser, 0, size);
    html_parser *p = html_record(parser);
    p->ops = &html_sink_ops;
    p->document = document;
    p->store_ops = store_ops;
    p->state = NONE;
    p->charset = document ? doc_record(document)->charset : 0;
    p->next_node_id = 0;
    uint16_t root = node_new(parser, NODE_DOCUMENT, 0);
    p = html_record(parser);
    p->root = root;
    p->current = root;
    return parser;
}

void html_end(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if (!p->document || !p->store_ops) {
        debug_break();  // ended twice
        return;
    }
    for (uint32_t steps = 0; p->current != p->root && steps < 2u * HTML_MAX_NODES; steps++) {
        uint16_t id = p->current;
        if (record_of(p, id)->node_type == NODE_ELEMENT) {
            html_end_tag(parser);
            p = html_record(parser);
            if (p->current == id)
                html_close_node(parser);
        } else {
            html_close_node(parser);
        }
        p = html_record(parser);
    }
    trace_printf("parser-stats: next_node_id=%ld, length=%ld\n", long(p->next_node_id),
                 long(p->next_node_id) * long(sizeof(html_node)));
    trace_printf("content-stats: content length=%ld\n", long(doc_record(p->document)->length));
    p->document = nullptr;
    p->store_ops = nullptr;
}

void html_fail(mem_handle parser, int32_t code)
{
    (void)code;
    html_end(parser);
}

void html_release(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if (view shown_in = p->view) {
        p->view = nullptr;
        view_release(shown_in);
    }
    mem_dispose_handle(parser);
}

// --- What the view and the program read of a parser ---------------------------

mem_handle html_parser_document(mem_handle parser)
{
    return html_record(parser)->document;
}

uint16_t html_parser_node_count(mem_handle parser)
{
    return html_record(parser)->next_node_id;
}

bool html_parser_read_text(mem_handle parser, uint32_t offset, void *destination, uint32_t count)
{
    const html_parser *p = html_record(parser);
    if (!p->document || !p->store_ops)
        return false;
    p->store_ops->read_text(p->document, offset, destination, count);
    return true;
}

view html_parser_view(mem_handle parser)
{
    return html_record(parser)->view;
}

void html_parser_set_view(mem_handle parser, view shown_in)
{
    html_record(parser)->view = shown_in;
}
