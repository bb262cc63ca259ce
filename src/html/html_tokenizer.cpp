// The HTML tokenizer: the write operation of the parser's content sink. It
// reads one byte at a time, never looks ahead, and keeps everything it needs
// between pieces in the parser record, so a document may arrive in pieces
// of any size. Text runs are not copied byte by byte: `pending` marks a run
// inside the current input and is written to the text store in one call.
//
// States and their transitions (the byte that leaves a state, then where it
// goes; html_close_node goes to NONE, or to ELEMENT_SPACE after an
// attribute):
//   NONE             '<' OPEN; other: new text node, html_text_char
//   OPEN             letter ELEMENT_NAME; '!' COMMENT_PLING; '?' COMMENT_QUERY;
//                    '/' marks an end tag; other: new text node with the byte
//   TEXT             '<' close, OPEN; '&' TEXT_ENTITY; white space
//                    TEXT_WHITESPACE; bytes to convert via html_text_char
//   TEXT_ENTITY      ';' replacement, TEXT; name bytes stay; '<' echo, close,
//                    OPEN; other: echo, html_text_char
//   TEXT_WHITESPACE  '<' close, OPEN; white space stays; other html_text_char
//   TEXT_UTF8        collects the sequence, then TEXT
//   ELEMENT_NAME     name bytes stay; '>' start or end tag done; '/' or
//                    white space ELEMENT_SPACE (end tags ELEMENT_SKIP);
//                    other ELEMENT_SKIP
//   ELEMENT_SPACE    '>' tag done; letter ATTRIBUTE_NAME; others stay
//   ELEMENT_SKIP     '>' tag done
//   ATTRIBUTE_NAME   '=' ATTRIBUTE_EQUALS; '>' tag done; other ELEMENT_SPACE
//   ATTRIBUTE_EQUALS '>' tag done; white space stays; other ATTRIBUTE_VALUE
//   ATTRIBUTE_VALUE  closing quote or white space ELEMENT_SPACE; '>' tag done
//   COMMENT_*        up to their end marker, then NONE
//   SCRIPT_TEXT      '<' SCRIPT_OPEN; SCRIPT_OPEN '/' SCRIPT_CLOSE;
//   SCRIPT_CLOSE     the letters of SCRIPT and '>' close the SCRIPT element
#include "html/html_parser.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "doc/document.h"
#include "html/html_encoding.h"
#include "html/html_internal.h"
#include "html/html_vocab.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/trace.h"

// --- Text helpers ------------------------------------------------------------

void html_flush_text(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if (p->pending_length == 0)
        return;
    // A scratch node's text is not kept: nothing could refer to it.
    if (!html_is_scratch(p->current) && p->store_ops) {
        uint32_t length = p->pending_length;
        const uint8_t *bytes = p->pending;
        p->store_ops->write_text(p->document, uint32_t(p->text_length), bytes, length);
        p = html_record(parser);
        p->text_length += int32_t(length);
    }
    p->pending += p->pending_length;
    p->pending_length = 0;
}

static void html_set_pending(html_parser *p, const uint8_t *bytes, uint32_t length)
{
    if (p->pending_length)
        debug_break();  // an earlier run was not flushed
    p->pending = bytes;
    p->pending_length = length;
}

void html_emit(mem_handle parser, const uint8_t *bytes, uint32_t length)
{
    html_flush_text(parser);
    html_set_pending(html_record(parser), bytes, length);
    html_flush_text(parser);
}

static void html_label_append(html_parser *p, uint8_t byte)
{
    if (p->label_length < 31)
        p->label[p->label_length++] = ascii_upper(byte);
}

// Appends the tag name bytes from next on to the label; returns the first
// byte that is not one.
static const uint8_t *html_read_name(html_parser *p, const uint8_t *next, const uint8_t *end)
{
    while (next < end && char_is_name(*next))
        html_label_append(p, *next++);
    return next;
}

static const uint8_t *html_read_attribute_name(html_parser *p, const uint8_t *next, const uint8_t *end)
{
    while (next < end && char_is_attribute_name(*next))
        html_label_append(p, *next++);
    return next;
}

