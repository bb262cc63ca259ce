// Replaces one of this test program's imports (its import address table
// slot, which the library's objects linked into the program share), so a
// test can watch or hold the platform calls the network code makes at the
// moment a race needs them. The library itself is not changed.
#pragma once

#include <windows.h>

#include <cstring>

// The program's import address table slot of the function imported under
// that name, found through its import directory (the linker's symbol for a
// slot is decorated differently in 32-bit and 64-bit programs); null when
// the program does not import it.
inline void **import_slot(const char *name)
{
    auto *base = reinterpret_cast<unsigned char *>(GetModuleHandleA(nullptr));
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto *library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         library->FirstThunk != 0; library++) {
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + library->OriginalFirstThunk);
        auto *slots = reinterpret_cast<void **>(base + library->FirstThunk);
        for (size_t i = 0; library->OriginalFirstThunk != 0 && names[i].u1.AddressOfData != 0; i++) {
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                continue;
            auto *by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), name) == 0)
                return &slots[i];
        }
    }
    return nullptr;
}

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
