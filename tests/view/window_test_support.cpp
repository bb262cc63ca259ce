// The frame, document windows, mouse messages, pixel reads and the leak
// fixture of the window tests.
#include "view/window_test_support.h"

#include <cstdio>
#include <vector>

#include "gif/gif_resource.h"
#include "platform/cursors.h"
#include "platform/gdi_objects.h"
#include "platform/mem.h"
#include "platform/region.h"
#include "shell/frame.h"

namespace window_test {

// Opens real windows under one shared frame, sends them messages, reads back what they painted and
// checks that a test leaves nothing behind. The frame is created once and kept, and the fixture
// asks for it before taking its counts, so the frame's own objects do not look like leaks.
// Resizing and closing end by pumping the message queue, while mouse messages are sent directly
// and have been handled on return. Window pixel reads flush pending painting first. A test must
// have closed its windows by the time the fixture's TearDown compares the counts.
HWND frame()
{
    static HWND made = nullptr;
    if (made)
        return made;
    cursors_load();
    register_window_classes(GetModuleHandleA(nullptr));
    made = CreateWindowExA(0, FRAME_CLASS_NAME, "Page Wisp", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 800,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return made;
}

void set_client_size(HWND window, int width, int height)
{
    // The window's own styles decide how much border and caption is added around the client area.
    // The adjusted left and top go negative, hence the subtractions below: with a 4 pixel border
    // and a 20 pixel caption, 300 x 200 becomes (-4, -24, 304, 204), or 308 x 228.
    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, DWORD(GetWindowLongA(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongA(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    pump();
}

window_record *open_window(int width, int height, doc_window_setup setup)
{
    window_record *record = doc_window_create(frame(), STRING_UNTITLED, setup);
    if (record && record->platform_window)
        set_client_size(record->platform_window, width, height);
    return record;
}

view last_root = nullptr;

view remember_root(view root)
{
    // Nothing here clears this when a window closes, so use it only while that window is open.
    last_root = root;
    return nullptr;
}

window_record *open_bare_window(int width, int height)
{
    window_record *record = window_record_create();
    MDICREATESTRUCTA create = {};
    create.szClass = CHILD_CLASS_NAME;
    create.szTitle = "bare";
    create.hOwner = GetModuleHandleA(nullptr);
    create.x = create.y = create.cx = create.cy = CW_USEDEFAULT;
    // The record travels as the creation parameter. WM_MDICREATE is sent, so creation is over when
    // platform_window is tested below.
    create.lParam = reinterpret_cast<LPARAM>(record);
    SendMessageA(GetDlgItem(frame(), MDI_CLIENT_ID), WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create));
    if (record->platform_window)
        set_client_size(record->platform_window, width, height);
    return record;
}

void close_window(window_record *record)
{
    SendMessageA(record->platform_window, WM_CLOSE, 0, 0);
    pump();
}

void pump()
{
    // The null window takes messages for any window of this thread. WM_PAINT keeps coming while a
    // window has an update region, so a paint handler must validate it or this loop does not end.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

LRESULT mouse(HWND window, UINT message, int x, int y)
{
    // A move carries the button only while the window holds the capture, as in a drag; a release
    // carries none, since the button is up by then.
    WPARAM buttons = message == WM_LBUTTONDOWN || (message == WM_MOUSEMOVE && GetCapture() == window) ? MK_LBUTTON : 0;
    // Sixteen-bit coordinates keep their sign: -40 is packed as 0xFFD8 and reads back as -40.
    return SendMessageA(window, message, buttons, MAKELPARAM(int16_t(x), int16_t(y)));
}

uint32_t pixel(HWND window, int x, int y)
{
    UpdateWindow(window);
    HDC dc = GetDC(window);
    // GetPixel returns CLR_INVALID outside the clipping region, which rgb_of turns into 0xFFFFFF,
    // so such a point looks white.
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return rgb_of(colour);
}

void repaint(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

uint32_t sprite_pixel(int x, int y)
{
    HBITMAP sheet = sprite_sheet_get();
    // No real pixel can equal this value, because rgb_of leaves the top byte zero.
    if (!sheet)
        return 0xFFFFFFFF;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, sheet);
    COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return rgb_of(colour);
}

int differences_from_sprite(HWND window, int x, int y, int sx, int sy, int width, int height,
                            const std::string &what)
{
    UpdateWindow(window);
    HBITMAP sheet = sprite_sheet_get();
    if (!sheet) {
        ADD_FAILURE() << "no sprite sheet";
        // Counts the whole block as wrong, so a caller expecting 0 fails too.
        return width * height;
    }
    HDC sheet_dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(sheet_dc, sheet);
    HDC dc = GetDC(window);
    int wrong = 0;
    for (int row = 0; row < height; row++)
        for (int column = 0; column < width; column++) {
            uint32_t got = rgb_of(GetPixel(dc, x + column, y + row));
            uint32_t want = rgb_of(GetPixel(sheet_dc, sx + column, sy + row));
            // The counter moves only on a mismatch; the first three are reported and the rest just
            // counted.
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << what << ": window pixel " << x + column << "," << y + row << " is " << std::hex
                              << got << ", sprite " << std::dec << sx + column << "," << sy + row << " is "
                              << std::hex << want;
        }
    ReleaseDC(window, dc);
    SelectObject(sheet_dc, previous);
    DeleteDC(sheet_dc);
    return wrong;
}

bool save_bmp(HWND window, const char *path)
{
    UpdateWindow(window);
    RECT client;
    GetClientRect(window, &client);
    int width = client.right, height = client.bottom;
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bits(size_t(stride) * height);
    HDC dc = GetDC(window);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            COLORREF colour = GetPixel(dc, x, y);
            // A positive biHeight means bottom-up rows, so the top line of the window goes last;
            // bytes run blue, green, red.
            uint8_t *at = &bits[size_t(height - 1 - y) * stride + x * 3];
            at[0] = GetBValue(colour);
            at[1] = GetGValue(colour);
            at[2] = GetRValue(colour);
        }
    ReleaseDC(window, dc);
    BITMAPFILEHEADER file_header = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = DWORD(bits.size());
    file_header.bfType = 0x4D42;
    file_header.bfOffBits = sizeof file_header + sizeof info;
    file_header.bfSize = DWORD(file_header.bfOffBits + bits.size());
    FILE *out = std::fopen(path, "wb");
    if (!out)
        return false;
    bool written = std::fwrite(&file_header, sizeof file_header, 1, out) == 1 &&
                   std::fwrite(&info, sizeof info, 1, out) == 1 &&
                   std::fwrite(bits.data(), bits.size(), 1, out) == 1;
    // fclose comes first so that the file is closed even after a failed write, and an error while
    // flushing also gives false.
    return std::fclose(out) == 0 && written;
}

view scroll_frame_of(window_record *record)
{
    return record && record->view ? view_fields(record->view)->first_child : nullptr;
}

view frame_answer(window_record *record, int16_t question)
{
    return reinterpret_cast<view>(view_send(scroll_frame_of(record), question, 0, 0));
}

view_bounds bounds_of(view target)
{
    view_bounds bounds = {};
    view_send(target, vm_get_bounds, reinterpret_cast<intptr_t>(&bounds), 0);
    return bounds;
}

void fixture::SetUp()
{
    frame();
    pump();
    // Counted after the pump, so work still queued from earlier is not charged to this test.
    regions_before_ = region_live_count();
    handles_before_ = mem_live_handle_count();
    drawing_objects_before_ = gdi_live_count();
    testing::internal::CaptureStdout();
}

std::string fixture::output()
{
    // Reading the captured text ends the capture, so it is started again at once, and the text is
    // kept for TearDown.
    std::string text = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    taken_output_ += text;
    return text;
}

void fixture::TearDown()
{
    pump();
    // Failures are printed to standard output too: show them with the
    // whole trace, the part the test has taken with output() included.
    std::string captured = taken_output_ + testing::internal::GetCapturedStdout();
    if (HasFailure())
        std::fputs(captured.c_str(), stdout);
    // Compared with null, not with a count from SetUp: no window record may exist between tests.
    EXPECT_EQ(window_list, nullptr) << "a window record was not freed";
    EXPECT_EQ(region_live_count(), regions_before_) << "a region was not deleted";
    EXPECT_EQ(mem_live_handle_count(), handles_before_) << "a view or block was not freed";
    EXPECT_EQ(gdi_live_count(), drawing_objects_before_) << "a brush, bitmap or device context was not given back";
    EXPECT_EQ(breaks_.reports(), 0u) << "debug_break reported";
}

}  // namespace window_test
