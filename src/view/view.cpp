// The view tree operations: creation, linking, messaging, reference counts,
// detaching and bounds changes. What happens inside each message is up to
// the view procedures and view_default_proc; this file only moves views
// around the tree and keeps its links and counts consistent.
#include "view/view.h"

#include "platform/cstr.h"
#include "platform/debug.h"

view view_create(view parent, uint32_t record_size, view_proc proc)
{
    // A record smaller than the common part would have its links written
    // past the end of the block.
    if (!proc || record_size < sizeof(view_record)) {
        debug_break();
        return nullptr;
    }
    view made = mem_new_handle(record_size);
    if (!made)
        return nullptr;
    if (!*made) {
        mem_dispose_handle(made);
        return nullptr;
    }
    bytes_fill(*made, 0, record_size);
    view_record *fields = view_fields(made);
    fields->refcount = 1;
    fields->proc = proc;
    if (parent)
        view_add_child(parent, made);
    return made;
}

// True when `candidate` is `start` or one of its ancestors. Links only ever
// form a tree, so the climb ends at a top view.
static bool is_self_or_ancestor(view candidate, view start)
{
    for (view at = start; at; at = view_fields(at)->parent) {
        if (at == candidate)
            return true;
    }
    return false;
}

void view_add_child(view parent, view child)
{
    if (!parent || !child) {
        debug_break();
        return;
    }
    view_record *fields = view_fields(child);
    // A view placed inside itself or its own descendant would make a cycle
    // that painting and release would follow for ever.
    if (fields->parent || is_self_or_ancestor(child, parent)) {
        debug_break();
        return;
    }
    fields->parent = parent;
    fields->next = nullptr;
    view_record *parent_fields = view_fields(parent);
    if (!parent_fields->first_child) {
        parent_fields->first_child = child;
        return;
    }
    view last = parent_fields->first_child;
    while (view_fields(last)->next)
        last = view_fields(last)->next;
    view_fields(last)->next = child;
}

intptr_t view_send(view target, int16_t message, intptr_t a, intptr_t b)
{
    if (!target) {
        debug_break();
        return 0;
    }
    return view_fields(target)->proc(target, message, a, b);
}

void view_retain(view target)
{
    if (!target) {
        debug_break();
        return;
    }
    view_record *fields = view_fields(target);
    // The count is 16 bits; wrapping it would later free a view still held.
    if (fields->refcount <= 0 || fields->refcount == INT16_MAX) {
        debug_break();
        return;
    }
    fields->refcount++;
}

void view_release(view target)
{
    if (!target) {
        debug_break();
        return;
    }
    view_record *fields = view_fields(target);
    if (fields->refcount <= 0) {
        debug_break();
        return;
    }
    if (--fields->refcount > 0)
        return;

    // The view hears of its end while it is still linked both ways.
    view_send(target, vm_destroy, 0, 0);
    if (view_fields(target)->parent)
        view_detach(target);

    view children = view_fields(target)->first_child;
    for (view child = children; child; child = view_fields(child)->next)
        view_fields(child)->parent = nullptr;
    view_fields(target)->first_child = nullptr;
    // The child list's reference on each child goes, in list order; a child
    // held elsewhere lives on without a parent.
    while (children) {
        view following = view_fields(children)->next;
        view_fields(children)->next = nullptr;
        view_release(children);
        children = following;
    }
    mem_dispose_handle(target);
}

void view_detach(view target)
{
    if (!target) {
        debug_break();
        return;
    }
    view parent = view_fields(target)->parent;
    // While still linked, so the parent repaints what the view covered.
    view_invalidate(target, nullptr);
    if (!parent) {
        debug_break();
        return;
    }
    view_record *parent_fields = view_fields(parent);
    view following = view_fields(target)->next;
    if (parent_fields->first_child == target) {
        parent_fields->first_child = following;
    } else {
        for (view at = parent_fields->first_child; at; at = view_fields(at)->next) {
            if (view_fields(at)->next == target) {
                view_fields(at)->next = following;
                break;
            }
        }
    }
    view_fields(target)->next = nullptr;
    view_fields(target)->parent = nullptr;
}

