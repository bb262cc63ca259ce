// Replaces one of this test program's imports (its import address table
// slot, which the library's objects linked into the program share), so a
// test can watch or hold the platform calls the network code makes at the
// moment a race needs them. The library itself is not changed.
#pragma once

#include <windows.h>

template <typename F>
F import_replace(void **slot, F replacement)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    F previous = reinterpret_cast<F>(*slot);
    *slot = reinterpret_cast<void *>(replacement);
    VirtualProtect(slot, sizeof *slot, old, &old);
    return previous;
}

#define IMPORT_SLOT(name) (&__imp_##name)
