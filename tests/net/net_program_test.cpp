// The real program closed by the user while a page is still arriving or its
// connect is still under way: it must end at once, with exit status 0, the
// network's work stopped before Winsock cleanup and nothing reported by the
// leak check.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "net_test_support.h"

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

HANDLE inheritable_output(const char *path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
}

DWORD file_size(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

// A page without a length that never ends: sent until the reader goes.
void serve_endless_page(SOCKET connection, int)
{
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos)
        if (!recv_exactly(connection, &request, request.size() + 1))
            return;
    if (!send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"))
        return;
    const std::string piece(65536, 'p');
    while (send_all(connection, piece)) {
    }
}

// A whole page, and then the connection kept open: a server that keeps
// connections whatever the request asks.
const char KEPT_PAGE[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\npage";

void serve_page_and_keep_the_connection(SOCKET connection, int)
{
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos)
        if (!recv_exactly(connection, &request, request.size() + 1))
            return;
    if (!send_all(connection, KEPT_PAGE))
        return;
    std::string rest;
    recv_until_close(connection, &rest, 30000);
}

const char STDOUT_PATH[] = "network_program_stdout.txt";
const char STDERR_PATH[] = "network_program_stderr.txt";

// Starts the program with the URL, waits until the case's moment has come,
// closes the frame like the close box and checks how the program ended.
// The program's console output goes to output.
void close_program_during(uint16_t port, const std::function<bool()> &moment, std::string *output)
{
    DeleteFileA("c:/pagewisp.txt");
    HANDLE out = inheritable_output(STDOUT_PATH);
    HANDLE err = inheritable_output(STDERR_PATH);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string command =
        std::string(PAGEWISP_DIR "\\" PAGEWISP_EXE " http://127.0.0.1:") + std::to_string(port) + "/page";
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, PAGEWISP_DIR, &startup,
                               &process))
        << GetLastError();
    CloseHandle(out);
    CloseHandle(err);

    found_window found{process.dwProcessId, nullptr};
    EXPECT_TRUE(wait_until([&] {
        EnumWindows(match_frame, reinterpret_cast<LPARAM>(&found));
        return found.window != nullptr;
    }));
    EXPECT_TRUE(wait_until(moment, 60000));
    DWORD asked_at = GetTickCount();
    PostMessageA(found.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "the program did not end";
    printf("the program ended %lu ms after the close request\n", static_cast<unsigned long>(GetTickCount() - asked_at));
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    EXPECT_EQ(exit_code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::string errors = read_file(STDERR_PATH);
    EXPECT_EQ(errors.find("debug_break"), std::string::npos) << "a leak or a misuse was reported:\n" << errors;
    EXPECT_EQ(errors.find("wine: Unhandled"), std::string::npos) << errors;
    *output = read_file(STDOUT_PATH);
    EXPECT_NE(output->find("stream_release("), std::string::npos) << "the stream was destroyed";
    EXPECT_EQ(output->find("network shutdown:"), std::string::npos) << "work was left when the limit passed";
    DeleteFileA("c:/pagewisp.txt");
}

TEST(ProgramNetworkTest, ClosingWhileAPageArrives)
{
    test_server server(serve_endless_page);
    // Every received byte goes to the capture file.
    std::string output;
    close_program_during(server.port(), [] { return file_size("c:/pagewisp.txt") >= (1u << 20); }, &output);
    server.join();
}

TEST(ProgramNetworkTest, ClosingWhileTheConnectWaits)
{
    full_listener peer;
    std::string output;
    close_program_during(
        peer.port(),
        [] { return read_file(STDOUT_PATH).find("invoke TCPActiveOpen returned 0") != std::string::npos; }, &output);
    EXPECT_NE(output.find("connect task failed ioResult=-23012"), std::string::npos)
        << "the connect was still waiting when the program closed:\n" << output;
}

TEST(ProgramNetworkTest, ClosingWhileTheCompletePageWaitsForTheServersClose)
{
    test_server server(serve_page_and_keep_the_connection);
    std::string output;
    close_program_during(server.port(), [] { return file_size("c:/pagewisp.txt") >= sizeof KEPT_PAGE - 1; },
                         &output);
    server.join();
    EXPECT_EQ(output.find("connection still open"), std::string::npos)
        << "the program closed after the wait instead of during it:\n" << output;
}

}  // namespace
