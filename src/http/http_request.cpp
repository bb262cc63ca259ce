// Splitting an http URL and writing the GET request text.
#include "http/http_request.h"

#include "platform/cstr.h"
#include "platform/trace.h"

namespace {

// Where the host and the port text end: the path, the query or the
// fragment begins.
bool ends_authority(char c)
{
    return c == '/' || c == '?' || c == '#';
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Bytes that a request target may not hold as they are: space, controls,
// the characters that URLs set apart as unsafe, and everything from 0x80 up.
bool needs_escape(uint8_t byte)
{
    if (byte <= 0x20 || byte >= 0x7F)
        return true;
    switch (byte) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

}  // namespace

int http_split_url(const char *url, http_url_parts *parts)
{
    const char *at = url;
    while (*at && *at != ':')
        at++;
    if (*at == ':')
        at++;
    while (*at == '/')
        at++;

    const char *host = at;
    while (*at && *at != ':' && !ends_authority(*at))
        at++;
    uint32_t host_length = uint32_t(at - host);

    uint32_t port = HTTP_DEFAULT_PORT;
    if (*at == ':') {
        at++;
        const char *port_text = at;
        uint32_t number = 0;
        while (*at && !ends_authority(*at)) {
            if (*at >= '0' && *at <= '9')
                number = (number * 10 + uint32_t(*at - '0')) & 0xFFFF;  // kept as 16 bits
            at++;
        }
        if (at > port_text)
            port = number;
    }

    for (const char *check = url; *check; check++)
        if (*check == '\r' || *check == '\n')
            return HTTP_URL_LINE_BREAK;
    if (host_length >= HTTP_HOST_BUFFER)
        return HTTP_URL_HOST_TOO_LONG;

    bytes_move(parts->host, host, host_length);
    parts->host[host_length] = 0;
    parts->port = uint16_t(port);
    if (*at) {
        parts->path = at;
        parts->path_length = cstr_length(at);
    } else {
        parts->path = "/";
        parts->path_length = 1;
    }
    return HTTP_URL_OK;
}

int16_t http_append_request_target(http_response response, const char *path, uint32_t length)
{
    static const char hex[] = "0123456789ABCDEF";
    uint32_t end = 0;
    while (end < length && path[end] != '#')
        end++;  // the fragment stays with the browser
    int16_t result = 0;
    if (end == 0 || path[0] != '/')
        result |= http_response_append_text(response, "/");  // a query right after the host
    uint32_t run = 0;  // start of the bytes that go out as they are
    for (uint32_t at = 0; at < end; at++) {
        uint8_t byte = uint8_t(path[at]);
        bool kept_escape = byte == '%' && end - at > 2 && is_hex_digit(path[at + 1]) && is_hex_digit(path[at + 2]);
        if (!needs_escape(byte) && (byte != '%' || kept_escape))
            continue;
        result |= http_response_append(response, path + run, at - run);
        const char escape[3] = {'%', hex[byte >> 4], hex[byte & 0xF]};
        result |= http_response_append(response, escape, 3);
        run = at + 1;
    }
    result |= http_response_append(response, path + run, end - run);
    return result ? -1 : 0;
}

// The Host line names the port whenever it is not the default one, so that
// a server building an absolute Location from Host sends the browser back
// to the same port.
static int16_t append_port(http_response response, uint16_t port)
{
    if (port == HTTP_DEFAULT_PORT)
        return 0;
    char digits[8];
    uint32_t at = sizeof digits;
    digits[--at] = 0;
    do {
        digits[--at] = char('0' + port % 10);
        port = uint16_t(port / 10);
    } while (port);
    digits[--at] = ':';
    return http_response_append_text(response, digits + at);
}

int16_t http_build_request(http_response response, const http_url_parts *parts)
{
    int16_t result = 0;
    result |= http_response_append_text(response, "GET ");
    result |= http_append_request_target(response, parts->path, parts->path_length);
    result |= http_response_append_text(response, " HTTP/1.1");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "Host: ");
    result |= http_response_append_text(response, parts->host);
    result |= append_port(response, parts->port);
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "Accept: text/plain, text/html, image/gif");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "Accept-Language: en");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "User-Agent: unseen/1.0");
    result |= http_response_append_text(response, "\r\n");
    // One connection per fetch: the server is asked to close it once the
    // response is sent, so the end of the data comes with the response.
    result |= http_response_append_text(response, "Connection: close");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "\r\n");
    return result ? -1 : 0;
}

void http_dump_text(http_response response)
{
    uint32_t length = http_fields(response)->text_length;
    trace_printf("=== header dump begin, length=%ld ===\n", long(length));
    for (uint32_t i = 0; i < length; i++)
        trace_printf("%c", http_text(http_fields(response))[i]);
    trace_printf("=== header dump end ===\n");
}
