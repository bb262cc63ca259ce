// view_default_proc: the behaviour every view shares unless its procedure
// overrides it. Rectangle hit testing, bounds storage, invalidation climbing
// to the top view clipped at every level, region construction, clipped
// front-to-back painting of children, passing requests up or down the tree,
// cursor requests and drawing contexts for drawing outside a paint pass.
// It keeps no state of its own.
#include "view/view.h"

#include "platform/debug.h"

static region region_of(view target, const draw_context *context)
{
    return reinterpret_cast<region>(
        view_send(target, vm_get_region, reinterpret_cast<intptr_t>(context), 0));
}

static intptr_t hit_test(view target, const event_where *where)
{
    if (!where)
        return 0;
    const view_record *fields = view_fields(target);
    int64_t px = int64_t(where->point_x) - where->origin_x;
    int64_t py = int64_t(where->point_y) - where->origin_y;
    return px >= 0 && px < fields->width && py >= 0 && py < fields->height;
}

static intptr_t make_region(view target, const draw_context *context)
{
    const view_record *fields = view_fields(target);
    if (!fields->width || !fields->height)
        return reinterpret_cast<intptr_t>(region_new(nullptr));
    rect bounds;
    rect_set(&bounds, 0, 0, fields->width, fields->height);
    if (context)
        rect_offset(&bounds, context->origin_x, context->origin_y);
    return reinterpret_cast<intptr_t>(region_new(&bounds));
}

// Clips the request to this view and hands it to the parent in the parent's
// coordinates. An empty area stops climbing: nothing would be repainted.
static void invalidate(view target, region area)
{
    view parent = view_fields(target)->parent;
    if (!parent)
        return;
    region own = region_of(target, nullptr);
    if (!own)
        return;
    rect box;
    int non_empty = area ? region_and(own, own, area) : region_box(own, &box);
    if (non_empty) {
        region_offset(own, view_fields(target)->x, view_fields(target)->y);
        view_send(parent, vm_invalidate, reinterpret_cast<intptr_t>(own), 0);
    }
    region_delete(own);
}

// Children first, front to back: each paints the part of `remaining` it
// covers, which is then taken out, so every pixel is painted exactly once,
// by the front-most view over it. The view itself paints what is left.
static void paint_tree(view target, const draw_context *context, region remaining)
{
    if (!context || !remaining)
        return;
    rect box;
    if (!region_box(remaining, &box))
        return;
    view child = view_fields(target)->first_child;
    while (child) {
        const view_record *fields = view_fields(child);
        view following = fields->next;
        draw_context inner = *context;
        inner.origin_x += fields->x;
        inner.origin_y += fields->y;
        bool outside = inner.origin_x >= box.right || inner.origin_y >= box.bottom ||
                       inner.origin_x + fields->width < box.left ||
                       inner.origin_y + fields->height < box.top;
        region covered = outside ? nullptr : region_of(child, &inner);
        if (covered) {
            if (region_and(covered, covered, remaining)) {
                region_diff(remaining, remaining, covered);
                SelectClipRgn(context->dc, covered);
                view_send(child, vm_paint_tree, reinterpret_cast<intptr_t>(&inner),
                          reinterpret_cast<intptr_t>(covered));
            }
            region_delete(covered);
        }
        child = following;
    }
    int kind = SelectClipRgn(context->dc, remaining);
    if (kind == SIMPLEREGION || kind == COMPLEXREGION)
        view_send(target, vm_paint, reinterpret_cast<intptr_t>(context),
                  reinterpret_cast<intptr_t>(remaining));
}

static intptr_t pass_up(view target, int16_t message, intptr_t a, intptr_t b)
{
    view parent = view_fields(target)->parent;
    return parent ? view_send(parent, message, a, b) : 0;
}

static void pass_down(view target, int16_t message, intptr_t a, intptr_t b)
{
    view child = view_fields(target)->first_child;
    while (child) {
        view following = view_fields(child)->next;
        view_send(child, message, a, b);
        child = following;
    }
}

// The area travels up clipped to each view and moved into its parent's
// coordinates, so it arrives at the top in window coordinates.
static intptr_t set_cursor(view target, intptr_t cursor, region area)
{
    view parent = view_fields(target)->parent;
    if (!parent)
        return 0;
    if (area) {
        region own = region_of(target, nullptr);
        if (own) {
            region_and(area, area, own);
            region_delete(own);
        }
        region_offset(area, view_fields(target)->x, view_fields(target)->y);
    }
    return view_send(parent, vm_set_cursor, cursor, reinterpret_cast<intptr_t>(area));
}

// The top view fills in the device context with origin (0, 0) and the whole
// window as visible area; each view on the way back down moves the origin to
// its corner and clips the area to itself.
static intptr_t begin_drawing(view target, draw_context *context, region visible)
{
    if (!context)
        return 0;
    view parent = view_fields(target)->parent;
    intptr_t result = 0;
    if (parent)
        result = view_send(parent, vm_begin_drawing, reinterpret_cast<intptr_t>(context),
                           reinterpret_cast<intptr_t>(visible));
    context->origin_x += view_fields(target)->x;
    context->origin_y += view_fields(target)->y;
    if (visible) {
        region own = region_of(target, context);
        if (own) {
            region_and(visible, visible, own);
            region_delete(own);
        }
    }
    return result;
}

static void end_drawing(view target, draw_context *context, region visible)
{
    if (!context)
        return;
    context->origin_x -= view_fields(target)->x;
    context->origin_y -= view_fields(target)->y;
    view parent = view_fields(target)->parent;
    if (parent)
        view_send(parent, vm_end_drawing, reinterpret_cast<intptr_t>(context),
                  reinterpret_cast<intptr_t>(visible));
}

intptr_t view_default_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    if (!target) {
        debug_break();
        return 0;
    }
    switch (message) {
    case vm_hit_test:
        return hit_test(target, reinterpret_cast<const event_where *>(b));
    case vm_set_bounds: {
        const view_bounds *bounds = reinterpret_cast<const view_bounds *>(a);
        if (!bounds) {
            debug_break();
            return 0;
        }
        view_record *fields = view_fields(target);
        fields->x = bounds->x;
        fields->y = bounds->y;
        fields->width = bounds->width;
        fields->height = bounds->height;
        return 0;
    }
    case vm_invalidate:
        invalidate(target, reinterpret_cast<region>(a));
        return 0;
    case vm_get_region:
        return make_region(target, reinterpret_cast<const draw_context *>(a));
    case vm_paint_tree:
        paint_tree(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_get_bounds: {
        view_bounds *bounds = reinterpret_cast<view_bounds *>(a);
        if (bounds) {
            const view_record *fields = view_fields(target);
            *bounds = {fields->x, fields->y, fields->width, fields->height};
        }
        return 0;
    }
    case vm_track_mouse:
    case vm_set_title:
    case vm_load_started:
    case vm_load_length:
    case vm_load_progress:
    case vm_load_finished:
    case vm_draw_size_box:
    case vm_get_window:
        return pass_up(target, message, a, b);
    case vm_set_document:
    case vm_window_closing:
        pass_down(target, message, a, b);
        return 0;
    case vm_set_cursor:
        return set_cursor(target, a, reinterpret_cast<region>(b));
    case vm_begin_drawing:
        return begin_drawing(target, reinterpret_cast<draw_context *>(a), reinterpret_cast<region>(b));
    case vm_end_drawing:
        end_drawing(target, reinterpret_cast<draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    default:
        return 0;
    }
}
