// The image view in a real window (Wine's null driver): a GIF document's
// content record feeds the view's window as bytes arrive, and the window's
// pixels are read back. A small stand-in window view forwards invalidations
// to the platform window and paints the view tree on WM_PAINT; whatever it
// paints itself is magenta, so pixels that no view should touch show.
#include "view/gif_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "debug_counter.h"
#include "gif/gif_content.h"
#include "gif/gif_writer.h"
#include "platform/gdi_objects.h"
#include "platform/region.h"
#include "platform/trace.h"

namespace {

const uint32_t magenta = 0xFF00FF;

uint32_t rgb_of(COLORREF colour)
{
    return uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
}

uint32_t window_colour()
{
    return rgb_of(GetSysColor(COLOR_WINDOW));
}

// Entry i of the test colour tables (gif_put_colour_table).
uint32_t table_colour(uint8_t index)
{
    return uint32_t(index) << 16 | uint32_t(255 - index) << 8 | uint32_t(index / 2);
}

// --- The stand-in window view ------------------------------------------------

struct window_stand_in {
    view_record common;
    HWND window;
};

intptr_t stand_in_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    window_stand_in *fields = static_cast<window_stand_in *>(*target);
    switch (message) {
    case vm_invalidate:
        InvalidateRgn(fields->window, reinterpret_cast<region>(a), FALSE);
        return 0;
    case vm_paint: {
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
        FillRgn(reinterpret_cast<const draw_context *>(a)->dc, reinterpret_cast<region>(b), brush);
        DeleteObject(brush);
        return 0;
    }
    default:
        return view_default_proc(target, message, a, b);
    }
}

// A view that fills itself with yellow.
intptr_t yellow_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    if (message != vm_paint)
        return view_default_proc(target, message, a, b);
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
    FillRgn(reinterpret_cast<const draw_context *>(a)->dc, reinterpret_cast<region>(b), brush);
    DeleteObject(brush);
    return 0;
}

const uint32_t yellow = 0xFFFF00;

LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        view top = reinterpret_cast<view>(GetWindowLongPtrA(window, GWLP_USERDATA));
        rect nothing;
        rect_set(&nothing, 0, 0, 0, 0);
        region update = region_new(&nothing);
        GetUpdateRgn(window, update, FALSE);
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (top) {
            draw_context context = {top, 0, 0, dc};
            view_send(top, vm_paint_tree, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(update));
            SelectClipRgn(dc, nullptr);
        }
        EndPaint(window, &paint);
        region_delete(update);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

const char *test_window_class()
{
    static const char name[] = "gif view test window";
    static bool registered = false;
    if (!registered) {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = test_window_proc;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = name;
        registered = RegisterClassA(&window_class) != 0;
    }
    return name;
}

// --- GIF streams ---------------------------------------------------------------

struct test_image {
    uint16_t width, height;
    std::vector<uint8_t> raster;  // row by row, top to bottom
};

test_image noise_image(uint16_t width, uint16_t height, uint32_t seed)
{
    return {width, height, gif_noise(size_t(width) * height, 4, seed)};
}

// The rows of an interlaced image in the order they are sent.
// The decoder's fuzz seeds and finds and the decoder tests' regression images.
std::vector<std::filesystem::path> gif_corpus_files()
{
    std::vector<std::filesystem::path> files;
    for (const char *folder : {"fuzz/gif/corpus", "fuzz/gif/regressions", "tests/gif/regressions"}) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(PW_SOURCE_DIR) / folder, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    return files;
}

std::vector<uint16_t> interlace_order(uint16_t height)
{
    std::vector<uint16_t> order;
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int row = start; row < height; row += step)
            order.push_back(uint16_t(row));
    return order;
}

void put_image(std::vector<uint8_t> &out, const test_image &image, bool interlaced, size_t block = 255)
{
    std::vector<uint8_t> sent;
    std::vector<uint16_t> rows;
    for (uint16_t row = 0; row < image.height; row++)
        rows.push_back(row);
    if (interlaced)
        rows = interlace_order(image.height);
    for (uint16_t row : rows)
        sent.insert(sent.end(), image.raster.begin() + size_t(row) * image.width,
                    image.raster.begin() + size_t(row + 1) * image.width);
    gif_image_layout layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.interlaced = interlaced;
    layout.block = block;
    gif_put_image(out, layout, sent);
}

