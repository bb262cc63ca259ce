// The window view's message procedure: painting through the update region
// with the highlight kept on top, mouse routing and capture, the cached
// cursor area, the dithered highlight, device contexts for drawing outside
// a paint, the size-box picture and the window title.
#include "view/window_view.h"

#include "gif/gif_resource.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/gdi_objects.h"

// Pixel position of the size-box picture in the sprite sheet; draw_size_box uses it as the source
// corner of its copy.
enum { SIZE_BOX_SPRITE_X = 32, SIZE_BOX_SPRITE_Y = 64 };

// The cast holds only for views made by window_view_create, whose block has room for the whole
// record. The block can move, so the pointer must not be kept across calls that may resize it; the
// code below often fetches it again for that reason.
static window_view_record *window_fields(view target)
{
    return static_cast<window_view_record *>(*target);
}

static HWND platform_window_of(view target)
{
    window_record *window = window_fields(target)->window;
    return window ? window->platform_window : nullptr;
}

// The view gets no parent, which makes it the top of its tree: requests that climb from parent to
// parent end in window_view_proc.
view window_view_create(window_record *window)
{
    view made = view_create(nullptr, sizeof(window_view_record), window_view_proc);
    if (!made)
        return nullptr;
    window_fields(made)->window = window;
    window_fields(made)->highlight = nullptr;
    return made;
}

// The first child always fills the window view.
static void layout(view target)
{
    view child = view_fields(target)->first_child;
    if (!child)
        return;
    // Moving goes through a call that may run other view code, so the size is read from the record
    // afresh on the next line, not from a pointer taken earlier.
    view_move(child, 0, 0);
    view_resize(child, view_fields(target)->width, view_fields(target)->height);
}

// Inverts `area` on `dc` through a one-pixel checkerboard, so that every
// other pixel changes; doing it twice restores the pixels. Leaves `area`
// selected as the clip region.
static void invert_region(HDC dc, region area)
{
    // An empty area returns before any clip region is selected, so in that case the DC keeps the
    // clip it had.
    rect box;
    if (!region_box(area, &box) || IsRectEmpty(&box))
        return;
    static const uint8_t checkerboard[32] = {
        0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55,
        0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55,
    };
    HBITMAP pattern = gdi_bitmap(16, 16, 1, 1, checkerboard);
    HBRUSH brush = gdi_pattern_brush(pattern);
    HGDIOBJ previous = SelectObject(dc, brush);
    int kind = SelectClipRgn(dc, area);
    // PATINVERT XORs the brush into the destination, which is why a second pass undoes the first:
    // p ^ m ^ m = p. The blit covers the whole bounding box and relies on the clip region to keep
    // it inside an irregular area.
    if (kind == SIMPLEREGION || kind == COMPLEXREGION)
        PatBlt(dc, box.left, box.top, rect_width(&box), rect_height(&box), PATINVERT);
    // The brush has to leave the DC before it is deleted, since GDI objects must not be deleted
    // while selected.
    SelectObject(dc, previous);
    gdi_delete(brush);
    gdi_delete(pattern);
}

static void invert_on_screen(view target, region area)
{
    HWND window = platform_window_of(target);
    if (!window)
        return;
    HDC dc = gdi_window_dc(window);
    if (!dc)
        return;
    invert_region(dc, area);
    // invert_region leaves its area selected as the clip; clearing it keeps the limit from staying
    // on the DC when it goes back.
    SelectClipRgn(dc, nullptr);
    gdi_release_window_dc(window, dc);
}

// Only the pixels that change between the old and the new highlight are
// inverted, so a drag line follows the mouse without flicker.
static void set_highlight(view target, region area)
{
    window_view_record *fields = window_fields(target);
    if (area && fields->highlight) {
        // The stored region briefly serves as scratch space for the difference. With an old
        // highlight over x 0 to 10 and a new one over 5 to 15, the XOR is 0 to 5 and 10 to 15: the
        // first part is restored, the second becomes lit, and 5 to 10 is not touched.
        region_xor(fields->highlight, area, fields->highlight);
        invert_on_screen(target, fields->highlight);
        // Replaces the difference with the real new highlight; paint_tree and the next change both
        // rely on the stored region matching what is inverted on screen.
        region_copy(window_fields(target)->highlight, area);
    } else if (area) {
        // The first highlight is copied into a region the view owns, so the caller's region is not
        // kept. If none can be made, nothing is inverted and the record stays without a highlight.
        region made = region_new(nullptr);
        if (!made)
            return;
        region_copy(made, area);
        window_fields(target)->highlight = made;
        invert_on_screen(target, made);
    } else if (fields->highlight) {
        region old = fields->highlight;
        // Inverting the same pixels a second time brings back their original colours, so no
        // repaint is needed to remove the highlight.
        invert_on_screen(target, old);
        region_delete(old);
        window_fields(target)->highlight = nullptr;
    }
}

