// The image view: painting from the offscreen bitmap, by decoding the
// stored bytes, or as the placeholder; and the bitmap pixel sink that the
// decoding repaint uses.
#include "view/gif_view.h"

#include "gif/gif_colour.h"
#include "gif/gif_content.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/gdi_objects.h"
#include "platform/trace.h"

// Bytes read from the store per decoder feed while repainting.
constexpr uint32_t GIF_VIEW_READ_PIECE = 256;

// Every device context and bitmap made here is counted with the program's
// other drawing objects.
static void delete_memory_dc(HDC dc)
{
    if (dc)
        gdi_delete_dc(dc);
}

static void delete_bitmap(HGDIOBJ bitmap)
{
    if (bitmap)
        gdi_delete(bitmap);
}

static gif_paint_context *paint_context(gif_decoder *decoder)
{
    return static_cast<gif_paint_context *>(decoder->sink_data);
}

// Each image of a file makes its own row and image device contexts and row
// bitmap, so this runs at every image header as well as after the decode.
void gif_paint_context_release(gif_paint_context *context)
{
    if (context->row_dc) {
        HGDIOBJ row_bitmap = SelectObject(context->row_dc, context->row_dc_saved);
        delete_memory_dc(context->row_dc);
        delete_bitmap(row_bitmap);
    }
    if (context->image_dc_saved && SelectObject(context->image_dc, context->image_dc_saved) !=
                                       gif_view_fields(context->view)->bitmap)
        debug_break();
    delete_memory_dc(context->image_dc);
    context->row_dc = nullptr;
    context->image_dc = nullptr;
    context->image_dc_saved = nullptr;
    context->row_dc_saved = nullptr;
    context->row_bits = nullptr;
    context->row_width = 0;
}

// The image's shown size: the header's, within the cap and within a bitmap
// that an earlier image already made (later images draw into it).
static void shown_size(const gif_decoder *decoder, HBITMAP bitmap, uint16_t *width, uint16_t *height)
{
    int most_width = GIF_VIEW_MAX_SIDE, most_height = GIF_VIEW_MAX_SIDE;
    BITMAP info;
    if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
        most_width = info.bmWidth < most_width ? info.bmWidth : most_width;
        most_height = info.bmHeight < most_height ? info.bmHeight : most_height;
    }
    *width = uint16_t(gif_image_width(decoder) < most_width ? gif_image_width(decoder) : most_width);
    *height = uint16_t(gif_image_height(decoder) < most_height ? gif_image_height(decoder) : most_height);
}

// A top-down 32-bit row of `width` pixels selected into a new row_dc.
static void make_row(gif_paint_context *context, HDC dc, uint16_t width)
{
    if (width == 0)
        return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP row = gdi_dib_section(dc, &info, &bits);
    HDC row_dc = row ? gdi_memory_dc(dc) : nullptr;
    if (!row_dc) {
        delete_bitmap(row);
        return;
    }
    context->row_dc = row_dc;
    context->row_dc_saved = SelectObject(row_dc, row);
    context->row_bits = static_cast<uint32_t *>(bits);
    context->row_width = width;
}

// The view's offscreen bitmap, in the window colour until rows arrive, so
// a repaint of the whole image mid-load shows the missing rows as the
// background they will replace.
static HBITMAP make_image_bitmap(HDC image_dc, HDC dc, uint16_t width, uint16_t height)
{
    HBITMAP bitmap = gdi_compatible_bitmap(dc, width, height);
    if (bitmap && image_dc) {
        HGDIOBJ previous = SelectObject(image_dc, bitmap);
        RECT all = {0, 0, width, height};
        FillRect(image_dc, &all, GetSysColorBrush(COLOR_WINDOW));
        SelectObject(image_dc, previous);
    }
    return bitmap;
}

static void bitmap_image_begin(gif_decoder *decoder)
{
    gif_paint_context *context = paint_context(decoder);
    HDC dc = context->draw_context->dc;
    gif_paint_context_release(context);
    for (uint32_t &colour : context->nearest)
        colour = GIF_VIEW_NO_COLOUR;

    gif_view_record *fields = gif_view_fields(context->view);
    uint16_t width, height;
    shown_size(decoder, fields->bitmap, &width, &height);
    fields->image_width = width;
    fields->image_height = height;
    // Pixels outside the shown size would be dropped below anyway.
    gif_set_shown_size(decoder, width, height);
    rect_set(&context->image_rect, 0, 0, width, height);
    rect_offset(&context->image_rect, context->draw_context->origin_x, context->draw_context->origin_y);

    make_row(context, dc, width);
    context->image_dc = gdi_memory_dc(dc);
    if (!fields->bitmap && width && height)
        gif_view_fields(context->view)->bitmap = make_image_bitmap(context->image_dc, dc, width, height);
}

