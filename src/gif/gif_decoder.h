// Incremental GIF87a/GIF89a decoder: a byte-driven state machine that turns
// a GIF stream, fed in pieces of any size, into colour indexes delivered one
// pixel at a time to a pixel sink. Everything kept between pieces, the LZW
// code table and the expansion stack included, lives in the decoder record,
// so decoding never allocates and never holds on to the caller's bytes.
//
// The decoder reports no errors: damaged data gives wrong pixels (or, where
// an image cannot be decoded at all, none), never a stop or a fault. It does
// not draw, apply image offsets, transparency or delays; sinks do what they
// need with the colour tables and descriptor kept in the record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/record_size.h"

struct gif_decoder;

// What a decoder hands its output to: a constant table, slots in this order.
// Every operation receives the decoder, whose `sink_data` is the sink's own
// context and whose `descriptor` and colour tables describe the image.
// Pixels are delivered a run of data bytes at a time, after the run's codes
// were decoded: during a pixel or pixel_run call the record's LZW fields,
// `x` and `y` are not current (the call's arguments are). A sink must not
// change the record; it may call gif_finish, which stops decoding once the
// pixels of the data already taken have been delivered.
struct gif_pixel_sink {
    // 1: an image descriptor has been read, before its colour table and data.
    void (*image_begin)(gif_decoder *decoder);
    // 2: the zero-length sub-block that ends the image's data has been read.
    void (*image_end)(gif_decoder *decoder);
    // 3: a row is finished; `row` is its number.
    void (*row_done)(gif_decoder *decoder, uint16_t row);
    // 4: one decoded pixel. Look `index` up in `local_colours` when the
    //    descriptor's packed field has GIF_FLAG_COLOUR_TABLE, else in
    //    `global_colours`. Positions are relative to the image and are not
    //    bounded by its size: damaged data can run past its last row.
    void (*pixel)(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index);
    // 5: optional; when set, it takes the place of `pixel`. Consecutive
    //    pixels of row `y` from column `x` on, `count` of them (at least 1),
    //    as `pixel` would have received them; the indexes are valid during
    //    the call only. A run never goes past its row's end: a row_done
    //    call comes between rows.
    void (*pixel_run)(gif_decoder *decoder, uint16_t x, uint16_t y, const uint8_t *indexes, uint32_t count);
};

// Decoder states, the value of `state`.
enum {
    GIF_DONE = 1,              // trailer read or decoder finished: nothing more
    GIF_HEADER = 2,            // signature, version and logical screen (13 bytes)
    GIF_GLOBAL_COLOURS = 3,    // the global colour table
    GIF_BLOCK = 4,             // a block introducer
    GIF_IMAGE_DESCRIPTOR = 5,  // the 9 bytes after an image introducer
    GIF_LOCAL_COLOURS = 6,     // the local colour table
    GIF_EXTENSION_LABEL = 7,   // the label after an extension introducer
    GIF_GRAPHIC_CONTROL = 8,   // block size and 4 bytes of a graphic control
    GIF_SKIP_SUB_BLOCKS = 9,   // data sub-blocks of any other extension
    GIF_BLOCK_END = 10,        // terminator after the graphic control data
    GIF_CODE_SIZE = 11,        // the LZW minimum code size
    GIF_IMAGE_DATA = 12,       // image data sub-blocks
};

enum {
    // Packed field flags: header[10] for the global table, descriptor[8] for
    // the local one and for interlacing.
    GIF_FLAG_COLOUR_TABLE = 0x80,
    GIF_FLAG_INTERLACED = 0x40,
    GIF_TABLE_SIZE_BITS = 0x07,

    GIF_MAX_CODES = 4096,      // LZW table entries and stack depth
    GIF_MAX_CODE_SIZE = 12,    // widest code in bits
    GIF_MAX_MIN_CODE_SIZE = 11, // widest minimum code size the table can take
    GIF_NO_CODE = 0x1004,      // above every code: no prefix, no previous code
};

