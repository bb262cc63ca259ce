// Split bars lay out their split box and the scroll bars on either side of
// it; split boxes are dragged along their bar, showing the future divider
// as the window's highlight, and report the split position.
#include "view/split_bar.h"

#include "platform/cursors.h"
#include "platform/debug.h"
#include "view/scroll_bar.h"

static split_bar_record *bar_fields(view target)
{
    return static_cast<split_bar_record *>(*target);
}

static split_box_record *box_fields(view target)
{
    return static_cast<split_box_record *>(*target);
}

static view outermost(view target)
{
    while (view_fields(target)->parent)
        target = view_fields(target)->parent;
    return target;
}

static view pane_box_of(view bar)
{
    view frame = view_fields(bar)->parent;
    return frame ? reinterpret_cast<view>(view_send(frame, vm_get_pane_box, 0, 0)) : nullptr;
}

static void relayout_panes(view bar)
{
    if (view panes = pane_box_of(bar))
        view_send(panes, vm_layout_panes, 0, 0);
}

view split_bar_create(view frame, uint8_t orientation)
{
    view bar = view_create(frame, sizeof(split_bar_record), split_bar_proc);
    if (!bar)
        return nullptr;
    bar_fields(bar)->orientation = orientation;
    view box = split_box_create(bar, orientation);
    view scroll = scroll_bar_create(bar, orientation);
    split_bar_record *fields = bar_fields(bar);
    fields->first_bar = nullptr;
    fields->split_box = box;
    fields->second_bar = scroll;
    return bar;
}

view split_box_create(view bar, uint8_t orientation)
{
    view box = view_create(bar, sizeof(split_box_record), split_box_proc);
    if (!box)
        return nullptr;
    split_box_record *fields = box_fields(box);
    fields->orientation = orientation;
    bool vertical = orientation == SPLIT_VERTICAL;
    fields->common.width = vertical ? SPLIT_BOX_LENGTH : SPLIT_BOX_THICKNESS;
    fields->common.height = vertical ? SPLIT_BOX_THICKNESS : SPLIT_BOX_LENGTH;
    return box;
}

// The box's split position, no further than the bar's far end.
static int32_t split_position(view box)
{
    const split_box_record *fields = box_fields(box);
    view bar = fields->common.parent;
    if (!bar)
        return 0;
    int32_t ex, ey;
    view_window_origin(bar, &ex, &ey);
    ex += view_fields(bar)->width;
    ey += view_fields(bar)->height;
    bool vertical = fields->orientation == SPLIT_VERTICAL;
    int32_t s = vertical ? fields->split_y : fields->split_x;
    int32_t end = vertical ? ey : ex;
    if (s <= 0)
        return 0;
    if (s >= end - 1)
        s = end;
    return s < 0 ? 0 : s;
}

// Creates or releases the scroll bar in `slot` as `wanted` says; true when
// it did either.
static bool keep_scroll_bar(view bar, view split_bar_record::*slot, bool wanted)
{
    view present = bar_fields(bar)->*slot;
    if (wanted && !present) {
        view made = scroll_bar_create(bar, bar_fields(bar)->orientation);
        bar_fields(bar)->*slot = made;
        return true;
    }
    if (!wanted && present) {
        bar_fields(bar)->*slot = nullptr;
        view_release(present);
        return true;
    }
    return false;
}

// Each scroll bar overlaps the box's outer pixel line; the box, first in
// the child list, is in front.
static void arrange_scroll_bars(view bar, const view_bounds &box)
{
    if (box.x < 0 || box.y < 0)
        debug_break();
    const split_bar_record *fields = bar_fields(bar);
    int width = fields->common.width;
    int height = fields->common.height;
    view first = fields->first_bar;
    view second = fields->second_bar;
    if (fields->orientation == SPLIT_VERTICAL) {
        if (first) {
            view_bounds bounds = {0, 0, uint16_t(width), uint16_t(box.y + 1)};
            view_set_bounds(first, &bounds);
        }
        if (second) {
            view_bounds bounds = {0, int16_t(box.y + box.height - 1), uint16_t(width),
                                  uint16_t(height - box.y - box.height + 1)};
            view_set_bounds(second, &bounds);
        }
    } else {
        if (first) {
            view_bounds bounds = {0, 0, uint16_t(box.x + 1), uint16_t(height)};
            view_set_bounds(first, &bounds);
        }
        if (second) {
            view_bounds bounds = {int16_t(box.x + box.width - 1), 0, uint16_t(width - box.x - box.width + 1),
                                  uint16_t(height)};
            view_set_bounds(second, &bounds);
        }
    }
}

