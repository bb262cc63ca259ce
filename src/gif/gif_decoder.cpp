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
//                        are decoded by decode_run, or by decode_bounded_run
//                        for an image larger than the shown size
//   GIF_DONE             final: gif_feed consumes nothing (also gif_finish)
#include "gif/gif_decoder.h"

#include <stddef.h>
#include <string.h>

#include "platform/debug.h"

// The hot loop's helpers are inlined into it, and the loop kept apart from
// its callers, so that its state gets the registers.
#if defined(__GNUC__)
#define GIF_INLINE inline __attribute__((always_inline))
#define GIF_NOINLINE __attribute__((noinline))
#define GIF_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define GIF_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define GIF_INLINE inline
#define GIF_NOINLINE
#define GIF_LIKELY(condition) (condition)
#define GIF_UNLIKELY(condition) (condition)
#endif

// The record's `count` during image data.
enum {
    LZW_WAITING = 0,  // no code yet since the image start or a clear code
    LZW_STARTED = 1,  // a code was taken: the next one extends its string
    LZW_ENDED = 2,    // the end code was read, or the image cannot be decoded:
                      // the rest of its data is skipped
};

// Decoding works in two passes over each run of data bytes: the codes are
// expanded into a buffer of colour indexes, then the buffer is delivered to
// the sink, one call per pixel or per piece of a row. Keeping the sink
// calls out of the LZW loop lets its state stay in registers (the sink
// receives the record, so every call could change any field of it) and
// leaves the delivery loop nothing to do but count columns.
//
// Beside `table`, which holds a string as its last pixel and the code of
// the rest, the record keeps every string built since the last reset in
// pieces of 8 pixels: `last_pieces` holds its last 1 to 8 pixels and
// `spans` its length and the code of the string before that piece, whose
// length is a multiple of 8. A string is then written with one 8-byte store
// per piece, last piece first, never reading what it wrote, and a new
// string is its prefix's span and last piece with one pixel added.
//
// Pieces are always stored whole: a string's store may reach up to
// STORE_OVERSHOOT bytes past its end, which the next string overwrites.
//
// A string is kept in pieces only while they hold what walking `table`
// gives. A code the stream takes that is not in the table (above
// next_code: damaged data) names an entry left from before a clear code or
// an earlier image, which a later entry may overwrite, changing every string
// built on it. Such a code, and every string built on it, gets the span
// length 0 and is expanded by walking `table` (see walk_string).
enum {
    PIECE = 8,
    STORE_OVERSHOOT = 8,
    RUN_BUFFER = 3 * GIF_MAX_CODES + STORE_OVERSHOOT,
    // Deliver before a code once this much is buffered: a string has at most
    // GIF_MAX_CODES pixels.
    RUN_FLUSH_AT = RUN_BUFFER - GIF_MAX_CODES - STORE_OVERSHOOT,
};

static_assert(sizeof(((gif_decoder *)nullptr)->stack) >= GIF_MAX_CODES, "the stack holds the words of a whole string");
static_assert(sizeof(((gif_decoder *)nullptr)->last_pieces[0]) == PIECE, "a last piece holds 8 pixels");

// The end of the area where walk_string keeps the words of a long string.
static GIF_INLINE uint8_t *word_area_end(gif_decoder *decoder)
{
    return reinterpret_cast<uint8_t *>(decoder->stack) + GIF_MAX_CODES;
}

static GIF_INLINE bool host_is_little_endian()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

static GIF_INLINE uint32_t le32(uint32_t word)
{
    return host_is_little_endian() ? word : __builtin_bswap32(word);
}

// Eight pixels in a word, the first lowest, to and from memory.
static GIF_INLINE uint64_t load_word(const uint8_t *from)
{
    uint64_t word;
    memcpy(&word, from, 8);
    return host_is_little_endian() ? word : __builtin_bswap64(word);
}

static GIF_INLINE void store_word(uint8_t *to, uint64_t word)
{
    if (!host_is_little_endian())
        word = __builtin_bswap64(word);
    memcpy(to, &word, 8);
}

