// The start-up argument: which part of the command line it is, and whether
// it is a URL or a path.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandLine, TakesTheFirstArgumentAfterTheProgram)
{
    // Blanks before the program, and blanks or a tab after it, are skipped, and quotes are dropped
    // from the result. An unclosed quote runs to the end of the line.
    const struct {
        const char *line;
        const char *argument;
    } cases[] = {
        {"pagewisp.exe http://127.0.0.1/a", "http://127.0.0.1/a"},
        {"\"C:\\Program Files\\pagewisp.exe\"   C:\\pages\\a.html  ", "C:\\pages\\a.html"},
        {"pagewisp.exe \"C:\\My Pages\\a.html\"", "C:\\My Pages\\a.html"},
        {"pagewisp.exe first second", "first"},
        {"pagewisp.exe", ""},
        {"pagewisp.exe    ", ""},
        {"  pagewisp.exe\tx", "x"},
        {"pagewisp.exe \"unclosed quote here", "unclosed quote here"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char argument[64];
        uint32_t length = command_line_argument(c.line, argument, sizeof argument);
        EXPECT_STREQ(argument, c.argument) << c.line;
        EXPECT_EQ(length, std::string(c.argument).size()) << c.line;
    }
    // Filled beforehand, so the check below shows that a null line still stores an empty string.
    char argument[4] = "xyz";
    EXPECT_EQ(command_line_argument(nullptr, argument, sizeof argument), 0u);
    EXPECT_STREQ(argument, "");
}

TEST(CommandLine, LongArgumentIsCutButItsLengthTold)
{
    std::string line = "pagewisp.exe " + std::string(100, 'u');
    char argument[16];
    // Leaves no zero in the buffer, so the 15-character string read back proves that the
    // terminator was written.
    memset(argument, '#', sizeof argument);
    // Of 100 characters 15 fit beside the terminator. The full length comes back, so a caller can
    // see the cut by comparing it with the buffer size.
    EXPECT_EQ(command_line_argument(line.c_str(), argument, sizeof argument), 100u);
    EXPECT_EQ(std::string(argument), std::string(15, 'u'));
    EXPECT_EQ(command_line_argument(line.c_str(), argument, 0), 0u) << "no room at all";
}

TEST(CommandLine, UrlOrPath)
{
    // A scheme starts with a letter and may go on with digits, '+', '-' and '.'. A single letter
    // before the colon counts as a drive, which makes "c:/a.gif" a path.
    const struct {
        const char *text;
        bool url;
    } cases[] = {
        {"http://127.0.0.1/", true}, {"file:C:/a.html", true}, {"x-y.z+1:rest", true},
        {"C:\\pages\\a.html", false}, {"c:/a.gif", false}, {"\\\\server\\share\\a.html", false},
        {"page.html", false}, {"1http:x", false}, {"", false}, {nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_line_is_url(c.text), c.url) << (c.text ? c.text : "(null)");
}

}  // namespace