// A colour: each component holds the file's byte in both halves (byte * 257).
struct gif_colour {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// One LZW string: the string of `prefix` followed by the index `suffix`.
struct gif_lzw_entry {
    uint8_t suffix;
    uint16_t prefix;
};

// One LZW string split into pieces of 8 pixels: its length, and the code
// whose string is all of it but its last piece (1 to 8 pixels). A length of
// 0 marks a string that is not kept in pieces and is read through `table`.
struct gif_lzw_span {
    uint16_t length;
    uint16_t head;
};

// The decoder record. Users allocate it (a relocatable block that must not be
// resized while a call runs) and need not clear it: gif_begin sets what the
// first byte needs and a stream sets every other field before it is read.
struct gif_decoder {
    const void *ops;               // a content sink's operations when the decoder heads one; unused here
    const gif_pixel_sink *sink;
    void *sink_data;               // the sink's context, for the sink's use only
    uint32_t state;
    int16_t count;                 // byte or entry count of the state; in image data 0 before the first code
                                   // (and after a clear code), 1 after it, 2 once the end code was read
    int16_t inner_count;           // colour component; graphic control byte; bytes left in a data sub-block
    uint16_t x;                    // column of the next pixel
    uint16_t y;                    // row of the next pixel
    uint8_t header[13];            // signature, version, logical screen; [10] is the packed field
    uint8_t descriptor[9];         // left, top, width, height (low byte first), packed field
    uint8_t graphic_control[5];    // last graphic control: block size and data; not used
    uint8_t min_code_size;
    uint8_t rgb[3];                // colour components being read
    uint16_t clear_code;
    uint16_t end_code;
    uint16_t next_code;            // next free entry of `table`
    uint8_t code_size;             // current code width in bits
    uint16_t stack_count;          // 0 between calls: a string is expanded and delivered within one
    uint8_t bit_count;             // valid bits in bit_buffer
    uint32_t bit_buffer;           // input bits not yet used, oldest lowest
    uint16_t first_code;           // root of the string last expanded
    uint16_t prev_code;
    gif_colour global_colours[256];
    gif_colour local_colours[256];
    gif_lzw_entry table[GIF_MAX_CODES];
    uint16_t stack[GIF_MAX_CODES]; // expansion scratch, used as bytes for the pixels of long strings
    // The strings of `table` in pieces, for the codes read since the last
    // reset and the roots.
    gif_lzw_span spans[GIF_MAX_CODES];
    uint8_t last_pieces[GIF_MAX_CODES][8]; // each string's last piece, its first pixel first
    // What the sink shows (gif_set_shown_size), and what an image larger
    // than that keeps so that its unshown pixels are never expanded.
    uint16_t shown_width;
    uint16_t shown_height;
    uint8_t bounded;               // the current image is decoded within the shown size
    uint8_t lengths_unknown;       // since the last clear a code named an entry not written since it
    uint16_t lengths[GIF_MAX_CODES]; // pixels of each entry's string, while bounded
    uint8_t roots[GIF_MAX_CODES];  // first pixel of each entry's string, while bounded
};
// The fields from ops to the end of stack take 27,724 bytes (27,736
// with 64-bit pointers).
static_assert(offsetof(gif_decoder, stack) + sizeof(uint16_t) * GIF_MAX_CODES == size_for_pointers(27724, 27736),
              "gif_decoder layout");

// Starts a decode: sets the sink, its data and the header state.
void gif_begin(gif_decoder *decoder, const gif_pixel_sink *sink, void *sink_data);

// Runs the state machine over the bytes and returns how many it consumed:
// all of them, unless the decoder is (or becomes) done first. Bytes after the
// trailer are not consumed.
uint32_t gif_feed(gif_decoder *decoder, const uint8_t *bytes, uint32_t length);

// The columns and rows the sink shows: from the next image's data on, an
// image wider or taller than that is decoded without expanding the strings
// of pixels at x >= width or y >= height, and without row_done for rows at
// or past `height`; the codes are still read, so the pixels that are shown
// are the same. A sink calls it from image_begin; gif_begin sets no bound.
void gif_set_shown_size(gif_decoder *decoder, uint16_t width, uint16_t height);

// Ends the decode; later feeds consume nothing. An image cut short gets no
// image_end.
void gif_finish(gif_decoder *decoder);

// Resets the LZW table to its root codes for `min_code_size`. A minimum code
// size above GIF_MAX_MIN_CODE_SIZE leaves no room in the table: the table is
// left alone and gif_lzw_code then ignores every code of that image.
void gif_lzw_reset(gif_decoder *decoder);

// Handles one LZW code: clear, end, or a string to expand and deliver. After
// the end code the image's further codes are ignored.
void gif_lzw_code(gif_decoder *decoder, uint16_t code);

// Descriptor fields.
inline uint16_t gif_image_width(const gif_decoder *decoder)
{
    return (uint16_t)(decoder->descriptor[4] | decoder->descriptor[5] << 8);
}

inline uint16_t gif_image_height(const gif_decoder *decoder)
{
    return (uint16_t)(decoder->descriptor[6] | decoder->descriptor[7] << 8);
}