// Writes a whole table entry, padding included, with one store.
static GIF_INLINE void set_entry(gif_lzw_entry *entry, uint8_t suffix, uint32_t prefix)
{
    static_assert(sizeof(gif_lzw_entry) == 4 && offsetof(gif_lzw_entry, prefix) == 2, "entry layout");
    if (host_is_little_endian()) {
        uint32_t value = suffix | prefix << 16;
        memcpy(entry, &value, 4);
    } else {
        entry->suffix = suffix;
        entry->prefix = (uint16_t)prefix;
    }
}

// Codes widen when next_code reaches 2 to the power of their width.
static GIF_INLINE bool codes_widen(uint32_t next, uint32_t code_size)
{
    return GIF_UNLIKELY((next >> code_size) != 0) && code_size < GIF_MAX_CODE_SIZE;
}

// Walks the code's prefix chain in `table` and writes its string at `out`,
// first pixel first, with 8-byte stores; returns the string's length, and
// sets `root` to its first code and `first` to its first pixel. Prefixes are
// GIF_NO_CODE for roots and otherwise codes the stream has taken, never the
// clear or end code, so the walk ends at a root; a damaged stream can make a
// chain that loops, which ends after GIF_MAX_CODES pixels.
static uint32_t walk_string(const gif_lzw_entry *table, uint32_t code, uint8_t *out, uint8_t *word_end,
                            uint32_t &root, uint8_t &first)
{
    // Up to eight pixels are gathered in a word while walking, the first
    // pixel lowest, and stored at once: no read meets bytes just written,
    // which the processor would have to wait for.
    uint64_t word = 0;
    uint32_t walk = code;
    uint32_t length = 0;
    root = code;
    while (walk < GIF_MAX_CODES && length < 8) {
        root = walk;
        word = word << 8 | table[walk].suffix;
        walk = table[walk].prefix;
        length++;
    }
    first = (uint8_t)word;
    if (GIF_LIKELY(walk >= GIF_MAX_CODES)) {
        store_word(out, word);
        return length;
    }
    // A longer string: each further eight pixels fill a word that is kept
    // below `word_end`, placed as far from that end as it will be from the
    // end of the string, and the pixels left over at the string's start stay
    // in `word`. The words are then moved to `out` with reads that match
    // their writes exactly.
    uint8_t *words = word_end - 8;
    store_word(words, word);
    word = 0;
    uint32_t left_over = 0;
    while (walk < GIF_MAX_CODES && length < GIF_MAX_CODES) {
        root = walk;
        word = word << 8 | table[walk].suffix;
        walk = table[walk].prefix;
        length++;
        if (++left_over == 8) {
            words -= 8;
            store_word(words, word);
            word = 0;
            left_over = 0;
        }
    }
    store_word(out, word);
    for (uint8_t *from = words; from != word_end; from += 8)
        memcpy(out + length - (uint32_t)(word_end - from), from, 8);
    first = out[0];
    return length;
}

// A span as one word: its length in the low half, its head in the high.
static GIF_INLINE uint32_t load_span(const gif_lzw_span *span)
{
    static_assert(sizeof(gif_lzw_span) == 4 && offsetof(gif_lzw_span, head) == 2, "span layout");
    if (host_is_little_endian()) {
        uint32_t word;
        memcpy(&word, span, 4);
        return word;
    }
    return span->length | (uint32_t)span->head << 16;
}

static GIF_INLINE void store_span(gif_lzw_span *span, uint32_t length, uint32_t head)
{
    if (host_is_little_endian()) {
        uint32_t word = length | head << 16;
        memcpy(span, &word, 4);
    } else {
        span->length = (uint16_t)length;
        span->head = (uint16_t)head;
    }
}

// Writes the string of a code kept in pieces at `out`, given its span as a
// word (see load_span); returns its first pixel, which is also its root
// code.
static GIF_INLINE uint8_t write_pieces(const gif_decoder *decoder, uint32_t code, uint32_t span, uint8_t *out)
{
    uint32_t at = ((span & 0xFFFF) - 1) & ~(uint32_t)(PIECE - 1);
    uint64_t piece = load_word(decoder->last_pieces[code]);
    store_word(out + at, piece);
    uint32_t head = span >> 16;
    while (GIF_UNLIKELY(at != 0)) {
        at -= PIECE;
        piece = load_word(decoder->last_pieces[head]);
        store_word(out + at, piece);
        head = decoder->spans[head].head;
    }
    return (uint8_t)piece;
}

