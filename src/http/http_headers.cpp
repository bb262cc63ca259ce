// Splitting the response's header text into lines and dispatching each line
// by its name to one of eight handlers, which fill the response's fields.
// Values are never copied: handlers get offsets and lengths into the text.
// Malformed lines and unknown names are ignored; nothing here rejects.
#include "http/http_response.h"

#include "platform/cstr.h"
#include "platform/trace.h"

#include <stdio.h>

namespace {

// Character classes of header text.
enum : uint8_t {
    CLASS_WHITE = 0x01,      // tab, line feed, carriage return, space
    CLASS_SEPARATOR = 0x02,  // token separators: whitespace and ';'
    CLASS_TOKEN = 0x04,      // connection-token characters
    CLASS_LINE_END = 0x08,   // carriage return, line feed
};

struct class_table {
    uint8_t classes[256];
    constexpr class_table() : classes()
    {
        classes[int('\t')] = CLASS_WHITE | CLASS_SEPARATOR;
        classes[int(' ')] = CLASS_WHITE | CLASS_SEPARATOR;
        classes[int('\r')] = CLASS_WHITE | CLASS_SEPARATOR | CLASS_LINE_END;
        classes[int('\n')] = CLASS_WHITE | CLASS_SEPARATOR | CLASS_LINE_END;
        classes[int(';')] = CLASS_SEPARATOR;
        for (int c = 'a'; c <= 'z'; c++)
            classes[c] = CLASS_TOKEN;
        for (int c = 'A'; c <= 'Z'; c++)
            classes[c] = CLASS_TOKEN;
        for (int c = '0'; c <= '9'; c++)
            classes[c] = CLASS_TOKEN;
        classes[int('-')] = CLASS_TOKEN;
        classes[int('_')] = CLASS_TOKEN;
    }
};

constexpr class_table header_classes;

inline bool has_class(uint8_t byte, uint8_t which)
{
    return (header_classes.classes[byte] & which) != 0;
}

struct name_row {
    const char *text;
    uint8_t length;
    uint8_t id;
};

constexpr name_row media_types[] = {
    {"text/html", 9, CONTENT_TEXT_HTML},
    {"text/plain", 10, CONTENT_TEXT_PLAIN},
    {"image/gif", 9, CONTENT_IMAGE_GIF},
};

enum { PARAMETER_CHARSET = 1 };
constexpr name_row parameter_names[] = {
    {"charset", 7, PARAMETER_CHARSET},
};

constexpr name_row charsets[] = {
    {"utf-8", 5, CHARSET_UTF8},
    {"iso-8859-1", 10, CHARSET_ISO_8859_1},
    {"x-mac-roman", 11, CHARSET_MAC_ROMAN},
};

enum { CONNECTION_KEEP_ALIVE = 1, CONNECTION_CLOSE = 2 };
constexpr name_row connection_tokens[] = {
    {"keep-alive", 10, CONNECTION_KEEP_ALIVE},
    {"close", 5, CONNECTION_CLOSE},
};

// The id of the first row with the same length and the same text ignoring
// ASCII case, or 0.
template <size_t rows>
uint8_t lookup(const name_row (&table)[rows], const uint8_t *text, uint32_t length)
{
    for (const name_row &row : table)
        if (row.length == length && ascii_compare_nocase(row.text, text, length) == 0)
            return row.id;
    return 0;
}

// The decimal number formed by the digits of a piece of text, every other
// byte skipped. Sets *overflow when the number does not fit 32 bits.
uint32_t digits_value(const uint8_t *text, uint32_t length, bool *overflow)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; i++) {
        uint8_t byte = text[i];
        if (byte < '0' || byte > '9')
            continue;
        uint32_t digit = uint32_t(byte - '0');
        if (value > (UINT32_MAX - digit) / 10)
            *overflow = true;
        value = value * 10 + digit;
    }
    return value;
}

typedef void (*header_handler)(http_response_record *fields, http_range value);

void content_length_header(http_response_record *fields, http_range value)
{
    bool overflow = false;
    uint32_t length = digits_value(http_text(fields) + value.offset, value.length, &overflow);
    if (overflow) {
        // A length that does not fit 32 bits would wrap and cut the body at
        // a wrong place: such a header counts as no length at all, so the
        // body runs to the end of the connection's data.
        fields->content_length = 0;
        fields->has_content_length = 0;
        return;
    }
    fields->content_length = length;
    fields->has_content_length = 1;
}

void content_type_header(http_response_record *fields, http_range value)
{
    http_parse_content_type(http_text(fields), value, &fields->content_type, &fields->charset);
}

void ignored_header(http_response_record *, http_range)
{
}

void location_header(http_response_record *fields, http_range value)
{
    fields->location_value = value;
}

void status_line(http_response_record *fields, http_range value)
{
    http_range tokens[3];
    const uint8_t *text = http_text(fields);
    uint32_t count = http_split_tokens(text, value, tokens, 3);
    if (count == 0)
        return;
    if (count < 2) {
        fields->status = 0;
        return;
    }
    // The status field is 16 bits wide, so a digit run past 65535 wraps;
    // real status codes have three digits.
    bool overflow = false;
    fields->status = uint16_t(digits_value(text + tokens[1].offset, tokens[1].length, &overflow));
}