// The tree paints first; freshly painted pixels inside the highlight are
// then inverted again, so the highlight survives repaints.
static void paint_tree(view target, const draw_context *context, region area)
{
    if (!context)
        return;
    region lit = nullptr;
    bool lit_shows = false;
    if (region highlight = window_fields(target)->highlight) {
        // The overlap must be worked out before the tree paints: the default painting subtracts
        // each child's part from `area`, so afterwards only what the children left over would
        // remain in it.
        lit = region_new(nullptr);
        if (lit && area)
            lit_shows = region_and(lit, highlight, area) != 0;
    }
    // Calls the default procedure directly; sending the message to this view would come straight
    // back to this function.
    view_default_proc(target, vm_paint_tree, reinterpret_cast<intptr_t>(context), reinterpret_cast<intptr_t>(area));
    if (lit) {
        if (lit_shows) {
            invert_region(context->dc, lit);
            SelectClipRgn(context->dc, nullptr);
        }
        region_delete(lit);
    }
}

static void paint_window(view target, HWND window)
{
    region update = region_new(nullptr);
    if (!update)
        return;
    draw_context context = {target, 0, 0, nullptr};
    // The update region is read before BeginPaint, because BeginPaint validates the window and
    // would leave nothing to read.
    GetUpdateRgn(window, update, TRUE);
    PAINTSTRUCT paint;
    context.dc = BeginPaint(window, &paint);
    if (context.dc)
        view_send(target, vm_paint_tree, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(update));
    // EndPaint pairs with BeginPaint even when no DC came back and nothing was painted.
    EndPaint(window, &paint);
    region_delete(update);
}

// The deepest view under the point, the first sibling winning among
// overlapping ones; `where`'s origin ends at the target's top-left corner.
static view find_event_target(view target, const event_record *event, event_where *where)
{
    // These hold the origin of the last view that was hit, while `where` carries the origin of the
    // candidate being tried, as the hit test reads it there. Take a child at (10, 20) holding a
    // grandchild at (5, 5): point (12, 22) hits the child, misses the grandchild tried at (15,
    // 25), and the origin is put back to (10, 20).
    int32_t origin_x = where->origin_x;
    int32_t origin_y = where->origin_y;
    view found = nullptr;
    view candidate = view_fields(target)->first_child;
    while (candidate) {
        where->origin_x = origin_x + view_fields(candidate)->x;
        where->origin_y = origin_y + view_fields(candidate)->y;
        if (view_send(candidate, vm_hit_test, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(where))) {
            // A hit commits the search to this branch: its children are tried next and its later
            // siblings never are. If no child is hit, the view itself stays the result.
            found = candidate;
            origin_x = where->origin_x;
            origin_y = where->origin_y;
            candidate = view_fields(candidate)->first_child;
        } else {
            candidate = view_fields(candidate)->next;
        }
    }
    where->origin_x = origin_x;
    where->origin_y = origin_y;
    // Null when no child was hit; the window view is not a candidate itself.
    return found;
}

static intptr_t route_event(view target, event_record *event, const event_where *where)
{
    // Works on a copy, so the default procedure can still be given the caller's unchanged origin.
    event_where copy = *where;
    view tracker = window_fields(target)->tracker;
    if (tracker) {
        // The tracker's origin is the sum of its ancestors' positions below
        // this view, so a release outside the window still lands in the
        // tracker's own coordinates.
        view at = tracker;
        // Adds up positions from the tracker to just below this view. From a starting origin of
        // (0, 0), a tracker at (5, 5) in a child at (10, 20) gets (15, 25), so a release at (100,
        // 2) is at (85, -23) in its own coordinates.
        while (at && at != target) {
            copy.origin_x += view_fields(at)->x;
            copy.origin_y += view_fields(at)->y;
            at = view_fields(at)->parent;
        }
        // The climb ran out of parents without meeting this view, so the tracker is no longer in
        // this window's tree and must not be sent the event.
        if (!at)
            return view_default_proc(target, vm_event, reinterpret_cast<intptr_t>(event),
                                     reinterpret_cast<intptr_t>(where));
        return view_send(tracker, vm_event, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(&copy));
    }
    view found = find_event_target(target, event, &copy);
    if (!found)
        return view_default_proc(target, vm_event, reinterpret_cast<intptr_t>(event),
                                 reinterpret_cast<intptr_t>(where));
    return view_send(found, vm_event, reinterpret_cast<intptr_t>(event), reinterpret_cast<intptr_t>(&copy));
}

