// The window view in a real MDI child with test views under it: mouse
// routing, the cached cursor area, mouse capture for a tracker, painting
// through the update region, the dithered highlight, drawing contexts and
// the title.
#include "view/window_test_support.h"

#include <string>
#include <vector>

#include "platform/cursors.h"
#include "platform/region.h"
#include "view/window_view.h"

using namespace window_test;

namespace {

// Puts logging test views under the window view of an MDI child and checks how mouse events,
// painting, highlight and title requests pass between them and the window. The fixture builds the
// same four probes for each test and empties the shared event log afterwards. Tests then set a
// probe's fields to choose its behaviour, send messages, and compare the log, the window view's
// own fields or pixels read from the window. Log entries carry the probe's tag, so a string such
// as "AB" gives both who was reached and in what order.
enum { ASK_NOTHING = 0, ASK_WITH_AREA = 1, ASK_WITHOUT_AREA = 2 };

// A test view that logs the events reaching it, asks for a cursor on mouse
// moves, can take the mouse on a press, and paints itself in one colour.
struct probe_record {
    // Must stay first: the view code uses the start of this block as a view_record, while probe()
    // casts the same pointer to probe_record.
    view_record common;
    char tag;
    int cursor_request;  // ASK_
    int tracks;          // takes the mouse on a press, lets it go on the release
    COLORREF colour;
};

// Holds copies of the values, because the event and position records belong to the sender and may
// be locals of its call.
struct seen {
    char tag;
    UINT message;
    int32_t origin_x, origin_y, point_x, point_y;
};
std::vector<seen> events;

std::string tags()
{
    std::string text;
    for (const seen &e : events)
        text += e.tag;
    return text;
}

probe_record *probe(view target)
{
    return static_cast<probe_record *>(*target);
}

intptr_t probe_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    if (message == vm_event && a && b) {
        const event_record *event = reinterpret_cast<const event_record *>(a);
        const event_where *where = reinterpret_cast<const event_where *>(b);
        events.push_back({probe(target)->tag, event->message, where->origin_x, where->origin_y, where->point_x,
                          where->point_y});
        if (event->message == WM_MOUSEMOVE && probe(target)->cursor_request != ASK_NOTHING) {
            // The probe deletes this region once vm_set_cursor returns, so a receiver that
            // remembers the area needs a copy of its own.
            region own = probe(target)->cursor_request == ASK_WITH_AREA
                             ? reinterpret_cast<region>(view_send(target, vm_get_region, 0, 0))
                             : nullptr;
            view_send(target, vm_set_cursor, reinterpret_cast<intptr_t>(cursor_ibeam),
                      reinterpret_cast<intptr_t>(own));
            if (own)
                region_delete(own);
        }
        // The view names itself as tracker on the press; the null sent on the release ends the
        // tracking.
        if (probe(target)->tracks && event->message == WM_LBUTTONDOWN)
            view_send(target, vm_track_mouse, reinterpret_cast<intptr_t>(target), 0);
        if (probe(target)->tracks && event->message == WM_LBUTTONUP)
            view_send(target, vm_track_mouse, 0, 0);
        return 0;
    }
    if (message == vm_paint && a && b) {
        HBRUSH brush = CreateSolidBrush(probe(target)->colour);
        // Fills exactly the region passed in, so the pixels show which part the window view chose
        // for this probe.
        FillRgn(reinterpret_cast<const draw_context *>(a)->dc, reinterpret_cast<region>(b), brush);
        DeleteObject(brush);
        return 0;
    }
    return view_default_proc(target, message, a, b);
}

