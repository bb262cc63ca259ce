// Clipped front-to-back painting of real view trees into a DIB section.
// Every recording view paints its whole rectangle with PATINVERT, so only
// the clip region keeps it inside its share, and a pixel painted twice would
// show a mixed colour that no view owns.
#include "view_test_support.h"

using namespace view_test;

namespace {

class ViewPaint : public fixture {};

// The tree as plain data, to work out independently which view owns each
// pixel: the first child covering a point (inside every ancestor) wins.
struct node {
    char tag;
    int parent;  // index, -1 for the top
    int x, y, width, height;
    COLORREF colour;
};

const node tree_nodes[] = {
    {'P', -1, 0, 0, 100, 80, RGB(0x80, 0, 0)},
    {'A', 0, 10, 10, 50, 40, RGB(0, 0x80, 0)},
    {'a', 1, 5, 5, 20, 10, RGB(0, 0, 0x80)},
    {'b', 1, 40, 30, 20, 20, RGB(0x40, 0, 0)},  // reaches past A's corner
    {'c', 2, 2, 2, 4, 4, RGB(0, 0x40, 0)},      // a fourth level
    {'B', 0, 40, 30, 40, 40, RGB(0, 0, 0x40)},  // overlaps A, behind it
    {'Z', 0, 0, 0, 0, 30, RGB(0x20, 0, 0)},     // no width: never painted
};
const int node_count = int(sizeof(tree_nodes) / sizeof(tree_nodes[0]));

struct built_tree {
    view views[node_count];
    int x[node_count], y[node_count];  // current position of each node
};

void build(built_tree &t)
{
    for (int i = 0; i < node_count; i++) {
        const node &n = tree_nodes[i];
        t.x[i] = n.x;
        t.y[i] = n.y;
        if (n.parent < 0)
            t.views[i] = make_top(n.tag, n.width, n.height, n.colour);
        else
            t.views[i] = make_view(t.views[n.parent], n.tag, n.x, n.y, n.width, n.height, n.colour);
    }
}

// The colour of the front-most view over window point (px, py) inside node
// `at`, whose corner is at (ox, oy).
uint32_t owner_colour(const built_tree &t, int at, int ox, int oy, int px, int py)
{
    for (int i = 0; i < node_count; i++) {
        if (tree_nodes[i].parent != at)
            continue;
        int cx = ox + t.x[i], cy = oy + t.y[i];
        if (px >= cx && px < cx + tree_nodes[i].width && py >= cy && py < cy + tree_nodes[i].height)
            return owner_colour(t, i, cx, cy, px, py);
    }
    return rgb_of(tree_nodes[at].colour);
}

int mismatches(const built_tree &t, const canvas &c)
{
    int wrong = 0;
    for (int y = 0; y < c.height(); y++)
        for (int x = 0; x < c.width(); x++) {
            uint32_t want = x < 100 && y < 80 ? owner_colour(t, 0, 0, 0, x, y) : 0;
            if (c.pixel(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << c.pixel(x, y)
                              << " want " << want;
        }
    return wrong;
}

rect whole_canvas()
{
    return make_rect(0, 0, 110, 90);
}

TEST_F(ViewPaint, EveryPixelIsPaintedOnceByTheFrontMostView)
{
    built_tree t;
    build(t);
    canvas c(110, 90);
    rect all = whole_canvas();
    region area = region_new(&all);
    paint(t.views[0], c, area);
    region_delete(area);

    EXPECT_EQ(mismatches(t, c), 0);

    // Children paint before their parent, front to back; the empty view
    // is asked for nothing.
    EXPECT_EQ(receivers(vm_paint_tree), "PAacbB");
    EXPECT_EQ(receivers(vm_paint), "cabABP");
    view_release(t.views[0]);
}

TEST_F(ViewPaint, RegionsHandedDownAreTheViewsShares)
{
    built_tree t;
    build(t);
    canvas c(110, 90);
    rect all = whole_canvas();
    region area = region_new(&all);
    paint(t.views[0], c, area);

    // What is left to the top after its children: it no longer meets A or B.
    rect a_rect = make_rect(10, 10, 60, 50), b_rect = make_rect(40, 30, 80, 70);
    region a_area = region_new(&a_rect), b_area = region_new(&b_rect);
    EXPECT_EQ(region_and(a_area, a_area, area), 0);
    EXPECT_EQ(region_and(b_area, b_area, area), 0);
    point inside = {5, 5};
    EXPECT_TRUE(region_contains(area, inside));
    region_delete(a_area);
    region_delete(b_area);
    region_delete(area);
    view_release(t.views[0]);
}

TEST_F(ViewPaint, MovingAChildRepaintsOnlyTheSymmetricDifference)
{
    built_tree t;
    build(t);
    canvas c(110, 90);
    rect all = whole_canvas();
    region area = region_new(&all);
    paint(t.views[0], c, area);
    region_delete(area);

    view top = t.views[0];
    rect none = make_rect(0, 0, 0, 0);
    region_set_rect(recording(top)->updates, &none);
    view_move(t.views[5], 43, 32);  // B, by (3, 2)
    t.x[5] = 43;
    t.y[5] = 32;

    // The top collected exactly the area B covers before or after, not both.
    rect before = make_rect(40, 30, 80, 70), after = make_rect(43, 32, 83, 72);
    region old_area = region_new(&before), new_area = region_new(&after);
    region_xor(old_area, old_area, new_area);
    EXPECT_TRUE(EqualRgn(old_area, recording(top)->updates));
    region_delete(old_area);
    region_delete(new_area);

    // Repaint just that, as the window would after erasing it: the picture
    // is the moved tree's, and nothing outside the area was touched (a view
    // painting a pixel a second time would have flipped it).
    region update = region_new(nullptr);
    region_copy(update, recording(top)->updates);
    c.fill(update, 0);
    log().clear();
    paint(top, c, update);
    region_delete(update);
    EXPECT_EQ(mismatches(t, c), 0);
    // Views the area misses are not even asked to paint.
    EXPECT_EQ(receivers(vm_paint), "ABP");
    view_release(top);
}

TEST_F(ViewPaint, NothingPaintsForAnEmptyOrFullyCoveredArea)
{
    built_tree t;
    build(t);
    canvas c(110, 90);

    region empty = region_new(nullptr);
    paint(t.views[0], c, empty);
    EXPECT_EQ(receivers(vm_paint_tree), "P");
    EXPECT_EQ(receivers(vm_paint), "");
    region_delete(empty);

    // An area inside child a only: a paints, nobody else gets message 2.
    rect inside_a = make_rect(22, 22, 30, 24);
    region area = region_new(&inside_a);
    log().clear();
    paint(t.views[0], c, area);
    EXPECT_EQ(receivers(vm_paint), "a");
    region_delete(area);

    draw_context context = {t.views[0], 0, 0, c.dc()};
    EXPECT_EQ(view_send(t.views[0], vm_paint_tree, reinterpret_cast<intptr_t>(&context), 0), 0);
    EXPECT_EQ(view_send(t.views[0], vm_paint_tree, 0, 0), 0);
    view_release(t.views[0]);
}

}  // namespace