// Makes entry `entry` the string of `prev` followed by `pixel` in pieces,
// given prev's span as a word; prev must be kept in pieces.
static GIF_INLINE void add_pieces(gif_decoder *decoder, uint32_t entry, uint32_t prev, uint32_t prev_span,
                                  uint8_t pixel)
{
    // The pixel goes after the prefix's last piece, or starts a piece of its
    // own when that one is full.
    uint32_t prev_length = prev_span & 0xFFFF;
    uint32_t used = prev_length % PIECE;
    uint32_t shift = 8 * used;
    uint64_t piece = load_word(decoder->last_pieces[prev]);
    piece = (piece & ~((uint64_t)0xFF << shift)) | (uint64_t)pixel << shift;
    store_word(decoder->last_pieces[entry], piece);
    store_span(&decoder->spans[entry], prev_length + 1, used != 0 ? prev_span >> 16 : prev);
}

// Makes entry `entry` the string of `prev` followed by `pixel`, in `table`
// and, when prev is kept in pieces, in pieces; otherwise the new string is
// not kept in pieces either.
static GIF_INLINE void add_string(gif_decoder *decoder, uint32_t entry, uint32_t prev, uint8_t pixel)
{
    set_entry(&decoder->table[entry], pixel, prev);
    uint32_t prev_span = load_span(&decoder->spans[prev]);
    if (GIF_UNLIKELY((prev_span & 0xFFFF) == 0))
        store_span(&decoder->spans[entry], 0, 0);
    else
        add_pieces(decoder, entry, prev, prev_span, pixel);
}

// Writes the string of any code at `out`, from its pieces or by walking
// `table`; returns its length and sets `root` to its first code and `first`
// to its first pixel.
static uint32_t expand_code(gif_decoder *decoder, uint32_t code, uint8_t *out, uint32_t &root, uint8_t &first)
{
    uint32_t span = load_span(&decoder->spans[code]);
    if ((span & 0xFFFF) == 0)
        return walk_string(decoder->table, code, out, word_area_end(decoder), root, first);
    first = write_pieces(decoder, code, span, out);
    root = first;
    return span & 0xFFFF;
}

