// The image view of a GIF document. It paints from its offscreen bitmap once
// one decode has reached the end of the image; until then each repaint
// decodes the bytes stored so far into that bitmap (with gif_bitmap_sink)
// and copies it to the screen, so rows appear as they arrive; with no
// content at all it draws a framed box with both diagonals. Windows builds.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "doc/document.h"
#include "gif/gif_content.h"
#include "gif/gif_decoder.h"
#include "view/view.h"

// Largest width and height of the image that a view keeps and shows: the
// top-left 4096 x 4096 pixels (64 MB at 32 bits); the rest of a larger
// image is neither decoded into pixels nor kept.
constexpr uint16_t GIF_VIEW_MAX_SIDE = GIF_SHOWN_MAX_SIDE;

struct gif_view_record {
    view_record common;
    uint16_t image_width;   // the image's shown size, set by the pixel sink on each image header; 0 before
    uint16_t image_height;
    content_sink content;   // the GIF content record whose stored bytes are decoded, or null
    uint8_t complete;       // a decode into the view has reached the end of the image
    HBITMAP bitmap;         // offscreen copy of the image, made by the first decode
    mem_handle resume;      // gif_view_resume: where the last decoding repaint stopped, or null
};

inline gif_view_record *gif_view_fields(view target)
{
    return static_cast<gif_view_record *>(*target);
}

// The sink data of gif_bitmap_sink during one repaint, zeroed by the
// repainting view; the first six fields are read by the view afterwards.
struct gif_paint_context {
    const draw_context *draw_context;  // origin and dc of the paint
    view view;                         // the gif_view: image size, bitmap and complete
    rect image_rect;                   // the image in window coordinates
    HDC row_dc;                        // holds the row bitmap
    HDC image_dc;                      // writes rows into the view's bitmap
    HGDIOBJ row_dc_saved;              // what row_dc held before the row bitmap
    // The row bitmap is a 32-bit device-independent row whose pixels the
    // sink writes directly, each colour index mapped once per image to the
    // device's nearest colour.
    uint32_t *row_bits;
    uint16_t row_width;
    uint32_t nearest[256];             // 0x00RRGGBB, or GIF_VIEW_NO_COLOUR before first use
    // What image_dc held before the view's bitmap: the bitmap stays selected
    // from the first row to the end of the paint, since selecting a large
    // bitmap costs far more than copying a row into it.
    HGDIOBJ image_dc_saved;
};
// The fields the view reads after a decode take the first 36 bytes; the
// row's pixels and the colour map of the sink follow them.
static_assert(offsetof(gif_paint_context, row_bits) == size_for_pointers(36, 56), "paint context layout");

enum : uint32_t { GIF_VIEW_NO_COLOUR = 0xFFFFFFFF };

// What a decoding repaint leaves for the next one while the image is
// incomplete: its decoder, the stored bytes fed to it, and the paint
// context without its device contexts (each paint makes and deletes its
// own), with the unfinished row's pixels kept aside.
struct gif_view_resume {
    gif_decoder decoder;
    gif_paint_context painting;
    uint32_t offset;                    // stored bytes fed to the decoder
    uint8_t in_image;                   // an image has begun: the paint needs an image device context
    uint16_t row_width;                 // width of the row being filled
    uint32_t row[GIF_VIEW_MAX_SIDE];    // its pixels so far
};

// Decodes into the view's bitmap (making it on the first image header) one
// row at a time; rows go straight to the screen only when there is no
// bitmap. Marks the view complete at the end of an image.
extern const gif_pixel_sink gif_bitmap_sink;

// For benchmarks: the sink a decoding repaint uses instead of
// gif_bitmap_sink (null restores it). It gets the same zeroed paint context.
void gif_view_set_decode_sink(const gif_pixel_sink *sink);

// Deletes the device contexts and the row bitmap that the sink made for the
// image decoded last (the view's bitmap stays).
void gif_paint_context_release(gif_paint_context *context);

// A gif_view inside parent, showing the record's bytes; the record's view
// is set to it, and it takes the parent's size.
view gif_view_create(view parent, content_sink record);
intptr_t gif_view_proc(view target, int16_t message, intptr_t a, intptr_t b);

// The program's GIF consumer: the content record of the document and its
// gif_view as the only child of the document's root view.
content_sink gif_view_consumer_create(doc_handle doc);
