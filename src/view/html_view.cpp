// The HTML view: fills its area with the window colour and writes one fixed
// line in the default GUI font (there is no layout), and on message 40
// writes the text nodes below a node to the trace, in document order, each
// followed by one space.
#include "view/html_view.h"

#include <windows.h>

#include "html/html_parser.h"
#include "platform/debug.h"
#include "platform/trace.h"
#include "view/view.h"

struct html_view_record {
    view_record common;
    mem_handle parser;  // the parse this view shows; its view field points back here
};

static const char html_view_line[] = "This is a place for HTML";

static html_view_record *html_view_fields(view target)
{
    return static_cast<html_view_record *>(*target);
}

static void html_view_paint(const draw_context *context, region area)
{
    HDC dc = context->dc;
    HGDIOBJ previous_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    if (area)
        FillRgn(dc, area, GetSysColorBrush(COLOR_WINDOW));
    TEXTMETRICA metrics;
    if (!GetTextMetricsA(dc, &metrics)) {
        metrics.tmAveCharWidth = 0;
        metrics.tmHeight = 0;
    }
    // The line stands on the window colour just filled, in the window text
    // colour; the device context's own settings are put back afterwards.
    int previous_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF previous_colour = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutA(dc, context->origin_x + metrics.tmAveCharWidth, context->origin_y + metrics.tmHeight, html_view_line,
             int(sizeof html_view_line - 1));
    SetTextColor(dc, previous_colour);
    SetBkMode(dc, previous_mode);
    SelectObject(dc, previous_font);
}

// Writes a text node's stretch of the document text in pieces of at most
// 255 bytes, then one space.
static void html_view_dump_text(mem_handle parser, const html_node *text)
{
    char piece[255];
    uint32_t offset = uint32_t(text->offset);
    uint32_t left = text->length > 0 ? uint32_t(text->length) : 0;
    while (left > 0) {
        uint32_t count = left < 255 ? left : 255;
        if (!html_parser_read_text(parser, offset, piece, count))
            break;  // the parse has let go of its document
        trace_text(piece, int(count));
        offset += count;
        left -= count;
    }
    trace_text(" ", 1);
}

// Walks the subtree below start in document order without recursion: going
// down an element remembers nothing but the element's id, and coming back
// up follows the parent links, so any depth costs the same stack. Each node
// is visited once; the visit count is bounded by the number of nodes, which
// keeps a damaged link from looping.
static void html_view_dump(mem_handle parser, const html_node *start)
{
    uint32_t limit = html_parser_node_count(parser);
    uint32_t visits = 0;
    uint32_t depth = 0;      // elements entered below start
    uint16_t container = 0;  // the element whose children are being walked (below start)
    uint16_t id = start->first_child;
    bool pinned = false;
    for (;;) {
        if (id == 0) {
            // The end of a child list: continue after the element it belongs to.
            if (depth == 0)
                break;
            if (!pinned) {
                node_pin(parser);
                pinned = true;
            }
            const html_node *finished = node_at(parser, container);
            id = finished->next;
            container = finished->parent;
            depth--;
            continue;
        }
        if (++visits > limit) {
            debug_break();
            break;
        }
        if (!pinned) {
            node_pin(parser);
            pinned = true;
        }
        html_node node = *node_at(parser, id);
        if (node.node_type == NODE_TEXT) {
            node_unpin(parser);
            pinned = false;
            html_view_dump_text(parser, &node);
            id = node.next;
        } else if (node.node_type == NODE_ELEMENT) {
            node_unpin(parser);
            pinned = false;
            depth++;
            container = id;
            id = node.first_child;
        } else {
            id = node.next;  // attributes and the like write nothing
        }
    }
    if (pinned)
        node_unpin(parser);
}

intptr_t html_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy: {
        mem_handle parser = html_view_fields(target)->parser;
        if (parser && html_parser_view(parser) == target)
            html_parser_set_view(parser, nullptr);
        break;
    }
    case vm_paint:
        if (a)
            html_view_paint(reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        break;
    case vm_dump_html:
        if (a && b) {
            // Tens of thousands of pieces for a large page: their console
            // output goes in a few writes.
            trace_hold_begin();
            html_view_dump(reinterpret_cast<mem_handle>(a), reinterpret_cast<const html_node *>(b));
            trace_hold_end();
        }
        return 0;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}

view html_view_create(view parent, mem_handle parser)
{
    view created = view_create(parent, sizeof(html_view_record), html_view_proc);
    if (!created)
        return nullptr;
    html_view_fields(created)->parser = parser;
    if (parser)
        html_parser_set_view(parser, created);
    view_fill_parent(created);
    return created;
}

content_sink html_view_consumer_create(doc_handle doc)
{
    content_sink parser = html_parser_consumer_create(doc);
    if (parser && doc && doc_record(doc)->view)
        html_view_create(doc_record(doc)->view, parser);
    return parser;
}