// Handles one code on the record's fields: clear, end, or a string to
// expand, whose pixels it writes at `out` (with room for STORE_OVERSHOOT
// more bytes) and counts in its result.
//
// After a first code, a code at most next_code adds an entry to the table:
// the previous code's string plus the first pixel of this one, and the
// codes widen when next_code reaches 2 to the power of their width. Once
// the table is full nothing is added, and the codes are 12 bits wide already.
static uint32_t take_code(gif_decoder *decoder, uint32_t code, uint8_t *out)
{
    // The end code ends the image's codes. The bits after it up to the end
    // of the data are padding: decoding them would deliver pixels past the
    // image, or over its first rows once an interlaced image wraps.
    if (code == decoder->end_code) {
        decoder->count = LZW_ENDED;
        return 0;
    }
    if (code == decoder->clear_code) {
        // Before the first code a clear code changes nothing.
        if (decoder->count == LZW_STARTED) {
            gif_lzw_reset(decoder);
            decoder->count = LZW_WAITING;
        }
        return 0;
    }
    // The first code has no previous string to extend.
    bool extends = decoder->count == LZW_STARTED;
    decoder->count = LZW_STARTED;
    uint32_t next = decoder->next_code;
    uint32_t prev = decoder->prev_code;
    if (code > next || (code == next && !extends)) {
        // Not in the table (damaged data): whatever the entry holds is
        // delivered, through `table`.
        decoder->spans[code].length = 0;
    } else if (code == next) {
        // A code equal to next_code is not in the table yet: its string is
        // the previous one plus that string's first pixel, which is the
        // entry it is about to get.
        add_string(decoder, code, prev, decoder->table[decoder->first_code].suffix);
    }
    uint32_t root;
    uint8_t first;
    uint32_t length = expand_code(decoder, code, out, root, first);
    if (extends) {
        uint32_t code_size = decoder->code_size;
        if (code <= next && next < GIF_MAX_CODES)
            add_string(decoder, next++, prev, first);
        if (codes_widen(next, code_size))
            code_size++;
        decoder->next_code = (uint16_t)next;
        decoder->code_size = (uint8_t)code_size;
    }
    decoder->first_code = (uint16_t)root;
    decoder->prev_code = (uint16_t)code;
    return length;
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

// Hands decoded pixels to the sink at the record's x and y, finishing rows
// as they fill: one pixel_run call for each piece of a row when the sink
// has that slot, else one pixel call per pixel.
GIF_NOINLINE static void deliver(gif_decoder *decoder, const uint8_t *pixels, uint32_t count)
{
    void (*pixel)(gif_decoder *, uint16_t, uint16_t, uint8_t) = decoder->sink->pixel;
    void (*pixel_run)(gif_decoder *, uint16_t, uint16_t, const uint8_t *, uint32_t) = decoder->sink->pixel_run;
    uint32_t width = gif_image_width(decoder);
    uint32_t x = decoder->x;
    uint32_t y = decoder->y;
    const uint8_t *end = pixels + count;
    while (pixels != end) {
        // A width of 0 ends a row only when the 16-bit column wraps.
        uint32_t row_left = ((width - x - 1) & 0xFFFF) + 1;
        bool row_ends = (uint32_t)(end - pixels) >= row_left;
        const uint8_t *stop = row_ends ? pixels + row_left : end;
        if (pixel_run) {
            pixel_run(decoder, (uint16_t)x, (uint16_t)y, pixels, (uint32_t)(stop - pixels));
            x += (uint32_t)(stop - pixels);
            pixels = stop;
        }
        // Four calls a step: the loop's own work is then a small part.
        for (; stop - pixels >= 4; pixels += 4, x += 4) {
            pixel(decoder, (uint16_t)x, (uint16_t)y, pixels[0]);
            pixel(decoder, (uint16_t)(x + 1), (uint16_t)y, pixels[1]);
            pixel(decoder, (uint16_t)(x + 2), (uint16_t)y, pixels[2]);
            pixel(decoder, (uint16_t)(x + 3), (uint16_t)y, pixels[3]);
        }
        for (; pixels != stop; pixels++, x++)
            pixel(decoder, (uint16_t)x, (uint16_t)y, *pixels);
        if (row_ends) {
            uint16_t row = (uint16_t)y;
            x = 0;
            y = next_row(row, gif_image_height(decoder), (decoder->descriptor[8] & GIF_FLAG_INTERLACED) != 0);
            decoder->x = 0;
            decoder->y = (uint16_t)y;
            decoder->sink->row_done(decoder, row);
        }
    }
    decoder->x = (uint16_t)x;
    decoder->y = (uint16_t)y;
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
        decoder->table[i] = gif_lzw_entry{(uint8_t)i, GIF_NO_CODE};
        decoder->spans[i] = gif_lzw_span{1, GIF_NO_CODE};
        store_word(decoder->last_pieces[i], i);
    }
    // The clear and end codes are no strings: they leave the fast path.
    decoder->spans[clear] = gif_lzw_span{0, 0};
    decoder->spans[clear + 1] = gif_lzw_span{0, 0};
}

void gif_lzw_code(gif_decoder *decoder, uint16_t code)
{
    if (decoder->min_code_size > GIF_MAX_MIN_CODE_SIZE || code >= GIF_MAX_CODES || decoder->count == LZW_ENDED)
        return;
    uint8_t pixels[GIF_MAX_CODES + STORE_OVERSHOOT];
    uint32_t length = take_code(decoder, code, pixels);
    deliver(decoder, pixels, length);
}

// Entries above the root codes that the stream has not written yet would
// otherwise hold whatever the record held before (the record is not
// cleared, and earlier images leave their strings behind). A damaged code
// that names one then delivers a single pixel of index 0, the same on every
// decode of the same bytes.
static void clear_upper_entries(gif_decoder *decoder)
{
    // Whole entries, padding included, so that the stores can be wide.
    gif_lzw_entry unwritten{};
    unwritten.prefix = GIF_NO_CODE;
    for (uint32_t i = 1u << decoder->min_code_size; i < GIF_MAX_CODES; i++)
        memcpy(&decoder->table[i], &unwritten, sizeof unwritten);
}

// A run of image data bytes while its codes are decoded into the buffer.
struct data_run {
    const uint8_t *bytes;
    const uint8_t *bytes_end;
    uint64_t bits;
    uint32_t bit_count;
    uint8_t *buffer;
    uint8_t *out;
};

