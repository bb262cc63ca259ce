// pagewisp-minimal-window: the floor that Page Wisp's start-up is measured
// against. A console program, linked like the program, that registers one
// window class, creates and shows one overlapped window, lets it paint and
// then writes one line to standard output, as Page Wisp writes its trace
// window's first line. It ends by itself; what is left is the cost of
// starting a window program under Wine.
#include <windows.h>

#include <stdio.h>

static LRESULT CALLBACK minimal_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int main()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = minimal_window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = "pagewispminimal";
    if (!RegisterClassExA(&window_class))
        return 1;
    HWND window = CreateWindowExA(0, window_class.lpszClassName, "Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    printf("Minimal window.\n");
    fflush(stdout);
    DestroyWindow(window);
    return 0;
}
