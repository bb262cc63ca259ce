// Decoding GIF resources into screen-compatible bitmaps with the resource
// pixel sink, and the process-wide sprite sheet.
#include "gif/gif_resource.h"

#include "gif/gif_colour.h"
#include "platform/mem.h"

// Turns a GIF stored in the program's resources into a screen-compatible bitmap, and keeps one
// such bitmap as the shared sprite sheet. A load finds the bytes, makes a memory device context
// and runs the decoder over them. The decoder calls back through the sink table, whose functions
// reach the device contexts and the saved bitmap through sink_data. The static handle is filled by
// the first successful get and emptied by the delete.
static HBITMAP sprite_sheet;

static gif_resource_context *resource_context(gif_decoder *decoder)
{
    return static_cast<gif_resource_context *>(decoder->sink_data);
}

static void resource_image_begin(gif_decoder *decoder)
{
    gif_resource_context *context = resource_context(decoder);
    // Selecting a second bitmap would overwrite the saved handle, and the one memory_dc first held
    // could no longer be put back.
    if (context->bitmap)
        return;
    // Made from the screen's context because a new memory context holds a 1 x 1 monochrome bitmap,
    // and a bitmap compatible with that would be monochrome too.
    HBITMAP image = CreateCompatibleBitmap(context->screen_dc, gif_image_width(decoder), gif_image_height(decoder));
    if (image)
        context->bitmap = SelectObject(context->memory_dc, image);
}

static void resource_image_end(gif_decoder *)
{
}

static void resource_row_done(gif_decoder *, uint16_t)
{
}

static void resource_pixel(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index)
{
    HDC dc = resource_context(decoder)->memory_dc;
    SetPixel(dc, x, y, GetNearestColor(dc, gif_index_colour(decoder, index)));
}

const gif_pixel_sink gif_resource_sink = {
    .image_begin = resource_image_begin,
    .image_end = resource_image_end,
    .row_done = resource_row_done,
    .pixel = resource_pixel,
    .pixel_run = nullptr,
};

// The resource's bytes, valid for the life of the program; null when it is
// missing, empty or cannot be loaded.
static const uint8_t *resource_gif_bytes(uint16_t id, uint32_t *length)
{
    HMODULE program = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(id), "GIF");
    if (!found)
        return nullptr;
    *length = SizeofResource(program, found);
    HGLOBAL loaded = *length ? LoadResource(program, found) : nullptr;
    return loaded ? static_cast<const uint8_t *>(LockResource(loaded)) : nullptr;
}

// Decodes the bytes into a new bitmap through memory_dc; null when no image
// bitmap could be made.
static HBITMAP decode_into_bitmap(const uint8_t *bytes, uint32_t length, HDC screen_dc, HDC memory_dc)
{
    mem_handle state = mem_new_handle(sizeof(gif_decoder));
    if (!state)
        return nullptr;
    // A handle can come back without a block behind it; the handle itself must still be disposed
    // of.
    if (!*state) {
        mem_dispose_handle(state);
        return nullptr;
    }
    gif_resource_context context = {.screen_dc = screen_dc, .memory_dc = memory_dc, .bitmap = nullptr};
    gif_decoder *decoder = mem_deref<gif_decoder>(state);
    gif_begin(decoder, &gif_resource_sink, &context);
    gif_feed(decoder, bytes, length);
    gif_finish(decoder);
    mem_dispose_handle(state);
    if (!context.bitmap)
        return nullptr;
    // SelectObject returns the object it replaces, so putting the old bitmap back both yields the
    // finished image and frees it from memory_dc, which the caller then deletes.
    return static_cast<HBITMAP>(SelectObject(memory_dc, context.bitmap));
}

HBITMAP resource_gif_load(uint16_t id)
{
    uint32_t length = 0;
    const uint8_t *bytes = resource_gif_bytes(id, &length);
    if (!bytes)
        return nullptr;
    HWND desktop = GetDesktopWindow();
    HDC screen_dc = GetDC(desktop);
    HBITMAP result = nullptr;
    HDC memory_dc = CreateCompatibleDC(screen_dc);
    if (memory_dc) {
        result = decode_into_bitmap(bytes, length, screen_dc, memory_dc);
        DeleteDC(memory_dc);
    }
    ReleaseDC(desktop, screen_dc);
    return result;
}

HBITMAP sprite_sheet_get(void)
{
    if (!sprite_sheet)
        sprite_sheet = resource_gif_load(SPRITE_SHEET_ID);
    return sprite_sheet;
}

void sprite_sheet_delete(void)
{
    if (sprite_sheet) {
        DeleteObject(sprite_sheet);
        // Cleared so that a later sprite_sheet_get loads again instead of returning a deleted
        // handle.
        sprite_sheet = nullptr;
    }
}