std::vector<uint8_t> gif_file(const test_image &image, bool interlaced = false, size_t block = 255)
{
    std::vector<uint8_t> out = gif_header(image.width, image.height, 1);
    put_image(out, image, interlaced, block);
    out.push_back(0x3B);
    return out;
}

// The rows a decoder has finished after the given bytes.
std::set<uint16_t> rows_done(const std::vector<uint8_t> &bytes, size_t count)
{
    struct recorder {
        static void none(gif_decoder *) {}
        static void pixel(gif_decoder *, uint16_t, uint16_t, uint8_t) {}
        static void row(gif_decoder *decoder, uint16_t done)
        {
            static_cast<std::set<uint16_t> *>(decoder->sink_data)->insert(done);
        }
    };
    static const gif_pixel_sink sink = {recorder::none, recorder::none, recorder::row, recorder::pixel, nullptr};
    std::set<uint16_t> rows;
    std::vector<uint8_t> state(sizeof(gif_decoder));
    gif_decoder *decoder = reinterpret_cast<gif_decoder *>(state.data());
    gif_begin(decoder, &sink, &rows);
    gif_feed(decoder, bytes.data(), uint32_t(count));
    return rows;
}

std::string trace_text;
void record_trace(const char *text, int count)
{
    trace_text.append(text, size_t(count));
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        found++;
    return found;
}

// --- The fixture -------------------------------------------------------------

class GifViewTest : public ::testing::Test {
protected:
    static const int window_width = 120, window_height = 90;

    void SetUp() override
    {
        regions_before_ = region_live_count();
        handles_before_ = mem_live_handle_count();
        objects_before_ = gdi_live_count();
        trace_text.clear();
        trace_set_screen(record_trace);
        window_ = CreateWindowExA(0, test_window_class(), "gif view", WS_POPUP | WS_VISIBLE, 0, 0, window_width,
                                  window_height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        top_ = view_create(nullptr, sizeof(window_stand_in), stand_in_proc);
        static_cast<window_stand_in *>(*top_)->window = window_;
        view_bounds whole = {0, 0, window_width, window_height};
        view_set_bounds(top_, &whole);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(top_));
        doc_ = doc_create(nullptr);
    }

    void TearDown() override
    {
        if (record_)
            content_sink_release(record_);
        if (window_)
            DestroyWindow(window_);
        view_release(top_);
        doc_release(doc_);
        trace_set_screen(nullptr);
        EXPECT_EQ(region_live_count(), regions_before_) << "a region was not deleted";
        EXPECT_EQ(mem_live_handle_count(), handles_before_) << "a view or block was not freed";
        EXPECT_EQ(gdi_live_count(), objects_before_) << "a device context or bitmap was not deleted";
        EXPECT_EQ(breaks_.reports(), 0u);
    }

    // A content record of the document and its view at (x, y), width x height.
    void make_view(int x, int y, int width, int height)
    {
        record_ = gif_content_create(doc_, &doc_text_store_ops);
        ASSERT_NE(record_, nullptr);
        gif_ = gif_view_create(top_, record_);
        ASSERT_NE(gif_, nullptr);
        view_bounds bounds = {int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
        view_set_bounds(gif_, &bounds);
        x_ = x;
        y_ = y;
        paint();
    }

    void write(const std::vector<uint8_t> &bytes, size_t from, size_t count)
    {
        EXPECT_EQ(content_sink_write(record_, bytes.data() + from, uint32_t(count)), count);
    }

    void paint() { UpdateWindow(window_); }

    // Paints the whole window green behind the views' backs.
    void cover_window_in_green()
    {
        HDC dc = GetDC(window_);
        RECT everything = {0, 0, window_width, window_height};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(dc, &everything, green);
        DeleteObject(green);
        ReleaseDC(window_, dc);
    }

    void invalidate_all()
    {
        InvalidateRect(window_, nullptr, FALSE);
        paint();
    }

    uint32_t pixel(int x, int y) const
    {
        HDC dc = GetDC(window_);
        COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(window_, dc);
        return rgb_of(colour);
    }

    // Counts view pixels of rows in `rows` that differ from the image, and
    // pixels of the other rows (within the image) that differ from the
    // window colour.
    int wrong_rows(const test_image &image, const std::set<uint16_t> &rows) const
    {
        int wrong = 0;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                uint32_t expected = rows.count(uint16_t(y)) ? table_colour(image.raster[size_t(y) * image.width + x])
                                                            : window_colour();
                wrong += pixel(x_ + x, y_ + y) != expected;
            }
        return wrong;
    }

