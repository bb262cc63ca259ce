/*
 * Checks trace and console output from both ends: what standard output receives and what a
 * registered screen callback is handed. The fixture installs a recorder as that callback after
 * clearing the shared globals, and removes it afterwards, so a test sees just its own text.
 * Standard output is read through the framework's capture, or through a redirected descriptor
 * where the exact line ends matter. A hold delays the console side alone: the held bytes come out
 * when the outermost hold ends, when too much has piled up, or when the holding thread calls
 * debug_break.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <thread>

#include "debug_counter.h"

namespace {

// The recorder below is a plain function without a context argument, so what it gathers has to
// live at file scope.
std::string screen_text;
int screen_calls = 0;

void record_screen(const char *text, int count)
{
    // Takes exactly count bytes and does not look for a terminating zero.
    screen_text.append(text, size_t(count));
    screen_calls++;
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen_text.clear();
        screen_calls = 0;
        trace_set_screen(record_screen);
    }
    void TearDown() override { trace_set_screen(nullptr); }
};

TEST_F(TraceTest, FormatsAndReachesTheScreen)
{
    testing::internal::CaptureStdout();
    // The result counts what was written: 23 characters and the newline.
    EXPECT_EQ(trace_printf("load complete, result=%ld\n", 0L), 24);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "load complete, result=0\n");
    EXPECT_EQ(screen_text, "load complete, result=0\n");
}

TEST_F(TraceTest, EmptyOutputChangesNothing)
{
    testing::internal::CaptureStdout();
    // Empty text must not reach the callback at all, not even as a call with a count of 0.
    EXPECT_EQ(trace_printf("%s", ""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(screen_calls, 0);
}

TEST_F(TraceTest, LongOutputIsCutToTheBuffer)
{
    std::string longer(3000, 'x');
    testing::internal::CaptureStdout();
    // One byte of the buffer goes to the terminating zero. The result is the length after the cut,
    // unlike snprintf, which would return 3000 here.
    EXPECT_EQ(trace_printf("%s", longer.c_str()), TRACE_BUFFER_SIZE - 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), size_t(TRACE_BUFFER_SIZE - 1));
    EXPECT_EQ(screen_text.size(), size_t(TRACE_BUFFER_SIZE - 1));
}

TEST_F(TraceTest, ConsolePrintfBypassesTheScreen)
{
    testing::internal::CaptureStdout();
    console_printf("Unrecognized attribute '%s'\n", "FOO");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unrecognized attribute 'FOO'\n");
    EXPECT_EQ(screen_calls, 0);
}

// The bytes standard output receives while write runs, line ends as they
// are (the test framework's capture reads them back in text mode).
std::string raw_stdout(const std::function<void()> &write)
{
    const char *path = "trace_test_stdout.tmp";
    // Text still in stdio's buffer would otherwise land in the file once descriptor 1 is switched.
    fflush(stdout);
    // Keeps the real standard output open under another number, so that it can be put back after
    // the write.
    int saved = dup(1);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
    write();
    // Pushes the written text into the file while descriptor 1 still refers to it. After the
    // switch back it would go to the real output.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string bytes;
    // Opened in binary mode, so that under Windows a stored \r\n is not read back as \n.
    if (FILE *in = fopen(path, "rb")) {
        char buffer[256];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, got);
        fclose(in);
    }
    remove(path);
    return bytes;
}

TEST_F(TraceTest, TextLinesEndAsTheCLibrarysPrintEndsThem)
{
    std::string printed = raw_stdout([] { printf("tempfile_write(0,512)\nPARSER:\n"); });
#if defined(_WIN32)
    EXPECT_EQ(printed, "tempfile_write(0,512)\r\nPARSER:\r\n");
#else
    EXPECT_EQ(printed, "tempfile_write(0,512)\nPARSER:\n");
#endif
    EXPECT_EQ(raw_stdout([] { console_text_printf("tempfile_write(%d,%d)\nPARSER:\n", 0, 512); }), printed);
    // The same text in two pieces under a hold: line ends must be converted once, neither skipped
    // nor doubled when the held bytes are written.
    EXPECT_EQ(raw_stdout([] {
                  trace_hold_begin();
                  console_text_printf("tempfile_write(0,512)\n");
                  console_text_printf("PARSER:\n");
                  trace_hold_end();
              }),
              printed);
    EXPECT_EQ(screen_calls, 0);
}

TEST_F(TraceTest, TextGoesOutAsFormattingItWithPercentSWould)
{
    struct text_case {
        std::string text;
        std::string traced;
    } cases[] = {
        {"plain 100%s\n", "plain 100%s\n"},      // no formatting of its own
        {std::string("up\0to", 5), "up"},         // stops at a zero byte
        {std::string("01234567\0", 9), "01234567"},               // wherever it lies
        {std::string("0123456789abc\0def", 17), "0123456789abc"},
        {std::string("\0lead", 5), ""},           // nothing at all
        {std::string(3000, 'y'), std::string(TRACE_BUFFER_SIZE - 1, 'y')},  // cut to the buffer
    };
    for (const text_case &c : cases) {
        screen_text.clear();
        screen_calls = 0;
        testing::internal::CaptureStdout();
        // For the five bytes of "up\0to" the result is 2, the length of what came out and not of
        // what was passed in.
        EXPECT_EQ(trace_text(c.text.data(), int(c.text.size())), int(c.traced.size()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.traced);
        EXPECT_EQ(screen_text, c.traced);
        EXPECT_EQ(screen_calls, c.traced.empty() ? 0 : 1);
    }
}

TEST_F(TraceTest, HeldOutputComesOutWholeAndInOrderAtTheEnd)
{
    testing::internal::CaptureStdout();
    trace_hold_begin();
    std::string expected;
    // More than the hold keeps at once, so it is also written while held.
    for (int i = 0; i < 400; i++) {
        // Neighbouring pieces use different letters, so a lost or swapped piece shows. The pieces
        // alone come to 400 * 255 = 102000 bytes.
        std::string piece(255, char('a' + i % 26));
        trace_text(piece.data(), int(piece.size()));
        console_printf("[%d]", i);
        expected += piece + "[" + std::to_string(i) + "]";
    }
    trace_hold_begin();  // holds nest: only the outer end writes
    trace_printf("inner\n");
    trace_hold_end();
    // 400 pieces and "inner"; the console_printf calls in between do not count.
    EXPECT_EQ(screen_calls, 401);  // the screen got every trace at once
    trace_printf("last\n");
    trace_hold_end();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + "inner\nlast\n");
    // The 11 is "inner\n" with 6 characters and "last\n" with 5.
    EXPECT_EQ(screen_text.size(), 400 * 255 + 11u);
}

TEST_F(TraceTest, DebugBreakWritesHeldOutputOnlyOnTheHoldingThread)
{
    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    trace_hold_begin();
    trace_printf("before the report\n");
    // The join makes sure this break is over before the capture is read.
    std::thread([] { debug_break(); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Reading a capture also ends it, so each stage starts a new one.
    testing::internal::CaptureStdout();
    debug_break();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before the report\n");
    testing::internal::CaptureStdout();
    // The text that the break has already written must not come out a second time when the hold
    // ends.
    trace_printf("after\n");
    trace_hold_end();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after\n");
    // Both breaks are counted, the one on the other thread too, although it wrote no held text.
    EXPECT_EQ(breaks.reports(), 2u);
}

TEST_F(TraceTest, TextBeyondAsciiIsStillConvertedForTheConsole)
{
    // The second piece's one byte beyond ASCII comes after its first eight.
#if defined(_WIN32)
    const std::string console = "caf\x82 na\x8bve sixteen bytes \x82\n";  // code page 437, the console's under Wine
#else
    // Outside Windows the bytes are expected back unchanged.
    const std::string console = "caf\xe9 na\xefve sixteen bytes \xe9\n";
#endif
    for (bool held : {false, true}) {
        testing::internal::CaptureStdout();
        if (held)
            trace_hold_begin();
        trace_printf("caf\xe9 na\xefve ");
        // The 16 covers 14 ASCII characters, the byte \xe9 and the newline.
        trace_text("sixteen bytes \xe9\n", 16);
        if (held)
            trace_hold_end();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), console) << (held ? "held" : "at once");
    }
    // The screen takes the text as it is.
    EXPECT_EQ(screen_text, "caf\xe9 na\xefve sixteen bytes \xe9\ncaf\xe9 na\xefve sixteen bytes \xe9\n");
}

}  // namespace
