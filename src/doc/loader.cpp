// The loader: brings a document from its location to its consumer. The
// scheme table picks the fetcher ("http:" fetches over the network, "file:"
// and local paths are read here); every byte reaches the document through
// doc_deliver, which attaches the consumer on first data, and the delivery
// of no bytes completes the load: it follows a 302 redirect or traces the
// result. Platform-free: files, ticks, paint messages and the cursor come
// through the host services.
#include "doc/document.h"

#include <stdio.h>

#include "http/http_response.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/host.h"
#include "platform/trace.h"

enum {
    FILE_CHUNK = 512,
    // A file's load runs within one command: every this often it dispatches
    // paint messages, and with them the messages other threads and
    // programs send, which then wait at most about this long.
    PAINT_INTERVAL_MS = 100,
    // Consecutive redirects followed before a load is given up: enough for
    // any sane site, and it stops a location that redirects to itself.
    REDIRECT_LIMIT = 20,
    HTTP_STATUS_FOUND = 302,
};

namespace {

// The location text, which runs on past its declared four bytes into the
// rest of the block.
char *location_of(doc_handle doc)
{
    return reinterpret_cast<char *>(*doc) + offsetof(document, location);
}

// The "http:" fetcher: the HTTP layer knows nothing of documents, so the
// document hands it the location, itself as the downstream sink and its
// view, and keeps the response it gets back. The block stays locked while
// the URL text is read from it.
void fetch_http(doc_handle doc)
{
    uint8_t saved_state = mem_get_state(doc);
    mem_lock(doc);
    document *d = doc_record(doc);
    if (d->source_kind != SOURCE_URL)
        debug_break();
    http_response response = http_fetch(d->net_context, location_of(doc), doc, d->view);
    mem_set_state(doc, saved_state);
    doc_record(doc)->response = response;
}

struct scheme_entry {
    const char *prefix;
    uint32_t length;
    void (*fetch)(doc_handle doc);
};

// Searched in order; the first prefix that starts the location wins.
const scheme_entry scheme_table[] = {
    {"http:", 5, fetch_http},
    {"file:", 5, doc_fetch_file},
};

bool starts_with(const char *text, const char *prefix, uint32_t length)
{
    // The prefix holds no zero byte, so a shorter text fails at its end.
    for (uint32_t i = 0; i < length; i++)
        if (text[i] != prefix[i])
            return false;
    return true;
}

uint8_t gif_sniffer(const char *, const uint8_t *chunk, uint32_t count)
{
    if (count < 6)
        return CONTENT_NONE;
    if (bytes_compare(chunk, "GIF87a", 6) == 0 || bytes_compare(chunk, "GIF89a", 6) == 0)
        return CONTENT_IMAGE_GIF;
    return CONTENT_NONE;
}

bool ends_with_nocase(const char *text, const char *suffix)
{
    uint32_t text_length = cstr_length(text);
    uint32_t suffix_length = cstr_length(suffix);
    return text_length >= suffix_length &&
           ascii_compare_nocase(text + text_length - suffix_length, suffix, suffix_length) == 0;
}

bool is_space(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\f';
}

// Does the chunk hold `word` at `at`, followed by a byte that ends a tag
// name (or by the end of the chunk)?
bool word_at(const uint8_t *chunk, uint32_t count, uint32_t at, const char *word)
{
    uint32_t length = cstr_length(word);
    if (count - at < length || ascii_compare_nocase(chunk + at, word, length) != 0)
        return false;
    if (at + length == count)
        return true;
    uint8_t next = chunk[at + length];
    return is_space(next) || next == '>' || next == '/';
}

// Markup that only an HTML document begins with, after optional white
// space and a UTF-8 byte order mark: a doctype naming html, a comment, or
// one of the tags that open a document. Anything else (plain text, XML,
// a stray '<') is left unrecognised.
uint8_t html_content_sniffer(const uint8_t *chunk, uint32_t count)
{
    uint32_t at = 0;
    if (count >= 3 && chunk[0] == 0xEF && chunk[1] == 0xBB && chunk[2] == 0xBF)
        at = 3;
    while (at < count && is_space(chunk[at]))
        at++;
    if (at >= count || chunk[at] != '<')
        return CONTENT_NONE;
    at++;
    if (count - at >= 3 && bytes_compare(chunk + at, "!--", 3) == 0)
        return CONTENT_TEXT_HTML;
    if (word_at(chunk, count, at, "!doctype")) {
        at += 8;
        while (at < count && is_space(chunk[at]))
            at++;
        return word_at(chunk, count, at, "html") ? CONTENT_TEXT_HTML : CONTENT_NONE;
    }
    static const char *const opening_tags[] = {"html", "head", "title", "body", "meta"};
    for (const char *tag : opening_tags)
        if (word_at(chunk, count, at, tag))
            return CONTENT_TEXT_HTML;
    return CONTENT_NONE;
}

uint8_t html_sniffer(const char *name, const uint8_t *chunk, uint32_t count)
{
    if (name && (ends_with_nocase(name, ".htm") || ends_with_nocase(name, ".html")))
        return CONTENT_TEXT_HTML;
    return html_content_sniffer(chunk, count);
}

uint8_t empty_sniffer(const char *, const uint8_t *, uint32_t)
{
    return CONTENT_NONE;
}

doc_outcome_listener outcome_listener = nullptr;

void report_outcome(doc_handle doc, uint8_t kind, int32_t code)
{
    if (!outcome_listener)
        return;
    const doc_load_outcome outcome = {kind, code};
    outcome_listener(doc, &outcome);
}

// Tried from the last entry to the first, so a GIF signature wins over an
// HTML file name.
typedef uint8_t (*sniffer)(const char *name, const uint8_t *chunk, uint32_t count);
const sniffer sniffer_table[] = {html_sniffer, gif_sniffer, empty_sniffer};

void send_to_view(doc_handle doc, int16_t message, intptr_t argument)
{
    if (view target = doc_record(doc)->view)
        view_send(target, message, argument, 0);
}

// The file behind a fetch: a standard-library stream for "file:" locations,
// a platform file for paths.
struct file_source {
    FILE *stream;
    host_file file;
};

bool open_source(doc_handle doc, file_source *source, uint32_t *expected)
{
    const document *d = doc_record(doc);
    source->stream = nullptr;
    source->file = HOST_FILE_INVALID;
    *expected = 0;
    if (d->source_kind == SOURCE_URL) {
        // The location text may move with the block, but fopen is done with
        // it before anything could resize the document.
        source->stream = fopen(location_of(doc) + 5, "rb");
        return source->stream != nullptr;
    }
    source->file = host_file_open_read(location_of(doc));
    if (source->file == HOST_FILE_INVALID)
        return false;
    int64_t size = host_file_size(source->file);
    if (size >= 0)
        *expected = uint32_t(uint64_t(size) & 0xFFFFFFFFu);
    return true;
}

uint32_t read_source(file_source *source, uint8_t *chunk)
{
    if (source->stream)
        return uint32_t(fread(chunk, 1, FILE_CHUNK, source->stream));
    uint32_t got = 0;
    if (!host_file_read(source->file, chunk, FILE_CHUNK, &got))
        return 0;
    return got;
}

void close_source(file_source *source)
{
    if (source->stream)
        fclose(source->stream);
    host_file_close(source->file);
}

// The part of a location that a Location path is put behind: everything up
// to the first '/' that is not one of a pair "//".
uint32_t scheme_and_host_length(const char *location)
{
    uint32_t at = 0;
    while (location[at]) {
        if (location[at] == '/') {
            if (location[at + 1] != '/')
                return at;
            at += 2;
            continue;
        }
        at++;
    }
    return at;
}

// Reloads the document from where a 302 answer points. Redirects that were
// followed to get here are counted in `redirects`.
void follow_redirect(doc_handle doc, const char *target, uint8_t redirects)
{
    if (redirects >= REDIRECT_LIMIT) {
        trace_printf("redirect limit of %d reached, %s not followed\n", REDIRECT_LIMIT, target);
        return;
    }
    uint32_t target_length = cstr_length(target);
    uint32_t prefix = 0;
    if (target[0] == '/')
        prefix = scheme_and_host_length(location_of(doc));
    if (target_length > UINT32_MAX - prefix - 1)
        return;
    char *next = static_cast<char *>(mem_new_ptr(prefix + target_length + 1));
    if (!next)
        return;
    if (prefix)
        mem_copy(location_of(doc), next, prefix);
    mem_copy(target, next + prefix, target_length + 1);

    // A server must not make the browser read the user's own files.
    if (starts_with(next, "file:", 5)) {
        trace_printf("redirect to (%s) not followed: a local file\n", next);
        mem_dispose_ptr(next);
        return;
    }
    doc_set_url(doc, next, prefix + target_length);
    mem_dispose_ptr(next);
    doc_reset_content(doc);
    doc_record(doc)->content_kind = CONTENT_NONE;
    doc_start_load(doc);
    if (http_response response = doc_record(doc)->response)
        http_fields(response)->redirects = uint8_t(redirects + 1);
}

// What arrived of an answer that the end of data cut short: of its header
// block, or of a body and what its Content-Length announced (a chunked
// body announces no total).
enum { CUT_NONE, CUT_IN_HEADERS, CUT_IN_CHUNKED_BODY, CUT_IN_SIZED_BODY };
struct cut_short_answer {
    uint8_t where;
    uint32_t received;
    uint32_t expected;
};

cut_short_answer cut_short_answer_of(http_response response)
{
    const http_response_record *fields = http_fields(response);
    if (fields->state != HTTP_READING_BODY)
        return {CUT_IN_HEADERS, fields->text_length, 0};
    if (fields->chunked || !fields->has_content_length)
        return {CUT_IN_CHUNKED_BODY, fields->body_received, 0};
    return {CUT_IN_SIZED_BODY, fields->body_received, fields->content_length};
}

void trace_cut_short_answer(const cut_short_answer *answer)
{
    if (answer->where == CUT_IN_HEADERS)
        trace_printf("load incomplete, %u bytes received, response header not finished\n",
                     unsigned(answer->received));
    else if (answer->where == CUT_IN_SIZED_BODY)
        trace_printf("load incomplete, %u of %u bytes received\n", unsigned(answer->received),
                     unsigned(answer->expected));
    else
        trace_printf("load incomplete, %u bytes received, chunked body not finished\n",
                     unsigned(answer->received));
}

}  // namespace