    gif_view_record *fields() const { return gif_view_fields(gif_); }

    HWND window_ = nullptr;
    view top_ = nullptr;
    view gif_ = nullptr;
    doc_handle doc_ = nullptr;
    content_sink record_ = nullptr;
    int x_ = 0, y_ = 0;

private:
    long regions_before_ = 0;
    uint32_t handles_before_ = 0;
    long objects_before_ = 0;
    debug_break_counter breaks_;
};

std::set<uint16_t> all_rows(uint16_t height)
{
    std::set<uint16_t> rows;
    for (uint16_t row = 0; row < height; row++)
        rows.insert(row);
    return rows;
}

TEST_F(GifViewTest, ShowsTheImageColoursWithTheWindowColourAround)
{
    make_view(10, 5, 60, 40);
    test_image image = noise_image(23, 17, 1);
    std::vector<uint8_t> file = gif_file(image);
    write(file, 0, file.size());
    content_sink_end(record_);
    paint();

    EXPECT_EQ(wrong_rows(image, all_rows(image.height)), 0);
    EXPECT_EQ(pixel(10 + 23, 5), window_colour()) << "right of the image";
    EXPECT_EQ(pixel(10, 5 + 17), window_colour()) << "below the image";
    EXPECT_EQ(pixel(10 + 59, 5 + 39), window_colour()) << "the view's far corner";
    EXPECT_EQ(pixel(10 + 60, 5 + 40), magenta) << "beyond the view";
    EXPECT_EQ(pixel(9, 4), magenta) << "before the view";
}

// Both ways of painting (by decoding, then from the bitmap) keep to the
// view: an image larger than the view shows its top-left part only, and a
// view in front of it beside it (painted first) keeps its pixels.
TEST_F(GifViewTest, ViewSmallerThanTheImageShowsItsTopLeftPartOnly)
{
    view beside = view_create(top_, sizeof(view_record), yellow_proc);
    view_bounds beside_bounds = {30, 6, 30, 30};
    view_set_bounds(beside, &beside_bounds);
    make_view(7, 6, 20, 12);
    test_image image = noise_image(50, 40, 2);
    std::vector<uint8_t> file = gif_file(image);
    write(file, 0, file.size());
    for (const char *route : {"by decoding", "from the bitmap"}) {
        SCOPED_TRACE(route);
        invalidate_all();
        int wrong = 0;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 20; x++)
                wrong += pixel(7 + x, 6 + y) != table_colour(image.raster[size_t(y) * 50 + x]);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(pixel(7 + 20, 6), magenta) << "right of the view";
        EXPECT_EQ(pixel(7, 6 + 12), magenta) << "below the view";
        EXPECT_EQ(pixel(7 + 40, 6 + 30), magenta) << "inside the image, outside the view";
        EXPECT_EQ(pixel(7 + 25, 6 + 5), yellow) << "the view in front, inside the image";
    }
    EXPECT_EQ(occurrences(trace_text, "GIF completed, was 0\n"), 1u);
    EXPECT_EQ(occurrences(trace_text, "GIF completed"), 1u) << "the second paint decoded again";
}

TEST_F(GifViewTest, PaintMissingTheImageDrawsOnlyBackground)
{
    make_view(0, 0, 100, 80);
    test_image image = noise_image(30, 20, 3);
    std::vector<uint8_t> file = gif_file(image);
    write(file, 0, file.size());
    content_sink_end(record_);
    paint();
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "from the bitmap" : "by decoding");
        fields()->complete = complete;
        // Paint the window over, then let only a strip beside the image be
        // repainted.
        cover_window_in_green();
        RECT strip = {40, 0, 60, 80};
        InvalidateRect(window_, &strip, FALSE);
        paint();
        EXPECT_EQ(pixel(45, 5), window_colour());
        EXPECT_EQ(pixel(59, 79), window_colour());
        EXPECT_EQ(pixel(5, 5), 0x00FF00u) << "the image was painted outside the paint region";
        EXPECT_EQ(pixel(61, 5), 0x00FF00u);
    }
}

