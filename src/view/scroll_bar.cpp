// The scroll bar's layout of arrows, tracks and thumb, its painting from the
// sprite sheet, and the pressing of arrows and dragging of the thumb.
#include "view/scroll_bar.h"

#include "gif/gif_resource.h"
#include "platform/cursors.h"
#include "platform/debug.h"
#include "platform/gdi_objects.h"

// Draws a scroll bar and lets the mouse press its parts and drag its thumb. Nothing about the
// geometry is kept between messages: painting, button handling and dragging each call layout,
// which works out the part rectangles and sprite positions afresh from the view's size, value,
// maximum and pressed part. A button-down records the pressed part and an anchor and asks for
// mouse tracking, moves turn the distance from the anchor into a new value, and the button-up ends
// both. State changes only invalidate the area they affect, and the drawing itself waits for
// vm_paint.
enum { ARROW_SIZE = 16, THUMB_SIZE = 16, BAR_THICKNESS = 16, SCROLL_MAXIMUM = 100 };

// Parts in hit-test order, as SCROLL_PART_ numbers 1 to 5 minus 1.
enum { PART_THUMB, PART_FIRST_ARROW, PART_SECOND_ARROW, PART_TRACK_BEFORE, PART_TRACK_AFTER, PART_COUNT };

// What layout hands to its callers. The rectangle of a thumb or arrow that has been dropped is
// still filled in, so check thumb and arrow, or go through part_counts, before relying on it.
struct scroll_layout {
    rect parts[PART_COUNT];  // view coordinates
    POINT first_arrow_sprite;
    POINT second_arrow_sprite;
    POINT thumb_sprite;
    POINT track_sprite;
    int thumb;  // thumb size along the bar; 0: no thumb
    int arrow;  // arrow size along the bar; 0: no arrows
};

static scroll_bar_record *bar_fields(view target)
{
    return static_cast<scroll_bar_record *>(*target);
}

view scroll_bar_create(view parent, uint8_t orientation)
{
    view made = view_create(parent, sizeof(scroll_bar_record), scroll_bar_proc);
    if (!made)
        return nullptr;
    bar_fields(made)->orientation = orientation;
    bar_fields(made)->maximum = SCROLL_MAXIMUM;
    return made;
}

static bool is_vertical(const scroll_bar_record *fields)
{
    return fields->orientation == SCROLL_VERTICAL;
}

// Sets the extent of `part` along the bar, keeping it 16 across.
static void span_along(rect *part, bool vertical, int start, int end)
{
    if (vertical)
        rect_set(part, 0, start, BAR_THICKNESS, end);
    else
        rect_set(part, start, 0, end, BAR_THICKNESS);
}