// The LZW fields that the data loop keeps in locals.
struct lzw_locals {
    uint32_t code_size;
    // next_code once a code kept in pieces was taken, else -1: no code is
    // then taken by take_plain_codes.
    int32_t next;
    uint32_t prev;
    uint32_t root;
};

static GIF_INLINE lzw_locals load_locals(const gif_decoder *decoder)
{
    lzw_locals lzw;
    lzw.code_size = decoder->code_size;
    lzw.prev = decoder->prev_code;
    bool extends = decoder->count == LZW_STARTED && decoder->spans[lzw.prev].length != 0;
    lzw.next = extends ? (int32_t)decoder->next_code : -1;
    lzw.root = decoder->first_code;
    return lzw;
}

static GIF_INLINE void save_locals(gif_decoder *decoder, const lzw_locals &lzw)
{
    decoder->code_size = (uint8_t)lzw.code_size;
    if (lzw.next >= 0)
        decoder->next_code = (uint16_t)lzw.next;
    decoder->prev_code = (uint16_t)lzw.prev;
    decoder->first_code = (uint16_t)lzw.root;
}

// Takes the run's codes while they are strings kept in pieces (or about to
// enter the table) after a code kept so, and while four bytes are left when
// more bits are needed and the buffer has room. It stops before any other
// code, which it leaves in `bits`. The loop makes no calls, so that its
// state stays in registers.
static GIF_INLINE void take_plain_codes(gif_decoder *decoder, data_run &run, lzw_locals &lzw, uint8_t *flush_at)
{
    const uint8_t *bytes = run.bytes;
    const uint8_t *bytes_end = run.bytes_end;
    uint64_t bits = run.bits;
    uint32_t bit_count = run.bit_count;
    uint8_t *out = run.out;
    uint32_t code_size = lzw.code_size;
    int32_t next = lzw.next;
    uint32_t prev = lzw.prev;
    uint32_t root = lzw.root;
    uint32_t code_mask = (1u << code_size) - 1;
    while (out <= flush_at) {
        if (bit_count < code_size) {
            // bit_count stays below 44.
            if (bytes_end - bytes < 4)
                break;
            uint32_t word;
            memcpy(&word, bytes, 4);
            bits |= (uint64_t)le32(word) << bit_count;
            bit_count += 32;
            bytes += 4;
        }
        uint32_t code = (uint32_t)bits & code_mask;
        if ((int32_t)code > next)
            break;
        // The root of a string kept in pieces is its first pixel; prev is
        // kept in pieces, and so is every entry made here.
        if ((int32_t)code == next) {
            set_entry(&decoder->table[code], (uint8_t)root, prev);
            add_pieces(decoder, code, prev, load_span(&decoder->spans[prev]), (uint8_t)root);
        }
        // The clear and end codes have the span length 0 and stop the loop.
        uint32_t span = load_span(&decoder->spans[code]);
        if (GIF_UNLIKELY((span & 0xFFFF) == 0))
            break;
        bits >>= code_size;
        bit_count -= code_size;
        uint8_t first = write_pieces(decoder, code, span, out);
        if (GIF_LIKELY(next < GIF_MAX_CODES)) {
            set_entry(&decoder->table[next], first, prev);
            add_pieces(decoder, (uint32_t)next, prev, load_span(&decoder->spans[prev]), first);
            next++;
            // Codes widen when next_code reaches 2 to the power of their width.
            if (GIF_UNLIKELY((uint32_t)next > code_mask) && code_size < GIF_MAX_CODE_SIZE) {
                code_size++;
                code_mask = code_mask * 2 + 1;
            }
        }
        prev = code;
        root = first;
        out += span & 0xFFFF;
    }
    run.bytes = bytes;
    run.bits = bits;
    run.bit_count = bit_count;
    run.out = out;
    lzw.code_size = code_size;
    lzw.next = next;
    lzw.prev = prev;
    lzw.root = root;
}

