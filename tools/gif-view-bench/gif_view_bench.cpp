// pagewisp-gif-bench: times what the image view costs, for the GIF display
// benchmark (bench/gif_display).
//
//   pagewisp-gif-bench --decode FILE       one decode of FILE into the view's bitmap
//   pagewisp-gif-bench --display URL       the load of URL shown in a window, from the
//                                          load's start to the first paint from the bitmap
//   pagewisp-gif-bench --fetch URL         the same load with no view (stored and decoded only)
//   --per-pixel                            repaints write every pixel through the platform,
//                                          one nearest-colour lookup each
//   --repaint-per-piece FILE               one repaint by decoding after each 4 KB piece
//                                          of FILE, as if each piece arrived on its own
//
// Prints one line "NAME-us=N paints=N decodes=N" and exits 0, or 1 when the
// load did not finish within four minutes.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doc/consumers.h"
#include "doc/document.h"
#include "gif/gif_colour.h"
#include "gif/gif_content.h"
#include "net/net.h"
#include "net/tcp_driver.h"
#include "platform/cursors.h"
#include "platform/region.h"
#include "platform/trace.h"
#include "view/gif_view.h"

namespace {

// These counters tie the measured runs to the callbacks that fire inside them: window_proc counts
// paints, count_decodes picks decodes out of the trace, and top_view_proc tracks loads.
// run_load_of zeroes paints after the window's first paint. run_decode does not, so its five
// rounds print paints=6.
const int window_size = 1000;
int paints = 0;
int decodes = 0;
int loads_running = 0;
// Tells "not begun yet" from "finished", since loads_running is 0 in both cases.
bool load_seen = false;


// The window's top view: invalidations go to the platform window, load
// messages are counted.
struct top_view {
    // Must stay first: the view code reaches the same block as a view_record, as view_fields(top)
    // does in run_load_of.
    view_record common;
    HWND window;
};

intptr_t top_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_invalidate:
        // Marks the area without painting it. Invalidations that arrive before the next WM_PAINT
        // merge into one, so paints can be lower than the number of vm_invalidate messages.
        InvalidateRgn(static_cast<top_view *>(*target)->window, reinterpret_cast<region>(a), FALSE);
        return 0;
    case vm_load_started:
        loads_running++;
        load_seen = true;
        return 0;
    case vm_load_finished:
        loads_running--;
        return 0;
    default:
        return view_default_proc(target, message, a, b);
    }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_PAINT)
        return DefWindowProcA(window, message, wparam, lparam);
    view top = reinterpret_cast<view>(GetWindowLongPtrA(window, GWLP_USERDATA));
    region update = region_new(nullptr);
    // The region has to be fetched before BeginPaint, which validates the window and would leave
    // it empty.
    GetUpdateRgn(window, update, FALSE);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    draw_context context = {top, 0, 0, dc};
    view_send(top, vm_paint_tree, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(update));
    EndPaint(window, &paint);
    region_delete(update);
    paints++;
    return 0;
}

void count_decodes(const char *text, int)
{
    // Matches the 13 characters that open the completion line, whatever follows them.
    // per_pixel_image_end traces the same words, so decodes on that route are counted too.
    if (strncmp(text, "GIF completed", 13) == 0)
        decodes++;
}

// --- The designed per-pixel route, for comparison ---------------------------

gif_paint_context *paint_context(gif_decoder *decoder)
{
    return static_cast<gif_paint_context *>(decoder->sink_data);
}

void per_pixel_image_begin(gif_decoder *decoder)
{
    gif_paint_context *context = paint_context(decoder);
    HDC dc = context->draw_context->dc;
    gif_view_record *fields = gif_view_fields(context->view);
    fields->image_width = gif_image_width(decoder);
    fields->image_height = gif_image_height(decoder);
    // The rectangle starts at 0,0 and is then moved by the view's origin: a 300 x 200 image in a
    // view at 10,20 covers 10,20 to 310,220.
    rect_set(&context->image_rect, 0, 0, fields->image_width, fields->image_height);
    rect_offset(&context->image_rect, context->draw_context->origin_x, context->draw_context->origin_y);
    context->row_dc = CreateCompatibleDC(dc);
    // Made compatible with the paint's dc and not with row_dc: a new memory DC holds a monochrome
    // bitmap, and a bitmap compatible with it would lose the colours. One pixel high, as it holds
    // a single row at a time.
    HBITMAP row = CreateCompatibleBitmap(dc, fields->image_width, 1);
    // Created by the first decode and kept in the view, so later decodes write over the same
    // bitmap.
    if (!fields->bitmap)
        fields->bitmap = CreateCompatibleBitmap(dc, fields->image_width, fields->image_height);
    context->row_dc_saved = SelectObject(context->row_dc, row);
    context->row_width = fields->image_width;
    context->image_dc = CreateCompatibleDC(dc);
}