static void html_quote(html_parser *p, uint8_t byte)
{
    if (byte == '"') {
        if (!(p->flags & QUOTE1))
            p->flags ^= QUOTE2;
    } else if (byte == '\'') {
        if (!(p->flags & QUOTE2))
            p->flags ^= QUOTE1;
    }
}

// Echoes an entity that did not end in ';': '&' and its name as stored.
static void html_echo_entity(mem_handle parser)
{
    static const uint8_t ampersand = '&';
    html_emit(parser, &ampersand, 1);
    html_parser *p = html_record(parser);
    if (p->label_length > 0) {
        uint8_t name[sizeof p->label];
        uint32_t length = p->label_length;
        bytes_move(name, p->label, length);
        p->label_length = 0;
        html_emit(parser, name, length);
    }
}

// White space with no run pending stands as one space. A space byte of the
// input becomes the pending run itself, so that the text after it joins the
// same write; any other white space byte is replaced by a space.
static void html_begin_space(mem_handle parser, const uint8_t *at)
{
    static const uint8_t space = ' ';
    if (*at == ' ')
        html_set_pending(html_record(parser), at, 1);
    else
        html_emit(parser, &space, 1);
}

// A text byte that does not simply extend the pending run: it starts one, or
// starts an entity, white space, or a character to convert.
static void html_text_char(mem_handle parser, const uint8_t *at)
{
    html_parser *p = html_record(parser);
    uint8_t byte = *at;
    p->state = TEXT;
    if (p->style_depth > 0)
        return;
    if (byte == '&') {
        html_flush_text(parser);
        p = html_record(parser);
        p->label_length = 0;
        p->state = TEXT_ENTITY;
    } else if (char_is_space(byte)) {
        // A text node never begins with more than one space.
        html_flush_text(parser);
        html_record(parser)->state = TEXT_WHITESPACE;
        html_begin_space(parser, at);
    } else if (charset_needs_conversion(byte, p->charset)) {
        html_flush_text(parser);
        p = html_record(parser);
        if (p->charset == 1) {
            p->label[0] = byte;
            p->label_length = 1;
            p->state = TEXT_UTF8;
        } else {
            uint8_t latin1 = mac_roman_to_latin1(byte);
            if (latin1)
                html_emit(parser, &latin1, 1);
        }
    } else if (p->pending_length > 0) {
        // The run reaches up to this byte (it ends in the white space just
        // before it), so it simply grows.
        p->pending_length++;
    } else {
        html_set_pending(p, at, 1);
    }
}

// --- Tags ----------------------------------------------------------------------

// The start tag of the current element has ended with '>'.
static void html_start_tag_done(mem_handle parser)
{
    html_parser *p = html_record(parser);
    uint8_t label_type = html_nodes(p)[p->current].label_type;
    bool close = (p->flags & CLOSE_THIS) || tag_is_empty(label_type) ||
                 ((p->flags & CLOSE_AT_TAG_END) && label_type != TAG_SCRIPT);
    if (close) {
        p->flags &= uint16_t(~CLOSE_THIS);
        html_close_node(parser);
    } else if (label_type == TAG_SCRIPT) {
        p->state = SCRIPT_TEXT;
    } else {
        p->state = NONE;
        html_element_opened(parser);
    }
}

static void html_attribute_name_end(mem_handle parser)
{
    html_parser *p = html_record(parser);
    const html_vocab_row *row = attribute_lookup(p->label, p->label_length);
    uint16_t id = html_open_node(parser, NODE_ATTRIBUTE);
    if (!id)
        return;
    p = html_record(parser);
    p->label[p->label_length] = 0;
    p->state = ATTRIBUTE_EQUALS;
    if (row) {
        html_nodes(p)[id].label_type = row->id;
        if (row->id == 1 || row->id == 25)
            p->flags |= DROP_VALUE;
        return;
    }
    if (!memchr(p->label, ':', p->label_length))
        console_printf("Unrecognized attribute '%s'\n", reinterpret_cast<const char *>(p->label));
    if (!(p->flags & (SCRIPT_TAG | DROP_VALUE))) {
        static const uint8_t equals = '=';
        uint8_t name[sizeof p->label];
        uint32_t length = p->label_length;
        bytes_move(name, p->label, length);
        html_emit(parser, name, length);
        html_emit(parser, &equals, 1);
    }
}

