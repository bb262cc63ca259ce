// The pane box's layout of up to four panes around the split positions, the
// dividers between them (hover cursor and press), panes, and the mirror
// views that show the document's root view inside each pane.
#include "view/pane_box.h"

#include "platform/cursors.h"
#include "platform/debug.h"

enum { DIVIDER_NONE = 0, DIVIDER_ROW = 1, DIVIDER_COLUMN = 2 };

static pane_box_record *box_fields(view target)
{
    return static_cast<pane_box_record *>(*target);
}

static mirror_view_record *mirror_fields(view target)
{
    return static_cast<mirror_view_record *>(*target);
}

static region region_of(view target, const draw_context *context)
{
    return reinterpret_cast<region>(view_send(target, vm_get_region, reinterpret_cast<intptr_t>(context), 0));
}

// The split of one bar: 0 when there is no bar or no split.
static int32_t split_of(view frame, int16_t which_bar)
{
    if (!frame)
        return 0;
    view bar = reinterpret_cast<view>(view_send(frame, which_bar, 0, 0));
    return bar ? int32_t(view_send(bar, vm_get_split, 0, 0)) : 0;
}

// sx: the x of the vertical divider; sy: the y of the horizontal one.
static void get_splits(view target, int32_t *sx, int32_t *sy)
{
    view frame = view_fields(target)->parent;
    *sx = split_of(frame, vm_get_hbar);
    *sy = split_of(frame, vm_get_vbar);
}

static uint16_t length_or_zero(int32_t length)
{
    if (length <= 0)
        return 0;
    return length > UINT16_MAX ? UINT16_MAX : uint16_t(length);
}

static bool bounds_differ(const view_bounds &a, const view_bounds &b)
{
    return a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height;
}

// Slot 0 top-left (sx by sy), 1 top-right (right of x = sx + 1, above
// y = sy), 2 bottom-left (left of x = sx, below y = sy + 1), 3 the rest.
// The column sx and the row sy belong to no pane and show as dividers.
static void pane_bounds(int32_t w, int32_t h, int32_t sx, int32_t sy, view_bounds bounds[PANE_SLOTS])
{
    int32_t x[PANE_SLOTS] = {}, y[PANE_SLOTS] = {}, width[PANE_SLOTS] = {}, height[PANE_SLOTS] = {};
    if (sx > 0 && sy > 0) {
        width[0] = sx;
        height[0] = sy;
    }
    if (sy > 0) {
        x[1] = sx > 0 ? sx + 1 : 0;
        width[1] = w - x[1];
        height[1] = sy;
        y[3] = sy + 1;
    }
    if (sx > 0) {
        y[2] = sy > 0 ? sy + 1 : 0;
        width[2] = sx;
        height[2] = h - y[2];
        x[3] = sx + 1;
    }
    width[3] = w - x[3];
    height[3] = h - y[3];
    for (int i = 0; i < PANE_SLOTS; i++)
        bounds[i] = {int16_t(x[i]), int16_t(y[i]), length_or_zero(width[i]), length_or_zero(height[i])};
}

// A new pane for an empty slot: a spare one if there is one, else a clone
// of the highest-numbered pane there is, which brings its own mirror of the
// same root.
static view pane_for_slot(view target, view spares[PANE_SLOTS], int *spare_count)
{
    if (*spare_count > 0)
        return spares[--*spare_count];
    for (int slot = PANE_SLOTS - 1; slot >= 0; slot--) {
        if (view model = box_fields(target)->slots[slot]) {
            view made = reinterpret_cast<view>(view_send(model, vm_clone, reinterpret_cast<intptr_t>(target), 0));
            if (!made)
                debug_break();
            return made;
        }
    }
    debug_break();
    return nullptr;
}

