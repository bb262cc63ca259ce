// The trace view: its text screen (tab stops, wrapping, scrolling, carriage
// return, backspace), registration, output counting, held-back repaint
// requests, the cursor, and the painted pixels of the fixed-pitch screen.
#include "view_test_support.h"

#include <string>

#include "platform/trace.h"
#include "platform/cursors.h"
#include "view/trace_view.h"

using namespace view_test;

namespace {

// Screen row `row`, wherever it lies in the text block while output runs.
std::string screen_row(view trace, int row)
{
    const trace_view_record *record = static_cast<trace_view_record *>(*trace);
    return std::string(record->text[(record->top_row + row) % TRACE_ROWS], TRACE_COLUMNS);
}

// Row text without its trailing spaces.
std::string row_text(view trace, int row)
{
    std::string text = screen_row(trace, row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

const trace_view_record *fields(view trace)
{
    return static_cast<trace_view_record *>(*trace);
}

// Dispatches this thread's messages until the condition holds or two
// seconds pass.
template <typename F>
bool pump_until(F condition)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 2000;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        if (condition())
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return condition();
}

class TraceView : public fixture {
protected:
    static void SetUpTestSuite() { cursors_load(); }

    void SetUp() override
    {
        fixture::SetUp();
        top_ = make_top('T', 1000, 600);
        trace_ = trace_view_create(top_);
        ASSERT_NE(trace_, nullptr);
        ASSERT_EQ(trace_view, trace_);
        // The first line is written by the view itself and leaves the
        // cursor at the start of row 1.
        ASSERT_EQ(row_text(trace_, 0), "Debugging window.");
        ASSERT_EQ(fields(trace_)->row, 1);
        ASSERT_EQ(fields(trace_)->column, 0);
        log().clear();
    }

    void TearDown() override
    {
        view_release(top_);
        EXPECT_EQ(trace_view, nullptr) << "destroying the view unregisters it";
        fixture::TearDown();
    }

    // Clears the repaint requests collected so far at the top.
    void forget_updates()
    {
        trace_view_flush();
        rect none = make_rect(0, 0, 0, 0);
        region_set_rect(recording(top_)->updates, &none);
        log().clear();
    }
    rect update_box() const
    {
        rect box;
        region_box(recording(top_)->updates, &box);
        return box;
    }

    view top_ = nullptr;
    view trace_ = nullptr;
};

TEST_F(TraceView, ScreenFollowsTabsWrappingCarriageReturnAndBackspace)
{
    struct {
        const char *name;
        std::string text;
        std::string row1;  // expected rows 1 and 2 without trailing spaces
        std::string row2;
        int row, column;   // cursor afterwards
    } const cases[] = {
        {"tab stops", "a\tb\tc", "a   b   c", "", 1, 9},
        {"tab from column 77 wraps", std::string(77, '-') + "\tx", std::string(77, '-'), "x", 2, 1},
        {"carriage return overwrites", "hello\rJ", "Jello", "", 1, 1},
        {"backspace moves nothing", "ab\bc", "abc", "", 1, 3},
        {"control bytes are stored", "a\x0b\x0c" "b", "a\x0b\x0c" "b", "", 1, 4},
        {"85 characters", std::string(80, 'x') + "yyyyy", std::string(80, 'x'), "yyyyy", 2, 5},
        {"line feed", "one\ntwo", "one", "two", 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen for every case.
        view_release(top_);
        top_ = make_top('T', 1000, 600);
        trace_ = trace_view_create(top_);
        trace_printf("%s", c.text.c_str());
        EXPECT_EQ(row_text(trace_, 1), c.row1);
        EXPECT_EQ(row_text(trace_, 2), c.row2);
        EXPECT_EQ(fields(trace_)->row, c.row);
        EXPECT_EQ(fields(trace_)->column, c.column);
    }
}

TEST_F(TraceView, LineFeedOnTheLastRowScrollsTheScreen)
{
    for (int line = 1; line < TRACE_ROWS; line++)
        trace_printf("line %d\n", line);
    // 24 lines after the first: the first has scrolled off.
    EXPECT_EQ(row_text(trace_, 0), "line 1");
    EXPECT_EQ(row_text(trace_, 23), "line 24");
    EXPECT_EQ(row_text(trace_, 24), "");
    EXPECT_EQ(fields(trace_)->row, 24);
    EXPECT_EQ(fields(trace_)->column, 0);

    forget_updates();
    trace_printf("last\n");
    EXPECT_EQ(row_text(trace_, 0), "line 2");
    EXPECT_EQ(row_text(trace_, 23), "last");
    EXPECT_EQ(row_text(trace_, 24), "");
    EXPECT_EQ(fields(trace_)->row, 24);
    trace_view_flush();
    rect box = update_box();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, fields(trace_)->common.width) << "a scroll repaints the whole view";
    EXPECT_EQ(box.bottom, fields(trace_)->common.height);

    // Many scrolls in one burst: once handed on, the block holds the rows in
    // screen order again.
    for (int line = 1; line <= 60; line++)
        trace_printf("burst %d\n", line);
    trace_view_flush();
    EXPECT_EQ(fields(trace_)->top_row, 0);
    EXPECT_EQ(std::string(fields(trace_)->text[0], 8), "burst 37");
    EXPECT_EQ(std::string(fields(trace_)->text[23], 8), "burst 60");
    EXPECT_EQ(row_text(trace_, 24), "");
}

TEST_F(TraceView, SizedToTheScreenInTheFixedFont)
{
    TEXTMETRICA metrics;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_EQ(fields(trace_)->font, GetStockObject(ANSI_FIXED_FONT));
    EXPECT_EQ(fields(trace_)->common.width, 80 * metrics.tmMaxCharWidth);
    EXPECT_EQ(fields(trace_)->common.height, 25 * metrics.tmHeight);
}

TEST_F(TraceView, EveryOutputCountsButEmptyOutputDoesNot)
{
    trace_view_flush();
    log().clear();
    int32_t before = fields(trace_)->output_count;
    EXPECT_EQ(before, 1) << "the first line counts";
    trace_printf("a");
    trace_printf("%s", "");
    trace_printf("b\n");
    EXPECT_EQ(fields(trace_)->output_count, before + 2);
    EXPECT_EQ(row_text(trace_, 1), "ab");

    // The progress view hears the count once the loop is idle: one message
    // with the latest count, however many outputs came meanwhile.
    EXPECT_TRUE(entries(vm_load_progress).empty());
    ASSERT_TRUE(pump_until([&] { return !entries(vm_load_progress).empty(); }));
    std::vector<entry> progress = entries(vm_load_progress);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].a, before + 2);
    trace_view_flush();
    EXPECT_EQ(entries(vm_load_progress).size(), 1u) << "an unchanged count is not sent again";
}