// '>' read in ATTRIBUTE_NAME, ATTRIBUTE_EQUALS or outside quotes in
// ATTRIBUTE_VALUE.
static void html_tag_end(mem_handle parser)
{
    html_close_node(parser);  // the attribute
    html_parser *p = html_record(parser);
    if (tag_is_empty(html_nodes(p)[p->current].label_type))
        p->flags |= CLOSE_THIS;
    html_start_tag_done(parser);
}

static void html_close_comment(mem_handle parser)
{
    html_parser *p = html_record(parser);
    const html_node &record = html_nodes(p)[p->current];
    if (record.node_type != NODE_COMMENT || record.first_child != 0 || p->pin_depth != 0)
        debug_break();
    html_close_node(parser);
}

static void html_end_tag_done(mem_handle parser)
{
    html_parser *p = html_record(parser);
    p->label[p->label_length] = 0;
    p->flags &= uint16_t(~CLOSE_MATCH);
    html_end_tag(parser);
}

// The byte that ends a tag name: '>' ends the tag, '/' or white space leads
// to the attributes of a start tag, anything else is skipped up to '>'.
static void html_element_name_end(mem_handle parser, uint8_t byte)
{
    html_parser *p = html_record(parser);
    if (p->flags & CLOSE_MATCH) {
        if (byte == '>') {
            html_end_tag_done(parser);
        } else {
            // Whatever follows an end tag's name, up to '>', is ignored.
            p->label[p->label_length] = 0;
            p->state = ELEMENT_SKIP;
        }
    } else if (byte == '>') {
        html_start_element(parser);
        if (!(html_record(parser)->flags & STORE_STOPPED))
            html_start_tag_done(parser);
    } else if (byte == '/') {
        // A SCRIPT start tag keeps none of its attributes, however it
        // is written, since the element itself is removed.
        uint8_t label_type = html_start_element(parser);
        p = html_record(parser);
        p->flags |= CLOSE_THIS;
        if (label_type == TAG_SCRIPT)
            p->flags |= SCRIPT_TAG;
    } else if (char_is_space(byte)) {
        if (html_start_element(parser) == TAG_SCRIPT)
            html_record(parser)->flags |= SCRIPT_TAG;
    } else {
        html_start_element(parser);
        html_record(parser)->state = ELEMENT_SKIP;
    }
}

// The byte that ends an attribute name: '=' leads to the value, '>' ends
// the tag, anything else ends the attribute with an empty value.
static void html_attribute_name_done(mem_handle parser, uint8_t byte)
{
    html_attribute_name_end(parser);
    if (byte == '=' || (html_record(parser)->flags & STORE_STOPPED))
        return;
    if (byte == '>')
        html_tag_end(parser);
    else
        html_close_node(parser);  // the attribute, with an empty value
}

// The ';' that ends an entity's name: its replacement joins the text.
static void html_entity_end(mem_handle parser)
{
    html_parser *p = html_record(parser);
    if (p->label_length > 0) {
        const char *replacement = entity_lookup(p->label, p->label_length);
        if (replacement)
            html_emit(parser, reinterpret_cast<const uint8_t *>(replacement), cstr_length(replacement));
    }
    p = html_record(parser);
    p->label_length = 0;
    p->state = TEXT;
}

// A tag name begins with the letter before next. The rest of it that is in
// this input is read at once, and so is the byte that ends it.
static const uint8_t *html_begin_name(mem_handle parser, uint8_t letter, const uint8_t *next, const uint8_t *end)
{
    html_parser *p = html_record(parser);
    p->label_length = 0;
    html_label_append(p, letter);
    p->state = ELEMENT_NAME;
    next = html_read_name(p, next, end);
    if (next < end)
        html_element_name_end(parser, *next++);
    return next;
}