static void bitmap_image_end(gif_decoder *decoder)
{
    view target = paint_context(decoder)->view;
    if (!target) {
        debug_break();
        return;
    }
    trace_printf("GIF completed, was %d\n", gif_view_fields(target)->complete ? 1 : 0);
    gif_view_fields(target)->complete = 1;
}

// The device's nearest colour of the index's colour as a DIB pixel, looked
// up once per index and image.
static uint32_t nearest_pixel(gif_paint_context *context, const gif_decoder *decoder, uint8_t index)
{
    uint32_t &known = context->nearest[index];
    if (known == GIF_VIEW_NO_COLOUR) {
        COLORREF colour = GetNearestColor(context->draw_context->dc, gif_index_colour(decoder, index));
        known = uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
    }
    return known;
}

static void bitmap_pixel(gif_decoder *decoder, uint16_t x, uint16_t, uint8_t index)
{
    gif_paint_context *context = paint_context(decoder);
    if (x < context->row_width)
        context->row_bits[x] = nearest_pixel(context, decoder, index);
}

// A piece of a row in one call: the same pixels as bitmap_pixel, without a
// call for each.
static void bitmap_pixel_run(gif_decoder *decoder, uint16_t x, uint16_t, const uint8_t *indexes, uint32_t count)
{
    gif_paint_context *context = paint_context(decoder);
    uint32_t end = uint32_t(x) + count < context->row_width ? uint32_t(x) + count : context->row_width;
    for (uint32_t column = x; column < end; column++)
        context->row_bits[column] = nearest_pixel(context, decoder, indexes[column - x]);
}

static void bitmap_row_done(gif_decoder *decoder, uint16_t row)
{
    gif_paint_context *context = paint_context(decoder);
    const gif_view_record *fields = gif_view_fields(context->view);
    // Rows past the image (damaged data runs on) would land below it.
    if (!context->row_dc || row >= fields->image_height)
        return;
    HBITMAP bitmap = fields->bitmap;
    if (context->image_dc && bitmap) {
        if (!context->image_dc_saved)
            context->image_dc_saved = SelectObject(context->image_dc, bitmap);
        BitBlt(context->image_dc, 0, row, context->row_width, 1, context->row_dc, 0, 0, SRCCOPY);
    } else if (context->draw_context->dc) {
        BitBlt(context->draw_context->dc, context->image_rect.left, context->image_rect.top + row, context->row_width,
               1, context->row_dc, 0, 0, SRCCOPY);
    }
}

const gif_pixel_sink gif_bitmap_sink = {
    .image_begin = bitmap_image_begin,
    .image_end = bitmap_image_end,
    .row_done = bitmap_row_done,
    .pixel = bitmap_pixel,
    .pixel_run = bitmap_pixel_run,
};

static const gif_pixel_sink *decode_sink = &gif_bitmap_sink;

void gif_view_set_decode_sink(const gif_pixel_sink *sink)
{
    decode_sink = sink ? sink : &gif_bitmap_sink;
}

// The clip region of a device context, kept while a copy uses another.
struct saved_clip {
    region copy;
    int had_clip;  // 0: the context had no clip region at all
};

static saved_clip save_clip(HDC dc)
{
    rect nothing;
    rect_set(&nothing, 0, 0, 0, 0);
    saved_clip saved = {region_new(&nothing), 0};
    saved.had_clip = saved.copy && GetClipRgn(dc, saved.copy) == 1;
    return saved;
}

static void restore_clip(HDC dc, saved_clip *saved)
{
    SelectClipRgn(dc, saved->had_clip ? saved->copy : nullptr);
    if (saved->copy)
        region_delete(saved->copy);
}

// Copies width x height pixels of `bitmap` from (0, 0) to the top-left of
// `image`, clipped to `clip`, through `memory` (a memory device context).
static void copy_bitmap(HDC dc, HDC memory, HBITMAP bitmap, const rect *image, region clip)
{
    HGDIOBJ previous = SelectObject(memory, bitmap);
    saved_clip saved = save_clip(dc);
    SelectClipRgn(dc, clip);
    BitBlt(dc, image->left, image->top, rect_width(image), rect_height(image), memory, 0, 0, SRCCOPY);
    restore_clip(dc, &saved);
    if (SelectObject(memory, previous) != bitmap)
        debug_break();
}