// The box goes where the split is, centred on the split line and never
// outside the bar; scroll bars fill what is left on either side.
static void layout_bar(view bar)
{
    view box = bar_fields(bar)->split_box;
    if (!box)
        return;
    int32_t pos = int32_t(view_send(box, vm_get_split, 0, 0));

    draw_context context = {};
    view_send(bar, vm_begin_drawing, reinterpret_cast<intptr_t>(&context), 0);
    int32_t ox = context.origin_x;
    int32_t oy = context.origin_y;

    const split_bar_record *fields = bar_fields(bar);
    bool vertical = fields->orientation == SPLIT_VERTICAL;
    int bar_length = vertical ? fields->common.height : fields->common.width;
    int box_length = SPLIT_BOX_THICKNESS;
    view_bounds bounds;
    if (vertical) {
        int y = pos - oy - 1;
        if (y < 0)
            y = 0;
        else if (y + box_length > bar_length)
            y = bar_length - box_length;
        bounds = {0, int16_t(y), fields->common.width, SPLIT_BOX_THICKNESS};
    } else {
        int x = pos - ox - 1;
        if (x < 0)
            x = 0;
        else if (x + box_length > bar_length)
            x = bar_length - box_length;
        bounds = {int16_t(x), 0, SPLIT_BOX_THICKNESS, fields->common.height};
    }
    view_set_bounds(box, &bounds);
    view_send(bar, vm_end_drawing, reinterpret_cast<intptr_t>(&context), 0);

    // A bar shorter than the box: the box starts at the bar's start.
    int start = vertical ? bounds.y : bounds.x;
    if (start < 0 || start + box_length > bar_length) {
        int fitted = bar_length - box_length > 0 ? bar_length - box_length : 0;
        view_move(box, vertical ? 0 : int16_t(fitted), vertical ? int16_t(fitted) : 0);
        view_send(box, vm_get_bounds, reinterpret_cast<intptr_t>(&bounds), 0);
    }

    int p = vertical ? bounds.y : bounds.x;
    int q = p + box_length;
    bool changed = keep_scroll_bar(bar, &split_bar_record::first_bar, p > 0);
    changed = keep_scroll_bar(bar, &split_bar_record::second_bar, q < bar_length) || changed;
    arrange_scroll_bars(bar, bounds);
    if (changed)
        relayout_panes(bar);
}

intptr_t split_bar_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_paint:
        view_fill_system_colour(reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b), COLOR_WINDOWFRAME);
        return 0;
    case vm_bounds_changed:
        layout_bar(target);
        view_invalidate(target, nullptr);
        break;
    case vm_track_mouse:
        // Null: a drag inside the bar has just ended.
        if (!a) {
            layout_bar(target);
            relayout_panes(target);
        }
        break;
    case vm_get_split_box:
        return reinterpret_cast<intptr_t>(bar_fields(target)->split_box);
    case vm_get_split:
        if (view box = bar_fields(target)->split_box)
            return view_send(box, vm_get_split, a, b);
        return 0;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}

// Over the box while idle; until the next move while dragging.
static void sizing_cursor(view box)
{
    HCURSOR cursor = box_fields(box)->orientation == SPLIT_VERTICAL ? cursor_size_ns : cursor_size_we;
    if (box_fields(box)->dragging)
        view_send(box, vm_set_cursor, reinterpret_cast<intptr_t>(cursor), 0);
    else
        view_set_cursor_over(box, cursor);
}

// Shows the line across the pane box where the divider would go, clamped
// to the bar's extent, and stores the clamped position back. Fills
// `panes_area` with the pane box's rectangle.
static void show_drag_line(view box, rect *panes_area)
{
    rect_set(panes_area, 0, 0, 0, 0);
    view bar = view_fields(box)->parent;
    if (!bar)
        return;
    int32_t ox, oy;
    view_window_origin(bar, &ox, &oy);
    view top = outermost(bar);
    view panes = pane_box_of(bar);
    if (panes)
        rect_set(panes_area, 0, 0, view_fields(panes)->width, view_fields(panes)->height);

    split_box_record *fields = box_fields(box);
    int32_t x = fields->split_x;
    int32_t y = fields->split_y;
    int32_t bar_width = view_fields(bar)->width;
    int32_t bar_height = view_fields(bar)->height;
    if (x <= ox)
        x = 0;
    if (y <= oy)
        y = 0;
    if (x >= ox + bar_width - 1)
        x = ox + bar_width - 2;
    if (y >= oy + bar_height - 1)
        y = oy + bar_height - 2;
    fields->split_x = x;
    fields->split_y = y;

    rect line = *panes_area;
    if (fields->orientation == SPLIT_VERTICAL) {
        line.top = y;
        line.bottom = y + 1;
    } else {
        line.left = x;
        line.right = x + 1;
    }
    region shown = region_new(&line);
    if (!shown)
        return;
    view_send(top, vm_set_highlight, reinterpret_cast<intptr_t>(shown), 0);
    region_delete(shown);
}

