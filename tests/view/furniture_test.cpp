// The furniture of real document windows: panes and their mirrors around
// the split positions, dragging split boxes and dividers with the mouse,
// scroll bars drawn from the sprite sheet, and a screenshot of a window
// split four ways.
#include "view/window_test_support.h"

#include <vector>

#include "gif/gif_resource.h"
#include "doc/consumers.h"
#include "platform/cursors.h"
#include "shell/program_consumers.h"
#include "view/pane_box.h"
#include "view/scroll_bar.h"
#include "view/scroll_frame.h"
#include "view/split_bar.h"
#include "view/window_view.h"

using namespace window_test;

namespace {

pane_box_record &panes_of(window_record *record)
{
    return *static_cast<pane_box_record *>(*frame_answer(record, vm_get_pane_box));
}

view split_box_of(view bar)
{
    return reinterpret_cast<view>(view_send(bar, vm_get_split_box, 0, 0));
}

split_box_record &box_fields(view box)
{
    return *static_cast<split_box_record *>(*box);
}

split_bar_record &bar_fields(view bar)
{
    return *static_cast<split_bar_record *>(*bar);
}

// Puts both split positions where a drop would, then lets the bars and the
// panes lay themselves out as they do after a drag.
void set_splits(window_record *record, int32_t sx, int32_t sy)
{
    view hbar = frame_answer(record, vm_get_hbar);
    view vbar = frame_answer(record, vm_get_vbar);
    box_fields(split_box_of(hbar)).split_x = sx;
    box_fields(split_box_of(vbar)).split_y = sy;
    view_send(hbar, vm_track_mouse, 0, 0);
    view_send(vbar, vm_track_mouse, 0, 0);
}

int16_t root_references()
{
    return view_fields(last_root)->refcount;
}

class Furniture : public fixture {
protected:
    // A window whose pane box is width x height.
    void open(int width, int height)
    {
        record = open_window(width + 15, height + 15, remember_root);
        ASSERT_NE(record, nullptr);
        window_record_release(record);
        window = record->platform_window;
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(window))
            SendMessageA(window, WM_CLOSE, 0, 0);
        fixture::TearDown();
    }
    window_view_record &top() { return *static_cast<window_view_record *>(*record->view); }

    window_record *record = nullptr;
    HWND window = nullptr;
};

TEST_F(Furniture, FourPanesAroundTheSplitsWithOnePixelDividers)
{
    open(300, 200);
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{0, 0, 300, 200}));
    EXPECT_EQ(root_references(), 1);

    set_splits(record, 100, 50);
    const view_bounds four[] = {{0, 0, 100, 50}, {101, 0, 199, 50}, {0, 51, 100, 149}, {101, 51, 199, 149}};
    for (int slot = 0; slot < 4; slot++) {
        ASSERT_NE(panes_of(record).slots[slot], nullptr) << slot;
        EXPECT_EQ(bounds_of(panes_of(record).slots[slot]), four[slot]) << slot;
        view mirror = view_fields(panes_of(record).slots[slot])->first_child;
        EXPECT_EQ(bounds_of(mirror), (view_bounds{0, 0, four[slot].width, four[slot].height})) << slot;
        EXPECT_EQ(static_cast<mirror_view_record *>(*mirror)->root, last_root) << slot;
    }
    EXPECT_EQ(root_references(), 4) << "one per mirror";
    repaint(window);
    const uint32_t divider = system_colour(COLOR_WINDOWFRAME), document = system_colour(COLOR_ACTIVECAPTION);
    for (int y : {0, 25, 49, 51, 150, 199})
        EXPECT_EQ(pixel(window, 100, y), divider) << "column 100, row " << y;
    for (int x : {0, 99, 101, 299})
        EXPECT_EQ(pixel(window, x, 50), divider) << "row 50, column " << x;
    for (POINT inside : {POINT{50, 25}, POINT{200, 25}, POINT{50, 100}, POINT{200, 100}, POINT{99, 49}})
        EXPECT_EQ(pixel(window, inside.x, inside.y), document) << inside.x << "," << inside.y;

    // The vertical divider alone: slots 2 and 3 side by side.
    set_splits(record, 100, 0);
    EXPECT_EQ(panes_of(record).slots[0], nullptr);
    EXPECT_EQ(panes_of(record).slots[1], nullptr);
    EXPECT_EQ(bounds_of(panes_of(record).slots[2]), (view_bounds{0, 0, 100, 200}));
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{101, 0, 199, 200}));
    EXPECT_EQ(root_references(), 2);

    // No split: the surplus panes and their mirrors go, the root stays.
    set_splits(record, 0, 0);
    EXPECT_EQ(panes_of(record).slots[2], nullptr);
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{0, 0, 300, 200}));
    EXPECT_EQ(root_references(), 1);
    EXPECT_EQ(pixel(window, 100, 50), document);
}

