// The frame's commands in this process, used the way a person uses them:
// dialogs are found on the screen and driven through their controls from
// another thread while the frame runs them modally. Covers the trace window
// (command 1024), Open... (1025), Open URL... (1026) with FRAME_OPEN_URL
// against a local server, About (1027), the arrangement commands, the Edit
// commands and the shortcuts.
#include "view/window_test_support.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "doc/document.h"
#include "net/net.h"
#include "net/tcp_driver.h"
#include "network_environment.h"
#include "page_server.h"
#include "platform/trace.h"
#include "shell/dialogs.h"
#include "shell/frame.h"
#include "shell/program_consumers.h"
#include "shell/root_view.h"
#include "view/pane_box.h"
#include "view/trace_view.h"

using namespace window_test;

namespace {

HWND mdi_client()
{
    return GetDlgItem(frame(), MDI_CLIENT_ID);
}

// The document windows of the frame, in the MDI client's z-order.
std::vector<HWND> children()
{
    std::vector<HWND> found;
    for (HWND child = GetWindow(mdi_client(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetParent(child) == mdi_client())
            found.push_back(child);
    return found;
}

std::string title_of(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

window_record *record_of(HWND window)
{
    return reinterpret_cast<window_record *>(GetWindowLongPtrA(window, 0));
}

// The root view a document window shows: the root of its first mirror.
view root_of(HWND window)
{
    window_record *record = record_of(window);
    std::vector<view> pending = {record ? record->view : nullptr};
    while (!pending.empty()) {
        view at = pending.back();
        pending.pop_back();
        if (!at)
            continue;
        if (view_fields(at)->proc == mirror_view_proc)
            return static_cast<mirror_view_record *>(*at)->root;
        for (view child = view_fields(at)->first_child; child; child = view_fields(child)->next)
            pending.push_back(child);
    }
    return nullptr;
}

doc_handle document_of(HWND window)
{
    view root = root_of(window);
    return root ? static_cast<root_view_record *>(*root)->document : nullptr;
}

// Dispatches messages and runs network tasks until the condition holds or
// ten seconds pass.
bool run_until(const std::function<bool()> &condition)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
        pump();
        stream_poll();
        if (condition())
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return condition();
}

// Waits on a thread of its own for a dialog of this process with the
// caption, then acts on it as a user would (through its controls). The
// frame runs the dialog modally meanwhile, so the messages sent here are
// handled inside that dialog's loop.
class dialog_driver {
public:
    dialog_driver(const char *caption, std::function<void(HWND)> act)
        : thread_([this, caption, act] {
              for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(10)) {
                  HWND dialog = find(caption);
                  if (dialog && IsWindowVisible(dialog)) {
                      found_ = true;
                      act(dialog);
                      return;
                  }
              }
          })
    {
    }
    ~dialog_driver() { finish(); }
    bool finish()
    {
        if (thread_.joinable())
            thread_.join();
        return found_;
    }

private:
    static HWND find(const char *caption)
    {
        for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", caption); window;
             window = FindWindowExA(nullptr, window, "#32770", caption)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId())
                return window;
        }
        return nullptr;
    }
    bool found_ = false;
    std::thread thread_;
};

void press(HWND dialog, int button)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
}

