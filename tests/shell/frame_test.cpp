// The frame window made in this process from the program's own resources.
#include "shell/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "debug_counter.h"
#include "platform/mem.h"

namespace {

// Returns the raw resource text, so the ampersand of the mnemonic and the tab before the shortcut
// stay in it. The zeroed buffer makes a failed lookup give an empty string, and text past 63
// characters is cut.
std::string menu_text(HMENU menu, int position)
{
    char text[64] = {};
    GetMenuStringA(menu, UINT(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

class FrameTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, because a window class stays registered for the process and a
    // second registration answers 1.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(register_window_classes(GetModuleHandleA(nullptr)), 0);
    }

    void SetUp() override
    {
        frame_ = CreateWindowExA(0, FRAME_CLASS_NAME, "Page Wisp", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(frame_, nullptr);
    }

    void TearDown() override
    {
        // A test may have destroyed the frame already, as the close test does.
        if (IsWindow(frame_))
            DestroyWindow(frame_);
        MSG message;
        // All tests share this thread's message queue. Emptying it keeps a leftover message, such
        // as a WM_QUIT, from reaching the next test.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        // Checked after the frame is gone, so reports raised during its destruction count too.
        EXPECT_EQ(breaks_.reports(), 0u);
    }

    HWND frame_ = nullptr;
    debug_break_counter breaks_;
};

TEST_F(FrameTest, RegisteringTwiceFails)
{
    EXPECT_EQ(register_window_classes(GetModuleHandleA(nullptr)), 1);
}

TEST_F(FrameTest, MenuBarHasFileEditAndWindow)
{
    HMENU bar = GetMenu(frame_);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    EXPECT_EQ(menu_text(bar, 0), "&File");
    EXPECT_EQ(menu_text(bar, 1), "&Edit");
    EXPECT_EQ(menu_text(bar, 2), "&Window");

    HMENU file = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuItemID(file, 0), 1025u);
    EXPECT_EQ(menu_text(file, 0), "&Open...\tCtrl+O");
    EXPECT_EQ(GetMenuItemID(file, 1), 1026u);
    EXPECT_EQ(menu_text(file, 3), "&About...");
    HMENU edit = GetSubMenu(bar, 1);
    EXPECT_EQ(GetMenuItemID(edit, 0), 2049u);
    EXPECT_EQ(GetMenuItemID(edit, 2), 2049u) << "Cut shares Undo's id";
    EXPECT_EQ(menu_text(edit, 6), "&Select All\tCtrl+A");
}

TEST_F(FrameTest, FindMenuWithItemSearchesSubmenus)
{
    // A hit must give the popup that directly holds the item, not the bar: 2052 gives the Edit
    // popup. An id found nowhere gives null.
    HMENU bar = GetMenu(frame_);
    struct {
        UINT id;
        HMENU expected;
    } const cases[] = {
        {1027, GetSubMenu(bar, 0)},
        {2052, GetSubMenu(bar, 1)},
        {3072, GetSubMenu(bar, 2)},
        {3074, GetSubMenu(bar, 2)},
        {9999, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find_menu_with_item(bar, c.id), c.expected) << c.id;
    EXPECT_EQ(find_menu_with_item(nullptr, 1025), nullptr);
}

TEST_F(FrameTest, MdiClientFillsTheClientAreaAfterEveryResize)
{
    HWND mdi_client = GetDlgItem(frame_, MDI_CLIENT_ID);
    ASSERT_NE(mdi_client, nullptr);
    char class_name[32] = {};
    GetClassNameA(mdi_client, class_name, sizeof class_name);
    EXPECT_STRCASEEQ(class_name, "MDICLIENT");
    EXPECT_TRUE(GetWindowLongA(mdi_client, GWL_STYLE) & WS_CLIPCHILDREN);

    for (SIZE size : {SIZE{640, 480}, SIZE{333, 222}, SIZE{900, 700}}) {
        // The new size is handled before this call returns, so the layout can be measured without
        // pumping messages. The first size is the one SetUp used, so that pass checks the layout
        // made at creation.
        SetWindowPos(frame_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
        RECT frame_client, mdi_rect;
        GetClientRect(frame_, &frame_client);
        GetWindowRect(mdi_client, &mdi_rect);
        // GetWindowRect answers in screen coordinates. Mapping the rectangle's two corners into
        // the frame's client area makes them comparable with frame_client, whose origin is 0, 0.
        MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT *>(&mdi_rect), 2);
        EXPECT_EQ(mdi_rect.left, 0);
        EXPECT_EQ(mdi_rect.top, 0);
        EXPECT_EQ(mdi_rect.right, frame_client.right) << size.cx;
        EXPECT_EQ(mdi_rect.bottom, frame_client.bottom) << size.cy;
    }
}

TEST_F(FrameTest, FrameHoldsTheNetworkContext)
{
    // Reads the window's own extra bytes at offset 0. Zero would mean that nothing was stored
    // there or that the class reserves no such bytes.
    EXPECT_NE(GetWindowLongPtrA(frame_, 0), 0);
}

TEST_F(FrameTest, CloseRequestPostsQuitAndDestroysTheFrame)
{
    SendMessageA(frame_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(frame_));
    MSG message;
    // The WM_QUIT filter skips other pending messages, and peeking fails at once where GetMessage
    // would wait if no quit had been posted. Its wParam is the exit code.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}

TEST_F(FrameTest, EditCommandsDoNothing)
{
    for (WPARAM command : {2049, 2050, 2051, 2052})
        EXPECT_EQ(SendMessageA(frame_, WM_COMMAND, command, 0), 0);
    EXPECT_TRUE(IsWindow(frame_));
}

TEST(StringTableTest, HoldsTheFourTexts)
{
    const char *expected[] = {"Page Wisp", "untitled", "Open...", "Debug trace"};
    for (int id = 1; id <= 4; id++) {
        // Cleared for each id, so a string that fails to load compares as empty.
        char text[64] = {};
        LoadStringA(GetModuleHandleA(nullptr), UINT(id), text, sizeof text);
        EXPECT_STREQ(text, expected[id - 1]) << id;
    }
}

TEST(IconTest, BothIconsLoad)
{
    for (int id : {ICON_FRAME, ICON_DOCUMENT}) {
        HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
        ASSERT_NE(icon, nullptr) << id;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        // A monochrome icon has no colour bitmap, so its mask is measured instead. Such a mask is
        // double height, but its width is still the icon's.
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, 32) << id;
        // GetIconInfo creates both bitmaps for the caller, who must delete them. The icon from
        // LoadIconA is shared and is not destroyed.
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

}  // namespace
