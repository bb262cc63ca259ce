/*
 * Checks rectangle and region arithmetic through a C-style interface whose combining calls write
 * into a destination and return 1 when something is left and 0 when nothing is. The rectangle
 * tests stand alone, while the region tests run in a fixture that compares the number of live
 * regions before and after, so a test has to delete what it creates. Results are mostly read back
 * as a bounding box, with point queries where a box cannot tell a shape from its outline.
 */
#include "platform/region.h"

#include <gtest/gtest.h>

namespace {

rect make_rect(int left, int top, int right, int bottom)
{
    rect r;
    rect_set(&r, left, top, right, bottom);
    return r;
}

void expect_rect(const rect &r, int left, int top, int right, int bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { live_before_ = region_live_count(); }
    // Compared with the count taken at the start rather than with zero, so regions held elsewhere
    // in the process do not count against the test.
    void TearDown() override { EXPECT_EQ(region_live_count(), live_before_) << "a region was not deleted"; }
    long live_before_ = 0;
};

TEST(RectTest, ContainsExcludesRightAndBottomEdges)
{
    rect r = make_rect(0, 0, 10, 10);
    struct {
        int x, y, inside;
    } const cases[] = {{0, 0, 1}, {9, 9, 1}, {10, 0, 0}, {0, 10, 0}, {-1, 5, 0}};
    for (const auto &c : cases) {
        point p;
        point_set(&p, c.x, c.y);
        EXPECT_EQ(rect_contains(&r, p), c.inside) << c.x << "," << c.y;
    }
}

TEST(RectTest, IntersectAndInsetCollapseEmptyResultsToZero)
{
    rect touching = make_rect(0, 0, 10, 10);
    // The two share only the line x = 10. As the right edge is exclusive, the overlap is 10 - 10 =
    // 0 wide, and the first rectangle is then overwritten with zeros, not left as 10, 0, 10, 10.
    rect right_of = make_rect(10, 0, 20, 10);
    EXPECT_EQ(rect_intersect(&touching, &right_of), 0);
    expect_rect(touching, 0, 0, 0, 0);

    rect overlap = make_rect(0, 0, 10, 10);
    // The larger left and top win and the smaller right and bottom: max(0, 5) = 5, max(0, -5) = 0,
    // min(10, 15) = 10, min(10, 8) = 8.
    rect other = make_rect(5, -5, 15, 8);
    EXPECT_EQ(rect_intersect(&overlap, &other), 1);
    expect_rect(overlap, 5, 0, 10, 8);

    rect small = make_rect(0, 0, 2, 2);
    EXPECT_EQ(rect_inset(&small, 1, 1), 0);
    expect_rect(small, 0, 0, 0, 0);
    rect same = make_rect(0, 0, 2, 2);
    EXPECT_EQ(rect_inset(&same, 0, 0), 1);
    expect_rect(same, 0, 0, 2, 2);
    rect outset = make_rect(0, 0, 2, 2);
    // A negative inset grows the rectangle on both sides, so the width becomes 2 + 2 * 1 = 4 and
    // the height 2 + 2 * 2 = 6.
    EXPECT_EQ(rect_inset(&outset, -1, -2), 1);
    expect_rect(outset, -1, -2, 3, 4);
    EXPECT_EQ(rect_width(&outset), 4);
    EXPECT_EQ(rect_height(&outset), 6);

    rect moved = make_rect(1, 2, 3, 4);
    rect_offset(&moved, 10, -2);
    expect_rect(moved, 11, 0, 13, 2);
    point p;
    point_set(&p, 1, 2);
    point_offset(&p, -3, 4);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 6);
}

TEST_F(RegionTest, EmptinessResults)
{
    region empty = region_new(nullptr);
    rect box = make_rect(7, 7, 7, 7);
    EXPECT_EQ(region_box(empty, &box), 0);

    rect left_rect = make_rect(0, 0, 10, 10);
    rect right_rect = make_rect(20, 0, 30, 10);
    region left = region_new(&left_rect);
    region right = region_new(&right_rect);
    region result = region_new(nullptr);
    // The same destination serves every call below, so each one has to replace what the last one
    // left in it.
    EXPECT_EQ(region_and(result, left, right), 0);
    EXPECT_EQ(region_box(result, &box), 0);
    EXPECT_EQ(region_diff(result, left, left), 0);
    EXPECT_EQ(region_xor(result, left, left), 0);

    // Without an overlap the xor keeps both squares, and the box also spans the gap between x = 10
    // and x = 20.
    EXPECT_EQ(region_xor(result, left, right), 1);
    EXPECT_EQ(region_box(result, &box), 1);
    expect_rect(box, 0, 0, 30, 10);
    EXPECT_EQ(region_diff(result, left, right), 1);
    EXPECT_EQ(region_box(result, &box), 1);
    expect_rect(box, 0, 0, 10, 10);

    for (region r : {empty, left, right, result})
        region_delete(r);
}

TEST_F(RegionTest, CombiningIntoOneOfTheSources)
{
    rect a_rect = make_rect(0, 0, 10, 10);
    rect b_rect = make_rect(5, 5, 15, 15);
    region a = region_new(&a_rect);
    region b = region_new(&b_rect);
    rect box;

    EXPECT_EQ(region_and(a, a, b), 1);
    region_box(a, &box);
    expect_rect(box, 5, 5, 10, 10);

    // The call above narrowed a to the overlap, so it gets its full square back first.
    region_set_rect(a, &a_rect);
    EXPECT_EQ(region_diff(b, a, b), 1);  // destination is the second source
    region_box(b, &box);
    // Cutting the corner from 5, 5 out of a leaves an L shape whose box is still 0, 0, 10, 10.
    // Only the two point queries below show that the corner is gone.
    expect_rect(box, 0, 0, 10, 10);
    point corner{9, 9}, inside{2, 2};
    EXPECT_FALSE(region_contains(b, corner));
    EXPECT_TRUE(region_contains(b, inside));

    region copy = region_new(nullptr);
    region_copy(copy, b);
    region_offset(copy, 100, 200);
    region_box(copy, &box);
    expect_rect(box, 100, 200, 110, 210);

    for (region r : {a, b, copy})
        region_delete(r);
}

TEST_F(RegionTest, PolygonUsesEvenOddFill)
{
    // A five-pointed star drawn in one stroke: its centre pentagon is
    // crossed twice, so even-odd leaves it out while the points stay in.
    const point star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    region shape = region_polygon(star, 5);
    ASSERT_NE(shape, nullptr);
    EXPECT_FALSE(region_contains(shape, point{50, 50})) << "centre is outside with even-odd";
    EXPECT_TRUE(region_contains(shape, point{50, 15})) << "top point";
    // At x = 10 this tip reaches from y = 35 down to about 40.7, so y = 37 lies inside it.
    EXPECT_TRUE(region_contains(shape, point{10, 37})) << "left point";
    EXPECT_FALSE(region_contains(shape, point{0, 0}));
    region_delete(shape);
}

}  // namespace