TEST_F(TraceView, CreationStartsTheProgressViewOnce)
{
    view_release(top_);
    top_ = make_top('T', 1000, 600);
    trace_ = trace_view_create(top_);
    EXPECT_EQ(receivers(vm_load_started), "T");
    EXPECT_EQ(receivers(vm_load_finished), "");
}

TEST_F(TraceView, OnlyTheFirstViewIsRegistered)
{
    view second_top = make_top('S', 1000, 600);
    view second = trace_view_create(second_top);
    EXPECT_EQ(trace_view, trace_);
    trace_printf("to the first\n");
    EXPECT_EQ(row_text(trace_, 1), "to the first");
    for (int row = 0; row < TRACE_ROWS; row++)
        EXPECT_EQ(row_text(second, row), "") << row;
    EXPECT_EQ(fields(second)->output_count, 0);
    EXPECT_EQ(receivers(vm_load_started), "") << "an unregistered view starts no progress";
    view_release(second_top);
    EXPECT_EQ(trace_view, trace_) << "destroying the unregistered view leaves the registration";
}

TEST_F(TraceView, OutputWithTheViewGoneReachesOnlyTheConsole)
{
    view_release(top_);
    top_ = make_top('T', 10, 10);
    EXPECT_EQ(trace_view, nullptr);
    log().clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(trace_printf("after close\n"), 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after close\n");
    EXPECT_TRUE(log().empty());
    // A later trace view registers again.
    trace_ = trace_view_create(top_);
    EXPECT_EQ(trace_view, trace_);
}

TEST_F(TraceView, RepaintRequestsWaitUntilTheLoopIsIdle)
{
    forget_updates();
    trace_printf("abc");
    trace_printf("de\n");
    trace_printf("fg");
    EXPECT_TRUE(entries(vm_invalidate).empty()) << "nothing is invalidated while output runs";

    // The loop goes idle: one request covers every run written.
    ASSERT_TRUE(pump_until([&] { return !entries(vm_invalidate).empty(); }));
    EXPECT_EQ(entries(vm_invalidate).size(), 1u);
    int w = fields(trace_)->char_width, h = fields(trace_)->char_height;
    rect box = update_box();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 1 * h);
    EXPECT_EQ(box.right, 5 * w);
    EXPECT_EQ(box.bottom, 3 * h);

    // A synchronous job that dispatches paints takes the requests at once.
    log().clear();
    trace_printf("x");
    trace_flush_screen();
    EXPECT_EQ(entries(vm_invalidate).size(), 1u);
}