// Inside the area that came with the last cursor request, a move only shows
// that cursor again: no view hears of it.
static bool move_stays_in_cursor_area(view target, const event_where *where)
{
    // While a view tracks the mouse it needs every move, so the cached area is ignored then.
    window_view_record *fields = window_fields(target);
    if (!fields->cursor_area || fields->tracker)
        return false;
    if (region_contains(fields->cursor_area, POINT{where->point_x, where->point_y})) {
        if (fields->cursor)
            SetCursor(fields->cursor);
        return true;
    }
    // The mouse has left the area, so the cache is dropped and this same move is routed, giving
    // the view now under the mouse the chance to ask for its own cursor.
    region_delete(fields->cursor_area);
    fields->cursor_area = nullptr;
    fields->cursor = nullptr;
    return false;
}

static intptr_t handle_event(view target, event_record *event, event_where *where)
{
    switch (event->message) {
    case WM_PAINT:
        paint_window(target, event->window);
        return 0;
    case WM_MOUSEMOVE:
        if (move_stays_in_cursor_area(target, where))
            return 0;
        return route_event(target, event, where);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return route_event(target, event, where);
    default:
        // Double clicks and every other message reach no view.
        return view_default_proc(target, vm_event, reinterpret_cast<intptr_t>(event),
                                 reinterpret_cast<intptr_t>(where));
    }
}

static void track_mouse(view target, view tracker)
{
    window_view_record *fields = window_fields(target);
    HWND window = platform_window_of(target);
    if (tracker) {
        // Capture is taken only when tracking starts; handing over from one tracker to another
        // keeps the capture already held.
        if (!fields->tracker && window)
            SetCapture(window);
        fields->tracker = tracker;
    } else if (fields->tracker) {
        // Cleared before the release because ReleaseCapture sends WM_CAPTURECHANGED to the window
        // at once, and code run from there should already see no tracker.
        fields->tracker = nullptr;
        ReleaseCapture();
    }
}

static void set_title(view target, const char *text)
{
    HWND window = platform_window_of(target);
    if (!text || !window)
        return;
    // Holds at most 63 characters and the terminator. A longer title is cut when read back, so its
    // length never matches and it is set each time; shorter ones are skipped when unchanged.
    char current[64] = {};
    GetWindowTextA(window, current, sizeof current);
    uint32_t length = cstr_length(text);
    if (cstr_length(current) != length || bytes_compare(current, text, length) != 0)
        SetWindowTextA(window, text);
}

static void set_cursor(view target, HCURSOR cursor, region area)
{
    window_view_record *fields = window_fields(target);
    fields->cursor = cursor;
    if (cursor)
        SetCursor(cursor);
    // The area has been moved into window coordinates by the views it passed through, and is
    // copied here. A request without an area drops the cache, so later moves are routed to the
    // views again.
    if (area) {
        if (!fields->cursor_area)
            window_fields(target)->cursor_area = region_new(nullptr);
        if (region cached = window_fields(target)->cursor_area)
            region_copy(cached, area);
    } else if (fields->cursor_area) {
        region_delete(fields->cursor_area);
        fields->cursor_area = nullptr;
    }
}

static intptr_t begin_drawing(view target, draw_context *context, region visible)
{
    // The climb of a begin request ends here. The visible area starts as the whole view, and each
    // view below then clips it and adds its own position as the calls return.
    const view_record *fields = view_fields(target);
    if (visible) {
        rect whole;
        rect_set(&whole, 0, 0, fields->width, fields->height);
        region_set_rect(visible, &whole);
    }
    if (!context)
        return 0;
    context->view = target;
    context->origin_x = 0;
    context->origin_y = 0;
    HWND window = platform_window_of(target);
    if (!window)
        return 0;
    // The DC stays out until vm_end_drawing gives it back, so the two messages must be paired. The
    // result is the window, whether or not a DC was obtained.
    context->dc = gdi_window_dc(window);
    return reinterpret_cast<intptr_t>(window);
}

