// The progress view's pixels (filled bar and barber pole), its cursor,
// clone, total and count messages.
#include "view_test_support.h"

#include "platform/cursors.h"

using namespace view_test;

namespace {

const uint32_t dark = 0x525252;
const uint32_t light = 0xCECEFF;

class ProgressView : public fixture {
protected:
    static void SetUpTestSuite() { cursors_load(); }
};

// A progress view of the given size at (3, 2) under a top view, painted
// into a fresh canvas.
struct painted {
    view top;
    view progress;
    canvas picture;

    painted(int width, int height, int32_t total, int32_t count)
        : top(make_top('T', width + 6, height + 4)), progress(progress_view_create(top)),
          picture(width + 6, height + 4)
    {
        view_bounds bounds = {3, 2, uint16_t(width), uint16_t(height)};
        view_set_bounds(progress, &bounds);
        view_send(progress, vm_set_progress_total, total, 0);
        view_send(progress, vm_set_progress_count, count, 0);
        repaint();
    }
    ~painted() { view_release(top); }

    void repaint()
    {
        // Only the progress view paints: the recording top view would PATINVERT
        // its own area, so it is given no colour and the canvas stays black there.
        picture.clear(0);
        rect all = make_rect(0, 0, picture.width(), picture.height());
        region area = region_new(&all);
        paint(top, picture, area);
        region_delete(area);
    }
    // Pixel (x, y) of the inner area (inside the one-pixel frame).
    uint32_t inner(int x, int y) const { return picture.pixel(3 + 1 + x, 2 + 1 + y); }
};

// Checks every pixel of the view: the frame in the window-frame colour and
// the inner area against `want` (inner coordinates).
template <typename F>
int check_pixels(const painted &p, int width, int height, F want)
{
    const uint32_t frame = rgb_of(GetSysColor(COLOR_WINDOWFRAME));
    int wrong = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            uint32_t expected = edge ? frame : want(x - 1, y - 1);
            uint32_t got = p.picture.pixel(3 + x, 2 + y);
            if (got != expected && wrong++ < 3)
                ADD_FAILURE() << "view pixel " << x << "," << y << " is " << std::hex << got << " want "
                              << expected;
        }
    // Nothing outside the view.
    for (int y = 0; y < p.picture.height(); y++)
        for (int x = 0; x < p.picture.width(); x++)
            if ((x < 3 || y < 2 || x >= 3 + width || y >= 2 + height) && p.picture.pixel(x, y) != 0)
                wrong++;
    return wrong;
}

TEST_F(ProgressView, HorizontalPoleHasFourteenPixelStripesThatFollowTheCount)
{
    // 49 x 16: inner 47 x 14, so stripes are 14 wide. At phase 0 the first
    // stripe starts 28 left of the inner area and the seventh reaches the
    // bottom right corner; at phase 27 the first one shows at the top left.
    struct {
        int32_t count;
        int phase;
    } const cases[] = {{0, 0}, {5, 5}, {27, 27}, {28, 0}, {1000, 1000 % 28}, {-1, 27}};
    for (const auto &c : cases) {
        painted p(49, 16, 0, c.count);
        EXPECT_EQ(check_pixels(p, 49, 16,
                               [&](int x, int y) {
                                   return (x + y + 28 - c.phase) / 14 % 2 == 0 ? dark : light;
                               }),
                  0)
            << "count " << c.count;
    }
}

TEST_F(ProgressView, VerticalPoleDoesNotMove)
{
    for (int32_t count : {0, 9}) {
        painted p(16, 49, 0, count);
        EXPECT_EQ(check_pixels(p, 16, 49, [](int x, int y) { return (x + y) / 14 % 2 == 1 ? dark : light; }),
                  0)
            << "count " << count;
    }
}

TEST_F(ProgressView, BarIsFilledInProportionWithinItsEnds)
{
    struct {
        int width, height;
        int32_t total, count;
        int filled;  // inner columns from the left, or rows from the bottom
    } const cases[] = {
        {49, 16, 100, 50, 23},
        {49, 16, 100, 0, 0},
        {49, 16, 100, 100, 47},
        {49, 16, 100, 150, 47},                   // more than announced
        {49, 16, 100, -5, 0},
        {49, 16, 2100000000, 2000000000, 44},     // product past 32 bits
        {16, 49, 100, 25, 11},                    // vertical: from the bottom
        {16, 16, 100, 50, 7},                     // square counts as vertical
    };
    for (const auto &c : cases) {
        painted p(c.width, c.height, c.total, c.count);
        int inner_height = c.height - 2;
        bool horizontal = c.width > c.height;
        EXPECT_EQ(check_pixels(p, c.width, c.height,
                               [&](int x, int y) {
                                   bool in_fill = horizontal ? x < c.filled : y >= inner_height - c.filled;
                                   return in_fill ? dark : light;
                               }),
                  0)
            << c.width << "x" << c.height << " " << c.count << "/" << c.total;
    }
}

