// The GIF decoder's state machine and LZW expansion.
//
// States and transitions (each performed by feed_byte unless noted):
//   GIF_HEADER           13 bytes -> GIF_GLOBAL_COLOURS if the header has a
//                        global table, else GIF_BLOCK
//   GIF_GLOBAL_COLOURS   the table's last colour -> GIF_BLOCK
//   GIF_BLOCK            0x21 -> GIF_EXTENSION_LABEL, 0x2C ->
//                        GIF_IMAGE_DESCRIPTOR, 0x3B -> GIF_DONE, else stays
//   GIF_IMAGE_DESCRIPTOR 9 bytes -> GIF_LOCAL_COLOURS if the image has a local
//                        table, else GIF_CODE_SIZE; image_begin
//   GIF_LOCAL_COLOURS    the table's last colour -> GIF_CODE_SIZE
//   GIF_EXTENSION_LABEL  0xF9 -> GIF_GRAPHIC_CONTROL, else GIF_SKIP_SUB_BLOCKS
//   GIF_GRAPHIC_CONTROL  5 bytes -> GIF_BLOCK_END
//   GIF_BLOCK_END        0 -> GIF_BLOCK, else a sub-block length ->
//                        GIF_SKIP_SUB_BLOCKS
//   GIF_SKIP_SUB_BLOCKS  a zero length -> GIF_BLOCK (data skipped by
//                        skip_run as well)
//   GIF_CODE_SIZE        one byte -> GIF_IMAGE_DATA (gif_lzw_reset)
//   GIF_IMAGE_DATA       a zero length -> GIF_BLOCK, image_end; data bytes
//                        are decoded by decode_run
//   GIF_DONE             final: gif_feed consumes nothing (also gif_finish)
#include "gif/gif_decoder.h"

#include "platform/debug.h"

// The record's `count` during image data.
enum {
    LZW_WAITING = 0,  // no code yet since the image start or a clear code
    LZW_STARTED = 1,  // a code was taken: the next one extends its string
    LZW_ENDED = 2,    // the end code was read, or the image cannot be decoded:
                      // the rest of its data is skipped
};

// The fields the LZW loop touches for every code and pixel. Sinks receive the
// record, so the compiler has to assume that each pixel call may change any
// of its fields; a local copy stays in registers across those calls. It is
// loaded from the record at the start of a run of data bytes and stored back
// at the end, and around everything that reads the record (row_done, reset).
struct lzw_work {
    gif_decoder *decoder;
    void (*pixel)(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index);
    uint32_t clear_code;
    uint32_t end_code;
    uint32_t next_code;
    uint32_t prev_code;
    uint32_t first_code;
    uint32_t code_size;
    uint32_t phase;  // the record's `count` in image data: LZW_WAITING, ...
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    bool interlaced;
};

static inline void work_load(lzw_work &work, gif_decoder *decoder)
{
    work.decoder = decoder;
    work.pixel = decoder->sink->pixel;
    work.clear_code = decoder->clear_code;
    work.end_code = decoder->end_code;
    work.next_code = decoder->next_code;
    work.prev_code = decoder->prev_code;
    work.first_code = decoder->first_code;
    work.code_size = decoder->code_size;
    work.phase = (uint32_t)decoder->count;
    work.x = decoder->x;
    work.y = decoder->y;
    work.width = gif_image_width(decoder);
    work.height = gif_image_height(decoder);
    work.interlaced = (decoder->descriptor[8] & GIF_FLAG_INTERLACED) != 0;
}

static inline void work_store(const lzw_work &work, gif_decoder *decoder)
{
    decoder->next_code = (uint16_t)work.next_code;
    decoder->prev_code = (uint16_t)work.prev_code;
    decoder->first_code = (uint16_t)work.first_code;
    decoder->code_size = (uint8_t)work.code_size;
    decoder->count = (int16_t)work.phase;
    decoder->stack_count = 0;
    decoder->x = work.x;
    decoder->y = work.y;
}

