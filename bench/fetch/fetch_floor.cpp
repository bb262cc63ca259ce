// pagewisp-fetch-floor: the floor that pagewisp-fetch's network path is
// measured against. It makes the same reads as the program over the same
// protocol, with as few round trips to the Wine server as that protocol
// allows, and prints the same trace lines:
//   - a watcher thread waits in select, classifies what it sees (pending
//     error, then bytes waiting) and wakes the main thread with a message;
//     it then waits to be resumed;
//   - the main thread asks how many bytes are waiting and receives them in
//     pieces of at most 4096 bytes, without asking again before each
//     receive; every piece is appended to the capture file with one write
//     (the file is kept open) and counted as header or body;
//   - the watcher is resumed once per drained burst, not after every
//     receive; the peer's close is answered with ours.
// No document, no HTTP framing: what is left is the cost of the reads.
//
//   pagewisp-fetch-floor http://HOST:PORT/PATH
//
// Prints, like pagewisp-fetch --time: load-time-us=... received-bytes=...
// pieces=... Exit code 0 when the peer closed after sending, 1 otherwise.
#include <winsock2.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/trace.h"

namespace {

const char CAPTURE_FILE_PATH[] = "c:/pagewisp.txt";
enum { PIECE_SIZE = 4096, WAKE_MESSAGE = WM_APP + 1 };
enum { EVENT_CLOSING = 1, EVENT_TERMINATE = 3, EVENT_DATA = 4 };

struct watcher {
    SOCKET socket_value;
    HANDLE resume;
    DWORD main_thread;
};

bool split_url(const char *url, char *host, size_t host_size, unsigned *port, const char **path)
{
    const char prefix[] = "http://";
    if (strncmp(url, prefix, sizeof prefix - 1) != 0)
        return false;
    const char *at = url + sizeof prefix - 1;
    size_t length = strcspn(at, ":/");
    if (length == 0 || length >= host_size)
        return false;
    memcpy(host, at, length);
    host[length] = 0;
    at += length;
    *port = 80;
    if (*at == ':')
        *port = unsigned(strtoul(at + 1, const_cast<char **>(&at), 10));
    *path = *at ? at : "/";
    return true;
}

// What a readable socket means, as the driver's watcher decides it.
int classify(SOCKET socket_value)
{
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket_value, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0 || error)
        return EVENT_TERMINATE;
    u_long waiting = 0;
    return ioctlsocket(socket_value, FIONREAD, &waiting) == 0 && waiting > 0 ? EVENT_DATA : EVENT_CLOSING;
}

DWORD WINAPI watch_thread(void *argument)
{
    watcher *watch = static_cast<watcher *>(argument);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(watch->socket_value, &readable);
        if (select(0, &readable, nullptr, nullptr, nullptr) <= 0)
            continue;
        int event = classify(watch->socket_value);
        PostThreadMessageA(watch->main_thread, WAKE_MESSAGE, WPARAM(event), 0);
        if (event != EVENT_DATA)
            return 0;
        WaitForSingleObject(watch->resume, INFINITE);
    }
}

struct receipt {
    HANDLE capture;
    uint64_t bytes;
    uint32_t pieces;
};