// Decodes the run's codes, up to the end of its bytes or the image's end
// code: take_plain_codes takes most, and every other code goes through
// take_code on the record.
GIF_NOINLINE static void decode_codes(gif_decoder *decoder, data_run &run)
{
    uint8_t *flush_at = run.buffer + RUN_FLUSH_AT;
    lzw_locals lzw = load_locals(decoder);
    for (;;) {
        take_plain_codes(decoder, run, lzw, flush_at);
        if (run.bit_count < lzw.code_size) {
            // Fewer than four bytes left: one at a time.
            if (run.bytes == run.bytes_end)
                break;
            run.bits |= (uint64_t)*run.bytes++ << run.bit_count;
            run.bit_count += 8;
            continue;
        }
        uint32_t code = (uint32_t)run.bits & ((1u << lzw.code_size) - 1);
        run.bits >>= lzw.code_size;
        run.bit_count -= lzw.code_size;
        if (run.out > flush_at) {
            deliver(decoder, run.buffer, (uint32_t)(run.out - run.buffer));
            run.out = run.buffer;
        }
        save_locals(decoder, lzw);
        run.out += take_code(decoder, code, run.out);
        if (decoder->count == LZW_ENDED) {
            run.bits = 0;
            run.bit_count = 0;
            return;
        }
        // A code of all ones at the current width widens the codes that
        // follow. Codes take_plain_codes takes are always below that value.
        if (code == (1u << decoder->code_size) - 1 && decoder->code_size < GIF_MAX_CODE_SIZE)
            decoder->code_size++;
        lzw = load_locals(decoder);
    }
    save_locals(decoder, lzw);
}

// Decodes `count` image data bytes, all inside the current sub-block, and
// delivers their pixels; returns how many bytes were taken (all of them).
static uint32_t decode_run(gif_decoder *decoder, const uint8_t *bytes, uint32_t count)
{
    if (decoder->count == LZW_ENDED)
        return count;
    uint8_t buffer[RUN_BUFFER];
    data_run run{bytes, bytes + count, decoder->bit_buffer, decoder->bit_count, buffer, buffer};
    decode_codes(decoder, run);
    decoder->bit_buffer = (uint32_t)run.bits;
    decoder->bit_count = (uint8_t)run.bit_count;
    deliver(decoder, buffer, (uint32_t)(run.out - buffer));
    return count;
}

// --- Images larger than what the sink shows ----------------------------------
//
// A header may declare up to 65535 x 65535 pixels, and a few MB of a flat
// image expand to billions. Such an image is decoded one code at a time
// with the length and first pixel of every entry's string kept beside the
// table, so that a string whose pixels all lie outside the shown columns
// and rows only moves the position on; only strings with a shown pixel are
// walked, and only their shown pixels are delivered.
//
// The kept lengths hold for entries written since the last clear, whose
// chains lead through such entries to a root. A code that names any other
// entry (damaged data: an entry left from before the clear, or one never
// written) makes chains whose length can change as entries are rewritten;
// until the next clear every string is then walked, as decode_run walks it.

// Sets up the kept lengths for an image's data: every root is one pixel.
static void begin_bounded_image(gif_decoder *decoder)
{
    decoder->lengths_unknown = 0;
    for (uint32_t i = 0; i < decoder->clear_code; i++) {
        decoder->lengths[i] = 1;
        decoder->roots[i] = (uint8_t)i;
    }
}

// Codes of all ones at the current width widen the codes that follow, for
// the codes that decode_codes hands to take_code.
static void widen_after_all_ones(gif_decoder *decoder, uint32_t code)
{
    if (code == (1u << decoder->code_size) - 1 && decoder->code_size < GIF_MAX_CODE_SIZE)
        decoder->code_size++;
}