// The row after `row` in delivery order. Interlaced images come in four
// passes: rows 0, 8, 16, ...; then 4, 12, ...; then 2, 6, ...; then 1, 3, ....
// A pass whose first row is not inside the image is skipped, and after the
// last pass delivery wraps to row 0.
static uint16_t next_row(uint16_t row, uint16_t height, bool interlaced)
{
    if (!interlaced)
        return (uint16_t)(row + 1);
    uint32_t step;
    uint32_t later_pass;  // first row of the pass after this one, 0 for none
    if (row % 8 == 0) {
        step = 8;
        later_pass = 4;
    } else if (row % 8 == 4) {
        step = 8;
        later_pass = 2;
    } else if (row % 4 == 2) {
        step = 4;
        later_pass = 1;
    } else {
        step = 2;
        later_pass = 0;
    }
    if (row + step < height)
        return (uint16_t)(row + step);
    for (; later_pass != 0; later_pass /= 2) {
        if (later_pass < height)
            return (uint16_t)later_pass;
    }
    return 0;
}

// Walks the code's prefix chain onto the stack and delivers the string,
// root first. The walk ends at a root (whose prefix is GIF_NO_CODE), at the
// clear or end code, or when the stack is full, which only a damaged stream
// with a looping chain can reach.
static inline void expand_and_output(lzw_work &work, uint32_t code)
{
    gif_decoder *decoder = work.decoder;
    const gif_lzw_entry *table = decoder->table;
    uint16_t *stack = decoder->stack;
    uint32_t clear = work.clear_code;
    uint32_t depth = 0;
    do {
        stack[depth++] = (uint16_t)code;
        code = table[code].prefix;
    } while (code < GIF_MAX_CODES && code - clear > 1 && depth < GIF_MAX_CODES);
    work.first_code = stack[depth - 1];

    void (*pixel)(gif_decoder *, uint16_t, uint16_t, uint8_t) = work.pixel;
    do {
        pixel(decoder, work.x, work.y, table[stack[--depth]].suffix);
        work.x++;
        if (work.x == work.width) {
            uint16_t row = work.y;
            work.x = 0;
            work.y = next_row(row, work.height, work.interlaced);
            decoder->x = work.x;
            decoder->y = work.y;
            decoder->sink->row_done(decoder, row);
        }
    } while (depth > 0);
}

static inline void add_entry(lzw_work &work)
{
    gif_lzw_entry *table = work.decoder->table;
    table[work.next_code].suffix = table[work.first_code].suffix;
    table[work.next_code].prefix = (uint16_t)work.prev_code;
    work.next_code++;
}

static inline void lzw_step(lzw_work &work, uint32_t code)
{
    // The end code ends the image's codes. The bits after it up to the end
    // of the data are padding: decoding them would deliver pixels past the
    // image, or over its first rows once an interlaced image wraps.
    if (code == work.end_code) {
        work.phase = LZW_ENDED;
        return;
    }
    if (work.phase == LZW_WAITING) {
        // The first code after the image start or a clear code has no
        // previous string to extend.
        if (code == work.clear_code)
            return;
        work.phase = LZW_STARTED;
        expand_and_output(work, code);
        work.prev_code = code;
        return;
    }
    if (code == work.clear_code) {
        work_store(work, work.decoder);
        gif_lzw_reset(work.decoder);
        work.decoder->count = LZW_WAITING;
        work_load(work, work.decoder);
        return;
    }
    if (code < work.next_code) {
        expand_and_output(work, code);
        if (work.next_code < GIF_MAX_CODES)
            add_entry(work);
    } else if (code == work.next_code) {
        // The string is the previous one plus its own first pixel: the
        // entry made from the previous root defines the code.
        add_entry(work);
        expand_and_output(work, code);
    } else {
        // Damaged data: deliver whatever the entry holds, add nothing.
        expand_and_output(work, code);
    }
    work.prev_code = code;
    if (work.next_code >= (1u << work.code_size) && work.code_size < GIF_MAX_CODE_SIZE)
        work.code_size++;
}

void gif_lzw_reset(gif_decoder *decoder)
{
    decoder->stack_count = 0;
    decoder->prev_code = GIF_NO_CODE;
    if (decoder->min_code_size > GIF_MAX_MIN_CODE_SIZE) {
        // No code fits: gif_lzw_code and the data bytes are ignored.
        decoder->code_size = GIF_MAX_CODE_SIZE;
        return;
    }
    uint32_t clear = 1u << decoder->min_code_size;
    decoder->clear_code = (uint16_t)clear;
    decoder->end_code = (uint16_t)(clear + 1);
    decoder->next_code = (uint16_t)(clear + 2);
    decoder->code_size = (uint8_t)(decoder->min_code_size + 1);
    for (uint32_t i = 0; i < clear; i++) {
        decoder->table[i].suffix = (uint8_t)i;
        decoder->table[i].prefix = GIF_NO_CODE;
    }
}