void per_pixel_image_end(gif_decoder *decoder)
{
    gif_view_record *fields = gif_view_fields(paint_context(decoder)->view);
    // Traced before the flag is set, so the line shows whether the image was already complete: 0
    // after run_decode has cleared it.
    trace_printf("GIF completed, was %d\n", fields->complete ? 1 : 0);
    fields->complete = 1;
}

void per_pixel_row_done(gif_decoder *decoder, uint16_t row)
{
    gif_paint_context *context = paint_context(decoder);
    HBITMAP bitmap = gif_view_fields(context->view)->bitmap;
    // The bitmap is selected just for this copy, because GDI lets a bitmap be in one memory DC at
    // a time and painting from it needs it free.
    HGDIOBJ previous = SelectObject(context->image_dc, bitmap);
    BitBlt(context->image_dc, 0, row, context->row_width, 1, context->row_dc, 0, 0, SRCCOPY);
    SelectObject(context->image_dc, previous);
}

void per_pixel_pixel(gif_decoder *decoder, uint16_t x, uint16_t, uint8_t index)
{
    // The y argument is ignored: pixels gather in the one-row bitmap at y 0, and
    // per_pixel_row_done then copies them to their row. A row's pixels must therefore arrive
    // before its row_done call.
    HDC dc = paint_context(decoder)->row_dc;
    SetPixel(dc, x, 0, GetNearestColor(dc, gif_index_colour(decoder, index)));
}

// With pixel_run null, per_pixel_pixel is the one way for pixels to reach this sink.
const gif_pixel_sink per_pixel_sink = {per_pixel_image_begin, per_pixel_image_end, per_pixel_row_done,
                                       per_pixel_pixel, nullptr};

// --- Runs ------------------------------------------------------------------

double now_us()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Computed in double to keep the fraction: 25,000 ticks at 10,000,000 per second give 2500 us.
    return double(counter.QuadPart) * 1e6 / double(frequency.QuadPart);
}

HWND make_window(view *top)
{
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "pagewisp gif bench";
    RegisterClassA(&window_class);
    // A popup without border or caption has a client area equal to its full size, so the view
    // bounds set below cover it exactly.
    HWND window = CreateWindowExA(0, window_class.lpszClassName, "gif bench", WS_POPUP | WS_VISIBLE, 0, 0,
                                  window_size, window_size, nullptr, nullptr, window_class.hInstance, nullptr);
    *top = view_create(nullptr, sizeof(top_view), top_view_proc);
    static_cast<top_view *>(**top)->window = window;
    view_bounds bounds = {0, 0, window_size, window_size};
    view_set_bounds(*top, &bounds);
    // Must come before UpdateWindow, whose WM_PAINT makes window_proc read the view from here.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(*top));
    // Gets the empty window's first paint out of the way before a run starts its clock.
    UpdateWindow(window);
    return window;
}

// Best of five decodes of the whole file, each a repaint of the whole
// window; or, per piece, the repaints that the file's pieces would cause if
// each arrived on its own: each decodes every byte stored up to it.
int run_decode(const char *path, bool per_piece)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return 1;
    view top = nullptr;
    HWND window = make_window(&top);
    doc_handle doc = doc_create(nullptr);
    content_sink record = gif_content_create(doc, &doc_text_store_ops);
    view shown = gif_view_create(top, record);
    view_bounds bounds = {0, 0, window_size, window_size};
    view_set_bounds(shown, &bounds);
    // The whole file is stored before timing starts, so the rounds measure decoding and painting,
    // not the writes.
    content_sink_write(record, bytes.data(), uint32_t(bytes.size()));
    content_sink_end(record);
    if (per_piece) {
        double total = 0;
        uint32_t size = uint32_t(bytes.size());
        // A 10,000-byte file gives repaints with 4096, 8192 and 10,000 bytes stored. The last step
        // is clamped to the size and ends the loop, so a file of exactly 4096 bytes gets one
        // repaint.
        for (uint32_t stored = 4096;; stored += 4096) {
            gif_content_fields(record)->stored = stored < size ? stored : size;
            // Clearing complete makes the next paint decode again instead of drawing the finished
            // bitmap.
            gif_view_fields(shown)->complete = 0;
            InvalidateRect(window, nullptr, FALSE);
            double began = now_us();
            // UpdateWindow sends WM_PAINT directly and returns when window_proc is done, so the
            // clock spans the whole repaint without a message loop.
            UpdateWindow(window);
            total += now_us() - began;
            if (stored >= size)
                break;
        }
        printf("per-piece-us=%.0f paints=%d decodes=%d\n", total, paints, decodes);
    }
    double best = 1e30;
    for (int round = 0; round < 5 && !per_piece; round++) {
        gif_view_fields(shown)->complete = 0;
        InvalidateRect(window, nullptr, FALSE);
        double began = now_us();
        UpdateWindow(window);
        double took = now_us() - began;
        // The fastest round is kept, as other activity on the machine can only add time.
        best = took < best ? took : best;
    }
    uint8_t piece[256];
    double read_began = now_us();
    // Times reading the stored bytes alone, to show how much of a decode goes on the store. 600
    // bytes are read as 256, 256 and 88.
    for (uint32_t offset = 0; offset < bytes.size(); offset += 256) {
        uint32_t count = bytes.size() - offset < 256 ? uint32_t(bytes.size() - offset) : 256;
        doc_read_text(doc, offset, piece, count);
    }
    double read_us = now_us() - read_began;
    if (!per_piece)
        printf("decode-us=%.0f paints=%d decodes=%d store-read-us=%.0f\n", best, paints, decodes, read_us);
    content_sink_release(record);
    doc_release(doc);
    view_release(top);
    DestroyWindow(window);
    return 0;
}

