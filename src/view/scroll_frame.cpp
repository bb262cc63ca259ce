// The scroll frame's layout of the window furniture, its answers about
// which view is which, the load count and the progress view, and the size
// box in the corner.
#include "view/scroll_frame.h"

#include "platform/cursors.h"
#include "platform/debug.h"
#include "view/pane_box.h"
#include "view/split_bar.h"

// The bars are 16 pixels thick and start one pixel outside the frame.
enum {
    BAR_THICKNESS = 16,
    FURNITURE_INSET = 15,      // the size box and both bars start this far from the far edges
    BAR_OVERLAP = 13,          // a bar ends one pixel inside the size box
    PROGRESS_WIDTH = 49,
    PROGRESS_BAR_START = 47,   // the horizontal bar's x while the progress view shows
    PROGRESS_BAR_OVERLAP = 61, // and the part of the width it gives up
};

static scroll_frame_record *frame_fields(view target)
{
    return static_cast<scroll_frame_record *>(*target);
}

// A window smaller than its furniture gives the furniture no size rather
// than a size wrapped round to tens of thousands of pixels.
static uint16_t length_or_zero(int length)
{
    return length > 0 ? uint16_t(length) : 0;
}

static void layout(view target)
{
    const scroll_frame_record *fields = frame_fields(target);
    int w = fields->common.width;
    int h = fields->common.height;
    view size_box = fields->size_box;
    view vbar = fields->vbar;
    view hbar = fields->hbar;
    view panes = fields->panes;
    view progress = fields->progress;

    if (size_box)
        view_move(size_box, int16_t(w - FURNITURE_INSET), int16_t(h - FURNITURE_INSET));
    if (vbar) {
        view_bounds bounds = {int16_t(w - FURNITURE_INSET), -1, BAR_THICKNESS, length_or_zero(h - BAR_OVERLAP)};
        view_set_bounds(vbar, &bounds);
    }
    if (hbar) {
        view_bounds bounds = {-1, int16_t(h - FURNITURE_INSET), length_or_zero(w - BAR_OVERLAP), BAR_THICKNESS};
        if (progress) {
            bounds.x = PROGRESS_BAR_START;
            bounds.width = length_or_zero(w - PROGRESS_BAR_OVERLAP);
        }
        view_set_bounds(hbar, &bounds);
    }
    if (progress) {
        view_bounds bounds = {-1, int16_t(h - FURNITURE_INSET), PROGRESS_WIDTH, BAR_THICKNESS};
        view_set_bounds(progress, &bounds);
    }
    if (panes)
        view_resize(panes, length_or_zero(w - FURNITURE_INSET), length_or_zero(h - FURNITURE_INSET));
}

view scroll_frame_create(view window_view, view root)
{
    view frame = view_create(window_view, sizeof(scroll_frame_record), scroll_frame_proc);
    if (!frame)
        return nullptr;
    view size_box = size_box_create(frame);
    view vbar = split_bar_create(frame, SPLIT_VERTICAL);
    view hbar = split_bar_create(frame, SPLIT_HORIZONTAL);
    view panes = pane_box_create(frame, root);
    if (!root || !window_view)
        debug_break();
    scroll_frame_record *fields = frame_fields(frame);
    if (window_view) {
        // Directly: the frame is not shown yet, so there is nothing to
        // invalidate and nobody to tell.
        fields->common.width = view_fields(window_view)->width;
        fields->common.height = view_fields(window_view)->height;
    }
    fields->size_box = size_box;
    fields->vbar = vbar;
    fields->hbar = hbar;
    fields->panes = panes;
    layout(frame);
    return frame;
}

static void load_started(view target)
{
    if (!frame_fields(target)->progress) {
        view progress = progress_view_create(target);
        frame_fields(target)->progress = progress;
        layout(target);
    }
    frame_fields(target)->loads++;
}

static void load_finished(view target)
{
    scroll_frame_record *fields = frame_fields(target);
    fields->loads--;
    if (fields->loads != 0 || !fields->progress)
        return;
    view progress = fields->progress;
    fields->progress = nullptr;
    view_release(progress);  // invalidates the area it covered
    layout(target);
}

static intptr_t send_to_progress(view target, int16_t message, intptr_t a, intptr_t b)
{
    if (view progress = frame_fields(target)->progress)
        view_send(progress, message, a, b);
    return 0;
}

intptr_t scroll_frame_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_bounds_changed:
        layout(target);
        break;
    case vm_get_pane_box:
        return reinterpret_cast<intptr_t>(frame_fields(target)->panes);
    case vm_get_hbar:
        return reinterpret_cast<intptr_t>(frame_fields(target)->hbar);
    case vm_get_vbar:
        return reinterpret_cast<intptr_t>(frame_fields(target)->vbar);
    case vm_get_progress:
        return reinterpret_cast<intptr_t>(frame_fields(target)->progress);
    case vm_set_document:
        if (view panes = frame_fields(target)->panes)
            view_send(panes, vm_set_document, a, b);
        return 0;
    case vm_load_started:
        load_started(target);
        return 0;
    case vm_load_length:
        return send_to_progress(target, vm_set_progress_total, a, b);
    case vm_load_progress:
        return send_to_progress(target, vm_set_progress_count, a, b);
    case vm_load_finished:
        load_finished(target);
        return 0;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}

view size_box_create(view frame)
{
    view made = view_create(frame, sizeof(view_record), size_box_proc);
    if (!made)
        return nullptr;
    view_fields(made)->width = SIZE_BOX_SIZE;
    view_fields(made)->height = SIZE_BOX_SIZE;
    return made;
}

intptr_t size_box_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_paint:
        // The window view draws the picture from the sprite sheet.
        return view_send(target, vm_draw_size_box, a, b);
    case vm_event: {
        const event_record *event = reinterpret_cast<const event_record *>(a);
        if (!event || event->message != WM_MOUSEMOVE)
            break;
        view_set_cursor_over(target, cursor_arrow);
        return 0;
    }
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        break;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