void doc_set_url(doc_handle doc, const char *text, uint32_t length)
{
    if (!doc) {
        debug_break();
        return;
    }
    if (length > UINT32_MAX - doc_block_size(1))
        return;
    mem_set_handle_size(doc, doc_block_size(length + 1));
    if (!*doc || mem_handle_size(doc) < doc_block_size(length + 1))
        return;
    doc_record(doc)->source_kind = SOURCE_URL;
    char *location = location_of(doc);
    if (length)
        mem_copy(text, location, length);
    location[length] = 0;
}

void doc_set_file(doc_handle doc, const char *path)
{
    if (!doc) {
        debug_break();
        return;
    }
    uint32_t length = cstr_length(path);
    mem_set_handle_size(doc, doc_block_size(length + 1));
    if (!*doc || mem_handle_size(doc) < doc_block_size(length + 1))
        return;
    document *d = doc_record(doc);
    d->source_kind = SOURCE_FILE;
    cstr_copy(location_of(doc), path);
}

void doc_start_load(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    if (doc_record(doc)->response)
        debug_break();
    doc_reset(doc);
    document *d = doc_record(doc);
    if (d->source_kind == SOURCE_URL) {
        trace_printf("load url(%s)\n", location_of(doc));
        for (const scheme_entry &entry : scheme_table) {
            if (starts_with(location_of(doc), entry.prefix, entry.length)) {
                entry.fetch(doc);
                return;
            }
        }
    } else if (d->source_kind == SOURCE_FILE) {
        trace_printf("load file(%s)\n", location_of(doc));
        doc_fetch_file(doc);
    }
}

