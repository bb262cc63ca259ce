// pagewisp-wait-window CLASS [SECONDS]: waits until a visible top-level
// window of the class exists. Exit code 0 when it appeared, 1 on timeout.
// Scripts use it to know when the program's frame is up.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pagewisp-wait-window CLASS [SECONDS]\n");
        return 2;
    }
    DWORD limit = (argc > 2 ? DWORD(atoi(argv[2])) : 30) * 1000;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < limit) {
        HWND window = FindWindowA(argv[1], nullptr);
        if (window && IsWindowVisible(window))
            return 0;
        Sleep(100);
    }
    return 1;
}
