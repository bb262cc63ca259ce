// The HTML view under Windows: the placeholder line painted into a DIB
// section, and the text dump of message 40 read back from the trace.
#include "view/html_view.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_counter.h"
#include "doc/document.h"
#include "html/html_parser.h"
#include "platform/region.h"
#include "platform/trace.h"
#include "view/view.h"

namespace {

// A top-down 32-bit DIB section selected into a memory device context.
class canvas {
public:
    canvas(int width, int height) : width_(width), height_(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height stores the top row first, so pixel (x, y) sits at index y * width + x.
        // At 32 bits a pixel, rows need no padding.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void *bits = nullptr;
        // The pixel memory belongs to the bitmap, so bits_ is valid only until the bitmap is
        // deleted and is never freed on its own.
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint32_t *>(bits);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~canvas()
    {
        // The original bitmap goes back first, because a bitmap must not be deleted while it is
        // selected into a device context.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    uint32_t pixel(int x, int y) const
    {
        // GDI may batch drawing calls, so the batch has to be finished before the memory is read
        // directly.
        GdiFlush();
        // The mask drops the unused top byte, which GDI does not keep at a defined value.
        return bits_[y * width_ + x] & 0xFFFFFF;
    }
    void clear(uint32_t rgb)
    {
        // Without the flush, drawing still queued could land on top of the fill.
        GdiFlush();
        for (int i = 0; i < width_ * height_; i++)
            bits_[i] = rgb;
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t *bits_ = nullptr;
};

// A COLORREF keeps red in its low byte, while a DIB pixel keeps blue there. RGB(255, 128, 0) is
// 0x0080FF as a COLORREF and becomes 0xFF8000 here, ready to compare with pixel().
uint32_t rgb_of(COLORREF colour)
{
    return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

TEST(HtmlView, PaintsThePlaceholderLine)
{
    const int width = 260, height = 60, origin_x = 12, origin_y = 7;
    const uint32_t outside = 0xFF00FF;
    view html = html_view_create(nullptr, nullptr);
    ASSERT_NE(html, nullptr);
    // With the origin at (12, 7), a view of 240 x 50 ends at (252, 57). That leaves a margin on
    // all four sides of the 260 x 60 canvas where stray drawing would show.
    view_bounds bounds = {0, 0, 240, 50};
    view_set_bounds(html, &bounds);

    canvas painted(width, height);
    painted.clear(outside);
    HGDIOBJ font_before = GetCurrentObject(painted.dc(), OBJ_FONT);
    rect area;
    rect_set(&area, origin_x, origin_y, origin_x + 240, origin_y + 50);
    region clip = region_new(&area);
    // The device context takes a copy of the region, so clip stays owned by the test and is
    // deleted at the end.
    SelectClipRgn(painted.dc(), clip);
    draw_context context = {nullptr, origin_x, origin_y, painted.dc()};
    EXPECT_EQ(view_send(html, vm_paint, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(clip)), 0);
    SelectClipRgn(painted.dc(), nullptr);
    EXPECT_EQ(GetCurrentObject(painted.dc(), OBJ_FONT), font_before);

    // The metrics of the default GUI font place the line.
    TEXTMETRICA metrics;
    HGDIOBJ previous = SelectObject(painted.dc(), GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_TRUE(GetTextMetricsA(painted.dc(), &metrics));
    SIZE extent;
    // 24 is the number of characters in the string, passed because the function takes a length.
    GetTextExtentPoint32A(painted.dc(), "This is a place for HTML", 24, &extent);
    SelectObject(painted.dc(), previous);
    const int text_x = origin_x + metrics.tmAveCharWidth, text_y = origin_y + metrics.tmHeight;

    const uint32_t window = rgb_of(GetSysColor(COLOR_WINDOW));
    // The box starts inside out, so the first ink pixel sets all four sides. If nothing is drawn,
    // ink_right stays at -1, which the check after the loop relies on.
    int ink_left = width, ink_top = height, ink_right = -1, ink_bottom = -1;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint32_t p = painted.pixel(x, y);
            bool inside = x >= origin_x && x < origin_x + 240 && y >= origin_y && y < origin_y + 50;
            if (!inside) {
                ASSERT_EQ(p, outside) << x << "," << y;
                continue;
            }
            if (p == window)
                continue;
            ink_left = std::min(ink_left, x);
            ink_top = std::min(ink_top, y);
            ink_right = std::max(ink_right, x);
            ink_bottom = std::max(ink_bottom, y);
        }
    }
    // Ink lies in the line's cell, which starts one average character width
    // in and one line height down, and spans most of the text's width.
    ASSERT_GE(ink_right, 0) << "no text drawn";
    EXPECT_GE(ink_left, text_x);
    EXPECT_LE(ink_left, text_x + metrics.tmAveCharWidth);
    EXPECT_GE(ink_top, text_y);
    EXPECT_LT(ink_bottom, text_y + metrics.tmHeight);
    EXPECT_LE(ink_right, text_x + extent.cx);
    // The three-quarters bound allows for blank space at the end of the last glyph, yet still
    // fails if only the start of the line is drawn.
    EXPECT_GE(ink_right, text_x + extent.cx * 3 / 4);

    region_delete(clip);
    view_release(html);
}

TEST(HtmlView, TakesTheParentsSize)
{
    view parent = view_create(nullptr, sizeof(view_record), view_default_proc);
    view_bounds bounds = {30, 40, 576, 720};
    view_set_bounds(parent, &bounds);
    view html = html_view_create(parent, nullptr);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(view_fields(parent)->first_child, html);
    const view_record *fields = view_fields(html);
    EXPECT_EQ(fields->x, 0);
    EXPECT_EQ(fields->y, 0);
    EXPECT_EQ(fields->width, 576);
    EXPECT_EQ(fields->height, 720);
    // Only the parent is released here, as the HTML view is its child.
    view_release(parent);
}

// Global because the trace callback is a plain function with no argument for a context. SetUp and
// dump() empty it so that pieces do not carry over.
std::vector<std::string> trace_pieces;

void record_trace(const char *text, int count)
{
    trace_pieces.emplace_back(text, size_t(count));
}

// A parse tree built node by node over a document's text store.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before anything is created, so that TearDown can demand the same count once
        // parser, views and document are released.
        live_handles = mem_live_handle_count();
        doc = doc_create(nullptr);
        root = view_create(nullptr, sizeof(view_record), view_default_proc);
        doc_record(doc)->view = root;
        parser = html_view_consumer_create(doc);
        ASSERT_NE(parser, nullptr);
        html = html_parser_view(parser);
        ASSERT_NE(html, nullptr);
        trace_pieces.clear();
    }
    void TearDown() override
    {
        trace_set_screen(nullptr);
        html_release(parser);
        view_release(root);
        doc_release(doc);
        EXPECT_EQ(mem_live_handle_count(), live_handles);
    }
    // The node is added before the pin, since node_add is refused while one is open. The pointer
    // from node_at is used only between pin and unpin.
    uint16_t element(uint16_t parent)
    {
        uint16_t id = node_add(parser, parent, NODE_ELEMENT, 0);
        node_pin(parser);
        node_at(parser, id)->label_type = 28;  // SPAN
        node_unpin(parser);
        return id;
    }
    // Appends the text at the current end of the store and makes the node refer to it by offset
    // and length. If "left" is written at offset n, the next text starts at n + 4.
    uint16_t node_with_text(uint16_t parent, uint8_t type, const std::string &text)
    {
        uint32_t offset = doc_record(doc)->length;
        doc_write_text(doc, offset, text.data(), uint32_t(text.size()));
        uint16_t id = node_add(parser, parent, type, int32_t(offset));
        node_pin(parser);
        node_at(parser, id)->length = int32_t(text.size());
        node_unpin(parser);
        return id;
    }
    uint16_t text(uint16_t parent, const std::string &s) { return node_with_text(parent, NODE_TEXT, s); }
    // Sends the view a copy of the start node's record and returns the pieces traced meanwhile.
    // The callback is installed only around the send, so other trace output is not collected.
    std::vector<std::string> dump(uint16_t start)
    {
        html_node record;
        node_get_record(parser, start, &record);
        trace_pieces.clear();
        trace_set_screen(record_trace);
        view_send(html, vm_dump_html, reinterpret_cast<intptr_t>(parser), reinterpret_cast<intptr_t>(&record));
        trace_set_screen(nullptr);
        return trace_pieces;
    }
    uint32_t live_handles = 0;
    doc_handle doc = nullptr;
    mem_handle parser = nullptr;
    view root = nullptr;
    // Obtained from the parser and not released in TearDown, which releases the root instead.
    view html = nullptr;
};

TEST_F(DumpTest, WritesTextNodesInDocumentOrder)
{
    uint16_t body = element(0);
    node_with_text(body, NODE_ATTRIBUTE, "left");  // attribute values are not written
    text(body, "a");
    uint16_t inner = element(body);
    text(inner, "b");
    element(inner);  // an empty element writes nothing
    text(body, "c");
    debug_break_counter breaks;
    // Each text node is followed by a separate " " piece, whatever its depth.
    EXPECT_EQ(dump(body), (std::vector<std::string>{"a", " ", "b", " ", "c", " "}));
    node_add(parser, body, NODE_TEXT, 0);  // refused with a report while a pin is left open
    EXPECT_EQ(breaks.reports(), 0u);
}

TEST_F(DumpTest, LongTextGoesOutIn255BytePieces)
{
    uint16_t body = element(0);
    std::string long_text;
    for (int i = 0; i < 600; i++)
        long_text += char('a' + i % 26);
    text(body, long_text);
    // 600 bytes split into 255, 255 and 90, with the space only after the last. As 255 is not a
    // multiple of 26, the second piece starts with 'v', so a wrong offset would show.
    EXPECT_EQ(dump(body), (std::vector<std::string>{long_text.substr(0, 255), long_text.substr(255, 255),
                                                    long_text.substr(510), " "}));
}

TEST_F(DumpTest, TheConsoleGetsTheTextOnceTheDumpEnds)
{
    uint16_t body = element(0);
    text(body, std::string(300, 'p'));
    // The explicit length keeps all 8 bytes; built from the literal alone, the string would stop
    // at the zero.
    text(body, std::string("zero\0cut", 8));  // a piece ends at a zero byte
    text(body, std::string("\0", 1));          // and a piece of nothing is not written
    testing::internal::CaptureStdout();
    std::vector<std::string> pieces = dump(body);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pieces, (std::vector<std::string>{std::string(255, 'p'), std::string(45, 'p'), " ", "zero", " ", " "}));
    // The last node adds only its space, hence the two spaces after "zero".
    EXPECT_EQ(console, std::string(300, 'p') + " zero  ");
}

TEST_F(DumpTest, DeepNestingNeedsNoDeepStack)
{
    // Far deeper than a stack frame per level would survive.
    uint16_t body = element(0);
    uint16_t at = body;
    for (int depth = 0; depth < 12000; depth++) {
        at = element(at);
        // This text is added before the next nested element, so "deep" must come out ahead of
        // "deepest".
        if (depth == 6000)
            text(at, "deep");
    }
    text(at, "deepest");
    // A sibling of the whole chain, so the dump has to climb back through all 12000 levels to
    // reach it.
    text(body, "after");
    debug_break_counter breaks;
    EXPECT_EQ(dump(body), (std::vector<std::string>{"deep", " ", "deepest", " ", "after", " "}));
    node_add(parser, body, NODE_TEXT, 0);  // refused with a report while a pin is left open
    EXPECT_EQ(breaks.reports(), 0u);
}

// TearDown still releases the parser and the root afterwards, so the handle count also covers the
// view going first.
TEST_F(DumpTest, DestroyedViewLetsGoOfTheParser)
{
    EXPECT_EQ(html_parser_view(parser), html);
    view_release(html);
    EXPECT_EQ(html_parser_view(parser), nullptr);
}

}  // namespace
