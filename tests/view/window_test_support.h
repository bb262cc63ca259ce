// Shared pieces of the tests that drive real document windows: one frame
// window for the whole test program, document windows of a chosen client
// size, mouse messages sent the way the platform sends them, pixels read
// back from a window, the sprite sheet's pixels, and a fixture that fails a
// test which leaves window records, views, regions or debug reports behind.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "debug_counter.h"
#include "platform/region.h"
#include "shell/doc_window.h"
#include "view/view.h"

namespace window_test {

// The frame, created on first use with the program's classes; 1000 x 800.
HWND frame();

// Makes the window's client area width x height.
void set_client_size(HWND window, int width, int height);

// A document window made by doc_window_create, with its client area set.
// `setup` runs with the root view, as the frame's callers pass it.
window_record *open_window(int width, int height, doc_window_setup setup = nullptr);

// The root view of the window opened last with remember_root as its
// set-up callback.
extern view last_root;
view remember_root(view root);

// An MDI child bound to a fresh window record whose window view has no
// children yet, so a test can put views of its own under it.
window_record *open_bare_window(int width, int height);

// Sends a close request as the caption's close box does, and pumps.
void close_window(window_record *record);

// Handles every queued message (paints included).
void pump();

// Sends a mouse message with the point in client coordinates.
LRESULT mouse(HWND window, UINT message, int x, int y);

// Paints what is invalid, then reads pixel (x, y) of the client area as
// 0xRRGGBB.
uint32_t pixel(HWND window, int x, int y);
// Repaints the whole client area.
void repaint(HWND window);

// The sprite sheet's pixel (x, y) as 0xRRGGBB.
uint32_t sprite_pixel(int x, int y);

// How many pixels of the width x height block at (x, y) of the window
// differ from the sprite sheet's block at (sx, sy); the first few are
// reported as failures with `what`.
int differences_from_sprite(HWND window, int x, int y, int sx, int sy, int width, int height,
                            const std::string &what);

// Writes the client area to a 24-bit BMP file.
bool save_bmp(HWND window, const char *path);

inline uint32_t rgb_of(COLORREF colour)
{
    return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

inline uint32_t system_colour(int index)
{
    return rgb_of(GetSysColor(index));
}

inline rect make_rect(int left, int top, int right, int bottom)
{
    rect made = {left, top, right, bottom};
    return made;
}

// The scroll frame of a window, and its answers to vm_get_ questions.
view scroll_frame_of(window_record *record);
view frame_answer(window_record *record, int16_t question);
view_bounds bounds_of(view target);

// Fails the test if window records, memory handles, regions, drawing
// objects or debug reports are left behind.
class fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The trace and console output since the test began (or since the last
    // call).
    std::string output();
    debug_break_counter breaks_;

private:
    long regions_before_ = 0;
    uint32_t handles_before_ = 0;
    long drawing_objects_before_ = 0;
    std::string taken_output_;  // what output() has returned so far
};

}  // namespace window_test

inline bool operator==(const view_bounds &a, const view_bounds &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline std::ostream &operator<<(std::ostream &out, const view_bounds &b)
{
    return out << "(" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << ")";
}