// Runs the loop until the load has finished and, when there is a view,
// until its image is complete; false after four minutes.
bool run_load(view shown, HWND window)
{
    DWORD deadline = GetTickCount() + 240000;
    // GetMessageA blocks while the queue is empty. A tick about every 50 ms lets stream_poll run
    // and the deadline be checked when no other message comes.
    SetTimer(window, 1, 50, nullptr);
    MSG message;
    while (GetTickCount() < deadline && GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
        stream_poll();
        bool loaded = load_seen && loads_running == 0;
        if (loaded && (!shown || gif_view_fields(shown)->complete)) {
            RECT pending;
            // An image can be complete while a repaint is still pending. Waiting for an empty
            // update region lets that paint happen and be counted.
            if (!GetUpdateRect(window, &pending, FALSE))
                return true;
        }
    }
    return false;
}

int run_load_of(const char *url, bool with_view)
{
    view top = nullptr;
    HWND window = make_window(&top);
    net_context *net = net_context_open(nullptr);
    // Registered before the load starts, so that the choice between view and plain decoding is in
    // place when the GIF content arrives.
    doc_register_consumer(CONTENT_IMAGE_GIF, with_view ? gif_view_consumer_create : gif_content_consumer_create);
    doc_handle doc = doc_create(net);
    // Directs the load messages to top_view_proc, whose counters run_load waits on.
    doc_record(doc)->view = top;
    doc_set_url(doc, url, uint32_t(strlen(url)));
    paints = 0;
    double began = now_us();
    doc_start_load(doc);
    view shown = nullptr;
    // No view is passed, as the image view does not exist until the load has created it.
    bool finished = run_load(nullptr, window);
    if (finished && with_view) {
        // With the view consumer, the image view is expected as top's first child. If there is
        // none, the run counts as unfinished and returns 1.
        shown = view_fields(top)->first_child;
        // load_seen and loads_running keep their values from the first wait, so this one waits
        // just for the image to complete and its repaints to drain.
        finished = shown && run_load(shown, window);
        if (finished) {
            // The first paint from the bitmap.
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
        }
    }
    double took = now_us() - began;
    if (finished)
        printf("%s-us=%.0f paints=%d decodes=%d\n", with_view ? "display" : "fetch", took, paints, decodes);
    // Detached first, so the document no longer refers to top while the two are released.
    doc_record(doc)->view = nullptr;
    doc_release(doc);
    view_release(top);
    DestroyWindow(window);
    // Runs network tasks still queued once the document is gone, before main shuts Winsock down.
    stream_poll();
    return finished ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *mode = nullptr, *target = nullptr;
    for (int i = 1; i < argc; i++) {
        // Accepted at any position, and set before a run creates its view, so the first decode
        // already uses it.
        if (strcmp(argv[i], "--per-pixel") == 0)
            gif_view_set_decode_sink(&per_pixel_sink);
        else if (!mode)
            mode = argv[i];
        else
            target = argv[i];
    }
    if (!mode || !target) {
        fprintf(stderr, "usage: pagewisp-gif-bench (--decode FILE | --display URL | --fetch URL) [--per-pixel] "
                        "| --repaint-per-piece FILE\n");
        return 2;
    }
    cursors_load();
    net_lock_init();
    WSADATA winsock;
    WSAStartup(MAKEWORD(1, 1), &winsock);
    // Installed before the run, since count_decodes sees just the lines traced from here on.
    trace_set_screen(count_decodes);
    // Stays 2, the usage error's code, when the mode matches none of the four names.
    int code = 2;
    if (strcmp(mode, "--decode") == 0)
        code = run_decode(target, false);
    else if (strcmp(mode, "--repaint-per-piece") == 0)
        code = run_decode(target, true);
    else if (strcmp(mode, "--display") == 0)
        code = run_load_of(target, true);
    else if (strcmp(mode, "--fetch") == 0)
        code = run_load_of(target, false);
    trace_set_screen(nullptr);
    WSACleanup();
    net_lock_delete();
    return code;
}