TEST_F(Furniture, SplitsAtOrBeyondTheFarEdgeAndWindowsSmallerThanTheirSplit)
{
    open(300, 200);
    set_splits(record, 300, 0);
    EXPECT_EQ(panes_of(record).slots[3], nullptr) << "the far pane has no width";
    ASSERT_NE(panes_of(record).slots[2], nullptr);
    EXPECT_EQ(root_references(), 1);

    set_splits(record, 150, 120);
    EXPECT_EQ(root_references(), 4);
    // Shrinking the window below the split keeps every pane inside the
    // pane box and the split for when the window grows again.
    set_client_size(window, 100, 80);
    repaint(window);
    const pane_box_record &panes = panes_of(record);
    for (view pane : panes.slots) {
        if (!pane)
            continue;
        view_bounds bounds = bounds_of(pane);
        EXPECT_LE(bounds.x + bounds.width, 100);
        EXPECT_LE(bounds.width, 100);
        EXPECT_LE(bounds.height, 80);
    }
    set_client_size(window, 315, 215);
    EXPECT_EQ(bounds_of(panes_of(record).slots[0]), (view_bounds{0, 0, 150, 120}));
    EXPECT_EQ(root_references(), 4);
}

// The vertical bar of a window with a 300 x 200 pane box sits at x 300,
// y -1; its split box covers window rows -1 to 1 while unsplit.
const int box_x = 308;

TEST_F(Furniture, DraggingTheVerticalSplitBoxSplitsTheWindowWhereItIsDropped)
{
    open(300, 200);
    view vbar = frame_answer(record, vm_get_vbar);
    view box = split_box_of(vbar);
    EXPECT_EQ(bounds_of(box), (view_bounds{0, 0, 16, 3}));
    EXPECT_EQ(bar_fields(vbar).first_bar, nullptr);
    EXPECT_EQ(bounds_of(bar_fields(vbar).second_bar), (view_bounds{0, 2, 16, 200}));
    repaint(window);
    std::vector<uint32_t> row_100, row_120;
    for (int x = 0; x < 300; x++) {
        row_100.push_back(pixel(window, x, 100));
        row_120.push_back(pixel(window, x, 120));
    }

    mouse(window, WM_LBUTTONDOWN, box_x, 0);
    EXPECT_TRUE(box_fields(box).dragging);
    EXPECT_EQ(top().tracker, box);
    mouse(window, WM_MOUSEMOVE, box_x, 100);
    // The drag line: every other pixel of row 100 inverted.
    int wrong = 0;
    for (int x = 0; x < 300; x++) {
        uint32_t want = x % 2 == 0 ? row_100[x] ^ 0xFFFFFF : row_100[x];
        wrong += pixel(window, x, 100) != want;
    }
    EXPECT_EQ(wrong, 0) << "drag line at row 100";
    mouse(window, WM_MOUSEMOVE, box_x, 120);
    wrong = 0;
    for (int x = 0; x < 300; x++) {
        wrong += pixel(window, x, 100) != row_100[x];
        wrong += pixel(window, x, 120) != (x % 2 == 0 ? row_120[x] ^ 0xFFFFFF : row_120[x]);
    }
    EXPECT_EQ(wrong, 0) << "the line moved: row 100 restored, row 120 inverted";
    EXPECT_EQ(panes_of(record).slots[1], nullptr) << "only the release changes the panes";

    mouse(window, WM_MOUSEMOVE, box_x, 100);
    mouse(window, WM_LBUTTONUP, box_x, 100);
    EXPECT_FALSE(box_fields(box).dragging);
    EXPECT_EQ(top().tracker, nullptr);
    EXPECT_EQ(top().highlight, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(bounds_of(panes_of(record).slots[1]), (view_bounds{0, 0, 300, 100}));
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{0, 101, 300, 99}));
    // The box covers window rows 99 to 101, the scroll bars the rest.
    EXPECT_EQ(bounds_of(box), (view_bounds{0, 100, 16, 3}));
    EXPECT_EQ(bounds_of(bar_fields(vbar).first_bar), (view_bounds{0, 0, 16, 101}));
    EXPECT_EQ(bounds_of(bar_fields(vbar).second_bar), (view_bounds{0, 102, 16, 100}));
    EXPECT_EQ(pixel(window, 50, 100), system_colour(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixel(window, 50, 99), system_colour(COLOR_ACTIVECAPTION));

    // A press and release without moving keeps the split.
    mouse(window, WM_LBUTTONDOWN, box_x, 99);
    mouse(window, WM_LBUTTONUP, box_x, 99);
    EXPECT_EQ(box_fields(box).split_y, 100);
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{0, 101, 300, 99}));
}

