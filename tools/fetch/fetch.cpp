// pagewisp-fetch: loads one http URL, "file:" location or local path
// through the real loader into a document held by a root view that has no
// window, runs a message loop with stream_poll until the load ends, then
// prints a summary line and, for HTML, the document's text.
//
//   pagewisp-fetch [--timeout S] [--time] [--progress] LOCATION
//
// --time prints the time from doc_start_load to the load's outcome (its
// "load complete" or its failure), with the bytes received, the pieces they
// came in (the header block, then one piece per progress message) and the
// part of the time spent running the queued network tasks (the rest is
// waiting for the worker threads).
// The release of the connection that follows the outcome (joining the
// stream's watcher thread) is not counted: the user has the page by then,
// and the floor program of the fetch benchmark stops its clock there too.
// It also prints, on a line of its own, the time from doc_start_load to the
// last body piece's delivery: beside the load time, it shows how long the
// load went on once the body was there.
// --progress prints each load message that reaches the root view.
//
// Exit code: 0 the load completed, 1 a network error ended it, 2 it was
// still running after the timeout, 3 nothing was loaded (no scheme of the
// table, a refused URL, a file that cannot be opened), 4 bad arguments.
#include <winsock2.h>
#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "doc/document.h"
#include "http/http_response.h"
#include "net/net.h"
#include "platform/cursors.h"
#include "platform/mem.h"
#include "platform/trace.h"
#include "shell/program_consumers.h"
#include "shell/root_view.h"

namespace {

// What the listening view saw of the load.
struct load_watch {
    mem_handle doc = nullptr;
    bool http_load = false;  // the location names the http scheme
    bool started = false;
    bool print_progress = false;
    uint32_t status = 0;
    uint8_t content_type = 0;
    uint8_t charset = 0;
    uint32_t body_bytes = 0;
    uint32_t file_bytes = 0;   // progress of a file load
    uint32_t header_bytes = 0;  // status line and headers of the last response
    std::vector<uint32_t> progress;  // vm_load_progress arguments of the last response
    LARGE_INTEGER last_body_piece = {};  // when the latest progress message came
};

struct watch_view {
    root_listener_record listener;  // listens to the root like a mirror
    load_watch *watch;
};

// How the load ended, as the loader reports it; 0 while it has not.
uint8_t load_outcome = 0;
// When the loader reported it.
LARGE_INTEGER load_outcome_time = {};

void note_outcome(doc_handle, const doc_load_outcome *outcome)
{
    load_outcome = outcome->kind;
    // The console output that came before the outcome is part of the load:
    // output held back while the last pieces were read is written first.
    trace_write_held();
    fflush(stdout);
    QueryPerformanceCounter(&load_outcome_time);
}

void progress_line(const load_watch *watch, const char *what, intptr_t argument, bool with_argument)
{
    if (!watch->print_progress)
        return;
    // The load's console output may be held back while its pieces are
    // read: what came before this line goes out first.
    trace_write_held();
    fflush(stdout);
    if (with_argument)
        printf("progress: %s %lld\n", what, static_cast<long long>(argument));
    else
        printf("progress: %s\n", what);
    fflush(stdout);
}

intptr_t watch_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    load_watch *watch = static_cast<watch_view *>(*target)->watch;
    switch (message) {
    case vm_load_started:
        watch->started = true;
        watch->progress.clear();
        progress_line(watch, "started", 0, false);
        return 0;
    case vm_load_length:
        progress_line(watch, "length", a, true);
        return 0;
    case vm_load_progress:
        QueryPerformanceCounter(&watch->last_body_piece);
        watch->file_bytes = uint32_t(a);
        watch->progress.push_back(uint32_t(a));
        progress_line(watch, "count", a, true);
        return 0;
    case vm_load_finished: {
        progress_line(watch, "finished", 0, false);
        // Sent while the response still exists (at the end of its body or of
        // the data), so its fields are final here.
        const document *d = doc_record(watch->doc);
        if (d->response) {
            const http_response_record *fields = http_fields(d->response);
            watch->status = fields->status;
            watch->content_type = fields->content_type;
            watch->charset = fields->charset;
            watch->body_bytes = fields->body_received;
            watch->header_bytes = fields->text_length;
        } else if (!watch->http_load) {
            watch->status = 0;
            watch->content_type = d->content_kind;
            watch->charset = d->charset;
            watch->body_bytes = watch->file_bytes;
        }
        return 0;
    }
    default:
        return view_default_proc(target, message, a, b);
    }
}

const char *content_type_name(uint8_t id)
{
    switch (id) {
    case CONTENT_TEXT_PLAIN:
        return "text/plain";
    case CONTENT_TEXT_HTML:
        return "text/html";
    case CONTENT_IMAGE_GIF:
        return "image/gif";
    default:
        return "none";
    }
}

const char *charset_name(uint8_t id)
{
    switch (id) {
    case CHARSET_UTF8:
        return "utf-8";
    case CHARSET_ISO_8859_1:
        return "iso-8859-1";
    case CHARSET_MAC_ROMAN:
        return "x-mac-roman";
    default:
        return "none";
    }
}

void print_document_text(mem_handle doc)
{
    uint32_t length = doc_record(doc)->length;
    char piece[DOC_PAGE_SIZE];
    for (uint32_t at = 0; at < length; at += DOC_PAGE_SIZE) {
        uint32_t count = length - at < DOC_PAGE_SIZE ? length - at : uint32_t(DOC_PAGE_SIZE);
        doc_read_text(doc, at, piece, count);
        fwrite(piece, 1, count, stdout);
    }
    if (length)
        fputc('\n', stdout);
}