static void end_drawing(view target, draw_context *context)
{
    if (!context)
        return;
    // On the way up each view subtracts the position it added at the start, so the origin should
    // be back at (0, 0). A view moved between begin and end breaks that sum and stops here in the
    // debugger.
    if (context->origin_x != 0 || context->origin_y != 0 || context->view != target)
        debug_break();
    context->view = nullptr;
    if (!context->dc)
        return;
    HWND window = platform_window_of(target);
    if (!window || !gdi_release_window_dc(window, context->dc))
        debug_break();
    context->dc = nullptr;
}

// The size box asks with its own context; the paint's clip region limits
// the copy to its 16 x 16 square.
static void draw_size_box(const draw_context *context)
{
    HBITMAP sheet = sprite_sheet_get();
    if (!context || !sheet)
        return;
    HDC sheet_dc = gdi_memory_dc(context->dc);
    if (!sheet_dc)
        return;
    HGDIOBJ previous = SelectObject(sheet_dc, sheet);
    BitBlt(context->dc, context->origin_x, context->origin_y, SPRITE_CELL, SPRITE_CELL, sheet_dc,
           SIZE_BOX_SPRITE_X, SIZE_BOX_SPRITE_Y, SRCCOPY);
    // A bitmap can be selected into only one memory DC at a time, so the sheet is taken out before
    // the DC goes, ready for its next use. The sheet itself is not deleted here.
    SelectObject(sheet_dc, previous);
    gdi_delete_dc(sheet_dc);
}

static void forget_regions(view target)
{
    window_view_record *fields = window_fields(target);
    if (fields->cursor_area)
        region_delete(fields->cursor_area);
    if (fields->highlight)
        region_delete(fields->highlight);
    // The handles are cleared because the destroy message goes on to the default procedure, and
    // nothing handled later may find a deleted region.
    fields->cursor_area = nullptr;
    fields->highlight = nullptr;
}

// Cases that return end the message here; those that break still get the shared behaviour. Being
// the top view, it answers the requests that other views pass up, such as tracking, cursor, title
// and drawing contexts.
intptr_t window_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy:
        forget_regions(target);
        break;
    // Reached after the children have painted, with only the area none of them covered.
    case vm_paint:
        view_fill_system_colour(reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b), COLOR_APPWORKSPACE);
        return 0;
    case vm_event:
        if (a && b)
            return handle_event(target, reinterpret_cast<event_record *>(a), reinterpret_cast<event_where *>(b));
        break;
    case vm_bounds_changed:
        layout(target);
        break;
    case vm_invalidate:
        // Never erased: the tree paints every pixel. No region means the
        // whole view, as for any other view.
        if (HWND window = platform_window_of(target)) {
            if (a)
                InvalidateRgn(window, reinterpret_cast<region>(a), FALSE);
            else
                InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case vm_get_region:
        // Uses the window's current client area instead of the stored bounds, and needs no context
        // offset since this view's origin is (0, 0). Without a window the default builds the
        // region from the bounds.
        if (HWND window = platform_window_of(target)) {
            rect client;
            GetClientRect(window, &client);
            return reinterpret_cast<intptr_t>(region_new(&client));
        }
        break;
    case vm_paint_tree:
        paint_tree(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_track_mouse:
        track_mouse(target, reinterpret_cast<view>(a));
        return 0;
    case vm_set_highlight:
        set_highlight(target, reinterpret_cast<region>(a));
        return 0;
    case vm_set_title:
        set_title(target, reinterpret_cast<const char *>(a));
        return 0;
    case vm_set_cursor:
        set_cursor(target, reinterpret_cast<HCURSOR>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_begin_drawing:
        return begin_drawing(target, reinterpret_cast<draw_context *>(a), reinterpret_cast<region>(b));
    case vm_end_drawing:
        end_drawing(target, reinterpret_cast<draw_context *>(a));
        return 0;
    case vm_draw_size_box:
        draw_size_box(reinterpret_cast<const draw_context *>(a));
        return 0;
    case vm_get_window:
        return reinterpret_cast<intptr_t>(platform_window_of(target));
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
