// gif-dump: decodes a GIF file with the project's decoder, fed in pieces of
// --chunk N bytes (default: the whole file at once), and prints one line per
// image:
//   image I width=W height=H interlaced=0|1 local=0|1 rows=R pixels=P fnv=XXXXXXXX
// I counts from 0; R and P count row_done and pixel calls; the hash is 32-bit
// FNV-1a over the W x H index raster in row-major order, filled from the
// pixel calls (pixels outside the image ignored, unset pixels 0). Images of
// more than 16384 x 16384 pixels get fnv=skipped and no raster. With --rows
// a second line lists the rows in the order row_done reported them. An image
// cut short by the end of the file is printed when the decoder is finished.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gif/gif_decoder.h"
#include "platform/mem.h"

namespace {

const uint64_t MAX_RASTER_PIXELS = 16384ull * 16384ull;

struct dump_state {
    bool list_rows = false;
    int images = 0;
    bool open = false;  // an image has begun and not yet been printed
    uint16_t width = 0;
    uint16_t height = 0;
    bool interlaced = false;
    bool local = false;
    uint64_t rows = 0;
    uint64_t pixels = 0;
    uint8_t *raster = nullptr;  // null when skipped
    std::string row_list;
};

uint32_t fnv1a(const uint8_t *bytes, uint64_t count)
{
    uint32_t hash = 2166136261u;
    for (uint64_t i = 0; i < count; i++) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

void print_image(dump_state &state)
{
    if (!state.open)
        return;
    printf("image %d width=%u height=%u interlaced=%d local=%d rows=%llu pixels=%llu fnv=", state.images,
           state.width, state.height, state.interlaced ? 1 : 0, state.local ? 1 : 0,
           (unsigned long long)state.rows, (unsigned long long)state.pixels);
    if (state.raster)
        printf("%08x\n", fnv1a(state.raster, (uint64_t)state.width * state.height));
    else
        printf("skipped\n");
    if (state.list_rows)
        printf("rows%s\n", state.row_list.c_str());
    free(state.raster);
    state.raster = nullptr;
    state.open = false;
    state.images++;
}

dump_state &state_of(gif_decoder *decoder)
{
    return *static_cast<dump_state *>(decoder->sink_data);
}

void dump_image_begin(gif_decoder *decoder)
{
    dump_state &state = state_of(decoder);
    print_image(state);
    state.open = true;
    state.width = gif_image_width(decoder);
    state.height = gif_image_height(decoder);
    state.interlaced = (decoder->descriptor[8] & GIF_FLAG_INTERLACED) != 0;
    state.local = (decoder->descriptor[8] & GIF_FLAG_COLOUR_TABLE) != 0;
    state.rows = 0;
    state.pixels = 0;
    state.row_list.clear();
    uint64_t size = (uint64_t)state.width * state.height;
    state.raster = size <= MAX_RASTER_PIXELS ? static_cast<uint8_t *>(calloc(size ? size : 1, 1)) : nullptr;
}

void dump_image_end(gif_decoder *decoder)
{
    print_image(state_of(decoder));
}

void dump_row_done(gif_decoder *decoder, uint16_t row)
{
    dump_state &state = state_of(decoder);
    state.rows++;
    if (state.list_rows)
        state.row_list += " " + std::to_string(row);
}

void dump_pixel(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index)
{
    dump_state &state = state_of(decoder);
    state.pixels++;
    if (state.raster && x < state.width && y < state.height)
        state.raster[(size_t)y * state.width + x] = index;
}

const gif_pixel_sink dump_sink = {
    .image_begin = dump_image_begin,
    .image_end = dump_image_end,
    .row_done = dump_row_done,
    .pixel = dump_pixel,
    .pixel_run = nullptr,
};

bool read_file(const char *path, std::vector<uint8_t> &bytes)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

int usage()
{
    fprintf(stderr, "usage: gif-dump [--chunk N] [--rows] file.gif\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    dump_state state;
    unsigned long chunk = 0;
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--rows") == 0) {
            state.list_rows = true;
        } else if (strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            char *end;
            chunk = strtoul(argv[++i], &end, 10);
            if (*end != 0 || chunk == 0)
                return usage();
        } else if (argv[i][0] == '-' || path) {
            return usage();
        } else {
            path = argv[i];
        }
    }
    if (!path)
        return usage();
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) {
        fprintf(stderr, "gif-dump: cannot read %s\n", path);
        return 1;
    }

    mem_handle block = mem_new_handle(sizeof(gif_decoder));
    if (!block) {
        fprintf(stderr, "gif-dump: out of memory\n");
        return 1;
    }
    gif_decoder *decoder = mem_deref<gif_decoder>(block);
    gif_begin(decoder, &dump_sink, &state);
    size_t size = bytes.size();
    size_t step = chunk ? chunk : (size ? size : 1);
    for (size_t at = 0; at < size; at += step) {
        uint32_t piece = (uint32_t)(size - at < step ? size - at : step);
        if (gif_feed(decoder, bytes.data() + at, piece) < piece)
            break;
    }
    gif_finish(decoder);
    print_image(state);
    mem_dispose_handle(block);
    return 0;
}
