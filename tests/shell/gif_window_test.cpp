// GIF documents in real document windows: every pane of a window split four
// ways shows the image, and closing a window in the middle of a load over
// HTTP releases everything the load and the image view made.
#include "view/window_test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doc/consumers.h"
#include "gif/gif_writer.h"
#include "net/net_test_support.h"
#include "view/gif_view.h"

using namespace window_test;

namespace {

const int image_width = 40, image_height = 30;

// Entry i of the test colour tables (gif_put_colour_table).
uint32_t table_colour(uint8_t index)
{
    return uint32_t(index) << 16 | uint32_t(255 - index) << 8 | uint32_t(index / 2);
}

std::vector<uint8_t> raster()
{
    return gif_noise(size_t(image_width) * image_height, 4, 21);
}

std::vector<uint8_t> gif_file()
{
    std::vector<uint8_t> out = gif_header(image_width, image_height, 1);
    gif_image_layout layout;
    layout.width = image_width;
    layout.height = image_height;
    gif_put_image(out, layout, raster());
    out.push_back(0x3B);
    return out;
}

// Pixels of the image's top-left width x height block that differ in the
// window at (x, y).
int differences_from_image(HWND window, int x, int y, int width, int height)
{
    std::vector<uint8_t> indexes = raster();
    int wrong = 0;
    for (int row = 0; row < height; row++)
        for (int column = 0; column < width; column++)
            wrong += pixel(window, x + column, y + row) != table_colour(indexes[size_t(row) * image_width + column]);
    return wrong;
}

class GifWindow : public fixture {
protected:
    void SetUp() override
    {
        fixture::SetUp();
        doc_register_consumer(CONTENT_IMAGE_GIF, gif_view_consumer_create);
    }
    void TearDown() override
    {
        doc_register_consumer(CONTENT_IMAGE_GIF, nullptr);
        fixture::TearDown();
    }
    // A window whose record the platform window alone holds, as the frame
    // leaves it.
    window_record *open(int width, int height)
    {
        window_record *record = open_window(width, height);
        if (record)
            window_record_release(record);
        return record;
    }
};

TEST_F(GifWindow, EveryPaneOfAWindowSplitFourWaysShowsTheImage)
{
    std::filesystem::path path = std::filesystem::temp_directory_path() / "pagewisp-gif-window.gif";
    std::vector<uint8_t> bytes = gif_file();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    window_record *record = open(400, 300);
    ASSERT_NE(record, nullptr);
    HWND window = record->platform_window;
    window_open_file(record, path.string().c_str());
    EXPECT_EQ(differences_from_image(window, 0, 0, image_width, image_height), 0) << "before the split";

    // Drag the vertical bar's split box down to y 100, the horizontal bar's
    // to x 150: the panes are divided at row 100 and column 150.
    mouse(window, WM_LBUTTONDOWN, 392, 0);
    mouse(window, WM_MOUSEMOVE, 392, 100);
    mouse(window, WM_LBUTTONUP, 392, 100);
    mouse(window, WM_LBUTTONDOWN, 0, 292);
    mouse(window, WM_MOUSEMOVE, 150, 292);
    mouse(window, WM_LBUTTONUP, 150, 292);
    repaint(window);
    const struct {
        const char *pane;
        int x, y;
    } panes[] = {{"top-left", 0, 0}, {"top-right", 151, 0}, {"bottom-left", 0, 101}, {"bottom-right", 151, 101}};
    for (const auto &pane : panes)
        EXPECT_EQ(differences_from_image(window, pane.x, pane.y, image_width, image_height), 0) << pane.pane;
    EXPECT_EQ(pixel(window, 150, 10), system_colour(COLOR_WINDOWFRAME)) << "the vertical divider";
    EXPECT_EQ(pixel(window, 10, 100), system_colour(COLOR_WINDOWFRAME)) << "the horizontal divider";
    EXPECT_EQ(pixel(window, 151 + image_width, 101 + 5), system_colour(COLOR_WINDOW)) << "beside the image";
    save_bmp(window, "gif-window-split.bmp");
    close_window(record);
    std::filesystem::remove(path);
}

TEST_F(GifWindow, ClosingTheWindowMidLoadReleasesEverything)
{
    std::vector<uint8_t> bytes = gif_file();
    size_t half = bytes.size() / 2;
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET connection, int) {
        std::string request, byte;
        while (request.find("\r\n\r\n") == std::string::npos && recv_exactly(connection, &byte, 1))
            request += byte, byte.clear();
        std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                           std::to_string(bytes.size()) + "\r\n\r\n";
        send_all(connection, head + std::string(bytes.begin(), bytes.begin() + half));
        WaitForSingleObject(finish, 10000);
    });
    window_record *record = open(400, 300);
    ASSERT_NE(record, nullptr);
    HWND window = record->platform_window;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/image.gif";
    window_open_url(record, test_net_context(), url.c_str(), uint32_t(url.size()));
    // The first rows show while the rest has not been sent.
    EXPECT_TRUE(pump_until([&] { return differences_from_image(window, 0, 0, image_width, 2) == 0; }));
    output();

    close_window(record);
    std::string trace = output();
    size_t closing = trace.find("closing..."), released = trace.find("released"), deleting = trace.find("deleting...");
    ASSERT_NE(closing, std::string::npos) << trace;
    ASSERT_NE(released, std::string::npos) << trace;
    ASSERT_NE(deleting, std::string::npos) << trace;
    EXPECT_LT(closing, released);
    EXPECT_LT(released, deleting);
    SetEvent(finish);
    server.join();
    EXPECT_TRUE(pump_until([] { return stream_list == nullptr; }));
    CloseHandle(finish);
    EXPECT_EQ(doc_list, nullptr);
}

}  // namespace
