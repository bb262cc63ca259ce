// URL splitting and the exact request text with its dump on the trace.
#include "http/http_request.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "http_test_support.h"
#include "platform/trace.h"

namespace {

int trace_calls = 0;
std::string trace_text;
void record_trace_call(const char *text, int count)
{
    trace_calls++;
    trace_text.append(text, size_t(count));
}

struct url_case {
    const char *url;
    int result;
    const char *host;
    uint16_t port;
    const char *path;
};

const url_case url_cases[] = {
    {"http://example.org", HTTP_URL_OK, "example.org", 80, "/"},
    {"http://example.org:8080/a/b?q=1&r=2#frag", HTTP_URL_OK, "example.org", 8080, "/a/b?q=1&r=2#frag"},
    {"http:example.org/x", HTTP_URL_OK, "example.org", 80, "/x"},
    {"http:////example.org/x", HTTP_URL_OK, "example.org", 80, "/x"},
    {"http://example.org:/x", HTTP_URL_OK, "example.org", 80, "/x"},
    {"http://example.org:70000/", HTTP_URL_OK, "example.org", 4464, "/"},
    {"http://example.org:8a0b/", HTTP_URL_OK, "example.org", 80, "/"},
    {"http://127.0.0.1:65535", HTTP_URL_OK, "127.0.0.1", 65535, "/"},
    {"no colon at all", HTTP_URL_OK, "", 80, "/"},
    {"", HTTP_URL_OK, "", 80, "/"},
    {"http://h/with space//and//slashes", HTTP_URL_OK, "h", 80, "/with space//and//slashes"},
    {"http://h/a\r\nX-Injected: 1", HTTP_URL_LINE_BREAK, nullptr, 0, nullptr},
    {"http://h\n/a", HTTP_URL_LINE_BREAK, nullptr, 0, nullptr},
};

TEST(SplitUrl, HostPortAndPath)
{
    for (const url_case &c : url_cases) {
        http_url_parts parts;
        ASSERT_EQ(http_split_url(c.url, &parts), c.result) << c.url;
        if (c.result != HTTP_URL_OK)
            continue;
        EXPECT_STREQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(std::string(parts.path, parts.path_length), c.path) << c.url;
    }
}

TEST(SplitUrl, HostLengthLimit)
{
    std::string fits = "http://" + std::string(255, 'h') + ":81/p";
    http_url_parts parts;
    ASSERT_EQ(http_split_url(fits.c_str(), &parts), HTTP_URL_OK);
    EXPECT_EQ(std::string(parts.host), std::string(255, 'h'));
    EXPECT_EQ(parts.port, 81);

    // Guard bytes after the buffer show that nothing is written past it.
    struct {
        http_url_parts parts;
        char guard[64];
    } guarded;
    memset(guarded.guard, 'G', sizeof guarded.guard);
    std::string too_long = "http://" + std::string(256, 'h') + "/p";
    EXPECT_EQ(http_split_url(too_long.c_str(), &guarded.parts), HTTP_URL_HOST_TOO_LONG);
    EXPECT_EQ(std::string(guarded.guard, sizeof guarded.guard), std::string(64, 'G'));
    std::string far_too_long = "http://" + std::string(5000, 'h');
    EXPECT_EQ(http_split_url(far_too_long.c_str(), &guarded.parts), HTTP_URL_HOST_TOO_LONG);
}

TEST(Request, ExactTextAndDump)
{
    http_url_parts parts;
    ASSERT_EQ(http_split_url("http://example.org:8080/a?b#c", &parts), HTTP_URL_OK);
    http_response response = http_response_create(nullptr, nullptr, nullptr);
    ASSERT_EQ(http_build_request(response, &parts), 0);
    const std::string expected =
        "GET /a?b#c HTTP/1.1\r\n"
        "Host: example.org\r\n"
        "Accept: text/plain, text/html, image/gif\r\n"
        "Accept-Language: en\r\n"
        "User-Agent: unseen/1.0\r\n"
        "\r\n";
    http_response_record *fields = http_fields(response);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(http_text(fields)), fields->text_length), expected);

    // The trace screen sees the bytes as written (the console may translate
    // line ends).
    trace_calls = 0;
    trace_text.clear();
    trace_set_screen(record_trace_call);
    testing::internal::CaptureStdout();
    http_dump_text(response);
    testing::internal::GetCapturedStdout();
    trace_set_screen(nullptr);
    EXPECT_EQ(trace_calls, int(expected.size()) + 2);  // one call per character
    EXPECT_EQ(trace_text, "=== header dump begin, length=" + std::to_string(expected.size()) + " ===\n" + expected +
                        "=== header dump end ===\n");
    http_response_release(response);
}

}  // namespace