void gif_lzw_code(gif_decoder *decoder, uint16_t code)
{
    if (decoder->min_code_size > GIF_MAX_MIN_CODE_SIZE || code >= GIF_MAX_CODES || decoder->count == LZW_ENDED)
        return;
    lzw_work work;
    work_load(work, decoder);
    lzw_step(work, code);
    work_store(work, decoder);
}

// Entries above the root codes that the stream has not written yet would
// otherwise hold whatever the record held before (the record is not
// cleared, and earlier images leave their strings behind). A damaged code
// that names one then delivers a single pixel of index 0, the same on every
// decode of the same bytes.
static void clear_upper_entries(gif_decoder *decoder)
{
    for (uint32_t i = 1u << decoder->min_code_size; i < GIF_MAX_CODES; i++) {
        decoder->table[i].suffix = 0;
        decoder->table[i].prefix = GIF_NO_CODE;
    }
}

// Decodes `count` image data bytes, all inside the current sub-block, and
// returns how many were taken: all of them, unless a sink finished the
// decoder, which stops the run after the current byte.
static uint32_t decode_run(gif_decoder *decoder, const uint8_t *bytes, uint32_t count)
{
    if (decoder->count == LZW_ENDED)
        return count;
    lzw_work work;
    work_load(work, decoder);
    uint32_t buffer = decoder->bit_buffer;
    uint32_t bits = decoder->bit_count;
    uint32_t used = 0;
    while (used < count) {
        buffer |= (uint32_t)bytes[used++] << bits;
        bits += 8;
        while (bits >= work.code_size) {
            uint32_t code = buffer & ((1u << work.code_size) - 1);
            buffer >>= work.code_size;
            bits -= work.code_size;
            lzw_step(work, code);
            if (work.phase == LZW_ENDED) {
                buffer = 0;
                bits = 0;
                if (decoder->state == GIF_IMAGE_DATA)
                    used = count;
                goto done;
            }
            if (code == (1u << work.code_size) - 1 && work.code_size < GIF_MAX_CODE_SIZE)
                work.code_size++;
        }
        if (decoder->state != GIF_IMAGE_DATA)
            break;
    }
done:
    work_store(work, decoder);
    decoder->bit_buffer = buffer;
    decoder->bit_count = (uint8_t)bits;
    return used;
}

// Skips up to `count` bytes of extension sub-block data; returns how many.
static uint32_t skip_run(gif_decoder *decoder, uint32_t count)
{
    if (count > (uint32_t)decoder->count)
        count = (uint32_t)decoder->count;
    decoder->count = (int16_t)(decoder->count - count);
    return count;
}

static void read_colour(gif_decoder *decoder, uint8_t byte, gif_colour *table, uint8_t size_bits,
                        uint32_t next_state)
{
    decoder->rgb[decoder->inner_count++] = byte;
    if (decoder->inner_count < 3)
        return;
    decoder->inner_count = 0;
    gif_colour &colour = table[decoder->count++];
    colour.red = (uint16_t)(decoder->rgb[0] * 257);
    colour.green = (uint16_t)(decoder->rgb[1] * 257);
    colour.blue = (uint16_t)(decoder->rgb[2] * 257);
    if (decoder->count == 2 << (size_bits & GIF_TABLE_SIZE_BITS)) {
        decoder->count = 0;
        decoder->state = next_state;
    }
}