TEST_F(GifViewTest, WithoutContentDrawsAFramedBoxWithBothDiagonals)
{
    gif_ = gif_view_create(top_, nullptr);
    view_bounds bounds = {5, 5, 30, 30};
    view_set_bounds(gif_, &bounds);
    paint();
    // Paint the window over, then repaint it: the box draws lines only.
    cover_window_in_green();
    invalidate_all();

    const uint32_t text = rgb_of(GetSysColor(COLOR_WINDOWTEXT));
    const uint32_t pen = 0x000000;  // the device context's default pen
    EXPECT_EQ(pixel(5, 5), text) << "frame, top-left";
    EXPECT_EQ(pixel(34, 34), text) << "frame, bottom-right";
    EXPECT_EQ(pixel(20, 5), text) << "frame, top edge";
    EXPECT_EQ(pixel(5, 20), text) << "frame, left edge";
    EXPECT_EQ(pixel(5 + 12, 5 + 12), pen) << "diagonal from the top-left";
    EXPECT_EQ(pixel(34 - 12, 5 + 12), pen) << "diagonal from the top-right";
    EXPECT_EQ(pixel(5 + 15, 5 + 5), 0x00FF00u) << "the box is not filled";
    EXPECT_EQ(pixel(36, 20), magenta) << "outside the box";
    view_release(gif_);
}

// Rows show as they arrive, plain and in the four passes of an interlaced
// image; once complete the view paints from its bitmap without decoding.
class GifArrivalTest : public GifViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GifArrivalTest, RowsAppearAsTheBytesArrive)
{
    test_image image = noise_image(16, 13, 4);
    make_view(3, 2, 40, 30);
    std::vector<uint8_t> file = gif_file(image, GetParam(), 7);
    const size_t piece = 5;
    size_t partial = 0;
    for (size_t at = 0; at < file.size(); at += piece) {
        size_t count = std::min(piece, file.size() - at);
        write(file, at, count);
        paint();
        std::set<uint16_t> done = rows_done(file, at + count);
        partial += !done.empty() && done.size() < image.height;
        ASSERT_EQ(wrong_rows(image, done), 0) << "after " << at + count << " bytes";
    }
    EXPECT_GT(partial, 5u) << "too few partial states seen";
    EXPECT_EQ(occurrences(trace_text, "GIF completed, was 0\n"), 1u);
    content_sink_end(record_);
    EXPECT_NE(trace_text.find("GIF read complete\n"), std::string::npos);
    invalidate_all();
    invalidate_all();
    EXPECT_EQ(occurrences(trace_text, "GIF completed"), 1u) << "a paint after completion decoded again";
    EXPECT_EQ(wrong_rows(image, all_rows(image.height)), 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndInterlaced, GifArrivalTest, ::testing::Bool());

TEST_F(GifViewTest, DataCompleteRepaintsOnceMoreByDecodingWhenTheImageWasNotYetComplete)
{
    make_view(0, 0, 60, 40);
    test_image image = noise_image(20, 10, 5);
    std::vector<uint8_t> file = gif_file(image);
    write(file, 0, file.size() - 2);  // all rows, not the end of the image
    paint();
    EXPECT_EQ(occurrences(trace_text, "GIF completed"), 0u);
    write(file, file.size() - 2, 2);  // the row listener has no row left to announce
    content_sink_end(record_);
    paint();
    EXPECT_EQ(occurrences(trace_text, "GIF completed, was 0\n"), 1u) << "no repaint by decoding after the end";
    EXPECT_EQ(fields()->complete, 1);
}

TEST_F(GifViewTest, DestroyingTheViewFirstLeavesTheRecordWithoutIt)
{
    make_view(0, 0, 60, 40);
    test_image image = noise_image(20, 10, 6);
    std::vector<uint8_t> file = gif_file(image);
    write(file, 0, file.size() / 2);
    paint();
    view_release(gif_);  // the stand-in's child list held the only reference
    EXPECT_EQ(gif_content_fields(record_)->view, nullptr);
    ValidateRect(window_, nullptr);
    write(file, file.size() / 2, file.size() - file.size() / 2);
    content_sink_end(record_);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window_, &update, FALSE)) << "later data reached the window";
    EXPECT_EQ(trace_text.find("GIF read complete"), std::string::npos);
}

}  // namespace