static void layout_panes(view target)
{
    int32_t sx, sy;
    get_splits(target, &sx, &sy);
    view_bounds bounds[PANE_SLOTS];
    pane_bounds(view_fields(target)->width, view_fields(target)->height, sx, sy, bounds);

    view spares[PANE_SLOTS] = {};
    int spare_count = 0;
    for (int slot = 0; slot < PANE_SLOTS; slot++) {
        if (bounds[slot].width > 0 && bounds[slot].height > 0) {
            view pane = box_fields(target)->slots[slot];
            if (!pane) {
                pane = pane_for_slot(target, spares, &spare_count);
                if (!pane)
                    continue;
                box_fields(target)->slots[slot] = pane;
            }
            view_bounds now = {};
            view_send(pane, vm_get_bounds, reinterpret_cast<intptr_t>(&now), 0);
            if (bounds_differ(now, bounds[slot]))
                view_set_bounds(pane, &bounds[slot]);
        } else if (view pane = box_fields(target)->slots[slot]) {
            box_fields(target)->slots[slot] = nullptr;
            spares[spare_count++] = pane;
        }
    }
    bool none = true;
    for (int slot = 0; slot < PANE_SLOTS; slot++)
        none = none && !box_fields(target)->slots[slot];
    if (none) {
        // A pane box with no room for any pane still keeps slot 3's pane,
        // so the root view keeps a mirror that shows it.
        if (spare_count == 0) {
            debug_break();
        } else {
            view pane = spares[--spare_count];
            box_fields(target)->slots[3] = pane;
            view_set_bounds(pane, &bounds[3]);
        }
    }
    while (spare_count > 0)
        view_release(spares[--spare_count]);  // the pane's mirror stops listening
}

// 1 over the horizontal divider, 2 over the vertical one (which wins where
// they cross), else 0. Sets the sizing cursor when over one. A band counts
// only while its divider exists: without a vertical divider (sx = 0) the
// column band would lie on the window's left edge and turn a press on the
// end of the horizontal divider into a new vertical split.
static int divider_hover(view target, const event_where *where)
{
    int32_t sx, sy;
    get_splits(target, &sx, &sy);
    const view_record *fields = view_fields(target);
    POINT point = {where->point_x, where->point_y};
    int over = DIVIDER_NONE;
    if (sy > 0) {
        rect row;
        rect_set(&row, 0, where->origin_y + sy - 1, fields->width, where->origin_y + sy + 2);
        if (rect_contains(&row, point))
            over = DIVIDER_ROW;
    }
    if (sx > 0) {
        rect column;
        rect_set(&column, where->origin_x + sx - 1, 0, where->origin_x + sx + 2, fields->height);
        if (rect_contains(&column, point))
            over = DIVIDER_COLUMN;
    }
    if (over != DIVIDER_NONE)
        view_send(target, vm_set_cursor,
                  reinterpret_cast<intptr_t>(over == DIVIDER_ROW ? cursor_size_ns : cursor_size_we), 0);
    return over;
}

// Pressing a divider drags the split box that owns it.
static int divider_press(view target, event_record *event, const event_where *where)
{
    int over = divider_hover(target, where);
    view frame = view_fields(target)->parent;
    if (over == DIVIDER_NONE || !frame)
        return over;
    view bar = reinterpret_cast<view>(view_send(frame, over == DIVIDER_ROW ? vm_get_vbar : vm_get_hbar, 0, 0));
    view split_box = bar ? reinterpret_cast<view>(view_send(bar, vm_get_split_box, 0, 0)) : nullptr;
    if (split_box) {
        event_where copy = *where;
        view_window_origin(split_box, &copy.origin_x, &copy.origin_y);
        view_send(split_box, vm_event, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(&copy));
    }
    return over;
}

view pane_box_create(view frame, view root)
{
    view made = view_create(frame, sizeof(pane_box_record), pane_box_proc);
    if (!made)
        return nullptr;
    if (!root)
        debug_break();
    view pane = pane_create(made);
    box_fields(made)->slots[3] = pane;
    if (pane)
        mirror_view_create(pane, root);
    layout_panes(made);
    return made;
}

intptr_t pane_box_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_paint:
        // All the panes leave uncovered: the dividers.
        view_fill_system_colour(reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b),
                                COLOR_WINDOWFRAME);
        return 0;
    case vm_event: {
        event_record *event = reinterpret_cast<event_record *>(a);
        const event_where *where = reinterpret_cast<const event_where *>(b);
        if (!event || !where)
            break;
        int over = DIVIDER_NONE;
        if (event->message == WM_MOUSEMOVE)
            over = divider_hover(target, where);
        else if (event->message == WM_LBUTTONDOWN)
            over = divider_press(target, event, where);
        if (over != DIVIDER_NONE)
            return 0;
        break;
    }
    case vm_bounds_changed:
    case vm_layout_panes:
        layout_panes(target);
        break;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}

view pane_create(view parent)
{
    return view_create(parent, sizeof(view_record), pane_proc);
}