// Only the axis the box moves along carries a split.
static void keep_own_axis(const split_box_record *fields, int32_t *x, int32_t *y)
{
    if (fields->orientation == SPLIT_VERTICAL)
        *x = 0;
    else
        *y = 0;
}

static void button_down(view box, const event_where *where)
{
    sizing_cursor(box);
    split_box_record *fields = box_fields(box);
    if (fields->dragging)
        return;
    int32_t centre_x = where->origin_x + fields->common.width / 2;
    int32_t centre_y = where->origin_y + fields->common.height / 2;
    fields->grab_x = centre_x - where->point_x;
    fields->grab_y = centre_y - where->point_y;
    fields->dragging = 1;
    view_send(box, vm_track_mouse, reinterpret_cast<intptr_t>(box), 0);
    fields = box_fields(box);
    int32_t x = centre_x, y = centre_y;
    keep_own_axis(fields, &x, &y);
    fields->split_x = x;
    fields->split_y = y;
    rect panes_area;
    show_drag_line(box, &panes_area);
}

static void mouse_move(view box, const event_where *where)
{
    sizing_cursor(box);
    split_box_record *fields = box_fields(box);
    if (!fields->dragging)
        return;
    int32_t x = where->point_x + fields->grab_x;
    int32_t y = where->point_y + fields->grab_y;
    keep_own_axis(fields, &x, &y);
    if (x == fields->split_x && y == fields->split_y)
        return;
    fields->split_x = x;
    fields->split_y = y;
    rect panes_area;
    show_drag_line(box, &panes_area);
}

// A release on the centre of a box that still sits at the start of its
// bar is a click on an unsplit bar. It leaves the window unsplit: taken as
// a drop, it would split off a pane as wide as the bar's start lies from
// the window's edge (47 pixels while the progress view shows).
static bool is_click_on_unsplit_box(view box, int32_t x, int32_t y)
{
    const split_box_record *fields = box_fields(box);
    if (fields->common.x != 0 || fields->common.y != 0)
        return false;
    int32_t centre_x, centre_y;
    view_window_origin(box, &centre_x, &centre_y);
    centre_x += fields->common.width / 2;
    centre_y += fields->common.height / 2;
    keep_own_axis(fields, &centre_x, &centre_y);
    return x == centre_x && y == centre_y;
}

static void button_up(view box, const event_where *)
{
    sizing_cursor(box);
    split_box_record *fields = box_fields(box);
    if (!fields->dragging)
        return;
    int32_t a = fields->split_x;
    int32_t b = fields->split_y;
    bool unsplit_click = is_click_on_unsplit_box(box, a, b);
    rect panes_area;
    show_drag_line(box, &panes_area);
    if (view bar = view_fields(box)->parent)
        view_send(outermost(bar), vm_set_highlight, 0, 0);
    // A drop at the far end goes to the far end.
    if (a >= panes_area.right - 1)
        a = panes_area.right;
    if (b >= panes_area.bottom - 1)
        b = panes_area.bottom;
    if (unsplit_click)
        a = b = 0;
    fields = box_fields(box);
    fields->split_x = a;
    fields->split_y = b;
    fields->dragging = 0;
    // The bar lays itself out and the panes follow; the window lets the
    // mouse go.
    view_send(box, vm_track_mouse, 0, 0);
}

static const view_mouse_handlers split_box_mouse = {
    .move = mouse_move,
    .down = button_down,
    .up = button_up,
};

intptr_t split_box_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_paint:
        if (const draw_context *context = reinterpret_cast<const draw_context *>(a)) {
            rect box;
            rect_set(&box, 0, 0, view_fields(target)->width, view_fields(target)->height);
            rect_offset(&box, context->origin_x, context->origin_y);
            FrameRect(context->dc, &box, GetSysColorBrush(COLOR_WINDOWFRAME));
            if (rect_inset(&box, 1, 1) && !IsRectEmpty(&box))
                FillRect(context->dc, &box, GetSysColorBrush(COLOR_SCROLLBAR));
        }
        return 0;
    case vm_event:
        if (a && b &&
            view_dispatch_mouse(target, reinterpret_cast<const event_record *>(a),
                                reinterpret_cast<const event_where *>(b), &split_box_mouse))
            return 0;
        break;
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        break;
    case vm_get_split:
        return split_position(target);
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
