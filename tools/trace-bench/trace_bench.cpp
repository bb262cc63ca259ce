// pagewisp-trace-bench LOCATION [ROUNDS]: opens LOCATION (a local HTML
// file, or an http URL) in a document window of a fresh frame, the way
// File > Open... or Open URL... does, once with the debug trace window open
// and once without it, ROUNDS times in alternating order. Each time runs
// from the open to the end of the load with every message it left behind
// (repaints of the trace screen included) handled. Prints the best time of
// each on standard error (standard output carries the program's own trace):
//   without-trace-ms=... with-trace-ms=... ratio=... trace-lines=...
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "doc/document.h"
#include "net/net.h"
#include "net/tcp_driver.h"
#include "platform/cursors.h"
#include "platform/trace.h"
#include "shell/command_line.h"
#include "shell/doc_window.h"
#include "shell/frame.h"
#include "shell/program_consumers.h"
#include "shell/root_view.h"
#include "view/pane_box.h"
#include "view/trace_view.h"

static void handle_pending_messages(void)
{
    // What the loop does when it next waits: the held-back trace repaint
    // goes, and every paint it causes is handled.
    trace_flush_screen();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The document shown by the newest document window: the root of the first
// mirror found in its view tree.
static doc_handle newest_document(void)
{
    view pending[64];
    int count = 0;
    if (window_list && window_list->view)
        pending[count++] = window_list->view;
    while (count > 0) {
        view at = pending[--count];
        if (view_fields(at)->proc == mirror_view_proc) {
            view root = static_cast<mirror_view_record *>(*at)->root;
            return root ? static_cast<root_view_record *>(*root)->document : nullptr;
        }
        for (view child = view_fields(at)->first_child; child && count < 64; child = view_fields(child)->next)
            pending[count++] = child;
    }
    return nullptr;
}

// Runs the loop's work until the newest document's network load has ended.
static void wait_for_network_load(void)
{
    doc_handle doc = newest_document();
    while (doc && doc_record(doc)->response) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        handle_pending_messages();
        stream_poll();
    }
}

static double seconds_now(void)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// One load in a new frame; answers its seconds and the number of trace
// outputs the trace screen took during it.
static double timed_load(const char *location, bool with_trace_window, int32_t *trace_lines)
{
    HWND frame = CreateWindowExA(0, FRAME_CLASS_NAME, "Page Wisp", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000,
                                 800, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (with_trace_window)
        SendMessageA(frame, WM_COMMAND, COMMAND_TRACE_WINDOW, 0);
    handle_pending_messages();
    int32_t before = trace_view ? static_cast<trace_view_record *>(*trace_view)->output_count : 0;

    double began = seconds_now();
    bool url = command_line_is_url(location);
    SendMessageA(frame, url ? FRAME_OPEN_URL : FRAME_OPEN_PATH, 0, reinterpret_cast<LPARAM>(location));
    if (url)
        wait_for_network_load();
    handle_pending_messages();
    double took = seconds_now() - began;

    if (trace_view)
        *trace_lines = static_cast<trace_view_record *>(*trace_view)->output_count - before;
    DestroyWindow(frame);
    handle_pending_messages();
    return took;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pagewisp-trace-bench LOCATION [ROUNDS]\n");
        return 4;
    }
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    cursors_load();
    program_register_consumers();
    net_lock_init();
    WSADATA winsock;
    WSAStartup(MAKEWORD(1, 1), &winsock);
    if (register_window_classes(GetModuleHandleA(nullptr)) != 0)
        return 1;

    double best_without = 1e9, best_with = 1e9;
    int32_t trace_lines = 0;
    for (int round = 0; round < rounds; round++) {
        // Alternating order, so neither kind always runs on a warmer cache.
        for (int turn = 0; turn < 2; turn++) {
            bool with_trace_window = (round + turn) % 2 == 0;
            double took = timed_load(argv[1], with_trace_window, &trace_lines);
            double &best = with_trace_window ? best_with : best_without;
            if (took < best)
                best = took;
        }
    }
    fprintf(stderr, "without-trace-ms=%.1f with-trace-ms=%.1f ratio=%.3f trace-lines=%d\n", best_without * 1e3,
            best_with * 1e3, best_with / best_without, int(trace_lines));

    WSACleanup();
    net_lock_delete();
    return 0;
}