// Works out every part from the record alone. With a length of 100 and a value of 50 out of 100,
// 52 pixels are free, the thumb covers 42 to 58, and the tracks cover 16 to 42 and 58 to 84.
static void layout(view target, scroll_layout *out)
{
    const scroll_bar_record *fields = bar_fields(target);
    bool vertical = is_vertical(fields);
    int length = vertical ? fields->common.height : fields->common.width;
    int arrow = ARROW_SIZE;
    // A maximum of 0 means no thumb, which also keeps the division by maximum below from being
    // reached.
    int thumb = fields->maximum ? THUMB_SIZE : 0;
    // The first arrow keeps this rectangle; the other parts are given theirs further down.
    for (rect &part : out->parts)
        rect_set(&part, 0, 0, ARROW_SIZE, ARROW_SIZE);
    if (vertical) {
        out->first_arrow_sprite = {16, 16};
        out->second_arrow_sprite = {32, 16};
        out->thumb_sprite = {16, 64};
        out->track_sprite = {16, 48};
    } else {
        out->first_arrow_sprite = {0, 16};
        out->second_arrow_sprite = {48, 16};
        out->thumb_sprite = {0, 64};
        out->track_sprite = {0, 48};
    }
    // The thumb is the first to go when space runs out: a length of 40 cannot hold 48 pixels of
    // parts but still holds both arrows. Below 32 the arrows go too, and the track takes the whole
    // bar.
    if (thumb + 2 * arrow > length)
        thumb = 0;
    if (2 * arrow + thumb > length)
        arrow = 0;
    int free_length = length - (thumb + 2 * arrow);

    span_along(&out->parts[PART_SECOND_ARROW], vertical, length - ARROW_SIZE, length);
    // The pressed pictures sit one row of cells above.
    if (fields->pressed == SCROLL_PART_FIRST_ARROW)
        out->first_arrow_sprite.y -= SPRITE_CELL;
    if (fields->pressed == SCROLL_PART_SECOND_ARROW)
        out->second_arrow_sprite.y -= SPRITE_CELL;

    int thumb_start = arrow;
    if (thumb) {
        // The value is clamped here as well as while dragging, so the thumb stays between the
        // arrows whatever the record holds.
        int32_t value = fields->value < 0 ? 0 : fields->value > fields->maximum ? fields->maximum : fields->value;
        thumb_start = arrow + int(int64_t(value) * free_length / fields->maximum);
        span_along(&out->parts[PART_THUMB], vertical, thumb_start, thumb_start + thumb);
    }
    // Without a thumb both tracks cover the same stretch between the arrows, and part_at then
    // reports the one before, as it is tested first.
    span_along(&out->parts[PART_TRACK_BEFORE], vertical, arrow, thumb ? thumb_start : length - arrow);
    span_along(&out->parts[PART_TRACK_AFTER], vertical, thumb ? thumb_start + thumb : arrow, length - arrow);
    out->thumb = thumb;
    out->arrow = arrow;
}

// Tells whether a part is present in this layout. Tracks count even when they have no length.
static bool part_counts(const scroll_layout &parts, int index)
{
    if (index == PART_THUMB)
        return parts.thumb != 0;
    if (index == PART_FIRST_ARROW || index == PART_SECOND_ARROW)
        return parts.arrow != 0;
    return true;
}

// Returns the index plus one, so that 0 is left to mean no part; callers subtract one to get back
// to the rectangle.
static uint8_t part_at(const scroll_layout &parts, POINT where)
{
    for (int index = 0; index < PART_COUNT; index++)
        if (part_counts(parts, index) && rect_contains(&parts.parts[index], where))
            return uint8_t(index + 1);
    return SCROLL_PART_NONE;
}

static void invalidate_rect(view target, const rect &area)
{
    region shape = region_new(&area);
    if (!shape)
        return;
    // The region still belongs to this function after the call and is deleted here.
    view_invalidate(target, shape);
    region_delete(shape);
}

static bool meets(const rect &part, const rect &box)
{
    // rect_intersect writes its result into its first argument, so it works on a copy and the part
    // stays intact.
    rect overlap = part;
    return rect_intersect(&overlap, &box) != 0;
}

static void copy_cell(const draw_context *context, HDC sheet, const rect &to, POINT from)
{
    BitBlt(context->dc, context->origin_x + to.left, context->origin_y + to.top, rect_width(&to),
           rect_height(&to), sheet, from.x, from.y, SRCCOPY);
}

// Lays 16 x 16 tiles of the track cell along `track` from `start`, stepping
// by (dx, dy); partial tiles at the ends show the matching part of the cell,
// so the pattern stays aligned to the end the tiling starts from.
static void tile_track(const draw_context *context, HDC sheet, POINT sprite, const rect &track, POINT start,
                       int dx, int dy)
{
    // For a track from 58 to 84 tiled backwards from 68, the first tile is whole and the second,
    // 52 to 68, is cut to 58 to 68. Its picture is then taken 6 pixels into the cell. The next
    // step lands outside the track and ends the loop.
    rect tile;
    rect_set(&tile, start.x, start.y, start.x + SPRITE_CELL, start.y + SPRITE_CELL);
    for (;;) {
        // The uncut corner has to be saved before the intersection changes the tile, since the
        // offset into the cell is measured from it.
        POINT corner = {tile.left, tile.top};
        if (!rect_intersect(&tile, &track))
            break;
        copy_cell(context, sheet, tile, POINT{sprite.x + tile.left - corner.x, sprite.y + tile.top - corner.y});
        rect_offset(&tile, dx, dy);
    }
}