// The byte at `at` follows '<': a letter begins a tag name, '!' and '?' a
// comment, '/' marks an end tag; anything else is text. Returns the byte
// after the last one handled.
static const uint8_t *html_after_open(mem_handle parser, const uint8_t *at, const uint8_t *end)
{
    html_parser *p = html_record(parser);
    uint8_t byte = *at;
    const uint8_t *next = at + 1;
    if (char_is_letter(byte)) {
        next = html_begin_name(parser, byte, next, end);
    } else if (byte == '!' || byte == '?') {
        // "</!" and "</?" are comments too, not end tags.
        p->flags &= uint16_t(~CLOSE_MATCH);
        p->label_length = 0;
        if (html_open_node(parser, NODE_COMMENT))
            html_record(parser)->state = byte == '!' ? COMMENT_PLING : COMMENT_QUERY;
    } else if (byte == '/') {
        p->flags |= CLOSE_MATCH;
        // The name of an end tag usually follows at once.
        if (next < end && char_is_letter(*next)) {
            uint8_t letter = *next++;
            next = html_begin_name(parser, letter, next, end);
        }
    } else {
        p->flags &= uint16_t(~CLOSE_MATCH);
        html_flush_text(parser);
        if (html_open_node(parser, NODE_TEXT))
            html_text_char(parser, at);
    }
    return next;
}

// A '<' has been read and the state is OPEN: the byte after it, when this
// input holds it, is handled in the same step.
static const uint8_t *html_open_read(mem_handle parser, const uint8_t *next, const uint8_t *end)
{
    html_record(parser)->state = OPEN;
    return next < end ? html_after_open(parser, next, end) : next;
}

static void html_report_bad_state(const html_parser *p)
{
    // The states the system's messages name; the others print no name.
    static const char *const names[HTML_STATE_COUNT] = {
        "NONE:", "OPEN:", "TEXT:", nullptr, "TEXT_WHITESPACE:", "ELEMENT_NAME:", "ELEMENT_SPACE:", nullptr,
        "COMMENT_PLING:", "COMMENT_SQUARE1:", "COMMENT_SQUARE2:", "COMMENT_NORMAL:", nullptr, "COMMENT_HYPHEN2:",
        "COMMENT_LABEL:", nullptr, nullptr, nullptr, nullptr, "ATTRIBUTE_NAME:", "ATTRIBUTE_EQUALS:",
        "ATTRIBUTE_VALUE:", nullptr,
    };
    const char *name = p->state < HTML_STATE_COUNT && names[p->state] ? names[p->state] : "";
    console_text_printf("PARSER:%s%s%s%s%s\n", name, (p->flags & QUOTE1) ? "|QUOTE1" : "",
                        (p->flags & QUOTE2) ? "|QUOTE2" : "", (p->flags & CLOSE_THIS) ? "|CLOSE_THIS" : "",
                        (p->flags & CLOSE_MATCH) ? "|CLOSE_MATCH" : "");
}

// --- The transition table ------------------------------------------------------

// What a byte does to a run of text: a plain byte extends it, white space
// extends it once (a second white space byte ends it), anything else ends
// it. The sum of a byte's class and the previous byte's class is 2 or more
// exactly where the run stops, so the loop below tests one sum per byte.
enum : uint8_t { RUN_PLAIN = 0, RUN_SPACE = 1, RUN_END = 2 };

struct run_class_tables {
    uint8_t high_plain[256];      // charsets whose bytes 0x80 and above pass unchanged
    uint8_t high_converted[256];  // UTF-8 and Mac Roman: those bytes end the run
};

static run_class_tables build_run_class_tables(void)
{
    run_class_tables tables;
    for (uint32_t c = 0; c < 256; c++) {
        uint8_t run_class = RUN_PLAIN;
        if (char_is_space(uint8_t(c)))
            run_class = RUN_SPACE;
        else if (html_char_classes[c] & CHAR_TEXT_BREAK)
            run_class = RUN_END;
        tables.high_plain[c] = run_class;
        tables.high_converted[c] = c >= 0x80 ? uint8_t(RUN_END) : run_class;
    }
    return tables;
}