static void feed_byte(gif_decoder *decoder, uint8_t byte)
{
    switch (decoder->state) {
    case GIF_HEADER:
        decoder->header[decoder->count++] = byte;
        if (decoder->count == 13) {
            decoder->count = 0;
            decoder->state = decoder->header[10] & GIF_FLAG_COLOUR_TABLE ? GIF_GLOBAL_COLOURS : GIF_BLOCK;
        }
        break;
    case GIF_GLOBAL_COLOURS:
        read_colour(decoder, byte, decoder->global_colours, decoder->header[10], GIF_BLOCK);
        break;
    case GIF_LOCAL_COLOURS:
        read_colour(decoder, byte, decoder->local_colours, decoder->descriptor[8], GIF_CODE_SIZE);
        break;
    case GIF_BLOCK:
        if (byte == 0x21 || byte == 0x2C || byte == 0x3B) {
            decoder->count = 0;
            decoder->inner_count = 0;
            decoder->state = byte == 0x21 ? GIF_EXTENSION_LABEL : byte == 0x2C ? GIF_IMAGE_DESCRIPTOR : GIF_DONE;
        }
        break;
    case GIF_IMAGE_DESCRIPTOR:
        decoder->descriptor[decoder->count++] = byte;
        if (decoder->count == 9) {
            decoder->count = 0;
            decoder->x = 0;
            decoder->y = 0;
            decoder->bit_count = 0;
            decoder->bit_buffer = 0;
            decoder->prev_code = GIF_NO_CODE;
            decoder->first_code = GIF_NO_CODE;
            decoder->state = decoder->descriptor[8] & GIF_FLAG_COLOUR_TABLE ? GIF_LOCAL_COLOURS : GIF_CODE_SIZE;
            decoder->sink->image_begin(decoder);
        }
        break;
    case GIF_EXTENSION_LABEL:
        decoder->state = byte == 0xF9 ? GIF_GRAPHIC_CONTROL : GIF_SKIP_SUB_BLOCKS;
        break;
    case GIF_GRAPHIC_CONTROL:
        decoder->graphic_control[decoder->inner_count++] = byte;
        if (decoder->inner_count == 5) {
            decoder->inner_count = 0;
            decoder->state = GIF_BLOCK_END;
        }
        break;
    case GIF_SKIP_SUB_BLOCKS:
        // Data bytes go through skip_run; here only sub-block lengths.
        if (byte == 0)
            decoder->state = GIF_BLOCK;
        else
            decoder->count = byte;
        break;
    case GIF_BLOCK_END:
        if (byte == 0) {
            decoder->state = GIF_BLOCK;
        } else {
            decoder->count = byte;
            decoder->state = GIF_SKIP_SUB_BLOCKS;
        }
        break;
    case GIF_CODE_SIZE:
        decoder->min_code_size = byte;
        if (byte <= GIF_MAX_MIN_CODE_SIZE)
            clear_upper_entries(decoder);
        gif_lzw_reset(decoder);
        // A wider minimum code size leaves no room in the table: the image
        // is read to its end without a pixel.
        decoder->count = byte <= GIF_MAX_MIN_CODE_SIZE ? LZW_WAITING : LZW_ENDED;
        decoder->state = GIF_IMAGE_DATA;
        break;
    case GIF_IMAGE_DATA:
        // Data bytes go through decode_run; here only sub-block lengths.
        decoder->inner_count = byte;
        if (byte == 0) {
            decoder->count = 0;
            decoder->state = GIF_BLOCK;
            decoder->sink->image_end(decoder);
        }
        break;
    default:
        debug_break();
        break;
    }
}

void gif_begin(gif_decoder *decoder, const gif_pixel_sink *sink, void *sink_data)
{
    decoder->sink = sink;
    decoder->sink_data = sink_data;
    decoder->state = GIF_HEADER;
    decoder->count = 0;
    decoder->inner_count = 0;
}

uint32_t gif_feed(gif_decoder *decoder, const uint8_t *bytes, uint32_t length)
{
    uint32_t used = 0;
    while (used < length && decoder->state != GIF_DONE) {
        uint32_t left = length - used;
        if (decoder->state == GIF_IMAGE_DATA && decoder->inner_count > 0) {
            uint32_t run = left < (uint32_t)decoder->inner_count ? left : (uint32_t)decoder->inner_count;
            uint32_t taken = decode_run(decoder, bytes + used, run);
            decoder->inner_count = (int16_t)(decoder->inner_count - taken);
            used += taken;
        } else if (decoder->state == GIF_SKIP_SUB_BLOCKS && decoder->count > 0) {
            used += skip_run(decoder, left);
        } else {
            feed_byte(decoder, bytes[used++]);
        }
    }
    return used;
}

void gif_finish(gif_decoder *decoder)
{
    decoder->state = GIF_DONE;
}