TEST_F(Furniture, DragsBeyondTheBarClampTheLineAndDropsAtTheEndsRemoveTheSplit)
{
    open(300, 200);
    view vbar = frame_answer(record, vm_get_vbar);
    view box = split_box_of(vbar);
    mouse(window, WM_LBUTTONDOWN, box_x, 0);
    mouse(window, WM_MOUSEMOVE, box_x, 5000);
    rect line;
    ASSERT_NE(top().highlight, nullptr);
    region_box(top().highlight, &line);
    // The bar runs from window y -1 to 200: the line stops at its end minus 2.
    EXPECT_EQ(line.top, 199);
    EXPECT_EQ(line.bottom, 200);
    EXPECT_EQ(line.right, 300);
    mouse(window, WM_MOUSEMOVE, box_x, -300);
    region_box(top().highlight, &line);
    EXPECT_EQ(line.top, 0);
    mouse(window, WM_LBUTTONUP, box_x, -300);
    EXPECT_EQ(view_send(box, vm_get_split, 0, 0), 0);
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{0, 0, 300, 200}));

    // Dropped at the far end: the split goes to the end and the far pane
    // goes away.
    mouse(window, WM_LBUTTONDOWN, box_x, 0);
    mouse(window, WM_MOUSEMOVE, box_x, 5000);
    mouse(window, WM_LBUTTONUP, box_x, 5000);
    EXPECT_EQ(panes_of(record).slots[3], nullptr);
    ASSERT_NE(panes_of(record).slots[1], nullptr);
    EXPECT_EQ(root_references(), 1);
    EXPECT_EQ(bar_fields(vbar).second_bar, nullptr);
    EXPECT_EQ(bounds_of(box).y + 3, bounds_of(vbar).height);
}

TEST_F(Furniture, DividersShowSizingCursorsAndDragTheirSplitBox)
{
    open(300, 200);
    set_splits(record, 100, 50);
    mouse(window, WM_MOUSEMOVE, 200, 50);
    EXPECT_EQ(top().cursor, cursor_size_ns);
    mouse(window, WM_MOUSEMOVE, 100, 150);
    EXPECT_EQ(top().cursor, cursor_size_we);
    mouse(window, WM_MOUSEMOVE, 101, 51);
    EXPECT_EQ(top().cursor, cursor_size_we) << "the vertical divider wins where both meet";

    view hbar = frame_answer(record, vm_get_hbar);
    mouse(window, WM_LBUTTONDOWN, 100, 150);
    EXPECT_TRUE(box_fields(split_box_of(hbar)).dragging);
    mouse(window, WM_MOUSEMOVE, 180, 150);
    mouse(window, WM_LBUTTONUP, 180, 150);
    EXPECT_EQ(bounds_of(panes_of(record).slots[0]), (view_bounds{0, 0, 180, 50}));
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{181, 51, 119, 149}));
}