void connection_header(http_response_record *fields, http_range value)
{
    const uint8_t *text = http_text(fields) + value.offset;
    uint32_t at = 0;
    while (at < value.length && has_class(text[at], CLASS_WHITE))
        at++;
    uint32_t start = at;
    while (at < value.length && has_class(text[at], CLASS_TOKEN))
        at++;
    if (lookup(connection_tokens, text + start, at - start))
        return;
    // On standard error, not through the trace: the line is a remark about
    // the server, kept apart from the log of what the program does. Trace
    // output held back so far came first, and goes out before it.
    trace_write_held();
    fwrite(text + start, 1, at - start, stderr);
    fputs(" ..... unknown connection type\n", stderr);
}

void transfer_encoding_header(http_response_record *fields, http_range value)
{
    if (value.length == 7 && ascii_compare_nocase(http_text(fields) + value.offset, "chunked", 7) == 0) {
        fields->chunked = 1;
        fields->chunk_state = HTTP_CHUNK_SIZE;
    }
}

struct header_row {
    const char *name;  // with its final ':' or '/'
    uint8_t length;
    header_handler handler;
};

// Searched from the last row to the first.
constexpr header_row header_table[] = {
    {"Content-Length:", 15, content_length_header},
    {"Content-Type:", 13, content_type_header},
    {"Set-Cookie:", 11, ignored_header},
    {"Location:", 9, location_header},
    {"HTTP/", 5, status_line},
    {"Connection:", 11, connection_header},
    {"Proxy-Connection:", 17, connection_header},
    {"Transfer-Encoding:", 18, transfer_encoding_header},
};

void parse_header_line(http_response_record *fields, uint32_t start, uint32_t end)
{
    const uint8_t *text = http_text(fields);
    uint32_t name_end = start;
    while (name_end < end && text[name_end] != ':' && text[name_end] != '/')
        name_end++;
    if (name_end + 1 >= end)
        return;  // no delimiter, or nothing after it
    name_end++;
    uint32_t name_length = name_end - start;

    const header_row *row = nullptr;
    for (size_t i = sizeof header_table / sizeof header_table[0]; i-- > 0;) {
        const header_row &candidate = header_table[i];
        if (candidate.length == name_length &&
            ascii_compare_nocase(candidate.name, text + start, name_length) == 0) {
            row = &candidate;
            break;
        }
    }
    if (!row)
        return;

    uint32_t value_start = name_end;
    while (value_start < end && text[value_start] == ' ')
        value_start++;
    if (value_start == end)
        return;
    uint32_t value_end = end;
    while (value_end > value_start && int8_t(text[value_end - 1]) <= 32)
        value_end--;
    // The text never exceeds HTTP_TEXT_LIMIT, so both fit 16 bits.
    row->handler(fields, http_range{uint16_t(value_start), uint16_t(value_end - value_start)});
}

}  // namespace

uint32_t http_split_tokens(const uint8_t *text, http_range range, http_range *tokens, uint32_t maximum)
{
    uint32_t count = 0;
    uint32_t at = range.offset;
    uint32_t end = uint32_t(range.offset) + range.length;
    while (at < end && count < maximum) {
        while (at < end && has_class(text[at], CLASS_SEPARATOR))
            at++;
        if (at == end)
            break;
        uint32_t start = at;
        bool quoted = false;
        while (at < end && (quoted || !has_class(text[at], CLASS_SEPARATOR))) {
            if (text[at] == '"')
                quoted = !quoted;
            at++;
        }
        tokens[count].offset = uint16_t(start);
        tokens[count].length = uint16_t(at - start);
        count++;
    }
    return count;
}

void http_parse_content_type(const uint8_t *text, http_range value, uint8_t *content_type, uint8_t *charset)
{
    http_range tokens[5];
    uint32_t count = http_split_tokens(text, value, tokens, 5);
    uint8_t type_id = 0;
    uint8_t charset_id = 0;
    if (count > 0)
        type_id = lookup(media_types, text + tokens[0].offset, tokens[0].length);
    for (uint32_t i = 1; i < count; i++) {
        const uint8_t *token = text + tokens[i].offset;
        uint32_t name_length = 0;
        while (name_length < tokens[i].length && token[name_length] != '=')
            name_length++;
        if (lookup(parameter_names, token, name_length) != PARAMETER_CHARSET)
            continue;
        if (tokens[i].length <= name_length)
            continue;
        charset_id = lookup(charsets, token + name_length + 1, tokens[i].length - name_length - 1);
    }
    *content_type = type_id;
    *charset = charset_id;
}

void http_parse_header_lines(http_response response)
{
    http_response_record *fields = http_fields(response);
    const uint8_t *text = http_text(fields);
    uint32_t at = fields->parsed;
    uint32_t end = fields->text_length;
    while (at < end) {
        uint32_t line_end = at;
        while (line_end < end && !has_class(text[line_end], CLASS_LINE_END))
            line_end++;
        if (line_end > at)
            parse_header_line(fields, at, line_end);
        at = line_end;
        while (at < end && has_class(text[at], CLASS_LINE_END))
            at++;
    }
    fields->parsed = uint16_t(end);
    if (fields->has_content_length && fields->load_view)
        view_send(fields->load_view, vm_load_length, intptr_t(fields->content_length), 0);
}