// Built once while the program loads, from html_char_classes, which is a
// constant and so already in place then. A function-local table would be
// guarded against two threads building it at once, and that guard alone
// links in the C++ library's thread and exception support.
static const run_class_tables run_tables = build_run_class_tables();

#if defined(__SSE2__)
// Bit i of the result is set where bytes[i] is one of the four white space
// bytes; bit i of *breaks where it is '<' or '&', or, when high_breaks, a
// byte of 0x80 or above.
static inline uint32_t classify_16(const uint8_t *bytes, bool high_breaks, uint32_t *breaks)
{
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
    __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')), _mm_cmpeq_epi8(block, _mm_set1_epi8('&')));
    uint32_t found = uint32_t(_mm_movemask_epi8(markup));
    if (high_breaks)
        found |= uint32_t(_mm_movemask_epi8(block));
    *breaks = found;
    return uint32_t(_mm_movemask_epi8(space));
}

// Bit i of the result is set where bytes[i] is a or b.
static inline uint32_t match_16(const uint8_t *bytes, uint8_t a, uint8_t b)
{
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    return uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(a))),
                                                   _mm_cmpeq_epi8(block, _mm_set1_epi8(char(b))))));
}
#endif

// The pending run, which ends in a plain byte just before `at`, grows over
// the plain bytes from `at` on, taking single white-space bytes between
// words along (each of those would end the run and the next plain byte
// start it again at the same place). Stops before anything else; the state
// says whether the run ends in white space.
static const uint8_t *html_extend_run(html_parser *p, const uint8_t *at, const uint8_t *end)
{
    bool convert = p->charset == 1 || p->charset == 3;
    const uint8_t *classes = convert ? run_tables.high_converted : run_tables.high_plain;
    const uint8_t *next = at;
    uint32_t previous = RUN_PLAIN;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the run stops at the first break, or at the
    // first white space byte that follows another one.
    while (end - next >= 16) {
        uint32_t breaks;
        uint32_t spaces = classify_16(next, convert, &breaks);
        uint32_t stops = breaks | (spaces & ((spaces << 1) | previous));
        if (stops) {
            uint32_t kept = uint32_t(__builtin_ctz(stops));
            if (kept > 0)
                previous = (spaces >> (kept - 1)) & 1;
            next += kept;
            p->pending_length += uint32_t(next - at);
            p->state = previous == RUN_SPACE ? TEXT_WHITESPACE : TEXT;
            return next;
        }
        previous = spaces >> 15;
        next += 16;
    }
#endif
    // Four bytes at a time while none of them stops the run: each sum of
    // neighbouring classes is at most 4, so one shift tells whether any
    // reaches 2.
    while (end - next >= 4) {
        uint32_t c0 = classes[next[0]], c1 = classes[next[1]], c2 = classes[next[2]], c3 = classes[next[3]];
        if (((c0 + previous) | (c0 + c1) | (c1 + c2) | (c2 + c3)) >> 1)
            break;
        previous = c3;
        next += 4;
    }
    while (next < end) {
        uint32_t run_class = classes[*next];
        if (run_class + previous >= 2)
            break;
        previous = run_class;
        next++;
    }
    p->pending_length += uint32_t(next - at);
    p->state = previous == RUN_SPACE ? TEXT_WHITESPACE : TEXT;
    return next;
}

// Index of the first byte in [at, end) that is one of the two given, or end.
static const uint8_t *scan_to(const uint8_t *at, const uint8_t *end, uint8_t a, uint8_t b)
{
#if defined(__SSE2__)
    while (end - at >= 16) {
        if (uint32_t found = match_16(at, a, b))
            return at + __builtin_ctz(found);
        at += 16;
    }
#endif
    while (at < end && *at != a && *at != b)
        at++;
    return at;
}

// In TEXT or TEXT_WHITESPACE, a '<' at next ends the text node: the node
// is closed and the tag begins in the same step.
static const uint8_t *html_text_then_tag(mem_handle parser, const uint8_t *next, const uint8_t *end)
{
    uint8_t state = html_record(parser)->state;
    if (next == end || *next != '<' || (state != TEXT && state != TEXT_WHITESPACE))
        return next;
    html_close_node(parser);
    return html_open_read(parser, next + 1, end);
}