// Receives everything the status count announces, repeating until the
// count is 0. False when a receive failed.
bool drain(SOCKET socket_value, receipt *into)
{
    char buffer[PIECE_SIZE];
    for (;;) {
        u_long waiting = 0;
        if (ioctlsocket(socket_value, FIONREAD, &waiting) != 0)
            return false;
        uint32_t count = waiting > 65535 ? 65535 : uint32_t(waiting);
        if (count == 0)
            return true;
        while (count > 0) {
            int received = recv(socket_value, buffer, int(count < uint32_t(PIECE_SIZE) ? count : uint32_t(PIECE_SIZE)), 0);
            if (received <= 0)
                return false;
            DWORD written = 0;
            if (into->capture != INVALID_HANDLE_VALUE)
                WriteFile(into->capture, buffer, DWORD(received), &written, nullptr);
            into->bytes += uint32_t(received);
            into->pieces++;
            count -= uint32_t(received);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    char host[256];
    unsigned port = 0;
    const char *path = nullptr;
    if (argc != 2 || !split_url(argv[1], host, sizeof host, &port, &path)) {
        fprintf(stderr, "usage: pagewisp-fetch-floor http://HOST:PORT/PATH\n");
        return 4;
    }
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(1, 1), &winsock) != 0)
        return 1;
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    char request[1024];
    int request_length = snprintf(request, sizeof request,
                                  "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: text/plain, text/html, image/gif\r\n"
                                  "Accept-Language: en\r\nUser-Agent: unseen/1.0\r\n\r\n",
                                  path, host);
    LARGE_INTEGER frequency, began, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&began);
    trace_printf("load url(%s)\n", argv[1]);
    trace_printf("=== header dump begin, length=%d ===\n%.*s=== header dump end ===\n", request_length,
                 request_length, request);
    hostent *entry = gethostbyname(host);
    if (!entry)
        return 1;
    uint8_t *address = reinterpret_cast<uint8_t *>(entry->h_addr_list[0]);
    trace_printf("resolved (%d.%d.%d.%d)\n", address[0], address[1], address[2], address[3]);
    trace_printf("resolver task completed for \"%s\"\n", host);
    trace_printf("stream_begin_connect(%s,%d)\n", host, int(port));
    SOCKET socket_value = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in remote = {};
    remote.sin_family = AF_INET;
    memcpy(&remote.sin_addr, address, 4);
    remote.sin_port = htons(uint16_t(port));
    trace_printf("invoke TCPActiveOpen returned %d\n", 0);
    if (connect(socket_value, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0)
        return 1;
    DeleteFileA(CAPTURE_FILE_PATH);
    trace_printf("connect task complete\n");
    trace_printf("stream_continue_send(%ld,%ld)....\n", 0L, long(request_length));
    int sent = send(socket_value, request, request_length, 0);
    trace_printf("send task complete, ioResult=%d, length=%d,%d\n", 0, request_length, sent);
    trace_printf("stream_continue_send(%ld,%ld)....\n", long(request_length), 0L);

    receipt got = {};
    got.capture = CreateFileA(CAPTURE_FILE_PATH, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    watcher watch = {socket_value, CreateEventA(nullptr, FALSE, FALSE, nullptr), GetCurrentThreadId()};
    HANDLE thread = CreateThread(nullptr, 0, watch_thread, &watch, 0, nullptr);
    int outcome = 1;
    bool running = true;
    while (running) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        while (running && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WAKE_MESSAGE)
                continue;
            int event = int(message.wParam);
            if (event == EVENT_DATA) {
                running = drain(socket_value, &got);
                SetEvent(watch.resume);
                continue;
            }
            running = false;
            trace_printf("stream_notify_task::rx_close!\n");
            trace_printf("stream_continue_send(%ld,%ld)....\n", 0L, 0L);
            trace_printf("sending the close back...\n");
            shutdown(socket_value, SD_SEND);
            trace_printf("have received EOF\n");
            outcome = event == EVENT_CLOSING ? 0 : 1;
        }
    }
    QueryPerformanceCounter(&ended);
    trace_printf("load complete, result=%d\n", 200);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(watch.resume);
    if (got.capture != INVALID_HANDLE_VALUE)
        CloseHandle(got.capture);
    closesocket(socket_value);
    WSACleanup();
    double seconds = double(ended.QuadPart - began.QuadPart) / double(frequency.QuadPart);
    printf("load-time-us=%.0f received-bytes=%llu pieces=%u\n", seconds * 1e6, static_cast<unsigned long long>(got.bytes),
           unsigned(got.pieces));
    return outcome;
}