view make_probe(view parent, char tag, int x, int y, int width, int height, COLORREF colour)
{
    view made = view_create(parent, sizeof(probe_record), probe_proc);
    probe(made)->tag = tag;
    probe(made)->colour = colour;
    view_bounds bounds = {int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
    view_set_bounds(made, &bounds);
    return made;
}

// A 300 x 200 window whose window view holds C (filling it), with A at
// (10, 10) and B at (50, 50), both 100 x 100, A first; A holds A1 at
// (20, 20), 30 x 30.
class WindowView : public fixture {
protected:
    void SetUp() override
    {
        fixture::SetUp();
        events.clear();
        // Opened 10 pixels short on purpose. Windows reports a size only when it changes, so the
        // later step to 200 is what gives C, created with no size, its 300 x 200.
        record = open_bare_window(300, 190);
        ASSERT_NE(record->platform_window, nullptr);
        window = record->platform_window;
        c = make_probe(record->view, 'C', 0, 0, 0, 0, RGB(0, 0, 255));
        // A is made before B, which puts it in front where they overlap, from (50, 50) to (110,
        // 110). A1's position is relative to A, so in the window it covers (30, 30) to (60, 60).
        a = make_probe(c, 'A', 10, 10, 100, 100, RGB(255, 0, 0));
        b = make_probe(c, 'B', 50, 50, 100, 100, RGB(0, 255, 0));
        a1 = make_probe(a, '1', 20, 20, 30, 30, RGB(255, 255, 0));
        // The window's size change lays the first child out.
        set_client_size(window, 300, 200);
        // Drops mouse events that pumping during the set-up may have delivered.
        events.clear();
    }
    void TearDown() override
    {
        window_record_release(record);
        // Uses the handle saved in SetUp, so the record is not read after its release. The base
        // TearDown must come last, since it counts what is left.
        SendMessageA(window, WM_CLOSE, 0, 0);
        fixture::TearDown();
    }
    window_view_record *top() { return static_cast<window_view_record *>(*record->view); }

    window_record *record = nullptr;
    HWND window = nullptr;
    view c = nullptr, a = nullptr, b = nullptr, a1 = nullptr;
};

TEST_F(WindowView, FirstChildFillsTheViewAndTheDeepestFrontMostViewGetsTheMouse)
{
    EXPECT_EQ(bounds_of(c), (view_bounds{0, 0, 300, 200}));
    struct {
        int x, y;
        char tag;
        int origin_x, origin_y;
    } const cases[] = {
        {35, 35, '1', 30, 30},    // inside A1 inside A
        {60, 60, 'A', 10, 10},    // A and B overlap: A is first
        {140, 140, 'B', 50, 50},  //
        {290, 190, 'C', 0, 0},    // only the filling child
        {10, 10, 'A', 10, 10},    // A's top-left pixel
    };
    // The loop's c hides the fixture's view of the same name. The point (60, 60) is the first one
    // past A1's exclusive right and bottom edges, which is why A gets it.
    for (const auto &c : cases) {
        events.clear();
        mouse(window, WM_LBUTTONDOWN, c.x, c.y);
        ASSERT_EQ(events.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(events[0].tag, c.tag) << c.x << "," << c.y;
        EXPECT_EQ(events[0].origin_x, c.origin_x);
        EXPECT_EQ(events[0].origin_y, c.origin_y);
        EXPECT_EQ(events[0].point_x, c.x);
        EXPECT_EQ(events[0].point_y, c.y);
        mouse(window, WM_LBUTTONUP, c.x, c.y);
    }
}

TEST_F(WindowView, MovesInsideTheCursorAreaReachNoView)
{
    probe(a)->cursor_request = ASK_WITH_AREA;
    probe(b)->cursor_request = ASK_WITHOUT_AREA;
    // A1 starts at (30, 30), so this point belongs to A alone, and A answers with its region.
    mouse(window, WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(tags(), "A");
    EXPECT_EQ(top()->cursor, cursor_ibeam);
    // A's area is its own rectangle, (10, 10) to (110, 110); where A1 lies
    // over it counts too, since A1 asked for nothing.
    for (POINT inside : {POINT{21, 22}, POINT{109, 109}, POINT{35, 35}, POINT{100, 60}})
        mouse(window, WM_MOUSEMOVE, inside.x, inside.y);
    EXPECT_EQ(tags(), "A") << "moves inside the area are not routed";
    // Outside A's cached area, so the move is routed again. B then replaces the cursor request
    // without an area, leaving nothing to hold back the next two moves.
    mouse(window, WM_MOUSEMOVE, 140, 140);
    EXPECT_EQ(tags(), "AB");
    EXPECT_EQ(top()->cursor_area, nullptr) << "B asked without an area";
    mouse(window, WM_MOUSEMOVE, 141, 141);
    mouse(window, WM_MOUSEMOVE, 142, 142);
    EXPECT_EQ(tags(), "ABBB") << "a view that asked without an area is asked again";
}

TEST_F(WindowView, TrackerGetsEveryMouseEventWithTheOriginOfItsAncestors)
{
    probe(a1)->tracks = 1;
    mouse(window, WM_LBUTTONDOWN, 35, 35);
    EXPECT_EQ(top()->tracker, a1);
    EXPECT_EQ(GetCapture(), window);
    mouse(window, WM_MOUSEMOVE, 200, 150);   // over B
    mouse(window, WM_LBUTTONUP, -40, -30);   // outside the window
    ASSERT_EQ(tags(), "111");
    // The origin stays at A1's place, 10 + 20 = 30 on both axes, even for the points over B and
    // outside the window.
    for (const seen &e : events) {
        EXPECT_EQ(e.origin_x, 30);
        EXPECT_EQ(e.origin_y, 30);
    }
    EXPECT_EQ(events[2].point_x, -40);
    EXPECT_EQ(events[2].point_y, -30);
    EXPECT_EQ(top()->tracker, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowView, DoubleClicksAndOtherMessagesReachNoView)
{
    // Hands the event straight to the window view, bypassing the window procedure, so the view's
    // own choice of messages is tested. The point (20, 20) lies in A only.
    auto send = [&](UINT message) {
        event_record event = {window, message, 0, MAKELPARAM(20, 20), 0, 0, 0};
        event_where where = {record->view, nullptr, 0, 0, 20, 20};
        return view_send(record->view, vm_event, reinterpret_cast<intptr_t>(&event),
                         reinterpret_cast<intptr_t>(&where));
    };
    for (UINT message : {UINT(WM_LBUTTONDBLCLK), UINT(WM_RBUTTONDBLCLK), UINT(WM_KEYDOWN), UINT(WM_CHAR)})
        EXPECT_EQ(send(message), 0) << message;
    EXPECT_EQ(tags(), "");
    // Right and middle buttons are routed like the left one.
    send(WM_RBUTTONDOWN);
    send(WM_MBUTTONUP);
    EXPECT_EQ(tags(), "AA");
}

TEST_F(WindowView, PaintsOnlyTheUpdateRegion)
{
    repaint(window);
    EXPECT_EQ(pixel(window, 5, 5), 0x0000FFu);
    EXPECT_EQ(pixel(window, 40, 40), 0xFFFF00u);
    EXPECT_EQ(pixel(window, 60, 60), 0xFF0000u);
    EXPECT_EQ(pixel(window, 140, 140), 0x00FF00u);
    // Changing the fields invalidates nothing, so the old colours stay on the screen until a
    // region is painted again. That makes each repainted pixel recognisable.
    probe(a)->colour = RGB(255, 255, 255);
    probe(c)->colour = RGB(0, 0, 0);
    RECT part = {55, 55, 65, 65};
    InvalidateRect(window, &part, FALSE);
    EXPECT_EQ(pixel(window, 60, 60), 0xFFFFFFu) << "inside the update region";
    EXPECT_EQ(pixel(window, 54, 60), 0xFF0000u) << "outside it";
    EXPECT_EQ(pixel(window, 5, 5), 0x0000FFu);
    // An invalidation from a view reaches the window's update region.
    view_invalidate(b, nullptr);
    // C's field is already black, but only B was invalidated, so the old blue must still be here.
    EXPECT_EQ(pixel(window, 5, 5), 0x0000FFu);
    EXPECT_EQ(pixel(window, 140, 140), 0x00FF00u);
    view_invalidate(c, nullptr);
    EXPECT_EQ(pixel(window, 5, 5), 0x000000u);
}

// 0 where the pixel is as in `before`, 1 where it is inverted, 2 otherwise.
std::vector<int> compare(HWND window, const std::vector<uint32_t> &before, int x0, int y0, int width, int height)
{
    std::vector<int> states;
    for (int y = y0; y < y0 + height; y++)
        for (int x = x0; x < x0 + width; x++) {
            uint32_t now = pixel(window, x, y);
            // The block must be the one `before` was grabbed from, row by row. With x0 = 0, y0 =
            // 25 and width 60, pixel (5, 27) is entry 2 * 60 + 5 = 125.
            uint32_t was = before[size_t((y - y0) * width + (x - x0))];
            // Inverting flips all 24 bits, so 0xFFFF00 becomes 0x0000FF. No colour is its own
            // inverse, so states 0 and 1 cannot be confused.
            states.push_back(now == was ? 0 : now == (was ^ 0xFFFFFFu) ? 1 : 2);
        }
    return states;
}

std::vector<uint32_t> grab(HWND window, int x0, int y0, int width, int height)
{
    std::vector<uint32_t> pixels;
    for (int y = y0; y < y0 + height; y++)
        for (int x = x0; x < x0 + width; x++)
            pixels.push_back(pixel(window, x, y));
    return pixels;
}

void set_highlight(window_record *record, int left, int top, int right, int bottom)
{
    rect area = make_rect(left, top, right, bottom);
    region shape = region_new(&area);
    view_send(record->view, vm_set_highlight, reinterpret_cast<intptr_t>(shape), 0);
    // Deleted right after the call, so the highlight that later repaints draw cannot depend on
    // this handle.
    region_delete(shape);
}

TEST_F(WindowView, HighlightIsACheckerboardThatSurvivesRepaintsAndGoesAwayCleanly)
{
    repaint(window);
    // The block spans C, A and A1.
    const int x0 = 0, y0 = 25, width = 60, height = 10;
    std::vector<uint32_t> before = grab(window, x0, y0, width, height);

    set_highlight(record, 5, 27, 45, 31);
    // Checks the whole block, not just the rectangle, so a pixel left lit by an earlier highlight
    // fails as well.
    auto expect_lit = [&](int left, int top, int right, int bottom, const char *what) {
        std::vector<int> states = compare(window, before, x0, y0, width, height);
        int wrong = 0;
        for (int y = y0; y < y0 + height; y++)
            for (int x = x0; x < x0 + width; x++) {
                bool inside = x >= left && x < right && y >= top && y < bottom;
                // Lit pixels have an even coordinate sum: (5, 27) adds up to 32 and is inverted,
                // (6, 27) is not. The parity uses window coordinates, so the pattern does not
                // shift with the rectangle or with view borders.
                int want = inside && (x + y) % 2 == 0 ? 1 : 0;
                if (states[size_t((y - y0) * width + (x - x0))] != want && wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y;
            }
        return wrong;
    };
    EXPECT_EQ(expect_lit(5, 27, 45, 31, "first highlight"), 0);
    // Inverting the same pixels twice would restore them, so setting an equal highlight again must
    // not erase it.
    set_highlight(record, 5, 27, 45, 31);
    EXPECT_EQ(expect_lit(5, 27, 45, 31, "the same again"), 0);
    repaint(window);
    EXPECT_EQ(expect_lit(5, 27, 45, 31, "after a repaint"), 0);
    // Overlaps the old rectangle in columns 20 to 44 and rows 29 to 30, which must stay lit while
    // the remainder of the old one is restored.
    set_highlight(record, 20, 29, 55, 33);
    EXPECT_EQ(expect_lit(20, 29, 55, 33, "moved"), 0);
    view_send(record->view, vm_set_highlight, 0, 0);
    // An empty rectangle contains no pixel, so the whole block must match `before` again.
    EXPECT_EQ(expect_lit(0, 0, 0, 0, "removed"), 0);
    EXPECT_EQ(top()->highlight, nullptr);
}

TEST_F(WindowView, DrawingContextsComeFromTheWindowWithEachViewsOrigin)
{
    draw_context context = {};
    region visible = region_new(nullptr);
    // Sent to A1, two levels below the window view, yet the context names the window view and the
    // origin adds up the offsets of A and A1.
    EXPECT_EQ(view_send(a1, vm_begin_drawing, reinterpret_cast<intptr_t>(&context),
                        reinterpret_cast<intptr_t>(visible)),
              reinterpret_cast<intptr_t>(window));
    EXPECT_EQ(context.view, record->view);
    EXPECT_NE(context.dc, nullptr);
    EXPECT_EQ(context.origin_x, 30);
    EXPECT_EQ(context.origin_y, 30);
    rect box;
    region_box(visible, &box);
    // The visible region is in window coordinates: A1 is 30 pixels high and starts at 30, so its
    // bottom is 60.
    EXPECT_EQ(box.left, 30);
    EXPECT_EQ(box.bottom, 60);
    view_send(a1, vm_end_drawing, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(visible));
    EXPECT_EQ(context.dc, nullptr);
    EXPECT_EQ(context.view, nullptr);
    // The region remains the caller's after vm_end_drawing, which clears only the context.
    region_delete(visible);
    EXPECT_EQ(view_send(a, vm_get_window, 0, 0), reinterpret_cast<intptr_t>(window));
}

// Kept outside the test because a window procedure has no parameter through which the test could
// pass it.
WNDPROC original_proc = nullptr;
int set_text_count = 0;

LRESULT CALLBACK counting_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SETTEXT)
        set_text_count++;
    // The value SetWindowLongPtrA returned may be a special handle instead of a plain function
    // address, so it has to go through CallWindowProcA.
    return CallWindowProcA(original_proc, window, message, wparam, lparam);
}

TEST_F(WindowView, TitleEqualToTheWindowTextIsNotSetAgain)
{
    original_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc)));
    set_text_count = 0;
    view_send(a1, vm_set_title, reinterpret_cast<intptr_t>("Some page"), 0);
    view_send(a1, vm_set_title, reinterpret_cast<intptr_t>("Some page"), 0);
    EXPECT_EQ(set_text_count, 1);
    // A prefix of the current title: a comparison that stopped at the new title's length would
    // take the two for equal and skip the change.
    view_send(a1, vm_set_title, reinterpret_cast<intptr_t>("Some pag"), 0);
    EXPECT_EQ(set_text_count, 2);
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "Some pag");
    // Put back before TearDown closes the window, so its closing messages no longer pass through
    // the counter.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_proc));
}

}  // namespace
