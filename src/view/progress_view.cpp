// The load indicator. With a known total it shows a bar filled in
// proportion to count / total (left to right when wider than high, bottom
// up otherwise); without one it shows diagonal stripes, a barber pole, whose
// phase follows count so that the stripes move as data arrives.
#include "view/view.h"

#include "platform/cursors.h"
#include "platform/gdi_objects.h"

static const COLORREF progress_dark = RGB(82, 82, 82);
static const COLORREF progress_light = RGB(206, 206, 255);

static progress_view_record *progress_fields(view target)
{
    return static_cast<progress_view_record *>(*target);
}

view progress_view_create(view parent)
{
    return view_create(parent, sizeof(progress_view_record), progress_view_proc);
}

// Fills the part of `shape` inside `inner`. Takes ownership of `shape`.
static void fill_within(HDC dc, region shape, region inner, HBRUSH brush)
{
    if (!shape)
        return;
    if (region_and(shape, shape, inner))
        FillRgn(dc, shape, brush);
    region_delete(shape);
}

static void fill_rect_within(HDC dc, const rect *part, region inner, HBRUSH brush)
{
    if (rect_width(part) > 0 && rect_height(part) > 0)
        fill_within(dc, region_new(part), inner, brush);
}

// Length of the filled part: extent * count / total, kept within the bar
// whatever the two numbers are (a count past the total, or negative values).
static int filled_length(int extent, int32_t count, int32_t total)
{
    int64_t length = int64_t(extent) * count / total;
    if (length < 0)
        return 0;
    return length > extent ? extent : int(length);
}

static void paint_bar(HDC dc, const rect *inner_rect, region inner, int32_t count, int32_t total,
                      HBRUSH dark, HBRUSH light)
{
    int width = rect_width(inner_rect);
    int height = rect_height(inner_rect);
    rect filled = *inner_rect;
    rect empty = *inner_rect;
    if (width > height) {
        filled.right = inner_rect->left + filled_length(width, count, total);
        empty.left = filled.right;
    } else {
        filled.top = inner_rect->bottom - filled_length(height, count, total);
        empty.bottom = filled.top;
    }
    fill_rect_within(dc, &filled, inner, dark);
    fill_rect_within(dc, &empty, inner, light);
}

// Stripes s pixels wide at 45 degrees, alternating dark and light. On a
// horizontal bar each leans right towards its top and the first starts 2s
// left of the bar, shifted right by count modulo 2s; on a vertical bar they
// start 2s above it and do not move.
static void paint_pole(HDC dc, const rect *inner_rect, region inner, int32_t count, HBRUSH dark,
                       HBRUSH light)
{
    int left = inner_rect->left, top = inner_rect->top;
    int right = inner_rect->right, bottom = inner_rect->bottom;
    int width = right - left, height = bottom - top;
    int s = width < height ? width : height;
    if (s <= 0)
        return;
    point corners[4];
    int stripes, dx = 0, dy = 0;
    if (height < width) {
        int phase = int(count % (2 * s));
        if (phase < 0)
            phase += 2 * s;
        point_set(&corners[0], left - 2 * s + phase, top);
        point_set(&corners[1], left - s + phase, top);
        point_set(&corners[2], left - 2 * s + phase, bottom);
        point_set(&corners[3], left - 3 * s + phase, bottom);
        stripes = width / s + 4;
        dx = s;
    } else {
        point_set(&corners[0], right, top - 2 * s);
        point_set(&corners[1], right, top - s);
        point_set(&corners[2], left, top);
        point_set(&corners[3], left, top - s);
        stripes = height / s + 3;
        dy = s;
    }
    for (int i = 0; i < stripes; i++) {
        fill_within(dc, region_polygon(corners, 4), inner, i % 2 == 0 ? dark : light);
        for (point &corner : corners)
            point_offset(&corner, dx, dy);
    }
}

static void paint(view target, const draw_context *context, region area)
{
    if (!context || !area)
        return;
    const progress_view_record *fields = progress_fields(target);
    rect bounds;
    rect_set(&bounds, 0, 0, fields->common.width, fields->common.height);
    rect_offset(&bounds, context->origin_x, context->origin_y);
    FrameRect(context->dc, &bounds, GetSysColorBrush(COLOR_WINDOWFRAME));

    if (!rect_inset(&bounds, 1, 1))
        return;
    region inner = region_new(&bounds);
    if (!inner)
        return;
    if (region_and(inner, inner, area)) {
        HBRUSH dark = gdi_solid_brush(progress_dark);
        HBRUSH light = gdi_solid_brush(progress_light);
        if (fields->total)
            paint_bar(context->dc, &bounds, inner, fields->count, fields->total, dark, light);
        else
            paint_pole(context->dc, &bounds, inner, fields->count, dark, light);
        gdi_delete(dark);
        gdi_delete(light);
    }
    region_delete(inner);
}

intptr_t progress_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_paint:
        paint(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_event: {
        const event_record *event = reinterpret_cast<const event_record *>(a);
        if (event && event->message == WM_MOUSEMOVE) {
            view_send(target, vm_set_cursor, reinterpret_cast<intptr_t>(cursor_wait), 0);
            return 0;
        }
        break;
    }
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        return 0;
    case vm_clone:
        return a ? reinterpret_cast<intptr_t>(progress_view_create(reinterpret_cast<view>(a))) : 0;
    case vm_set_progress_total:
        if (int32_t(a) != progress_fields(target)->total) {
            progress_fields(target)->total = int32_t(a);
            view_invalidate(target, nullptr);
        }
        return 0;
    case vm_set_progress_count:
        if (int32_t(a) != progress_fields(target)->count) {
            progress_fields(target)->count = int32_t(a);
            view_invalidate(target, nullptr);
        }
        return 0;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