intptr_t pane_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_paint:
        // Always covered by its mirror.
        debug_break();
        return 0;
    case vm_bounds_changed:
        if (view mirror = view_fields(target)->first_child) {
            view_move(mirror, 0, 0);
            view_resize(mirror, view_fields(target)->width, view_fields(target)->height);
        }
        break;
    case vm_clone: {
        view parent = reinterpret_cast<view>(a);
        if (!parent)
            return 0;
        view twin = pane_create(parent);
        if (!twin)
            return 0;
        if (view mirror = view_fields(target)->first_child)
            view_send(mirror, vm_clone, reinterpret_cast<intptr_t>(twin), 0);
        return reinterpret_cast<intptr_t>(twin);
    }
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}

view mirror_view_create(view parent, view root)
{
    view made = view_create(parent, sizeof(mirror_view_record), mirror_view_proc);
    if (!made)
        return nullptr;
    if (root)
        view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(made), 0);
    return made;
}

// The root's tree paints into the mirror at the mirror's origin; the part of
// the mirror the root does not cover shows the workspace colour.
static void paint_mirror(view target, const draw_context *context, region area)
{
    region own = region_of(target, context);
    if (!own)
        return;
    view root = mirror_fields(target)->root;
    if (!root) {
        FillRgn(context->dc, own, GetSysColorBrush(COLOR_ACTIVEBORDER));
        region_delete(own);
        return;
    }
    region shown = region_of(root, context);
    if (shown && region_diff(own, own, shown) && region_and(own, own, area))
        FillRgn(context->dc, own, GetSysColorBrush(COLOR_APPWORKSPACE));
    region_delete(own);
    if (!shown)
        return;
    if (region_and(shown, shown, area))
        view_send(root, vm_paint_tree, reinterpret_cast<intptr_t>(context), reinterpret_cast<intptr_t>(shown));
    region_delete(shown);
}

static intptr_t mirror_event(view target, event_record *event, event_where *where)
{
    view saved_host = where->host;
    where->host = target;
    view root = mirror_fields(target)->root;
    intptr_t result = 0;
    if (event->message == WM_MOUSEMOVE && !mirror_fields(target)->tracker &&
        !view_send(root, vm_hit_test, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(where))) {
        // Beyond the document the mouse is refused.
        region uncovered = region_of(target, nullptr);
        region document = region_of(root, nullptr);
        if (uncovered && document) {
            region_offset(document, view_fields(root)->x, view_fields(root)->y);
            region_diff(uncovered, uncovered, document);
        }
        view_send(target, vm_set_cursor, reinterpret_cast<intptr_t>(cursor_no), reinterpret_cast<intptr_t>(uncovered));
        if (document)
            region_delete(document);
        if (uncovered)
            region_delete(uncovered);
    } else {
        result = view_send(root, vm_event, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(where));
    }
    where->host = saved_host;
    return result;
}

// The root view tells every mirror of its loads. One mirror per window, the
// one in the highest-numbered pane, carries them up to the scroll frame, so
// the frame counts each load once however the panes change while it runs.
static bool carries_loads(view mirror)
{
    view pane = view_fields(mirror)->parent;
    view box = pane ? view_fields(pane)->parent : nullptr;
    if (!box || view_fields(box)->proc != pane_box_proc)
        return true;
    for (int slot = PANE_SLOTS - 1; slot >= 0; slot--)
        if (view lead = box_fields(box)->slots[slot])
            return lead == pane;
    return true;
}

intptr_t mirror_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy:
        if (view root = mirror_fields(target)->root)
            view_send(root, vm_remove_listener, reinterpret_cast<intptr_t>(target), 0);
        return 0;
    case vm_paint:
        if (a && b)
            paint_mirror(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_event:
        if (a && b && mirror_fields(target)->root)
            return mirror_event(target, reinterpret_cast<event_record *>(a), reinterpret_cast<event_where *>(b));
        break;
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        break;
    case vm_track_mouse:
        mirror_fields(target)->tracker = reinterpret_cast<view>(a);
        break;
    case vm_clone:
        return reinterpret_cast<intptr_t>(mirror_view_create(reinterpret_cast<view>(a), mirror_fields(target)->root));
    case vm_set_document:
        if (view root = mirror_fields(target)->root)
            view_send(root, vm_set_document, a, b);
        return 0;
    case vm_load_started:
    case vm_load_length:
    case vm_load_progress:
    case vm_load_finished:
        if (!carries_loads(target))
            return 0;
        break;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
