// Shared pieces of the view tests: a recording view kind that logs every
// message reaching it and can play the top view of a window, a 32-bit DIB
// section to paint into and read back, and a fixture that fails a test
// which leaves regions, memory handles or device objects behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_counter.h"
#include "platform/mem.h"
#include "platform/region.h"
#include "view/view.h"

namespace view_test {

// One message as it reached a recording view.
struct entry {
    char tag;
    int16_t message;
    intptr_t a;
    intptr_t b;
    bool has_box;  // a region argument was present
    rect box;      // its bounding box (empty rectangle when the region is empty)
    view_bounds bounds;  // copy of the record of vm_set_bounds and vm_bounds_changed
};

std::vector<entry> &log();

// The tags of the views that received `message`, in order.
std::string receivers(int16_t message);
// Every entry for `message`.
std::vector<entry> entries(int16_t message);

struct recording_record {
    view_record common;
    char tag;
    COLORREF colour;    // painted with PATINVERT so a pixel painted twice shows
    int refuse_bounds;  // answer vm_set_bounds with 1
    // Top view only (a parentless recording view plays the window view).
    int is_top;
    region updates;     // every invalidation that reached the top, united
    HDC dc;             // handed out by vm_begin_drawing
    int32_t end_origin_x, end_origin_y;  // origin seen by vm_end_drawing
    intptr_t cursor;                     // last vm_set_cursor cursor
};

recording_record *recording(view target);
intptr_t recording_proc(view target, int16_t message, intptr_t a, intptr_t b);

// A recording view placed at (x, y) with the given size; the messages of its
// setup are cleared from the log.
view make_view(view parent, char tag, int x, int y, int width, int height, COLORREF colour = 0);
// A parentless recording view that keeps what reaches the window level.
view make_top(char tag, int width, int height, COLORREF colour = 0);

// A top-down 32-bit DIB section selected into a memory device context.
class canvas {
public:
    canvas(int width, int height);
    ~canvas();
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // 0xRRGGBB
    uint32_t pixel(int x, int y) const;
    void clear(uint32_t rgb);
    void fill(region area, uint32_t rgb);

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t *bits_ = nullptr;
    int width_, height_;
};

inline uint32_t rgb_of(COLORREF colour)
{
    return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

rect make_rect(int left, int top, int right, int bottom);
// Paints the whole tree under `top` into `target` over `area` (window
// coordinates), then clears the clip region again.
void paint(view top, const canvas &target, region area);

// Fails the test if it leaves regions, memory handles or debug reports
// behind that it did not expect.
class fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    long regions_before_ = 0;
    uint32_t handles_before_ = 0;
    long drawing_objects_before_ = 0;
};

}  // namespace view_test