namespace {

// Two images: the second, larger one lands in the first one's bitmap
// (clipped to it), and the device contexts and row bitmap each image made
// are gone after the paint; only the view's bitmap stays.
TEST_F(GifViewTest, LaterImagesDrawIntoTheFirstImagesBitmapAndLeaveNothingBehind)
{
    long objects_before = gdi_live_count();
    make_view(0, 0, 60, 40);
    test_image first = noise_image(10, 8, 7), second = noise_image(14, 12, 8);
    std::vector<uint8_t> file = gif_header(14, 12, 1);
    put_image(file, first, false);
    put_image(file, second, false);
    file.push_back(0x3B);
    write(file, 0, file.size());
    content_sink_end(record_);
    for (const char *route : {"by decoding", "from the bitmap"}) {
        SCOPED_TRACE(route);
        invalidate_all();
        EXPECT_EQ(gdi_live_count(), objects_before + 1) << "only the view's bitmap may stay";
        EXPECT_EQ(fields()->image_width, 10);
        EXPECT_EQ(fields()->image_height, 8);
        int wrong = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 10; x++)
                wrong += pixel(x, y) != table_colour(second.raster[size_t(y) * 14 + x]);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(pixel(12, 3), window_colour()) << "beside the bitmap";
        EXPECT_EQ(pixel(3, 10), window_colour()) << "below the bitmap";
    }
    EXPECT_EQ(occurrences(trace_text, "GIF completed, was 0\n"), 1u);
    EXPECT_EQ(occurrences(trace_text, "GIF completed, was 1\n"), 1u) << "the second image ends the same decode";
}

// A header of 65535 x 65535: the view keeps at most 4096 x 4096 pixels and
// paints inside its own area; rows not received show the window colour.
TEST_F(GifViewTest, HugeHeaderIsCappedAndStaysInsideTheView)
{
    make_view(5, 5, 50, 40);
    std::vector<uint8_t> file = gif_header(65535, 65535, 1);
    gif_image_layout layout;
    layout.width = 65535;
    layout.height = 65535;
    std::vector<uint8_t> indexes = gif_noise(2 * 65535 + 100, 4, 9);  // two rows and a bit
    gif_put_image(file, layout, indexes);
    write(file, 0, file.size());
    content_sink_end(record_);
    invalidate_all();
    ASSERT_NE(fields()->bitmap, nullptr);
    BITMAP info = {};
    ASSERT_NE(GetObjectA(fields()->bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, GIF_VIEW_MAX_SIDE);
    EXPECT_EQ(info.bmHeight, GIF_VIEW_MAX_SIDE);
    EXPECT_EQ(fields()->image_width, GIF_VIEW_MAX_SIDE);
    EXPECT_EQ(pixel(5, 5), table_colour(indexes[0]));
    EXPECT_EQ(pixel(5 + 49, 5 + 1), table_colour(indexes[65535 + 49]));
    EXPECT_EQ(pixel(5 + 10, 5 + 2), window_colour()) << "a row that has not arrived";
    EXPECT_EQ(pixel(5 + 50, 5), magenta) << "beyond the view";
    EXPECT_EQ(pixel(5, 5 + 40), magenta) << "below the view";
}

// The bitmap sink on its own, with no bitmap to write to (an image of
// height 0 gets none): rows that the data still makes would go straight to
// the screen, below an image that has no rows.
TEST_F(GifViewTest, RowsPastTheImageHeightReachNoScreen)
{
    gif_ = gif_view_create(top_, nullptr);
    std::vector<uint8_t> file = gif_header(8, 0, 1);
    gif_image_layout layout;
    layout.width = 8;
    layout.height = 0;
    gif_put_image(file, layout, gif_noise(24, 4, 10));
    file.push_back(0x3B);

    cover_window_in_green();
    HDC dc = GetDC(window_);
    draw_context drawing = {top_, 4, 3, dc};
    gif_paint_context painting = {};
    painting.draw_context = &drawing;
    painting.view = gif_;
    std::vector<uint8_t> state(sizeof(gif_decoder));
    gif_decoder *decoder = reinterpret_cast<gif_decoder *>(state.data());
    gif_begin(decoder, &gif_bitmap_sink, &painting);
    gif_feed(decoder, file.data(), uint32_t(file.size()));
    gif_paint_context_release(&painting);
    ReleaseDC(window_, dc);

    EXPECT_EQ(fields()->bitmap, nullptr);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(pixel(4 + x, 3 + y), 0x00FF00u) << "(" << x << ", " << y << ")";
    view_release(gif_);
}

// The decoder's seeds and finds (and the test images of the decoder tests)
// display in pieces without a crash, a leak or a debug report.
TEST_F(GifViewTest, HostileAndOddFilesDisplaySafely)
{
    make_view(0, 0, 100, 80);
    std::vector<std::filesystem::path> files = gif_corpus_files();
    ASSERT_GE(files.size(), 5u);
    content_sink_release(record_);
    record_ = nullptr;
    for (const auto &path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        doc_handle doc = doc_create(nullptr);
        content_sink record = gif_content_create(doc, &doc_text_store_ops);
        view shown = gif_view_create(top_, record);
        view_bounds bounds = {0, 0, 100, 80};
        view_set_bounds(shown, &bounds);
        for (size_t at = 0; at < bytes.size(); at += 97) {
            content_sink_write(record, bytes.data() + at, uint32_t(std::min<size_t>(97, bytes.size() - at)));
            if (at % (97 * 8) == 0)
                paint();
        }
        content_sink_end(record);
        invalidate_all();
        invalidate_all();
        content_sink_release(record);  // releases the view too
        doc_release(doc);
        paint();
    }
}

}  // namespace