// Moves the position on by the `length` pixels of the string of `code`,
// delivering those inside the shown size (the shown part of each row's
// piece in one pixel_run call when the sink has that slot) and finishing
// rows as they fill; rows at or past the shown height get no row_done. The string is walked
// only when one of its pixels is shown; `walked` is then set.
static void place_string(gif_decoder *decoder, uint32_t code, uint32_t length, uint8_t *pixels, bool &walked)
{
    uint32_t width = gif_image_width(decoder);
    uint32_t height = gif_image_height(decoder);
    bool interlaced = (decoder->descriptor[8] & GIF_FLAG_INTERLACED) != 0;
    uint32_t x = decoder->x;
    uint32_t y = decoder->y;
    for (uint32_t done = 0; done < length;) {
        // A width of 0 ends a row only when the 16-bit column wraps.
        uint32_t row_left = ((width - x - 1) & 0xFFFF) + 1;
        uint32_t take = length - done < row_left ? length - done : row_left;
        if (y < decoder->shown_height && x < decoder->shown_width) {
            if (!walked) {
                uint32_t root;
                uint8_t first;
                walk_string(decoder->table, code, pixels, word_area_end(decoder), root, first);
                walked = true;
            }
            uint32_t end = x + take < decoder->shown_width ? x + take : decoder->shown_width;
            if (decoder->sink->pixel_run)
                decoder->sink->pixel_run(decoder, (uint16_t)x, (uint16_t)y, pixels + done, end - x);
            else
                for (uint32_t column = x; column < end; column++)
                    decoder->sink->pixel(decoder, (uint16_t)column, (uint16_t)y, pixels[done + column - x]);
        }
        done += take;
        x += take;
        if (take == row_left) {
            uint16_t row = (uint16_t)y;
            x = 0;
            y = next_row(row, (uint16_t)height, interlaced);
            decoder->x = 0;
            decoder->y = (uint16_t)y;
            if (row < decoder->shown_height)
                decoder->sink->row_done(decoder, row);
        }
    }
    decoder->x = (uint16_t)x;
    decoder->y = (uint16_t)y;
}

// Handles one code of a bounded image with the same table, code width and
// pixel rules as take_code and decode_codes.
static void bounded_code(gif_decoder *decoder, uint32_t code)
{
    if (code == decoder->end_code) {
        decoder->count = LZW_ENDED;
        return;
    }
    if (code == decoder->clear_code) {
        if (decoder->count == LZW_STARTED) {
            gif_lzw_reset(decoder);
            decoder->count = LZW_WAITING;
            decoder->lengths_unknown = 0;
        }
        widen_after_all_ones(decoder, code);
        return;
    }
    gif_lzw_entry *table = decoder->table;
    uint32_t next = decoder->next_code;
    uint32_t prev = decoder->prev_code;
    bool extends = decoder->count == LZW_STARTED && code <= next;
    if (code > next || (code == next && !extends))
        decoder->lengths_unknown = 1;
    if (extends && code == next)
        set_entry(&table[code], table[decoder->first_code].suffix, prev);

    uint8_t pixels[GIF_MAX_CODES + STORE_OVERSHOOT];
    bool walked = false;
    uint32_t length, root;
    uint8_t first;
    if (decoder->lengths_unknown) {
        length = walk_string(table, code, pixels, word_area_end(decoder), root, first);
        walked = true;
    } else {
        uint32_t known = extends && code == next ? prev : code;
        length = decoder->lengths[known] + (known != code);
        root = decoder->roots[known];
        first = (uint8_t)root;
    }
    if (extends && next < GIF_MAX_CODES) {
        set_entry(&table[next], first, prev);
        if (!decoder->lengths_unknown) {
            decoder->lengths[next] = (uint16_t)(decoder->lengths[prev] + 1);
            decoder->roots[next] = decoder->roots[prev];
        }
        next++;
    }
    uint32_t code_size = decoder->code_size;
    if ((extends && next != decoder->next_code) || (!extends && decoder->count == LZW_STARTED)) {
        if (codes_widen(next, code_size))
            code_size++;
    }
    decoder->next_code = (uint16_t)next;
    decoder->code_size = (uint8_t)code_size;
    if (!extends) {
        decoder->count = LZW_STARTED;
        widen_after_all_ones(decoder, code);
    }
    decoder->first_code = (uint16_t)root;
    decoder->prev_code = (uint16_t)code;
    place_string(decoder, code, length, pixels, walked);
}

// Decodes `count` image data bytes of a bounded image, all inside the
// current sub-block; returns how many were taken (all of them).
static uint32_t decode_bounded_run(gif_decoder *decoder, const uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count && decoder->count != LZW_ENDED; i++) {
        decoder->bit_buffer |= (uint32_t)bytes[i] << decoder->bit_count;
        decoder->bit_count = (uint8_t)(decoder->bit_count + 8);
        while (decoder->bit_count >= decoder->code_size) {
            uint32_t code = decoder->bit_buffer & ((1u << decoder->code_size) - 1);
            decoder->bit_buffer >>= decoder->code_size;
            decoder->bit_count = (uint8_t)(decoder->bit_count - decoder->code_size);
            bounded_code(decoder, code);
            if (decoder->count == LZW_ENDED) {
                decoder->bit_buffer = 0;
                decoder->bit_count = 0;
                break;
            }
        }
    }
    return count;
}