TEST_F(TraceView, MouseMoveAsksForTheIbeamOverTheView)
{
    event_record event = {};
    event.message = WM_MOUSEMOVE;
    event_where where = {};
    where.receiver = top_;
    view_send(trace_, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where));
    EXPECT_EQ(recording(top_)->cursor, reinterpret_cast<intptr_t>(cursor_ibeam));
    std::vector<entry> cursor = entries(vm_set_cursor);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_TRUE(cursor[0].has_box);
    EXPECT_EQ(cursor[0].box.right, fields(trace_)->common.width);
    EXPECT_EQ(cursor[0].box.bottom, fields(trace_)->common.height);

    recording(top_)->cursor = 0;
    event.message = WM_CHAR;
    view_send(trace_, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where));
    EXPECT_EQ(recording(top_)->cursor, 0) << "other events are left alone";
}

// The painted screen: the window colour everywhere, and the glyphs of each
// character inside its own cell (column x W, row x H).
TEST_F(TraceView, PaintsEachCharacterInItsCell)
{
    view_move(trace_, 4, 3);
    trace_printf("\n\t||||\n");  // row 2, columns 4 to 7
    int w = fields(trace_)->char_width, h = fields(trace_)->char_height;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    int width = fields(trace_)->common.width, height = fields(trace_)->common.height;
    canvas picture(width + 8, height + 6);
    picture.clear(0x123456);
    rect all = make_rect(0, 0, picture.width(), picture.height());
    region area = region_new(&all);
    paint(top_, picture, area);
    region_delete(area);

    // Glyph edges may be smoothed: anything but the window colour is ink.
    const uint32_t background = rgb_of(GetSysColor(COLOR_WINDOW));
    int inked_in_cells = 0, inked_elsewhere = 0, unpainted = 0;
    int rows_inked[TRACE_ROWS] = {};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t p = picture.pixel(4 + x, 3 + y);
            if (p == 0x123456u) {
                unpainted++;
                continue;
            }
            if (p == background)
                continue;
            rows_inked[y / h]++;
            bool in_bars = y / h == 2 && x >= 4 * w && x < 8 * w;
            bool in_first_line = y / h == 0 && x < 17 * w;
            if (in_bars)
                inked_in_cells++;
            else if (!in_first_line)
                inked_elsewhere++;
        }
    EXPECT_EQ(unpainted, 0) << "every pixel of the view is painted";
    EXPECT_GT(inked_in_cells, 4 * (h / 2)) << "the four bars are drawn in their cells";
    EXPECT_EQ(inked_elsewhere, 0);
    EXPECT_GT(rows_inked[0], 0) << "the first line is drawn on row 0";
    EXPECT_EQ(rows_inked[1], 0);
    EXPECT_EQ(picture.pixel(2, 2), 0x123456u) << "nothing is drawn outside the view";
}

}  // namespace
