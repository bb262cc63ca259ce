// Starts pagewisp.exe, waits for its frame, closes it with a close request
// as the close box would, and checks the clean shutdown.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct found_window {
    DWORD process_id;
    HWND window;
};

BOOL CALLBACK match_frame(HWND window, LPARAM context)
{
    found_window *found = reinterpret_cast<found_window *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char class_name[32] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (owner == found->process_id && std::string(class_name) == "pagewispframe") {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_frame(DWORD process_id)
{
    for (int attempt = 0; attempt < 300; attempt++) {
        found_window found{process_id, nullptr};
        EnumWindows(match_frame, reinterpret_cast<LPARAM>(&found));
        if (found.window && IsWindowVisible(found.window))
            return found.window;
        Sleep(50);
    }
    return nullptr;
}

std::string read_file(const char *path)
{
    std::string text;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

HANDLE inheritable_output(const char *path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
}

TEST(ProgramTest, StartsWithItsFrameAndShutsDownCleanlyOnClose)
{
    HANDLE out = inheritable_output("program_stdout.txt");
    HANDLE err = inheritable_output("program_stderr.txt");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    char command[] = PAGEWISP_DIR "\\" PAGEWISP_EXE;
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, PAGEWISP_DIR, &startup,
                               &process))
        << GetLastError();
    CloseHandle(out);
    CloseHandle(err);

    HWND frame = wait_for_frame(process.dwProcessId);
    ASSERT_NE(frame, nullptr) << "the frame window did not appear";
    char title[64] = {};
    GetWindowTextA(frame, title, sizeof title);
    EXPECT_STREQ(title, "Page Wisp");
    EXPECT_NE(GetMenu(frame), nullptr);
    EXPECT_NE(FindWindowExA(frame, nullptr, "MDICLIENT", nullptr), nullptr);

    PostMessageA(frame, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "the program did not end";
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    EXPECT_EQ(exit_code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::string errors = read_file("program_stderr.txt");
    EXPECT_EQ(errors.find("debug_break"), std::string::npos) << errors;
}

}  // namespace
