#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string screen_text;
int screen_calls = 0;

void record_screen(const char *text, int count)
{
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
    EXPECT_EQ(trace_printf("load complete, result=%ld\n", 0L), 24);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "load complete, result=0\n");
    EXPECT_EQ(screen_text, "load complete, result=0\n");
}

TEST_F(TraceTest, EmptyOutputChangesNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(trace_printf("%s", ""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(screen_calls, 0);
}

TEST_F(TraceTest, LongOutputIsCutToTheBuffer)
{
    std::string longer(3000, 'x');
    testing::internal::CaptureStdout();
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

}  // namespace