uint8_t doc_sniff(const char *name, const uint8_t *chunk, uint32_t count)
{
    for (size_t i = sizeof sniffer_table / sizeof sniffer_table[0]; i-- > 0;) {
        uint8_t verdict = sniffer_table[i](name, chunk, count);
        if (verdict != CONTENT_NONE)
            return verdict;
    }
    return CONTENT_NONE;
}

void doc_fetch_file(doc_handle doc)
{
    file_source source;
    uint32_t expected = 0;
    bool opened = open_source(doc, &source, &expected);
    doc_record(doc)->content_kind = CONTENT_NONE;
    if (!opened)
        return;

    uint32_t tick = host_tick_count();
    send_to_view(doc, vm_load_started, 0);
    send_to_view(doc, vm_load_length, intptr_t(expected));
    host_show_wait_cursor(1);

    uint8_t chunk[FILE_CHUNK];
    uint32_t count = read_source(&source, chunk);
    doc_record(doc)->content_kind = doc_sniff(location_of(doc), chunk, count);
    doc_attach_consumer(doc);
    uint32_t total = 0;
    while (count > 0) {
        total += count;
        send_to_view(doc, vm_load_progress, intptr_t(total));
        uint32_t now = host_tick_count();
        if (now - tick > PAINT_INTERVAL_MS) {
            tick = now;
            host_dispatch_paint_messages();
        }
        if (doc_deliver(doc, chunk, count) < count)
            break;  // no consumer takes this content
        count = read_source(&source, chunk);
    }
    close_source(&source);
    send_to_view(doc, vm_load_finished, 0);
    doc_deliver(doc, nullptr, 0);
    host_show_wait_cursor(0);
}

