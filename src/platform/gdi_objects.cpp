/*
 * Makes and gives back GDI objects while keeping one running count of those outstanding. Each
 * making call passes its new handle through counted, and each giving-back call passes the
 * platform's result through uncounted, so a failed call leaves the count alone. gdi_live_count
 * reads that count.
 */
#include "platform/gdi_objects.h"

static long live_objects = 0;

template <typename T>
static T counted(T made)
{
    if (made)
        live_objects++;
    return made;
}

static int uncounted(int done)
{
    if (done)
        live_objects--;
    return done;
}

HBRUSH gdi_solid_brush(COLORREF colour)
{
    return counted(CreateSolidBrush(colour));
}

HBRUSH gdi_pattern_brush(HBITMAP pattern)
{
    return counted(CreatePatternBrush(pattern));
}

HBITMAP gdi_bitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits)
{
    return counted(CreateBitmap(width, height, planes, bits_per_pixel, bits));
}

HBITMAP gdi_compatible_bitmap(HDC like, int width, int height)
{
    return counted(CreateCompatibleBitmap(like, width, height));
}

HBITMAP gdi_dib_section(HDC like, const BITMAPINFO *format, void **bits)
{
    // With no file mapping given, the system allocates the pixel memory itself and frees it when
    // the bitmap is deleted.
    return counted(CreateDIBSection(like, format, DIB_RGB_COLORS, bits, nullptr, 0));
}

HDC gdi_memory_dc(HDC like)
{
    return counted(CreateCompatibleDC(like));
}

HDC gdi_window_dc(HWND window)
{
    return counted(GetDC(window));
}

int gdi_delete(HGDIOBJ object)
{
    return uncounted(DeleteObject(object));
}

int gdi_delete_dc(HDC dc)
{
    return uncounted(DeleteDC(dc));
}

int gdi_release_window_dc(HWND window, HDC dc)
{
    return uncounted(ReleaseDC(window, dc));
}

long gdi_live_count(void)
{
    return live_objects;
}