std::string control_text(HWND dialog, int id)
{
    char text[4096] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// The file name field of the platform's Open dialog (a combo box in the
// newer layout, an edit control in the older one).
HWND file_name_field(HWND dialog)
{
    for (int id : {0x47C, 0x480})
        if (HWND field = GetDlgItem(dialog, id))
            return field;
    return nullptr;
}

void choose_file(HWND dialog, const std::string &path)
{
    SendMessageA(file_name_field(dialog), WM_SETTEXT, 0, LPARAM(path.c_str()));
    press(dialog, IDOK);
}

// Runs a frame command; the driver acts on the dialog it opens.
void command(UINT id)
{
    SendMessageA(frame(), WM_COMMAND, id, 0);
}

class FrameCommands : public fixture {
protected:
    void SetUp() override
    {
        fixture::SetUp();
        program_register_consumers();
        folder_ = std::filesystem::temp_directory_path() / "pagewisp-frame-commands";
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        for (HWND child : children())
            SendMessageA(child, WM_CLOSE, 0, 0);
        pump();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        fixture::TearDown();
    }

    std::string write_file(const char *name, const std::string &bytes)
    {
        std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path folder_;
};

// A 2 x 2 GIF87a of colour 1 (red) over a two-colour table.
const std::string tiny_gif = std::string("GIF87a\x02\x00\x02\x00\x80\x00\x00", 13) +
                             std::string("\x00\x00\x00\xFF\x00\x00", 6) +
                             std::string("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10) +
                             std::string("\x02\x03\x4C\x12\x05\x00\x3B", 7);

TEST_F(FrameCommands, TraceWindowOpensFirstAndIsListedInTheWindowMenu)
{
    ASSERT_TRUE(children().empty());
    command(COMMAND_TRACE_WINDOW);
    std::vector<HWND> open = children();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(title_of(open[0]), "Debug trace");
    ASSERT_NE(trace_view, nullptr);
    EXPECT_EQ(root_of(open[0]), view_fields(trace_view)->parent) << "the trace view fills the window's root";
    const trace_view_record *screen = static_cast<trace_view_record *>(*trace_view);
    EXPECT_EQ(std::string(screen->text[0], 17), "Debugging window.");

    // The Window menu lists it after the arrangement commands. The MDI
    // client may add the entry only once its own messages have run.
    HMENU window_menu = find_menu_with_item(GetMenu(frame()), COMMAND_CASCADE);
    auto listed = [window_menu] {
        for (int item = 0; item < GetMenuItemCount(window_menu); item++) {
            char text[64] = {};
            GetMenuStringA(window_menu, UINT(item), text, sizeof text, MF_BYPOSITION);
            if (GetMenuItemID(window_menu, item) == FIRST_DOCUMENT_WINDOW_ID)
                return std::string(text).find("Debug trace") != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(run_until(listed));

    // Later output reaches its screen; closing it ends that.
    trace_printf("after opening\n");
    EXPECT_EQ(std::string(screen->text[1], 13), "after opening");
    output();
    SendMessageA(open[0], WM_CLOSE, 0, 0);
    pump();
    EXPECT_EQ(trace_view, nullptr);
    std::string closing = output();
    size_t closed = closing.find(" closing...\n");
    EXPECT_NE(closed, std::string::npos);
    EXPECT_NE(closing.find(" deleting...\n", closed), std::string::npos);
}

TEST_F(FrameCommands, OpenUrlShowsTheHomeUrlAndOkLoadsTheTypedUrl)
{
    page_server server("text/html", "<html><head><title>Served page</title></head><body><p>Hi</p></body></html>");
    ASSERT_TRUE(server.listening());
    std::string seen_default;
    std::string url = server.url("/page.html");
    dialog_driver driver("Enter URL", [&](HWND dialog) {
        seen_default = control_text(dialog, URL_EDIT_ID);
        SetDlgItemTextA(dialog, URL_EDIT_ID, url.c_str());
        press(dialog, IDOK);
    });
    command(COMMAND_OPEN_URL);
    ASSERT_TRUE(driver.finish()) << "the Enter URL dialog did not appear";
    EXPECT_EQ(seen_default, default_home_url);

    // The window exists and its load has started when the dialog is gone.
    std::vector<HWND> open = children();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(title_of(open[0]), "untitled");
    ASSERT_TRUE(run_until([&] { return title_of(open[0]) == "Served page"; })) << title_of(open[0]);
    ASSERT_TRUE(run_until([&] { return output().find("load complete, result=200\n") != std::string::npos; }));
    EXPECT_EQ(server.requests(), 1);
    doc_handle doc = document_of(open[0]);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_TEXT_HTML);
}

TEST_F(FrameCommands, EnterUrlDialogEdgeCases)
{
    struct {
        const char *name;
        std::string text;  // set into the edit control
        int button;
        size_t windows;
        std::string location;  // of the new window's document
    } const cases[] = {
        {"empty URL", "", IDOK, 1, ""},
        {"cancel", "http://127.0.0.1:1/", IDCANCEL, 0, ""},
        {"text longer than the buffer is cut", std::string(3000, 'u'), IDOK, 1, std::string(2047, 'u')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        output();
        dialog_driver driver("Enter URL", [&](HWND dialog) {
            // Set from outside: the edit's own typing limit does not apply.
            SendMessageA(GetDlgItem(dialog, URL_EDIT_ID), WM_SETTEXT, 0, LPARAM(c.text.c_str()));
            press(dialog, c.button);
        });
        command(COMMAND_OPEN_URL);
        ASSERT_TRUE(driver.finish());
        std::vector<HWND> open = children();
        ASSERT_EQ(open.size(), c.windows);
        if (c.windows) {
            EXPECT_EQ(title_of(open[0]), "untitled");
            doc_handle doc = document_of(open[0]);
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(std::string(doc_record(doc)->location), c.location);
            EXPECT_EQ(doc_record(doc)->response, nullptr) << "nothing is fetched";
            EXPECT_NE(output().find("load url(" + c.location.substr(0, 100)), std::string::npos);
        }
        for (HWND child : open)
            SendMessageA(child, WM_CLOSE, 0, 0);
        pump();
    }
}

TEST_F(FrameCommands, OpenReadsHtmlAndGifFilesChosenInTheDialog)
{
    struct {
        const char *name;
        std::string bytes;
        uint8_t kind;
        const char *title;
    } const files[] = {
        {"local.html", "<html><head><title>Local page</title></head><body>text</body></html>", CONTENT_TEXT_HTML,
         "Local page"},
        {"picture.gif", tiny_gif, CONTENT_IMAGE_GIF, "untitled"},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        std::string path = write_file(file.name, file.bytes);
        std::string caption;
        dialog_driver driver("Open...", [&](HWND dialog) { choose_file(dialog, path); });
        command(COMMAND_OPEN_FILE);
        ASSERT_TRUE(driver.finish()) << "the Open dialog did not appear";
        // The whole file is read before the command returns.
        std::vector<HWND> open = children();
        ASSERT_EQ(open.size(), 1u);
        doc_handle doc = document_of(open[0]);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc_record(doc)->content_kind, file.kind);
        EXPECT_NE(doc_record(doc)->consumer, nullptr);
        EXPECT_EQ(title_of(open[0]), file.title);
        EXPECT_NE(output().find("load complete, result=0\n"), std::string::npos);
        SendMessageA(open[0], WM_CLOSE, 0, 0);
        pump();
    }
}

TEST_F(FrameCommands, CancelledOpenAndOverlongPathsOpenNothing)
{
    dialog_driver cancel("Open...", [](HWND dialog) { press(dialog, IDCANCEL); });
    command(COMMAND_OPEN_FILE);
    ASSERT_TRUE(cancel.finish());
    EXPECT_TRUE(children().empty());

    // A path that does not fit the 256-byte buffer (but is within what the
    // platform's file functions take) is refused, not cut.
    std::filesystem::path deep = folder_;
    while (deep.string().size() < 200)
        deep /= std::string(30, 'd');
    std::string name = std::string(258 - (deep / "").string().size() - 5, 'n') + ".html";
    std::filesystem::create_directories(deep);
    std::string path = (deep / name).string();
    ASSERT_EQ(path.size(), 258u);
    std::ofstream(path) << "<html></html>";
    output();
    dialog_driver choose("Open...", [&](HWND dialog) {
        choose_file(dialog, path);
        // Should the dialog complain instead of ending, end it like a user.
        Sleep(500);
        DWORD process = 0;
        if (IsWindow(dialog) && GetWindowThreadProcessId(dialog, &process))
            press(dialog, IDCANCEL);
    });
    command(COMMAND_OPEN_FILE);
    ASSERT_TRUE(choose.finish());
    EXPECT_TRUE(children().empty());
    EXPECT_NE(output().find("open: the path is longer than 255 bytes, not opened\n"), std::string::npos);
}

TEST_F(FrameCommands, AboutClosesOnOk)
{
    dialog_driver driver("About", [](HWND dialog) { press(dialog, IDOK); });
    command(COMMAND_ABOUT);
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(children().empty());
}

TEST_F(FrameCommands, ArrangementCommandsPlaceEveryWindowTheTraceWindowIncluded)
{
    command(COMMAND_TRACE_WINDOW);
    std::string path = write_file("a.gif", tiny_gif);
    SendMessageA(frame(), FRAME_OPEN_PATH, 0, LPARAM(path.c_str()));
    SendMessageA(frame(), FRAME_OPEN_PATH, 0, LPARAM(path.c_str()));
    std::vector<HWND> open = children();
    ASSERT_EQ(open.size(), 3u);
    RECT client;
    GetClientRect(mdi_client(), &client);
    auto placed = [](HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, mdi_client(), reinterpret_cast<POINT *>(&r), 2);
        return r;
    };

    // Tiled: each window spans the client area one way and shares it the other.
    for (bool side_by_side : {true, false}) {
        command(side_by_side ? COMMAND_TILE_VERTICALLY : COMMAND_TILE_HORIZONTALLY);
        for (HWND window : open) {
            RECT r = placed(window);
            LONG start = side_by_side ? r.top : r.left, end = side_by_side ? r.bottom : r.right;
            LONG across = side_by_side ? r.right - r.left : r.bottom - r.top;
            EXPECT_EQ(start, 0) << title_of(window) << (side_by_side ? " vertically" : " horizontally");
            EXPECT_EQ(end, side_by_side ? client.bottom : client.right) << title_of(window);
            EXPECT_LT(across, (side_by_side ? client.right : client.bottom) / 2) << title_of(window);
        }
    }
    command(COMMAND_CASCADE);
    std::vector<LONG> lefts;
    for (HWND window : open)
        lefts.push_back(placed(window).left);
    std::sort(lefts.begin(), lefts.end());
    EXPECT_LT(lefts[0], lefts[1]) << "cascaded windows step right";
    EXPECT_LT(lefts[1], lefts[2]);
}

TEST_F(FrameCommands, EditCommandsDoNothing)
{
    command(COMMAND_TRACE_WINDOW);
    for (UINT id : {2049u, 2050u, 2051u, 2052u})
        command(id);
    pump();
    EXPECT_EQ(children().size(), 1u);
}

TEST_F(FrameCommands, ShortcutsRunTheOpenCommands)
{
    HACCEL table = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ACCELERATORS_FRAME));
    ASSERT_NE(table, nullptr);
    ACCEL entries[8];
    int count = CopyAcceleratorTableA(table, entries, 8);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0].key, 'O');
    EXPECT_EQ(entries[0].cmd, COMMAND_OPEN_FILE);
    EXPECT_EQ(entries[1].key, 'U');
    EXPECT_EQ(entries[1].cmd, COMMAND_OPEN_URL);
    for (int i = 0; i < count; i++)
        EXPECT_EQ(entries[i].fVirt & (FVIRTKEY | FCONTROL | FALT | FSHIFT), FVIRTKEY | FCONTROL);

    // Ctrl+U as the message loop sees it opens the Enter URL dialog.
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE saved = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    dialog_driver driver("Enter URL", [](HWND dialog) { press(dialog, IDCANCEL); });
    MSG key = {frame(), WM_KEYDOWN, 'U', 1, GetTickCount(), {0, 0}};
    EXPECT_NE(TranslateAcceleratorA(frame(), table, &key), 0);
    EXPECT_TRUE(driver.finish());
    keys[VK_CONTROL] = saved;
    SetKeyboardState(keys);
    EXPECT_TRUE(children().empty());
}

}  // namespace