// Skips up to `count` bytes of extension sub-block data; returns how many.
static uint32_t skip_run(gif_decoder *decoder, uint32_t count)
{
    if (count > (uint32_t)decoder->count)
        count = (uint32_t)decoder->count;
    decoder->count = (int16_t)(decoder->count - count);
    return count;
}

// The number of entries of the colour table being read, and the table.
static uint32_t colour_table_size(const gif_decoder *decoder)
{
    uint8_t packed = decoder->state == GIF_GLOBAL_COLOURS ? decoder->header[10] : decoder->descriptor[8];
    return 2u << (packed & GIF_TABLE_SIZE_BITS);
}

static gif_colour *colour_table(gif_decoder *decoder)
{
    return decoder->state == GIF_GLOBAL_COLOURS ? decoder->global_colours : decoder->local_colours;
}

// Stores one colour at entry `count`; after the table's last entry the
// global table leads to the blocks, a local one to the image's code size.
static void store_colour(gif_decoder *decoder, const uint8_t *rgb)
{
    gif_colour &colour = colour_table(decoder)[decoder->count++];
    colour.red = (uint16_t)(rgb[0] * 257);
    colour.green = (uint16_t)(rgb[1] * 257);
    colour.blue = (uint16_t)(rgb[2] * 257);
    if ((uint32_t)decoder->count == colour_table_size(decoder)) {
        decoder->count = 0;
        decoder->state = decoder->state == GIF_GLOBAL_COLOURS ? GIF_BLOCK : GIF_CODE_SIZE;
    }
}

static void read_colour(gif_decoder *decoder, uint8_t byte)
{
    decoder->rgb[decoder->inner_count++] = byte;
    if (decoder->inner_count < 3)
        return;
    decoder->inner_count = 0;
    store_colour(decoder, decoder->rgb);
}

// Reads whole colours straight from the input while at least three bytes
// are left; returns how many bytes it took.
static uint32_t colour_run(gif_decoder *decoder, const uint8_t *bytes, uint32_t left)
{
    uint32_t colours = colour_table_size(decoder) - (uint32_t)decoder->count;
    if (colours > left / 3)
        colours = left / 3;
    for (uint32_t i = 0; i < colours; i++)
        store_colour(decoder, bytes + 3 * i);
    return 3 * colours;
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
    case GIF_LOCAL_COLOURS:
        read_colour(decoder, byte);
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
        decoder->bounded = gif_image_width(decoder) > decoder->shown_width ||
                           gif_image_height(decoder) > decoder->shown_height;
        if (decoder->bounded && decoder->count == LZW_WAITING)
            begin_bounded_image(decoder);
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
    decoder->shown_width = 0xFFFF;
    decoder->shown_height = 0xFFFF;
    decoder->bounded = 0;
}

void gif_set_shown_size(gif_decoder *decoder, uint16_t width, uint16_t height)
{
    decoder->shown_width = width;
    decoder->shown_height = height;
}

uint32_t gif_feed(gif_decoder *decoder, const uint8_t *bytes, uint32_t length)
{
    uint32_t used = 0;
    while (used < length && decoder->state != GIF_DONE) {
        uint32_t left = length - used;
        if (decoder->state == GIF_IMAGE_DATA && decoder->inner_count > 0) {
            uint32_t run = left < (uint32_t)decoder->inner_count ? left : (uint32_t)decoder->inner_count;
            uint32_t taken = decoder->bounded ? decode_bounded_run(decoder, bytes + used, run)
                                              : decode_run(decoder, bytes + used, run);
            decoder->inner_count = (int16_t)(decoder->inner_count - taken);
            used += taken;
        } else if (decoder->state == GIF_SKIP_SUB_BLOCKS && decoder->count > 0) {
            used += skip_run(decoder, left);
        } else if ((decoder->state == GIF_GLOBAL_COLOURS || decoder->state == GIF_LOCAL_COLOURS) &&
                   decoder->inner_count == 0 && left >= 3) {
            used += colour_run(decoder, bytes + used, left);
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