TEST_F(ProgressView, TooSmallForAnInnerAreaDrawsOnlyItsFrame)
{
    painted p(49, 2, 0, 3);
    EXPECT_EQ(check_pixels(p, 49, 2, [](int, int) { return 0u; }), 0);
}

TEST_F(ProgressView, NewTotalsCountsAndBoundsInvalidateTheWholeView)
{
    view top = make_top('T', 100, 50);
    view progress = progress_view_create(top);
    view_bounds bounds = {3, 2, 49, 16};
    view_set_bounds(progress, &bounds);
    rect none = make_rect(0, 0, 0, 0);
    rect whole = make_rect(3, 2, 52, 18);

    struct {
        int16_t message;
        intptr_t value;
        bool invalidates;
    } const steps[] = {
        {vm_set_progress_total, 100, true}, {vm_set_progress_total, 100, false},
        {vm_set_progress_count, 7, true},   {vm_set_progress_count, 7, false},
        {vm_set_progress_total, 0, true},   {vm_set_progress_count, 0, true},
    };
    for (const auto &s : steps) {
        region_set_rect(recording(top)->updates, &none);
        EXPECT_EQ(view_send(progress, s.message, s.value, 0), 0);
        region expected = s.invalidates ? region_new(&whole) : region_new(nullptr);
        EXPECT_TRUE(EqualRgn(expected, recording(top)->updates)) << s.message << " " << s.value;
        region_delete(expected);
    }

    // A move repaints the whole view in its new place, not only the strip
    // that changed hands.
    region_set_rect(recording(top)->updates, &none);
    view_move(progress, 4, 2);
    rect moved = make_rect(3, 2, 53, 18);
    region expected = region_new(&moved);
    EXPECT_TRUE(EqualRgn(expected, recording(top)->updates));
    region_delete(expected);
    view_release(top);
}

TEST_F(ProgressView, MouseMovesAskForTheWaitCursor)
{
    view top = make_top('T', 100, 50);
    view progress = progress_view_create(top);
    event_record move = {nullptr, WM_MOUSEMOVE, 0, 0, 0, 0, 0};
    event_where where = {top, nullptr, 0, 0, 5, 5};
    EXPECT_EQ(view_send(progress, vm_event, reinterpret_cast<intptr_t>(&move), reinterpret_cast<intptr_t>(&where)),
              0);
    ASSERT_EQ(entries(vm_set_cursor).size(), 1u);
    EXPECT_EQ(entries(vm_set_cursor)[0].a, reinterpret_cast<intptr_t>(cursor_wait));
    EXPECT_FALSE(entries(vm_set_cursor)[0].has_box);
    EXPECT_NE(cursor_wait, nullptr);

    log().clear();
    event_record click = {nullptr, WM_LBUTTONDOWN, 0, 0, 0, 0, 0};
    EXPECT_EQ(view_send(progress, vm_event, reinterpret_cast<intptr_t>(&click), reinterpret_cast<intptr_t>(&where)),
              0);
    EXPECT_EQ(view_send(progress, vm_event, 0, 0), 0);
    EXPECT_TRUE(entries(vm_set_cursor).empty());
    view_release(top);
}

TEST_F(ProgressView, CloneIsAFreshIndicatorUnderTheGivenParent)
{
    view top = make_top('T', 100, 50);
    view progress = progress_view_create(top);
    view_send(progress, vm_set_progress_total, 10, 0);
    view other = make_top('U', 100, 50);

    view twin = reinterpret_cast<view>(view_send(progress, vm_clone, reinterpret_cast<intptr_t>(other), 0));
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(twin, progress);
    EXPECT_EQ(view_fields(twin)->parent, other);
    EXPECT_EQ(view_fields(other)->first_child, twin);
    EXPECT_EQ(view_fields(twin)->proc, progress_view_proc);
    EXPECT_EQ(static_cast<progress_view_record *>(*twin)->total, 0);
    EXPECT_EQ(view_send(progress, vm_clone, 0, 0), 0);

    view_release(other);
    view_release(top);
}

}  // namespace
