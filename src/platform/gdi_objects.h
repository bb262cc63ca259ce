// The platform drawing objects this program makes (brushes, bitmaps, memory
// device contexts and the device contexts it borrows from windows), made and
// given back through these calls so that each is counted. Tests use the
// count to prove that every paint and every drag gives back what it made:
// the platform's own object count cannot be relied on (Wine answers 0).
#pragma once

#include <windows.h>

HBRUSH gdi_solid_brush(COLORREF colour);
HBRUSH gdi_pattern_brush(HBITMAP pattern);
HBITMAP gdi_bitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits);
HBITMAP gdi_compatible_bitmap(HDC like, int width, int height);
HBITMAP gdi_dib_section(HDC like, const BITMAPINFO *format, void **bits);
HDC gdi_memory_dc(HDC like);
HDC gdi_window_dc(HWND window);

// Deletes a brush or bitmap made above; nonzero on success.
int gdi_delete(HGDIOBJ object);
int gdi_delete_dc(HDC dc);
// Gives a window's device context back; nonzero on success.
int gdi_release_window_dc(HWND window, HDC dc);

// Objects made above and not yet deleted or given back.
long gdi_live_count(void);
