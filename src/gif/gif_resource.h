// Pictures stored among the program's resources (type "GIF"), decoded once
// into platform bitmaps, and the one the user interface draws with: the
// sprite sheet, resource 2, a 64 x 112 sheet of 16 x 16 cells holding the
// scroll bar arrows, tracks and thumbs and the size box.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "gif/gif_decoder.h"

// The sink data of gif_resource_sink, fields in this order.
struct gif_resource_context {
    HDC screen_dc;   // a device context of the screen
    HDC memory_dc;   // a memory device context compatible with it
    HGDIOBJ bitmap;  // null until the first image; then what memory_dc held before the image bitmap
};

// Sets each decoded pixel in a bitmap of the first image's size, created on
// that image's header and selected into memory_dc; later images of the same
// file draw into the same bitmap.
extern const gif_pixel_sink gif_resource_sink;

// Decodes the resource `id` of type "GIF" into a bitmap compatible with the
// screen, owned by the caller; null when the resource is missing or empty
// or a platform call fails.
HBITMAP resource_gif_load(uint16_t id);

// The sprite sheet, loaded on first use and kept; null while it cannot be
// loaded (a later call tries again). Views that draw from it draw nothing
// there without it.
HBITMAP sprite_sheet_get(void);

// Deletes the sprite sheet at shutdown.
void sprite_sheet_delete(void);

// Top-left corners of the sprite sheet's cells.
enum {
    SPRITE_CELL = 16,
    SPRITE_SHEET_WIDTH = 64,
    SPRITE_SHEET_HEIGHT = 112,
    SPRITE_SHEET_ID = 2,
};