// Fills the part of the view outside the image with the window colour.
static void fill_rest(view target, const draw_context *context, const rect *image, region clip)
{
    region rest = reinterpret_cast<region>(view_send(target, vm_get_region, reinterpret_cast<intptr_t>(context), 0));
    region image_area = region_new(image);
    if (rest && image_area) {
        region_diff(rest, rest, image_area);
        if (region_and(image_area, rest, clip))
            FillRgn(context->dc, rest, GetSysColorBrush(COLOR_WINDOW));
    }
    if (image_area)
        region_delete(image_area);
    if (rest)
        region_delete(rest);
}

// One bit-block copy from the offscreen bitmap; false when there is none.
static bool paint_from_bitmap(view target, const draw_context *context, region clip)
{
    const gif_view_record *fields = gif_view_fields(target);
    rect image;
    rect_set(&image, 0, 0, fields->image_width, fields->image_height);
    rect_offset(&image, context->origin_x, context->origin_y);
    HBITMAP bitmap = fields->bitmap;
    if (!bitmap)
        return false;
    HDC memory = gdi_memory_dc(context->dc);
    if (memory) {
        copy_bitmap(context->dc, memory, bitmap, &image, clip);
        delete_memory_dc(memory);
    }
    fill_rest(target, context, &image, clip);
    return true;
}

static void drop_resume(view target)
{
    gif_view_record *fields = gif_view_fields(target);
    if (fields->resume) {
        mem_dispose_handle(fields->resume);
        gif_view_fields(target)->resume = nullptr;
    }
}

// The state a decoding repaint starts from: where the last one stopped,
// when there is such a state and the store still holds what it was fed;
// else a decoder begun afresh. Null without memory.
static gif_view_resume *resume_state(view target, uint32_t stored)
{
    gif_view_record *fields = gif_view_fields(target);
    if (fields->resume && mem_deref<gif_view_resume>(fields->resume)->offset > stored)
        drop_resume(target);
    bool fresh = !gif_view_fields(target)->resume;
    if (fresh) {
        mem_handle made = mem_new_handle(sizeof(gif_view_resume));
        if (!made)
            return nullptr;
        if (!*made) {
            mem_dispose_handle(made);
            return nullptr;
        }
        gif_view_fields(target)->resume = made;
    }
    gif_view_resume *state = mem_deref<gif_view_resume>(gif_view_fields(target)->resume);
    if (fresh) {
        // Zeroed, so that what damaged data reads of fields no byte has set
        // is the same on every decode.
        bytes_fill(state, 0, sizeof *state);
        gif_begin(&state->decoder, decode_sink, &state->painting);
    }
    return state;
}

// Gives a resumed decode this paint's context: the image rectangle at its
// origin, and a row and an image device context of its own, the row
// holding the pixels of the unfinished row.
static void resume_painting(gif_view_resume *state, view target, const draw_context *context)
{
    gif_paint_context *painting = &state->painting;
    painting->draw_context = context;
    painting->view = target;
    state->decoder.sink_data = painting;
    if (!state->in_image)
        return;
    const gif_view_record *fields = gif_view_fields(target);
    rect_set(&painting->image_rect, 0, 0, fields->image_width, fields->image_height);
    rect_offset(&painting->image_rect, context->origin_x, context->origin_y);
    make_row(painting, context->dc, state->row_width);
    if (painting->row_bits)
        bytes_move(painting->row_bits, state->row, uint32_t(state->row_width) * sizeof(uint32_t));
    painting->image_dc = gdi_memory_dc(context->dc);
}

// Keeps the unfinished row's pixels for the next paint.
static void keep_row(gif_view_resume *state)
{
    const gif_paint_context *painting = &state->painting;
    state->in_image = painting->image_dc != nullptr;
    state->row_width = painting->row_width;
    if (painting->row_bits)
        bytes_move(state->row, painting->row_bits, uint32_t(painting->row_width) * sizeof(uint32_t));
}

