// Program entry: brings the platform services up in order, creates the
// frame, runs the one message loop on the main thread and takes everything
// down again in reverse order, with the memory leak check last.
#include <winsock2.h>
#include <windows.h>
#include <ole2.h>

#include "gif/gif_resource.h"
#include "net/net.h"
#include "net/tcp_driver.h"
#include "platform/cursors.h"
#include "platform/mem.h"
#include "platform/trace.h"
#include "shell/command_line.h"
#include "shell/frame.h"
#include "shell/program_consumers.h"

// Runs until the frame posts the quit message. The network completions that
// worker threads queue run after every message, including the null thread
// messages they post to wake this loop. The frame's shortcuts (Ctrl+O,
// Ctrl+U) are tried after the MDI system keys.
static void run_message_loop(HWND frame, HWND mdi_client, HACCEL shortcuts)
{
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!TranslateMDISysAccel(mdi_client, &message) && !TranslateAcceleratorA(frame, shortcuts, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        stream_poll();
    }
}

static HWND create_frame_window(HINSTANCE instance, const char *title)
{
    return CreateWindowExA(0, FRAME_CLASS_NAME, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

// Creates the frame and runs the loop; false when the frame could not be
// made.
static bool run_frame(HINSTANCE instance)
{
    char title[64];
    LoadStringA(instance, STRING_PROGRAM_TITLE, title, sizeof title);
    if (register_window_classes(instance) != 0)
        return false;
    HWND frame = create_frame_window(instance, title);
    if (!frame)
        return false;
    HWND mdi_client = GetDlgItem(frame, MDI_CLIENT_ID);
    ShowWindow(frame, SW_SHOWNORMAL);
    // Posted, so the trace window opens as the first thing the loop does.
    PostMessageA(frame, WM_COMMAND, COMMAND_TRACE_WINDOW, 0);
    // A URL or path given on the command line opens next, once the trace
    // window is there to show its load. The text lives until the loop ends.
    char argument[FRAME_ARGUMENT_SIZE];
    uint32_t length = command_line_argument(GetCommandLineA(), argument, sizeof argument);
    if (length >= sizeof argument)
        trace_printf("command line: the argument is longer than %u bytes, not opened\n",
                     unsigned(sizeof argument - 1));
    else if (length > 0)
        PostMessageA(frame, command_line_is_url(argument) ? FRAME_OPEN_URL : FRAME_OPEN_PATH, 0,
                     reinterpret_cast<LPARAM>(argument));
    run_message_loop(frame, mdi_client, LoadAcceleratorsA(instance, MAKEINTRESOURCEA(ACCELERATORS_FRAME)));
    // Without effect when the user closed the frame: it is already gone.
    DestroyWindow(frame);
    return true;
}

int main()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    cursors_load();
    program_register_consumers();
    net_lock_init();

    WSADATA winsock;
    if (WSAStartup(MAKEWORD(1, 1), &winsock) == 0) {
        if (SUCCEEDED(OleInitialize(nullptr))) {
            run_frame(instance);
            OleUninitialize();
        }
        net_shutdown(NET_SHUTDOWN_LIMIT_MS);
        WSACleanup();
    }

    sprite_sheet_delete();
    net_lock_delete();
    mem_check_leaks();
    return 0;
}