void view_set_bounds(view target, const view_bounds *bounds)
{
    if (!target || !bounds) {
        debug_break();
        return;
    }
    // A copy, so a caller pointing into the view's own block is safe.
    view_bounds wanted = *bounds;

    region before = reinterpret_cast<region>(view_send(target, vm_get_region, 0, 0));
    if (before)
        region_offset(before, view_fields(target)->x, view_fields(target)->y);

    if (view_send(target, vm_set_bounds, reinterpret_cast<intptr_t>(&wanted), 0) != 0) {
        if (before)
            region_delete(before);
        return;
    }

    view parent = view_fields(target)->parent;
    if (parent) {
        region after = reinterpret_cast<region>(view_send(target, vm_get_region, 0, 0));
        if (after)
            region_offset(after, view_fields(target)->x, view_fields(target)->y);
        // Only what changed hands: the area covered both before and after is
        // left alone, and views whose content follows their size invalidate
        // themselves on vm_bounds_changed.
        region changed = before ? before : after;
        if (before && after)
            region_xor(before, before, after);
        if (changed)
            view_invalidate(parent, changed);
        if (after)
            region_delete(after);
    }
    if (before)
        region_delete(before);

    view_send(target, vm_bounds_changed, reinterpret_cast<intptr_t>(&wanted), 0);
}

void view_move(view target, int16_t x, int16_t y)
{
    if (!target) {
        debug_break();
        return;
    }
    const view_record *fields = view_fields(target);
    if (fields->x == x && fields->y == y)
        return;
    view_bounds bounds = {x, y, fields->width, fields->height};
    view_set_bounds(target, &bounds);
}

void view_resize(view target, uint16_t width, uint16_t height)
{
    if (!target) {
        debug_break();
        return;
    }
    const view_record *fields = view_fields(target);
    if (fields->width == width && fields->height == height)
        return;
    view_bounds bounds = {fields->x, fields->y, width, height};
    view_set_bounds(target, &bounds);
}

void view_invalidate(view target, region area)
{
    view_send(target, vm_invalidate, reinterpret_cast<intptr_t>(area), 0);
}

void view_fill_parent(view target)
{
    view parent = view_fields(target)->parent;
    view_bounds bounds;
    if (parent && view_send(parent, vm_get_bounds, reinterpret_cast<intptr_t>(&bounds), 0) == 0) {
        view_bounds placed = {0, 0, bounds.width, bounds.height};
        view_set_bounds(target, &placed);
    }
}

void view_window_origin(view target, int32_t *x, int32_t *y)
{
    *x = 0;
    *y = 0;
    for (view at = target; at; at = view_fields(at)->parent) {
        *x += view_fields(at)->x;
        *y += view_fields(at)->y;
    }
}

void view_fill_system_colour(const draw_context *context, region area, int colour_index)
{
    if (context && area)
        FillRgn(context->dc, area, GetSysColorBrush(colour_index));
}

void view_set_cursor_over(view target, HCURSOR cursor)
{
    region own = reinterpret_cast<region>(view_send(target, vm_get_region, 0, 0));
    view_send(target, vm_set_cursor, reinterpret_cast<intptr_t>(cursor), reinterpret_cast<intptr_t>(own));
    if (own)
        region_delete(own);
}

bool view_dispatch_mouse(view target, const event_record *event, const event_where *where,
                         const view_mouse_handlers *handlers)
{
    switch (event->message) {
    case WM_MOUSEMOVE:
        handlers->move(target, where);
        return true;
    case WM_LBUTTONDOWN:
        handlers->down(target, where);
        return true;
    case WM_LBUTTONUP:
        handlers->up(target, where);
        return true;
    default:
        return false;
    }
}