// A divider is dragged from anywhere along it, its two end pixels included,
// and the drag moves that divider only: in particular a press on the left
// end of a lone horizontal divider does not start a vertical split.
TEST_F(Furniture, EachEndOfEachDividerDragsThatDivider)
{
    struct drag_case {
        int32_t sx, sy;          // the splits before the drag
        int press_x, press_y;    // on a divider, in window coordinates
        int drop_x, drop_y;
        int32_t want_sx, want_sy;
    };
    const drag_case cases[] = {
        {0, 100, 0, 100, 60, 150, 0, 150},      // the lone horizontal divider: left end
        {0, 100, 1, 100, 60, 150, 0, 150},
        {0, 100, 299, 100, 240, 50, 0, 50},     // and right end
        {150, 0, 150, 0, 200, 60, 200, 0},      // the lone vertical divider: top end
        {150, 0, 150, 1, 200, 60, 200, 0},
        {150, 0, 150, 199, 100, 140, 100, 0},   // and bottom end
        {150, 100, 0, 100, 60, 150, 150, 150},  // both dividers: each end of each
        {150, 100, 299, 100, 240, 50, 150, 50},
        {150, 100, 150, 0, 200, 60, 200, 100},
        {150, 100, 150, 199, 100, 140, 100, 100},
    };
    open(300, 200);
    view hbar = frame_answer(record, vm_get_hbar);
    view vbar = frame_answer(record, vm_get_vbar);
    for (const drag_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "splits (" << c.sx << ", " << c.sy << "), press at (" << c.press_x
                                        << ", " << c.press_y << ")");
        set_splits(record, c.sx, c.sy);
        mouse(window, WM_LBUTTONDOWN, c.press_x, c.press_y);
        mouse(window, WM_MOUSEMOVE, c.drop_x, c.drop_y);
        mouse(window, WM_LBUTTONUP, c.drop_x, c.drop_y);
        EXPECT_EQ(view_send(hbar, vm_get_split, 0, 0), c.want_sx);
        EXPECT_EQ(view_send(vbar, vm_get_split, 0, 0), c.want_sy);
    }
}

TEST_F(Furniture, AClickOnAnUnsplitBoxLeavesTheWindowUnsplit)
{
    open(300, 200);
    // While a load runs the horizontal bar starts at x 47, so its box's
    // centre lies at window x 48.
    view_send(last_root, vm_load_started, 0, 0);
    view hbar = frame_answer(record, vm_get_hbar);
    ASSERT_EQ(bounds_of(hbar).x, 47);
    mouse(window, WM_LBUTTONDOWN, 48, 207);
    mouse(window, WM_LBUTTONUP, 48, 207);
    EXPECT_EQ(view_send(hbar, vm_get_split, 0, 0), 0);
    EXPECT_EQ(panes_of(record).slots[2], nullptr);
    EXPECT_EQ(bounds_of(panes_of(record).slots[3]), (view_bounds{0, 0, 300, 200}));
    // Dragged off and dropped, the same box splits the window.
    mouse(window, WM_LBUTTONDOWN, 48, 207);
    mouse(window, WM_MOUSEMOVE, 120, 207);
    mouse(window, WM_LBUTTONUP, 120, 207);
    EXPECT_EQ(bounds_of(panes_of(record).slots[2]), (view_bounds{0, 0, 120, 200}));
    view_send(last_root, vm_load_finished, 0, 0);
}

TEST_F(Furniture, LoadsAreCountedOnceWhilePanesComeAndGo)
{
    open(300, 200);
    auto progress = [&] { return frame_answer(record, vm_get_progress); };
    // Begun split four ways, ended unsplit.
    set_splits(record, 100, 50);
    view_send(last_root, vm_load_started, 0, 0);
    view_send(last_root, vm_load_progress, 10, 0);
    ASSERT_NE(progress(), nullptr);
    EXPECT_EQ(static_cast<progress_view_record *>(*progress())->count, 10);
    set_splits(record, 0, 0);
    view_send(last_root, vm_load_finished, 0, 0);
    EXPECT_EQ(progress(), nullptr) << "the load begun split four ways has ended";

    // Begun unsplit, ended split; then one more load in a single pane.
    view_send(last_root, vm_load_started, 0, 0);
    set_splits(record, 100, 50);
    view_send(last_root, vm_load_finished, 0, 0);
    EXPECT_EQ(progress(), nullptr) << "the load begun unsplit has ended";
    set_splits(record, 0, 0);
    view_send(last_root, vm_load_started, 0, 0);
    view_send(last_root, vm_load_finished, 0, 0);
    EXPECT_EQ(progress(), nullptr) << "the next load has ended too";
    EXPECT_EQ(static_cast<scroll_frame_record *>(*scroll_frame_of(record))->loads, 0);

    // Titles still reach the window through every pane.
    set_splits(record, 100, 50);
    view_send(last_root, vm_set_title, reinterpret_cast<intptr_t>("Split"), 0);
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "Split");
}