// Feeds the decoder the stored bytes from its offset on.
static void feed_stored(gif_view_resume *state, content_sink content)
{
    uint8_t piece[GIF_VIEW_READ_PIECE];
    while (state->offset < gif_content_fields(content)->stored) {
        const gif_content_record *record = gif_content_fields(content);
        uint32_t offset = state->offset;
        uint32_t count = record->stored - offset < GIF_VIEW_READ_PIECE ? record->stored - offset : GIF_VIEW_READ_PIECE;
        record->store->read_text(record->document, offset, piece, count);
        gif_feed(&state->decoder, piece, count);
        // Bytes after the trailer draw nothing.
        if (state->decoder.state == GIF_DONE)
            break;
        state->offset = offset + count;
    }
}

// Decodes the stored bytes into the view's bitmap and copies the image to
// the screen. Until the image is complete the decode is kept, and the next
// repaint feeds it only the bytes stored since; a repaint through another
// pixel sink (benchmarks) decodes from the start each time.
static void paint_by_decoding(view target, const draw_context *context, region clip)
{
    content_sink content = gif_view_fields(target)->content;
    if (decode_sink != &gif_bitmap_sink)
        drop_resume(target);
    gif_view_resume *state = resume_state(target, gif_content_fields(content)->stored);
    if (!state)
        return;
    resume_painting(state, target, context);
    feed_stored(state, content);

    gif_paint_context *painting = &state->painting;
    HBITMAP bitmap = gif_view_fields(target)->bitmap;
    if (bitmap && painting->image_dc) {
        // The copy is limited to the paint's region: an image larger than
        // the view must not cover what lies beyond the view.
        region visible = region_new(&painting->image_rect);
        if (visible && region_and(visible, visible, clip))
            copy_bitmap(context->dc, painting->image_dc, bitmap, &painting->image_rect, visible);
        if (visible)
            region_delete(visible);
    }
    keep_row(state);
    gif_paint_context_release(painting);
    rect image = painting->image_rect;
    bool finished = gif_view_fields(target)->complete || state->decoder.state == GIF_DONE ||
                    decode_sink != &gif_bitmap_sink;
    if (finished)
        drop_resume(target);
    fill_rest(target, context, &image, clip);
}

// The view's rectangle framed in the window text colour, with both diagonals.
static void paint_placeholder(view target, const draw_context *context)
{
    const view_record *fields = view_fields(target);
    rect box;
    rect_set(&box, context->origin_x, context->origin_y, context->origin_x + fields->width,
             context->origin_y + fields->height);
    FrameRect(context->dc, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
    MoveToEx(context->dc, box.left, box.top, nullptr);
    LineTo(context->dc, box.right - 1, box.bottom - 1);
    MoveToEx(context->dc, box.right - 1, box.top, nullptr);
    LineTo(context->dc, box.left, box.bottom - 1);
}

static void gif_view_paint(view target, const draw_context *context, region clip)
{
    gif_view_record *fields = gif_view_fields(target);
    if (fields->image_width && fields->image_height && fields->complete) {
        if (paint_from_bitmap(target, context, clip))
            return;
        trace_printf("failed to paint using offscreen bitmap, rc=%d\n", 1);
        gif_view_fields(target)->complete = 0;
        drop_resume(target);
    }
    if (gif_view_fields(target)->content)
        paint_by_decoding(target, context, clip);
    else
        paint_placeholder(target, context);
}

intptr_t gif_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy: {
        gif_view_record *fields = gif_view_fields(target);
        if (fields->content && gif_content_fields(fields->content)->view == target)
            gif_content_fields(fields->content)->view = nullptr;
        if (fields->bitmap) {
            delete_bitmap(fields->bitmap);
            fields->bitmap = nullptr;
        }
        drop_resume(target);
        break;
    }
    case vm_paint:
        if (a)
            gif_view_paint(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        break;
    case vm_data_complete: {
        const gif_view_record *fields = gif_view_fields(target);
        if (!fields->complete && fields->bitmap)
            view_invalidate(target, nullptr);
        trace_printf("GIF read complete\n");
        break;
    }
    default:
        break;
    }
    return view_default_proc(target, message, a, b);
}

view gif_view_create(view parent, content_sink record)
{
    view created = view_create(parent, sizeof(gif_view_record), gif_view_proc);
    if (!created)
        return nullptr;
    gif_view_fields(created)->content = record;
    if (record)
        gif_content_fields(record)->view = created;
    view_fill_parent(created);
    return created;
}

content_sink gif_view_consumer_create(doc_handle doc)
{
    content_sink record = gif_content_create(doc, &doc_text_store_ops);
    if (!record)
        return nullptr;
    view root = doc_record(doc)->view;
    if (!root || view_fields(root)->first_child)
        debug_break();
    gif_view_create(root, record);
    return record;
}