static void paint(view target, const draw_context *context, region area)
{
    HBITMAP picture = sprite_sheet_get();
    if (!picture)
        return;
    HDC sheet = gdi_memory_dc(context->dc);
    if (!sheet)
        return;
    HGDIOBJ previous = SelectObject(sheet, picture);

    scroll_layout parts;
    layout(target, &parts);
    rect box;
    region_box(area, &box);
    // The area arrives in the device context's coordinates while the parts are in view
    // coordinates, so its box is shifted back by the origin before the two are compared.
    rect_offset(&box, -context->origin_x, -context->origin_y);
    if (parts.arrow) {
        if (meets(parts.parts[PART_FIRST_ARROW], box))
            copy_cell(context, sheet, parts.parts[PART_FIRST_ARROW], parts.first_arrow_sprite);
        if (meets(parts.parts[PART_SECOND_ARROW], box))
            copy_cell(context, sheet, parts.parts[PART_SECOND_ARROW], parts.second_arrow_sprite);
    }
    if (parts.thumb && meets(parts.parts[PART_THUMB], box))
        copy_cell(context, sheet, parts.parts[PART_THUMB], parts.thumb_sprite);
    const rect &before = parts.parts[PART_TRACK_BEFORE];
    if (meets(before, box))
        tile_track(context, sheet, parts.track_sprite, before, POINT{before.left, before.top},
                   is_vertical(bar_fields(target)) ? 0 : SPRITE_CELL,
                   is_vertical(bar_fields(target)) ? SPRITE_CELL : 0);
    // This track is tiled from its far end, and the one before from its near end. Neither end
    // moves with the thumb, so the pattern stays still during a drag and only the area around the
    // thumb needs redrawing.
    const rect &after = parts.parts[PART_TRACK_AFTER];
    if (meets(after, box)) {
        if (is_vertical(bar_fields(target)))
            tile_track(context, sheet, parts.track_sprite, after, POINT{after.left, after.bottom - SPRITE_CELL}, 0,
                       -SPRITE_CELL);
        else
            tile_track(context, sheet, parts.track_sprite, after, POINT{after.right - SPRITE_CELL, after.top},
                       -SPRITE_CELL, 0);
    }
    // The sheet's bitmap must be selected out before the memory device context is deleted.
    SelectObject(sheet, previous);
    gdi_delete_dc(sheet);
}

static POINT view_point(const event_where *where)
{
    return POINT{where->point_x - where->origin_x, where->point_y - where->origin_y};
}

static void button_down(view target, const event_where *where)
{
    scroll_layout parts;
    layout(target, &parts);
    uint8_t pressed = part_at(parts, view_point(where));
    scroll_bar_record *fields = bar_fields(target);
    fields->pressed = pressed;
    // Any part starts tracking, not just the thumb, so that the button-up can clear the pressed
    // state. A further button-down during a drag leaves the anchor where it was.
    if (pressed != SCROLL_PART_NONE && !fields->dragging) {
        fields->dragging = 1;
        // The anchor stays in window coordinates, unlike the point used for hit-testing; only
        // differences from it are ever used.
        fields->anchor_x = where->point_x;
        fields->anchor_y = where->point_y;
        view_send(target, vm_track_mouse, reinterpret_cast<intptr_t>(target), 0);
    }
    // A pressed arrow is redrawn with its pressed picture.
    if (pressed != SCROLL_PART_NONE)
        invalidate_rect(target, parts.parts[pressed - 1]);
}

static int along(const rect &part, bool vertical)
{
    return vertical ? rect_height(&part) : rect_width(&part);
}