uint32_t doc_deliver(doc_handle doc, const uint8_t *bytes, uint32_t count)
{
    if (count != 0) {
        if (!doc_record(doc)->consumer)
            doc_attach_consumer(doc);
        content_sink consumer = doc_record(doc)->consumer;
        if (!consumer)
            return 0;
        // Storing a piece writes a console line per 512-byte page of text:
        // they go out in one write once the consumer has taken the piece
        // (the consumers' writes run no message loop and wait for nothing).
        trace_hold_begin();
        content_sink_write(consumer, bytes, count);
        trace_hold_end();
        return count;
    }

    // Completion.
    int16_t status = 0;
    char *location = nullptr;
    uint8_t redirects = 0;
    if (http_response response = doc_record(doc)->response) {
        http_response_record *fields = http_fields(response);
        status = int16_t(fields->status);
        redirects = fields->redirects;
        if (fields->location_value.length)
            location = http_response_copy_text(response, fields->location_value);
    }
    doc_drop_request(doc);
    if (content_sink consumer = doc_record(doc)->consumer)
        content_sink_end(consumer);
    doc_flush_text(doc);
    if (status != HTTP_STATUS_FOUND) {
        trace_printf("load complete, result=%ld\n", long(status));
        report_outcome(doc, DOC_LOAD_COMPLETE, status);
    } else if (location) {
        follow_redirect(doc, location, redirects);
    }
    if (location)
        mem_dispose_ptr(location);
    return 0;
}

void doc_fail(doc_handle doc, int16_t code)
{
    if (!doc)
        return;
    cut_short_answer cut_short = {CUT_NONE, 0, 0};
    if (http_response response = doc_record(doc)->response) {
        if (code == HTTP_ERROR_TRUNCATED)
            cut_short = cut_short_answer_of(response);
        doc_record(doc)->response = nullptr;
        if (http_fields(response)->downstream == doc)
            http_fields(response)->downstream = nullptr;
        http_response_release(response);
    }
    doc_flush_text(doc);
    if (cut_short.where != CUT_NONE)
        trace_cut_short_answer(&cut_short);
    else
        trace_printf("network error %d\n", int(code));
    report_outcome(doc, DOC_LOAD_NETWORK_ERROR, code);
}

void doc_set_outcome_listener(doc_outcome_listener listener)
{
    outcome_listener = listener;
}