// The first byte of a new text node is at `at`. When it begins a plain run,
// the rest of the run is read in the same step, and so is a '<' that ends
// the node.
static const uint8_t *html_begin_text(mem_handle parser, const uint8_t *at, const uint8_t *end)
{
    html_text_char(parser, at);
    html_parser *p = html_record(parser);
    const uint8_t *next = at + 1;
    if (p->state == TEXT && p->pending_length > 0)
        next = html_extend_run(p, next, end);
    return html_text_then_tag(parser, next, end);
}

// Handles the byte at `at` (and, where the byte's row only extends a run or
// drops bytes, the bytes after it that take the same row; where a text run
// ends at '<', the tag after it too). Returns the position after the last
// byte handled; prev_char holds that byte.
static const uint8_t *html_step(mem_handle parser, const uint8_t *at, const uint8_t *end)
{
    html_parser *p = html_record(parser);
    uint8_t byte = *at;
    uint8_t prev = p->prev_char;
    const uint8_t *next = at + 1;

    switch (p->state) {
    case NONE:
        if (byte == '<') {
            next = html_open_read(parser, next, end);
        } else if (html_open_node(parser, NODE_TEXT)) {
            next = html_begin_text(parser, at, end);
        }
        break;

    case OPEN:
        next = html_after_open(parser, at, end);
        break;

    case TEXT:
        if (byte == '<') {
            html_close_node(parser);
            next = html_open_read(parser, next, end);
        } else if (p->style_depth > 0) {
            next = scan_to(next, end, '<', '<');
        } else if (byte == '&') {
            html_flush_text(parser);
            p = html_record(parser);
            p->label_length = 0;
            p->state = TEXT_ENTITY;
        } else if (char_is_space(byte)) {
            // The first white space after text ends the run unchanged (it
            // stays part of it); with no run pending a single space stands
            // for it.
            if (p->pending_length > 0)
                p->pending_length++;
            else
                html_begin_space(parser, at);
            html_record(parser)->state = TEXT_WHITESPACE;
        } else if (p->pending_length > 0 && !charset_needs_conversion(byte, p->charset)) {
            p->pending_length++;
            next = html_text_then_tag(parser, html_extend_run(p, next, end), end);
        } else {
            html_flush_text(parser);
            html_text_char(parser, at);
        }
        break;

    case TEXT_ENTITY:
        if (byte == ';') {
            html_entity_end(parser);
        } else if (char_is_name(byte) || byte == '#') {
            // The entity's name, and the ';' after it; bytes past 30 are
            // dropped.
            for (next = at; next < end && (char_is_name(*next) || *next == '#'); next++)
                if (p->label_length < 30)
                    p->label[p->label_length++] = ascii_upper(*next);
            if (next < end && *next == ';') {
                next++;
                html_entity_end(parser);
            }
        } else if (byte == '<') {
            html_echo_entity(parser);
            html_close_node(parser);
            next = html_open_read(parser, next, end);
        } else {
            html_echo_entity(parser);
            html_text_char(parser, at);
        }
        break;

    case TEXT_WHITESPACE:
        if (byte == '<') {
            html_close_node(parser);
            next = html_open_read(parser, next, end);
        } else if (char_is_space(byte)) {
            // Collapsed: the run (if it ends in the first white space) is
            // complete, and these bytes are dropped.
            html_flush_text(parser);
            while (next < end && char_is_space(*next))
                next++;
        } else if (p->pending_length > 0 && p->style_depth == 0 && byte != '&' &&
                   !charset_needs_conversion(byte, p->charset)) {
            // The run ends in the white space just before: it goes on.
            p->pending_length++;
            next = html_text_then_tag(parser, html_extend_run(p, next, end), end);
        } else {
            html_text_char(parser, at);
        }
        break;

    case TEXT_UTF8: {
        uint32_t length = utf8_sequence_length(p->label[0]);
        p->state = TEXT;
        if (length == 0 || p->label_length >= sizeof p->label)
            break;
        p->label[p->label_length++] = byte;
        if (p->label_length < length) {
            p->state = TEXT_UTF8;
            break;
        }
        uint8_t sequence[8], converted[8];
        bytes_move(sequence, p->label, length);
        uint32_t written = utf8_to_ansi(converted, sizeof converted, sequence, length);
        if (written > 0) {
            html_emit(parser, converted, written);
        } else {
            trace_printf("Error with UTF8:");
            for (uint32_t i = 0; i < length; i++)
                trace_printf(" %02X", unsigned(sequence[i]));
            trace_printf("\n");
        }
        break;
    }

    case ELEMENT_NAME:
        if (char_is_name(byte)) {
            html_label_append(p, byte);
            next = html_read_name(p, next, end);
            if (next < end)
                html_element_name_end(parser, *next++);
        } else {
            html_element_name_end(parser, byte);
        }
        break;

    case ELEMENT_SPACE:
        if (byte == '>') {
            html_start_tag_done(parser);
        } else if (byte == '/') {
            p->flags |= CLOSE_THIS;
        } else if (char_is_space(byte)) {
            // dropped
        } else if (char_is_letter(byte)) {
            p->label_length = 0;
            html_label_append(p, byte);
            p->state = ATTRIBUTE_NAME;
            next = html_read_attribute_name(p, next, end);
            if (next < end)
                html_attribute_name_done(parser, *next++);
        } else {
            console_printf("Odd character 0x%02X within element\n", unsigned(byte));
        }
        break;

    case ELEMENT_SKIP:
        if (byte != '>') {
            next = scan_to(next, end, '>', '>');
        } else if (p->flags & CLOSE_MATCH) {
            html_end_tag_done(parser);
        } else {
            html_start_tag_done(parser);
        }
        break;

    case COMMENT_PLING:
        if (byte == '-')
            p->state = COMMENT_HYPHEN1;
        else if (byte == '>')
            html_close_comment(parser);
        else if (byte == '[')
            p->state = COMMENT_SQUARE1;
        else if (char_is_letter(byte))
            p->state = COMMENT_LABEL;
        else
            p->state = COMMENT_NORMAL;
        break;

    case COMMENT_SQUARE1:
        if (byte == '[') {
            p->label[p->label_length] = 0;
            p->state = COMMENT_SQUARE2;
        } else if (char_is_letter(byte)) {
            html_label_append(p, byte);
        } else {
            p->state = COMMENT_NORMAL;
        }
        break;

    case COMMENT_SQUARE2:
        if (byte == ']' && prev == ']') {
            p->flags |= CLOSE_THIS;
        } else if (byte == '>' && (p->flags & CLOSE_THIS)) {
            p->flags &= uint16_t(~CLOSE_THIS);
            html_close_comment(parser);
        } else if (byte != ']') {
            next = scan_to(next, end, ']', '>');
        }
        break;

    case COMMENT_NORMAL:
    case COMMENT_LABEL:
    case COMMENT_QUERY:
        if (byte == '"') {
            p->flags ^= QUOTE2;
        } else if (byte == '>' && !(p->flags & QUOTE2)) {
            html_close_comment(parser);
        } else {
            next = scan_to(next, end, '"', '>');
        }
        break;

    case COMMENT_HYPHEN1:
        if (byte == '-' && prev == '-') {
            html_nodes(p)[p->current].label_type = TAG_COMMENT;
            p->state = COMMENT_HYPHEN2;
            // The hyphens of "<!--" never count towards the closing "--".
            p->prev_char = 0;
            return next;
        }
        if (byte != '-')
            next = scan_to(next, end, '-', '-');
        break;

    case COMMENT_HYPHEN2:
        if (byte == '-' && prev == '-') {
            p->flags |= CLOSE_THIS;
        } else if (byte == '>' && (p->flags & CLOSE_THIS)) {
            p->flags &= uint16_t(~CLOSE_THIS);
            html_close_comment(parser);
        } else if (byte != '-') {
            next = scan_to(next, end, '-', '>');
        }
        break;

    case SCRIPT_TEXT:
        if (byte == '<')
            p->state = SCRIPT_OPEN;
        else
            next = scan_to(next, end, '<', '<');
        break;

    case SCRIPT_OPEN:
        if (byte == '/') {
            p->label_length = 0;
            p->state = SCRIPT_CLOSE;
        } else if (byte != '<') {
            // A second '<' may still begin the end tag ("<</script>").
            p->state = SCRIPT_TEXT;
        }
        break;

    case SCRIPT_CLOSE:
        if (byte == '>') {
            const html_vocab_row *row = tag_lookup(p->label, p->label_length);
            if (row && row->id == TAG_SCRIPT)
                html_close_node(parser);
            else
                p->state = SCRIPT_TEXT;
        } else if (char_is_letter(byte)) {
            uint32_t k = p->label_length;
            html_label_append(p, byte);
            if (!(p->label_length <= 6 && p->label[k] == "SCRIPT"[k]))
                p->state = SCRIPT_TEXT;
        } else if (char_is_space(byte)) {
            // dropped
        } else {
            p->state = byte == '<' ? SCRIPT_OPEN : SCRIPT_TEXT;
        }
        break;

    case ATTRIBUTE_NAME:
        if (char_is_attribute_name(byte)) {
            html_label_append(p, byte);
            next = html_read_attribute_name(p, next, end);
            if (next < end)
                html_attribute_name_done(parser, *next++);
        } else {
            html_attribute_name_done(parser, byte);
        }
        break;

    case ATTRIBUTE_EQUALS:
        if (byte == '"' || byte == '\'') {
            bool keep = !(p->flags & (SCRIPT_TAG | DROP_VALUE));
            if (keep)
                html_set_pending(p, at, 1);
            html_quote(p, byte);
            p->state = ATTRIBUTE_VALUE;
            // Inside the quotes, the value up to the next quote mark is read
            // at once.
            if (p->flags & (QUOTE1 | QUOTE2)) {
                next = scan_to(next, end, '"', '\'');
                if (keep)
                    p->pending_length += uint32_t(next - at - 1);
            }
        } else if (byte == '>') {
            html_tag_end(parser);
        } else if (char_is_space(byte)) {
            // dropped
        } else {
            if (!(p->flags & (SCRIPT_TAG | DROP_VALUE)))
                html_set_pending(p, at, 1);
            p->state = ATTRIBUTE_VALUE;
        }
        break;

    case ATTRIBUTE_VALUE: {
        bool keep = !(p->flags & (SCRIPT_TAG | DROP_VALUE));
        if (byte == '"' || byte == '\'') {
            if (keep)
                p->pending_length++;
            html_quote(p, byte);
            if (!(p->flags & (QUOTE1 | QUOTE2)))
                html_close_node(parser);
        } else if (p->flags & (QUOTE1 | QUOTE2)) {
            next = scan_to(next, end, '"', '\'');
            if (keep)
                p->pending_length += uint32_t(next - at);
        } else if (byte == '>') {
            html_tag_end(parser);
        } else if (char_is_space(byte)) {
            html_close_node(parser);
        } else {
            while (next < end && *next != '"' && *next != '\'' && *next != '>' && !char_is_space(*next))
                next++;
            if (keep)
                p->pending_length += uint32_t(next - at);
        }
        break;
    }

    default:
        html_report_bad_state(p);
        debug_break();
        break;
    }
    html_record(parser)->prev_char = next[-1];
    return next;
}

uint32_t html_write(mem_handle parser, const uint8_t *bytes, uint32_t length)
{
    html_parser *p = html_record(parser);
    if (!p->store_ops || !p->document) {
        debug_break();  // written to after html_end
        return length;
    }
    if (!bytes || length == 0)
        return length;
    p->pending = bytes;
    p->pending_length = 0;
    const uint8_t *at = bytes;
    const uint8_t *end = bytes + length;
    while (at < end && !(html_record(parser)->flags & STORE_STOPPED))
        at = html_step(parser, at, end);
    html_flush_text(parser);
    return length;
}
