// Host name lookups: the answer always comes later, on the lookup's thread.
#include <gtest/gtest.h>

#include "net_test_support.h"

namespace {

// Carries one lookup's answer from the callback's thread to the test. It must outlive the
// callback, which writes through a raw pointer to it, and its destructor closes the event.
struct lookup_result {
    // Manual reset and initially unsignalled, so a callback that finishes before the wait begins
    // is still noticed.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    hostInfo *info = nullptr;
    DWORD thread = 0;
    ~lookup_result() { CloseHandle(done); }
};

void record_lookup(hostInfo *info, void *cookie)
{
    lookup_result *result = static_cast<lookup_result *>(cookie);
    result->info = info;
    result->thread = GetCurrentThreadId();
    // Signalled last: the waiting test reads both fields as soon as this wakes it.
    SetEvent(result->done);
}

// Runs one lookup and returns what it printed on standard output.
std::string look_up(const char *name, hostInfo *info, lookup_result *result)
{
    testing::internal::CaptureStdout();
    // cacheFault here means the answer is still pending; the outcome arrives in info->rtnCode.
    EXPECT_EQ(resolver_lookup(name, info, record_lookup, result), cacheFault) << name;
    EXPECT_EQ(WaitForSingleObject(result->done, 30000), WAIT_OBJECT_0) << name;
    // Capture ends only after the wait, so text printed by the lookup thread before the callback
    // is included.
    return testing::internal::GetCapturedStdout();
}

bool all_zero(const void *bytes, size_t count)
{
    const uint8_t *at = static_cast<const uint8_t *>(bytes);
    for (size_t index = 0; index < count; index++)
        if (at[index])
            return false;
    return true;
}

TEST(ResolverTest, OpenHasNothingToDo)
{
    EXPECT_EQ(resolver_open(nullptr), 0);
}

TEST(ResolverTest, AnAddressLiteralResolvesLaterOnTheLookupThread)
{
    hostInfo info = {};
    lookup_result result;
    std::string printed = look_up("127.0.0.1", &info, &result);
    EXPECT_EQ(result.info, &info);
    EXPECT_NE(result.thread, GetCurrentThreadId());
    EXPECT_EQ(info.rtnCode, 0);
    // Network byte order: 0x7F000001 is stored as bytes 7F 00 00 01.
    EXPECT_EQ(info.addr[0], htonl(INADDR_LOOPBACK));
    EXPECT_EQ(info.addr[1], 0u);
    EXPECT_EQ(info.addr[2], 0u);
    EXPECT_EQ(info.addr[3], 0u);
    EXPECT_STREQ(info.cname, "127.0.0.1");
    EXPECT_EQ(info.alignment, 0);
    EXPECT_EQ(printed, "resolved (127.0.0.1)\n");
}

TEST(ResolverTest, ANameThatDoesNotResolveGivesThePlatformsCode)
{
    hostInfo info = {};
    lookup_result result;
    std::string printed = look_up("nothing.invalid", &info, &result);
    EXPECT_EQ(result.info, &info);
    EXPECT_GE(info.rtnCode, 10000) << "a Winsock error code";
    // Checks the whole array, so leftovers behind a leading terminator would show too.
    EXPECT_TRUE(all_zero(info.cname, sizeof info.cname));
    EXPECT_TRUE(all_zero(info.addr, sizeof info.addr));
    EXPECT_EQ(printed, "");
}

}  // namespace