// Converts the mouse's distance from the anchor into a value. With 26 of 52 free pixels before the
// thumb and a move of 13, g is 39 and the value becomes 75, which puts the thumb 13 pixels further
// on.
static void mouse_move(view target, const event_where *where)
{
    scroll_bar_record *fields = bar_fields(target);
    if (!fields->dragging) {
        view_set_cursor_over(target, cursor_arrow);
        return;
    }
    int32_t dx = where->point_x - fields->anchor_x;
    int32_t dy = where->point_y - fields->anchor_y;
    scroll_layout parts;
    layout(target, &parts);
    // Copied because the second call to layout overwrites parts, and both positions are needed for
    // the anchor and the redraw.
    rect old_thumb = parts.parts[PART_THUMB];
    if (fields->pressed != SCROLL_PART_THUMB)
        return;
    bool vertical = is_vertical(fields);
    int32_t before = along(parts.parts[PART_TRACK_BEFORE], vertical);
    int32_t total = before + along(parts.parts[PART_TRACK_AFTER], vertical);
    // At a length of exactly 48 the thumb fits but has no room to move, and the division below
    // would be by zero.
    if (total == 0)
        return;
    int32_t g = before + (vertical ? dy : dx);
    g = g < 0 ? 0 : g > total ? total : g;
    int32_t v = int32_t(int64_t(fields->maximum) * g / total);
    v = v < 0 ? 0 : v > fields->maximum ? fields->maximum : v;
    if (v == fields->value)
        return;
    fields->value = v;
    layout(target, &parts);
    // The anchor follows the thumb, so it stays under the mouse as far as
    // the value's steps allow.
    const rect &new_thumb = parts.parts[PART_THUMB];
    fields->anchor_x += new_thumb.left - old_thumb.left;
    fields->anchor_y += new_thumb.top - old_thumb.top;
    rect both;
    // The old position is included so that the track the thumb has uncovered is painted again.
    UnionRect(&both, &old_thumb, &new_thumb);
    invalidate_rect(target, both);
}

static void button_up(view target, const event_where *)
{
    scroll_bar_record *fields = bar_fields(target);
    uint8_t pressed = fields->pressed;
    scroll_layout parts;
    // The rectangles do not depend on the pressed part, so this layout still serves for the redraw
    // after pressed is cleared.
    layout(target, &parts);
    fields->pressed = SCROLL_PART_NONE;
    if (fields->dragging) {
        fields->dragging = 0;
        view_send(target, vm_track_mouse, 0, 0);
    }
    if (pressed != SCROLL_PART_NONE)
        invalidate_rect(target, parts.parts[pressed - 1]);
}

// A window that is closing must still hand out a device context; a tree
// that cannot draw at that point has lost its window too early.
static void check_drawing_still_possible(view target)
{
    region visible = region_new(nullptr);
    draw_context context = {};
    view_send(target, vm_begin_drawing, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(visible));
    if (!context.dc)
        debug_break();
    // Sent even when no device context came back, so each begin has its end, and before the region
    // passed along is deleted.
    view_send(target, vm_end_drawing, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(visible));
    if (visible)
        region_delete(visible);
}

static const view_mouse_handlers scroll_bar_mouse = {
    .move = mouse_move,
    .down = button_down,
    .up = button_up,
};

// A bar released while it holds the mouse (its split bar's layout can drop
// it in the middle of a drag) must not stay the window's tracker. The top
// view is told directly: the split bar on the way would lay itself out
// again from inside the release.
static void let_go_of_the_mouse(view target)
{
    if (!bar_fields(target)->dragging)
        return;
    // Cleared before the message goes out, so the bar no longer counts as dragging while the top
    // view handles it.
    bar_fields(target)->dragging = 0;
    view top = target;
    while (view_fields(top)->parent)
        top = view_fields(top)->parent;
    if (top != target)
        view_send(top, vm_track_mouse, 0, 0);
}

intptr_t scroll_bar_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy:
        let_go_of_the_mouse(target);
        break;
    case vm_paint:
        if (a && b)
            paint(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_event:
        // An event that view_dispatch_mouse does not report as handled goes on to the default
        // procedure.
        if (a && b &&
            view_dispatch_mouse(target, reinterpret_cast<const event_record *>(a),
                                reinterpret_cast<const event_where *>(b), &scroll_bar_mouse))
            return 0;
        break;
    case vm_bounds_changed:
        // The far arrow, the thumb and the tracks all depend on the length, so a change of bounds
        // redraws the whole bar.
        view_invalidate(target, nullptr);
        break;
    case vm_window_closing:
        if (a)
            check_drawing_still_possible(target);
        break;
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}
