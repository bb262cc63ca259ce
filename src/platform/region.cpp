/*
 * Wraps the platform's region calls and adds plain arithmetic on rectangles and points. Regions
 * made here are counted until region_delete succeeds, and the combining calls write into a region
 * the caller has already made. The rectangle functions change their target in place, and those
 * that can shrink it to nothing leave it all zeros.
 */
#include "platform/region.h"

static long live_regions = 0;

static region counted(region made)
{
    if (made)
        live_regions++;
    return made;
}

region region_new(const rect *bounds)
{
    // Without bounds the result is an empty region, ready to be the destination of a later
    // combination.
    if (!bounds)
        return counted(CreateRectRgn(0, 0, 0, 0));
    return counted(CreateRectRgnIndirect(bounds));
}

int region_delete(region target)
{
    int deleted = DeleteObject(target);
    if (deleted)
        live_regions--;
    return deleted;
}

long region_live_count(void)
{
    return live_regions;
}

int region_offset(region target, int dx, int dy)
{
    return OffsetRgn(target, dx, dy);
}

int region_set_rect(region target, const rect *bounds)
{
    return SetRectRgn(target, bounds->left, bounds->top, bounds->right, bounds->bottom);
}

int region_copy(region destination, region source)
{
    return CombineRgn(destination, source, nullptr, RGN_COPY);
}

static int non_empty(int platform_result)
{
    // NULLREGION is the platform's answer for an empty result; simple and complex regions both
    // give 1.
    return platform_result == NULLREGION ? 0 : 1;
}

int region_and(region destination, region a, region b)
{
    return non_empty(CombineRgn(destination, a, b, RGN_AND));
}

int region_diff(region destination, region a, region b)
{
    return non_empty(CombineRgn(destination, a, b, RGN_DIFF));
}

int region_xor(region destination, region a, region b)
{
    return non_empty(CombineRgn(destination, a, b, RGN_XOR));
}

int region_box(region source, rect *box)
{
    return non_empty(GetRgnBox(source, box));
}

int region_contains(region source, point where)
{
    return PtInRegion(source, where.x, where.y);
}

region region_polygon(const point *points, int count)
{
    // ALTERNATE fills by the even-odd rule, so an area the outline encloses twice is left out.
    return counted(CreatePolygonRgn(points, count, ALTERNATE));
}

void rect_set(rect *target, int left, int top, int right, int bottom)
{
    target->left = left;
    target->top = top;
    target->right = right;
    target->bottom = bottom;
}

void rect_offset(rect *target, int dx, int dy)
{
    target->left += dx;
    target->right += dx;
    target->top += dy;
    target->bottom += dy;
}

int rect_contains(const rect *bounds, point where)
{
    // The right and bottom edges lie outside: with left 0 and right 10, x = 9 is in and x = 10 is
    // not.
    return where.x >= bounds->left && where.x < bounds->right && where.y >= bounds->top &&
           where.y < bounds->bottom;
}

static int empty_to_zero(rect *target)
{
    // A side of zero or negative length counts as empty, so callers never get an inverted
    // rectangle back.
    if (target->right <= target->left || target->bottom <= target->top) {
        rect_set(target, 0, 0, 0, 0);
        return 0;
    }
    return 1;
}

int rect_intersect(rect *target, const rect *other)
{
    // Each edge moves only inwards: 0..10 met with 5..20 gives 5..10, while 0..10 met with 20..30
    // gives 20..10, which becomes zeros.
    if (other->right < target->right)
        target->right = other->right;
    if (other->bottom < target->bottom)
        target->bottom = other->bottom;
    if (other->top > target->top)
        target->top = other->top;
    if (other->left > target->left)
        target->left = other->left;
    return empty_to_zero(target);
}

int rect_inset(rect *target, int dx, int dy)
{
    // Each side moves by the full amount, so a width of 10 with dx 3 becomes 4, and with dx 5 it
    // is empty. Negative amounts enlarge the rectangle.
    target->left += dx;
    target->right -= dx;
    target->top += dy;
    target->bottom -= dy;
    return empty_to_zero(target);
}

int rect_width(const rect *bounds)
{
    return bounds->right - bounds->left;
}

int rect_height(const rect *bounds)
{
    return bounds->bottom - bounds->top;
}

void point_set(point *target, int x, int y)
{
    target->x = x;
    target->y = y;
}

void point_offset(point *target, int dx, int dy)
{
    target->x += dx;
    target->y += dy;
}