// A location with a scheme (two or more letters before a ':') is a URL;
// anything else, drive-letter paths included, is a local file path.
bool is_url(const char *location)
{
    size_t letters = 0;
    while (isalpha(uint8_t(location[letters])))
        letters++;
    return letters >= 2 && location[letters] == ':';
}

// Time spent running queued network tasks, against waiting for them.
LARGE_INTEGER poll_ticks = {};

// Runs the loop until the document's load ends or the time is up. A load
// has ended when the document holds no response: completion and failure
// both drop it, and a followed redirect puts the next one in place at once.
bool run_until_done(mem_handle doc, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    LARGE_INTEGER before, after;
    while (doc_record(doc)->response) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeout_ms)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout_ms - elapsed, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        QueryPerformanceCounter(&before);
        stream_poll();
        QueryPerformanceCounter(&after);
        poll_ticks.QuadPart += after.QuadPart - before.QuadPart;
    }
    return true;
}

// Sizes of the pieces the response arrived in: the header block, then the
// growth of the byte count between progress messages (a Content-Length
// load reports bytes).
std::vector<uint32_t> received_pieces(const load_watch &watch)
{
    std::vector<uint32_t> pieces;
    if (watch.header_bytes)
        pieces.push_back(watch.header_bytes);
    uint32_t before = 0;
    for (uint32_t count : watch.progress) {
        if (count > before)
            pieces.push_back(count - before);
        before = count;
    }
    return pieces;
}

int usage(void)
{
    fprintf(stderr, "usage: pagewisp-fetch [--timeout S] [--time] [--progress] LOCATION\n");
    return 4;
}

}  // namespace

int main(int argc, char **argv)
{
    DWORD timeout_ms = 30000;
    bool show_time = false;
    bool show_progress = false;
    const char *location = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout_ms = DWORD(atof(argv[++i]) * 1000.0);
        } else if (strcmp(argv[i], "--time") == 0) {
            show_time = true;
        } else if (strcmp(argv[i], "--progress") == 0) {
            show_progress = true;
        } else if (!location) {
            location = argv[i];
        } else {
            return usage();
        }
    }
    if (!location)
        return usage();

    cursors_load();
    program_register_consumers();
    net_lock_init();
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(1, 1), &winsock) != 0) {
        fprintf(stderr, "pagewisp-fetch: no Winsock\n");
        return 1;
    }
    net_context *net = net_context_open(nullptr);
    doc_set_outcome_listener(note_outcome);

    load_watch watch;
    watch.print_progress = show_progress;
    mem_handle doc = doc_create(net);
    watch.doc = doc;
    watch.http_load = strncmp(location, "http:", 5) == 0;
    if (is_url(location))
        doc_set_url(doc, location, uint32_t(strlen(location)));
    else
        doc_set_file(doc, location);
    view root = root_view_create(nullptr);
    view_send(root, vm_set_document, reinterpret_cast<intptr_t>(doc), 0);
    view watcher = view_create(nullptr, sizeof(watch_view), watch_view_proc);
    static_cast<watch_view *>(*watcher)->watch = &watch;
    view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(watcher), 0);

    LARGE_INTEGER frequency, began, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&began);
    doc_start_load(doc);
    doc_release(doc);  // the root view holds the document from here on
    bool finished = run_until_done(doc, timeout_ms);
    QueryPerformanceCounter(&ended);

    int code;
    if (!finished)
        code = 2;
    else if (load_outcome == DOC_LOAD_NETWORK_ERROR)
        code = 1;
    else if (!watch.started)
        code = 3;
    else
        code = 0;

    fflush(stdout);
    printf("status=%u content-type=%s charset=%s body-bytes=%u\n", unsigned(watch.status),
           content_type_name(watch.content_type), charset_name(watch.charset), unsigned(watch.body_bytes));
    if (show_time) {
        LONGLONG end = load_outcome_time.QuadPart ? load_outcome_time.QuadPart : ended.QuadPart;
        double seconds = double(end - began.QuadPart) / double(frequency.QuadPart);
        std::vector<uint32_t> pieces = received_pieces(watch);
        double polling = double(poll_ticks.QuadPart) / double(frequency.QuadPart);
        printf("load-time-us=%.0f received-bytes=%u pieces=%u in-tasks-us=%.0f\n", seconds * 1e6,
               unsigned(watch.header_bytes + watch.body_bytes), unsigned(pieces.size()), polling * 1e6);
        if (watch.last_body_piece.QuadPart)
            printf("last-body-piece-us=%.0f\n", double(watch.last_body_piece.QuadPart - began.QuadPart) * 1e6 /
                                                     double(frequency.QuadPart));
    }
    if (doc_record(doc)->content_kind == CONTENT_TEXT_HTML)
        print_document_text(doc);
    fflush(stdout);

    // Letting go of the root releases the document, which ends any load
    // still running and releases its response and stream.
    view_send(root, vm_remove_listener, reinterpret_cast<intptr_t>(watcher), 0);
    view_release(watcher);
    view_release(root);
    doc_set_outcome_listener(nullptr);
    stream_poll();
    WSACleanup();
    net_lock_delete();
    uint32_t leaked = mem_live_handle_count();
    if (leaked)
        fprintf(stderr, "pagewisp-fetch: %u memory handles still in use\n", unsigned(leaked));
    return code;
}