namespace {

// The window's pixels, row by row.
std::vector<uint32_t> window_pixels(HWND window, int width, int height)
{
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP copy = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, copy);
    BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> pixels(static_cast<uint32_t *>(bits), static_cast<uint32_t *>(bits) + width * height);
    SelectObject(memory, previous);
    DeleteObject(copy);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return pixels;
}

// A repaint that resumes the last one's decode shows, after every piece,
// what a repaint decoding every stored byte from the start shows: the
// decoder's seeds and finds and the test images arrive in small pieces with
// a repaint after each, once each way. A sink table like the view's own
// but not the same object makes the view decode from the start; it takes
// its pixels one call each instead of in runs, which must not change them.
TEST_F(GifViewTest, ResumedRepaintsShowWhatDecodingFromTheStartShowsAfterEveryPiece)
{
    static const gif_pixel_sink from_the_start = [] {
        gif_pixel_sink per_pixel = gif_bitmap_sink;
        per_pixel.pixel_run = nullptr;
        return per_pixel;
    }();
    std::vector<std::filesystem::path> files = gif_corpus_files();
    ASSERT_GE(files.size(), 5u);
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto &path : files) {
        std::ifstream in(path, std::ios::binary);
        inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    inputs.push_back(gif_file(noise_image(37, 29, 11), true, 7));
    inputs.push_back(gif_file(noise_image(90, 70, 12), false, 255));
    int compared = 0;
    for (size_t input = 0; input < inputs.size(); input++) {
        SCOPED_TRACE(input < files.size() ? files[input].filename().string() : "test image");
        const std::vector<uint8_t> &bytes = inputs[input];
        std::vector<std::vector<uint32_t>> shown[2];
        for (int route = 0; route < 2; route++) {
            gif_view_set_decode_sink(route ? &from_the_start : nullptr);
            cover_window_in_green();
            doc_handle doc = doc_create(nullptr);
            content_sink record = gif_content_create(doc, &doc_text_store_ops);
            view viewing = gif_view_create(top_, record);
            view_bounds bounds = {0, 0, window_width, window_height};
            view_set_bounds(viewing, &bounds);
            invalidate_all();
            for (size_t at = 0; at < bytes.size(); at += 61) {
                content_sink_write(record, bytes.data() + at, uint32_t(std::min<size_t>(61, bytes.size() - at)));
                paint();
                shown[route].push_back(window_pixels(window_, window_width, window_height));
            }
            content_sink_end(record);
            paint();
            shown[route].push_back(window_pixels(window_, window_width, window_height));
            content_sink_release(record);
            doc_release(doc);
        }
        gif_view_set_decode_sink(nullptr);
        ASSERT_EQ(shown[0].size(), shown[1].size());
        for (size_t piece = 0; piece < shown[0].size(); piece++) {
            ASSERT_TRUE(shown[0][piece] == shown[1][piece]) << "after piece " << piece;
            compared++;
        }
    }
    EXPECT_GT(compared, 200);
}

}  // namespace