TEST_F(Furniture, AScrollBarDroppedInTheMiddleOfADragLetsGoOfTheMouse)
{
    open(300, 200);
    set_splits(record, 0, 100);
    view vbar = frame_answer(record, vm_get_vbar);
    view lower = bar_fields(vbar).second_bar;
    ASSERT_NE(lower, nullptr);
    // The lower bar runs from window y 101; its thumb follows the up arrow.
    mouse(window, WM_LBUTTONDOWN, box_x, 125);
    ASSERT_EQ(top().tracker, lower);
    // Shrunk below the split: the box goes to the end of the bar and the
    // lower scroll bar is released while it holds the mouse.
    set_client_size(window, 315, 100);
    EXPECT_EQ(bar_fields(vbar).second_bar, nullptr);
    EXPECT_EQ(top().tracker, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    mouse(window, WM_MOUSEMOVE, box_x, 50);
    mouse(window, WM_LBUTTONUP, box_x, 50);
}

// Mouse presses, moves and releases anywhere in and around the window, with
// resizes down to nothing and loads starting and ending in between: the
// panes always match the mirrors holding the root, and nothing is left
// behind (the fixture checks memory, regions, drawing objects and debug
// reports).
TEST_F(Furniture, RandomMouseSizesAndLoadsKeepThePanesConsistent)
{
    open(300, 200);
    uint32_t seed = 20261221;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    bool pressed = false;
    int loads = 0;
    int split_steps = 0;
    for (int step = 0; step < 2000; step++) {
        int x = int(next(460)) - 60, y = int(next(360)) - 60;
        switch (next(13)) {
        case 0:
        case 1:
            mouse(window, pressed ? WM_LBUTTONUP : WM_LBUTTONDOWN, x, y);
            pressed = !pressed;
            break;
        case 2:
            set_client_size(window, int(next(420)), int(next(320)));
            break;
        case 3:
            view_send(last_root, loads > 0 && next(2) ? vm_load_finished : vm_load_started, 0, 0);
            loads = frame_answer(record, vm_get_progress) ? 1 : 0;
            break;
        case 4:
            if (!pressed) {
                // On one of the split boxes, so that drags split and unsplit.
                view box = split_box_of(frame_answer(record, next(2) ? vm_get_vbar : vm_get_hbar));
                int32_t bx, by;
                view_window_origin(box, &bx, &by);
                mouse(window, WM_LBUTTONDOWN, bx + 1, by + 1);
                pressed = true;
            }
            break;
        default:
            mouse(window, WM_MOUSEMOVE, x, y);
            break;
        }
        if (step % 50 == 0)
            repaint(window);
        int panes = 0;
        for (view pane : panes_of(record).slots)
            panes += pane != nullptr;
        ASSERT_GE(panes, 1) << "step " << step;
        split_steps += panes > 1;
        ASSERT_EQ(root_references(), panes) << "step " << step;
    }
    if (pressed)
        mouse(window, WM_LBUTTONUP, 0, 0);
    EXPECT_GT(split_steps, 200) << "the drags split the window often enough";
    EXPECT_EQ(top().tracker, nullptr);
    EXPECT_EQ(top().highlight, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

// A vertical or horizontal scroll bar of the given length at (10, 10) in a
// bare window.
class ScrollBar : public fixture {
protected:
    void make(uint8_t orientation, int length)
    {
        record = open_bare_window(200, 200);
        window = record->platform_window;
        view filler = view_create(record->view, sizeof(view_record), view_default_proc);
        view_resize(filler, 200, 200);
        bar = scroll_bar_create(filler, orientation);
        bool vertical = orientation == SCROLL_VERTICAL;
        view_bounds bounds = {10, 10, uint16_t(vertical ? 16 : length), uint16_t(vertical ? length : 16)};
        view_set_bounds(bar, &bounds);
        repaint(window);
    }
    void TearDown() override
    {
        window_record_release(record);
        SendMessageA(window, WM_CLOSE, 0, 0);
        fixture::TearDown();
    }
    scroll_bar_record &fields() { return *static_cast<scroll_bar_record *>(*bar); }
    // Differences between the 16-pixel cell at `along` and the sprite cell.
    int cell_at(int along, int sx, int sy, const char *what)
    {
        bool vertical = fields().orientation == SCROLL_VERTICAL;
        return differences_from_sprite(window, 10 + (vertical ? 0 : along), 10 + (vertical ? along : 0), sx, sy, 16,
                                       16, what);
    }

    window_record *record = nullptr;
    HWND window = nullptr;
    view bar = nullptr;
};

TEST_F(ScrollBar, VerticalBarOf100PixelsPlacesArrowsAndThumbFromTheSpriteSheet)
{
    make(SCROLL_VERTICAL, 100);
    EXPECT_EQ(cell_at(0, 16, 16, "up arrow"), 0);
    EXPECT_EQ(cell_at(84, 32, 16, "down arrow"), 0);
    struct {
        int32_t value;
        int thumb;
    } const cases[] = {{0, 16}, {50, 42}, {100, 68}};
    for (const auto &c : cases) {
        fields().value = c.value;
        view_invalidate(bar, nullptr);
        EXPECT_EQ(cell_at(c.thumb, 16, 64, "thumb"), 0) << "value " << c.value;
    }
    // The tracks, tiled from their own ends: the first from the up arrow
    // down to the thumb at 68, the second from the bottom arrow up.
    EXPECT_EQ(differences_from_sprite(window, 10, 10 + 16, 16, 48, 16, 16, "first track"), 0);
    EXPECT_EQ(differences_from_sprite(window, 10, 10 + 32, 16, 48, 16, 16, "first track, second tile"), 0);
    fields().value = 0;
    view_invalidate(bar, nullptr);
    EXPECT_EQ(differences_from_sprite(window, 10, 10 + 68, 16, 48, 16, 16, "second track from the far end"), 0);
    EXPECT_EQ(differences_from_sprite(window, 10, 10 + 32, 16, 48 + 12, 16, 4, "second track's partial tile"), 0);
}

TEST_F(ScrollBar, HorizontalBarUsesItsOwnCells)
{
    make(SCROLL_HORIZONTAL, 100);
    EXPECT_EQ(cell_at(0, 0, 16, "left arrow"), 0);
    EXPECT_EQ(cell_at(84, 48, 16, "right arrow"), 0);
    EXPECT_EQ(cell_at(16, 0, 64, "thumb"), 0);
    EXPECT_EQ(cell_at(32, 0, 48, "track"), 0);
}

TEST_F(ScrollBar, ShortBarsLoseTheirThumbAndThenTheirArrows)
{
    make(SCROLL_VERTICAL, 47);
    EXPECT_EQ(cell_at(0, 16, 16, "up arrow of a 47-pixel bar"), 0);
    EXPECT_EQ(cell_at(31, 32, 16, "down arrow of a 47-pixel bar"), 0);
    // Without a thumb both tracks span the space between the arrows; the
    // second, tiled from the far end, is drawn last.
    EXPECT_EQ(differences_from_sprite(window, 10, 26, 16, 49, 16, 15, "track instead of a thumb"), 0);
    view_resize(bar, 16, 31);
    EXPECT_EQ(differences_from_sprite(window, 10, 10, 16, 49, 16, 15, "only track at 31 pixels"), 0);
    EXPECT_EQ(differences_from_sprite(window, 10, 25, 16, 48, 16, 16, "only track at 31 pixels, far tile"), 0);
    // A press on a bar without arrows or thumb hits the track.
    mouse(window, WM_LBUTTONDOWN, 15, 12);
    EXPECT_EQ(fields().pressed, SCROLL_PART_TRACK_BEFORE);
    mouse(window, WM_LBUTTONUP, 15, 12);
}

TEST_F(ScrollBar, PressedArrowShowsItsPressedPictureUntilTheRelease)
{
    make(SCROLL_VERTICAL, 100);
    mouse(window, WM_LBUTTONDOWN, 15, 15);
    EXPECT_EQ(fields().pressed, SCROLL_PART_FIRST_ARROW);
    EXPECT_EQ(cell_at(0, 16, 0, "pressed up arrow"), 0);
    mouse(window, WM_MOUSEMOVE, 150, 150);
    EXPECT_EQ(cell_at(0, 16, 0, "still pressed outside"), 0);
    mouse(window, WM_LBUTTONUP, 150, 150);
    EXPECT_EQ(cell_at(0, 16, 16, "released"), 0);
    EXPECT_EQ(fields().value, 0) << "nothing scrolls";
    mouse(window, WM_LBUTTONDOWN, 15, 100);
    EXPECT_EQ(cell_at(84, 32, 0, "pressed down arrow"), 0);
    mouse(window, WM_LBUTTONUP, 15, 100);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollBar, DraggedThumbFollowsTheMouseAndPinsAtBothEnds)
{
    make(SCROLL_VERTICAL, 100);
    mouse(window, WM_LBUTTONDOWN, 15, 10 + 16 + 8);
    EXPECT_EQ(fields().pressed, SCROLL_PART_THUMB);
    mouse(window, WM_MOUSEMOVE, 15, 10 + 16 + 8 + 26);
    EXPECT_EQ(fields().value, 50);
    EXPECT_EQ(cell_at(42, 16, 64, "thumb at 50"), 0);
    mouse(window, WM_MOUSEMOVE, 15, 5000);
    EXPECT_EQ(fields().value, 100);
    EXPECT_EQ(cell_at(68, 16, 64, "thumb at 100"), 0);
    mouse(window, WM_MOUSEMOVE, 15, -5000);
    EXPECT_EQ(fields().value, 0);
    mouse(window, WM_LBUTTONUP, 15, -5000);
    EXPECT_EQ(fields().dragging, 0);
    EXPECT_EQ(cell_at(16, 16, 64, "thumb back at 0"), 0);
}

TEST_F(ScrollBar, IdleBarShowsTheArrowCursor)
{
    make(SCROLL_VERTICAL, 100);
    mouse(window, WM_MOUSEMOVE, 15, 50);
    EXPECT_EQ(static_cast<window_view_record *>(*record->view)->cursor, cursor_arrow);
}

TEST_F(Furniture, WindowSplitFourWaysShowsDividersSplitBoxesScrollBarsAndSizeBox)
{
    program_register_consumers();
    open(385, 285);
    // The sprite sheet's own GIF file as the document: every pane shows it.
    window_open_file(record, PW_SOURCE_DIR "/resources/sprites/sprites.gif");
    set_splits(record, 150, 120);
    repaint(window);
    const uint32_t divider = system_colour(COLOR_WINDOWFRAME);
    EXPECT_EQ(pixel(window, 150, 10), divider);
    EXPECT_EQ(pixel(window, 10, 120), divider);
    const POINT pane_corners[] = {{0, 0}, {151, 0}, {0, 121}, {151, 121}};
    for (POINT corner : pane_corners)
        EXPECT_EQ(differences_from_sprite(window, corner.x, corner.y, 0, 0, SPRITE_SHEET_WIDTH, SPRITE_SHEET_HEIGHT,
                                          "the picture in a pane"),
                  0)
            << corner.x << "," << corner.y;
    // The vertical bar at x 385: up arrow at its top, down arrow at the end
    // of its first scroll bar just above the split box, which covers rows
    // 119 to 121; the size box in the corner.
    EXPECT_EQ(differences_from_sprite(window, 385, 0, 16, 16 + 1, 15, 15, "up arrow of the upper bar"), 0);
    EXPECT_EQ(differences_from_sprite(window, 385, 104, 32, 16, 15, 15, "down arrow above the split box"), 0);
    EXPECT_EQ(pixel(window, 386, 120), system_colour(COLOR_SCROLLBAR));
    EXPECT_EQ(differences_from_sprite(window, 385, 285, 32, 64, 15, 15, "size box"), 0);
    EXPECT_EQ(differences_from_sprite(window, 0, 285, 1, 16, 15, 15, "left arrow of the horizontal bar"), 0);
    EXPECT_TRUE(save_bmp(window, "window_split_four_ways.bmp"));
    doc_register_consumer(CONTENT_TEXT_HTML, nullptr);
    doc_register_consumer(CONTENT_IMAGE_GIF, nullptr);
}

}  // namespace
