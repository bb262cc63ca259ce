// Starts pagewisp.exe as a person would (with and without a URL or path on
// its command line), watches its windows from outside, closes it with a
// close request as the close box would, and checks the clean shutdown and
// what its console showed.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "page_server.h"

namespace {

struct found_window {
    DWORD process_id;
    const char *class_name;
    const char *title;  // or null for any
    HWND window;
};

BOOL CALLBACK match_window(HWND window, LPARAM context)
{
    found_window *found = reinterpret_cast<found_window *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char class_name[32] = {}, title[64] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    GetWindowTextA(window, title, sizeof title);
    if (owner == found->process_id && std::string(class_name) == found->class_name &&
        (!found->title || std::string(title) == found->title)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_window(DWORD process_id, const char *class_name, const char *title = nullptr)
{
    found_window found{process_id, class_name, title, nullptr};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// Polls until the condition holds or the time (20 seconds unless given) passes.
bool wait_for(const std::function<bool()> &condition, int seconds = 20)
{
    for (int attempt = 0; attempt < seconds * 20; attempt++) {
        if (condition())
            return true;
        Sleep(50);
    }
    return condition();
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

HANDLE inheritable_output(const std::string &path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
}

std::string title_of(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The program under test, started with an optional argument.
class program {
public:
    explicit program(const std::string &name, const std::string &argument = "") : name_(name)
    {
        HANDLE out = inheritable_output(name + "_stdout.txt");
        HANDLE err = inheritable_output(name + "_stderr.txt");
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::string command = std::string(PAGEWISP_DIR "\\" PAGEWISP_EXE);
        if (!argument.empty())
            command += " \"" + argument + "\"";
        started_ = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, PAGEWISP_DIR, &startup,
                                  &process_);
        CloseHandle(out);
        CloseHandle(err);
        if (started_)
            wait_for([&] {
                frame_ = find_window(process_.dwProcessId, "pagewispframe");
                return frame_ && IsWindowVisible(frame_);
            });
    }
    ~program()
    {
        if (!started_)
            return;
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    bool started() const { return started_; }
    HWND frame() const { return frame_; }
    DWORD id() const { return process_.dwProcessId; }
    HWND mdi_client() const { return FindWindowExA(frame_, nullptr, "MDICLIENT", nullptr); }

    // The document windows, in no order the tests rely on: the z-order
    // changes with activation, and a new child sits at the bottom of it
    // until the MDI client activates it.
    std::vector<HWND> children() const
    {
        std::vector<HWND> found;
        for (HWND child = GetWindow(mdi_client(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            found.push_back(child);
        return found;
    }
    // The children's titles, sorted.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> found;
        for (HWND child : children())
            found.push_back(title_of(child));
        std::sort(found.begin(), found.end());
        return found;
    }
    bool wait_for_children(size_t count) const
    {
        return wait_for([&] { return children().size() == count; });
    }

    // Closes the frame like its close box; answers the exit code, or -1 when
    // the program did not end.
    long close()
    {
        PostMessageA(frame_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0)
            return -1;
        DWORD exit_code = 1;
        GetExitCodeProcess(process_.hProcess, &exit_code);
        return long(exit_code);
    }
    // Opens a location through File > Open URL..., as a user types it.
    bool enter_url(const std::string &location) const
    {
        PostMessageA(frame_, WM_COMMAND, 1026, 0);
        HWND dialog = nullptr;
        // The dialog is shown only after its controls exist and hold the home
        // URL; text set before that would be overwritten.
        if (!wait_for([&] {
                dialog = find_window(process_.dwProcessId, "#32770", "Enter URL");
                return dialog && IsWindowVisible(dialog) && GetDlgItem(dialog, 2048);
            }))
            return false;
        SetDlgItemTextA(dialog, 2048, location.c_str());
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
        return true;
    }
    std::string output() const { return read_file((name_ + "_stdout.txt").c_str()); }
    std::string errors() const { return read_file((name_ + "_stderr.txt").c_str()); }

private:
    std::string name_;
    bool started_ = false;
    PROCESS_INFORMATION process_ = {};
    HWND frame_ = nullptr;
};

// The closing traces of one window: "window X closing...", then for a
// document window "document Y released", then "window X deleting...".
struct closed_window {
    std::string record;
    bool document_released;
};

std::vector<closed_window> closings(const std::string &output, std::string *order_error)
{
    std::vector<closed_window> closed;
    std::regex line(R"(window (\S+) (closing|deleting)\.\.\.|document \S+ released)");
    std::string open_record;
    bool released = false;
    for (std::sregex_iterator at(output.begin(), output.end(), line), end; at != end; ++at) {
        const std::smatch &m = *at;
        if (m[0].str().rfind("document", 0) == 0) {
            released = true;
        } else if (m[2] == "closing") {
            if (!open_record.empty())
                *order_error += "window " + m[1].str() + " closes before " + open_record + " is deleted; ";
            open_record = m[1];
            released = false;
        } else {
            if (m[1] != open_record)
                *order_error += "window " + m[1].str() + " deleted out of order; ";
            closed.push_back({m[1], released});
            open_record.clear();
        }
    }
    return closed;
}

class winsock_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        WSADATA winsock;
        WSAStartup(MAKEWORD(1, 1), &winsock);
    }
    void TearDown() override { WSACleanup(); }
};
const ::testing::Environment *const winsock = ::testing::AddGlobalTestEnvironment(new winsock_environment);

const char page[] = "<html><head><title>Served page</title></head><body><p>Served text.</p></body></html>";

std::string write_page(const char *name, const std::string &bytes)
{
    std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

TEST(ProgramTest, OpensTheTraceWindowByItselfAndShutsDownCleanlyOnClose)
{
    program run("plain");
    ASSERT_TRUE(run.started()) << GetLastError();
    ASSERT_NE(run.frame(), nullptr) << "the frame window did not appear";
    EXPECT_EQ(title_of(run.frame()), "Page Wisp");
    EXPECT_NE(GetMenu(run.frame()), nullptr);
    ASSERT_TRUE(run.wait_for_children(1));
    EXPECT_EQ(title_of(run.children()[0]), "Debug trace");

    EXPECT_EQ(run.close(), 0);
    std::string output = run.output();
    EXPECT_EQ(output.find("Debugging window.\n"), 0u) << output;
    std::string order;
    std::vector<closed_window> closed = closings(output, &order);
    EXPECT_EQ(order, "");
    ASSERT_EQ(closed.size(), 1u) << output;
    EXPECT_FALSE(closed[0].document_released) << "the trace window has no document";
    EXPECT_EQ(run.errors().find("debug_break"), std::string::npos) << run.errors();
    EXPECT_EQ(run.errors().find("wine: Unhandled"), std::string::npos) << run.errors();
}

TEST(ProgramTest, CommandLineUrlOrPathOpensOneWindowAfterTheTraceWindow)
{
    page_server server("text/html", page);
    ASSERT_TRUE(server.listening());
    std::string path = write_page("pagewisp-program-test.html", page);
    const struct {
        const char *name;
        std::string argument;
        std::string load_line;
    } cases[] = {
        {"url", server.url("/page.html"), "load url(" + server.url("/page.html") + ")\n"},
        {"path", path, "load file(" + path + ")\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        program run(c.name, c.argument);
        ASSERT_NE(run.frame(), nullptr);
        ASSERT_TRUE(run.wait_for_children(2));
        const std::vector<std::string> shown = {"Debug trace", "Served page"};
        EXPECT_TRUE(wait_for([&] { return run.titles() == shown; })) << ::testing::PrintToString(run.titles());
        EXPECT_TRUE(wait_for([&] { return run.output().find("load complete, result=") != std::string::npos; }));
        Sleep(100);
        EXPECT_EQ(run.children().size(), 2u) << "exactly one window for the argument";
        EXPECT_EQ(run.close(), 0);
        std::string output = run.output();
        EXPECT_NE(output.find(c.load_line), std::string::npos) << output;
        EXPECT_LT(output.find("Debugging window.\n"), output.find(c.load_line)) << "the trace window opens first";
        EXPECT_EQ(run.errors().find("debug_break"), std::string::npos) << run.errors();
    }
    EXPECT_EQ(server.requests(), 1);
    std::filesystem::remove(path);
}

// Three windows open (the trace window, one from the command line, one
// through the Enter URL dialog driven from here): closing the frame closes
// each with its traces in order, and the leak check that follows is silent.
TEST(ProgramTest, ClosingTheFrameClosesEveryWindowBeforeTheLeakCheck)
{
    page_server server("text/html", page);
    ASSERT_TRUE(server.listening());
    std::string path = write_page("pagewisp-program-close.html", page);
    program run("close", path);
    ASSERT_NE(run.frame(), nullptr);
    ASSERT_TRUE(run.wait_for_children(2));

    ASSERT_TRUE(run.enter_url(server.url("/second.html")));
    ASSERT_TRUE(run.wait_for_children(3));
    const std::vector<std::string> shown = {"Debug trace", "Served page", "Served page"};
    EXPECT_TRUE(wait_for([&] { return run.titles() == shown; })) << ::testing::PrintToString(run.titles());

    EXPECT_EQ(run.close(), 0);
    std::string output = run.output();
    std::string order;
    std::vector<closed_window> closed = closings(output, &order);
    EXPECT_EQ(order, "") << output;
    ASSERT_EQ(closed.size(), 3u) << output;
    int with_document = 0;
    for (const closed_window &window : closed)
        with_document += window.document_released;
    EXPECT_EQ(with_document, 2) << "each document window releases its document between closing and deleting";
    EXPECT_EQ(run.errors().find("debug_break"), std::string::npos) << "the leak check found something: "
                                                                   << run.errors();
    EXPECT_EQ(run.errors().find("wine: Unhandled"), std::string::npos) << run.errors();
    std::filesystem::remove(path);
}

// Sends WM_NULL to a window again and again from a thread of its own, as
// another program would, and keeps the longest wait for an answer.
class answer_watch {
public:
    explicit answer_watch(HWND window) : window_(window), thread_([this] { run(); }) {}
    ~answer_watch() { stop(); }
    // Stops sending; the longest wait in seconds.
    double stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        return longest_;
    }

private:
    void run()
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        while (!stopping_) {
            LARGE_INTEGER sent, answered;
            QueryPerformanceCounter(&sent);
            DWORD_PTR result = 0;
            SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result);
            QueryPerformanceCounter(&answered);
            double waited = double(answered.QuadPart - sent.QuadPart) / double(frequency.QuadPart);
            longest_ = waited > longest_ ? waited : longest_;
            Sleep(2);
        }
    }
    HWND window_;
    std::atomic<bool> stopping_{false};
    double longest_ = 0;
    std::thread thread_;
};

double seconds_since(DWORD start)
{
    return double(GetTickCount() - start) / 1000.0;
}

std::string full_path(const char *name)
{
    char path[MAX_PATH] = {};
    GetFullPathNameA(name, sizeof path, path, nullptr);
    return path;
}

// GIFs whose headers declare 65535 x 65535 and 30000 x 30000 pixels of one
// colour (a few MB that expand to billions of pixels; made by
// make_gif_bomb.py at build time), opened through Open URL once the program
// has started: served in 4 KB pieces, and as a file (whose load runs to
// its end within the command, repainting as it goes). The frame answers
// messages all through the load and the repaints that follow, and a close,
// after the load or in the middle of it, ends the program promptly. The
// limits leave room for a loaded 2-core machine running two Windows suites
// side by side (an exit took 5.4 s once there), yet lie far below the 15 s
// and more that the frame went unanswered and a close waited when every
// repaint decoded the whole picture; the benchmark shows the figures.
TEST(ProgramTest, HugeDeclaredGifKeepsTheFrameAnsweringAndClosesPromptly)
{
    const double answer_limit = 3.0, exit_limit = 8.0;
    int runs = 0;
    for (const char *file : {"gif-bomb-65535.gif", "gif-bomb-30000.gif"}) {
        std::string bytes = read_file(file);
        ASSERT_GT(bytes.size(), 100000u) << file << " was not made";
        page_server server("image/gif", bytes, 4096, 1);
        ASSERT_TRUE(server.listening());
        for (bool served : {true, false}) {
            for (bool close_mid_load : {false, true}) {
                std::string name = std::string(file) + (served ? " served" : " as a file") +
                                   (close_mid_load ? ", closed mid-load" : "");
                SCOPED_TRACE(name);
                program run("bomb-" + std::to_string(runs++));
                ASSERT_NE(run.frame(), nullptr);
                ASSERT_TRUE(run.wait_for_children(1));
                answer_watch watch(run.frame());
                ASSERT_TRUE(run.enter_url(served ? server.url("/bomb.gif") : "file:" + full_path(file)));
                if (close_mid_load) {
                    // A third of the file stored: each 512-byte page stored writes a line.
                    std::string third = "tempfile_write(" + std::to_string(bytes.size() / 3 / 512 * 512) + ",";
                    EXPECT_TRUE(wait_for([&] { return run.output().find(third) != std::string::npos; }, 120));
                } else {
                    // The load ends, then the repaint that decodes the whole image.
                    EXPECT_TRUE(wait_for([&] { return run.output().find("load complete") != std::string::npos; }, 120));
                    EXPECT_TRUE(wait_for([&] { return run.output().find("GIF completed") != std::string::npos; }, 120));
                }
                double longest = watch.stop();
                DWORD closing = GetTickCount();
                EXPECT_EQ(run.close(), 0);
                double exit_seconds = seconds_since(closing);
                std::printf("[  figure  ] %s: longest unanswered %.3f s, exit %.3f s\n", name.c_str(), longest,
                            exit_seconds);
                EXPECT_LT(longest, answer_limit);
                EXPECT_LT(exit_seconds, exit_limit);
                EXPECT_EQ(run.errors().find("wine: Unhandled"), std::string::npos) << run.errors();
                EXPECT_EQ(run.errors().find("debug_break"), std::string::npos) << run.errors();
            }
        }
    }
}

}  // namespace
