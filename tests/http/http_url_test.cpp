// URL splitting and the exact request text with its dump on the trace.
#include "http/http_request.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "http_test_support.h"
#include "platform/trace.h"

namespace {

// Follows a request from URL to text: splitting into host, port and path, turning the path into a
// request target, and building the complete header block. Tables of inputs and expected results
// drive most of the tests, and the produced text is read back out of the response's own buffer by
// its length. The trace hook writes into two globals, so the test that uses it clears them,
// installs the hook, dumps, and removes the hook before it compares.
int trace_calls = 0;
std::string trace_text;
void record_trace_call(const char *text, int count)
{
    trace_calls++;
    // Appended by count, so the text need not end in a zero byte.
    trace_text.append(text, size_t(count));
}

struct url_case {
    const char *url;
    int result;
    const char *host;
    uint16_t port;
    const char *path;
};

// Ports are kept in 16 bits, so 70000 becomes 70000 - 65536 = 4464, and a missing or empty port
// gives 80. A query or fragment right after the host starts the path as it stands, without a slash
// in front. A URL without a colon is no error: it gives an empty host. Line breaks are refused
// wherever they stand, in the host or in the path.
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
    {"http://example.org?q=1", HTTP_URL_OK, "example.org", 80, "?q=1"},
    {"http://example.org#top", HTTP_URL_OK, "example.org", 80, "#top"},
    {"http://example.org:8080?q", HTTP_URL_OK, "example.org", 8080, "?q"},
    {"http://example.org:81#f", HTTP_URL_OK, "example.org", 81, "#f"},
    {"http://h/a\r\nX-Injected: 1", HTTP_URL_LINE_BREAK, nullptr, 0, nullptr},
    {"http://h\n/a", HTTP_URL_LINE_BREAK, nullptr, 0, nullptr},
};

TEST(SplitUrl, HostPortAndPath)
{
    for (const url_case &c : url_cases) {
        http_url_parts parts;
        ASSERT_EQ(http_split_url(c.url, &parts), c.result) << c.url;
        // Refused rows hold null for host and path, so they must not reach the comparisons below.
        if (c.result != HTTP_URL_OK)
            continue;
        EXPECT_STREQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        // The path is delimited by path_length, not by a zero byte.
        EXPECT_EQ(std::string(parts.path, parts.path_length), c.path) << c.url;
    }
}

TEST(SplitUrl, HostLengthLimit)
{
    // 255 characters is the longest host accepted and 256, tried below, the shortest one refused.
    // The port and path after it show that parsing carries on correctly behind a host of full
    // length.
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
    // Nothing follows this host, so the refusal does not depend on a port or path coming after it.
    std::string far_too_long = "http://" + std::string(5000, 'h');
    EXPECT_EQ(http_split_url(far_too_long.c_str(), &guarded.parts), HTTP_URL_HOST_TOO_LONG);
}

// A fresh response has no text yet, so after one append its whole text is the target. No stream,
// sink or view is needed for that.
std::string target_of(const char *path)
{
    http_response response = http_response_create(nullptr, nullptr, nullptr);
    EXPECT_EQ(http_append_request_target(response, path, uint32_t(strlen(path))), 0);
    http_response_record *fields = http_fields(response);
    std::string target(reinterpret_cast<char *>(http_text(fields)), fields->text_length);
    http_response_release(response);
    return target;
}

TEST(Request, TargetAsServersExpectIt)
{
    // The target ends at the first '#', and gets a leading slash if the path has none. A percent
    // sign is kept only when two hex digits follow: in "/%%41" the first is followed by "%4" and
    // becomes %25, while the second starts the valid %41 and stays. Existing escapes keep their
    // letter case, new ones use capitals. Bytes from 0x80 up are escaped one by one, so a two-byte
    // UTF-8 character gives two escapes.
    const struct {
        const char *path;
        const char *target;
    } cases[] = {
        {"/", "/"},
        {"/a/b?q=1&r=2", "/a/b?q=1&r=2"},
        {"/ok.html#frag", "/ok.html"},
        {"/a?x=1#f#g", "/a?x=1"},
        {"#only", "/"},
        {"?q=1", "/?q=1"},
        {"?q=1#f", "/?q=1"},
        {"/with space/?x= y", "/with%20space/?x=%20y"},
        {"/tab\there\x01\x1f\x7f", "/tab%09here%01%1F%7F"},
        {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/caf\xc3\xa9?\x80\xff", "/caf%C3%A9?%80%FF"},
        {"/%41%2f%7E", "/%41%2f%7E"},
        {"/100%", "/100%25"},
        {"/%4", "/%254"},
        {"/%g1%1g", "/%25g1%251g"},
        {"/50%?x=%", "/50%25?x=%25"},
        {"/%%41", "/%25%41"},
        {"/kept-as-is:@!$&'()*+,;=~._-[]", "/kept-as-is:@!$&'()*+,;=~._-[]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(target_of(c.path), c.target) << c.path;
}

TEST(Request, ExactTextAndDump)
{
    // This one URL exercises three rules at once: the space is escaped, the fragment is dropped,
    // and the port shows up in the Host line.
    http_url_parts parts;
    ASSERT_EQ(http_split_url("http://example.org:8080/a b?c#d", &parts), HTTP_URL_OK);
    http_response response = http_response_create(nullptr, nullptr, nullptr);
    ASSERT_EQ(http_build_request(response, &parts), 0);
    const std::string expected =
        "GET /a%20b?c HTTP/1.1\r\n"
        "Host: example.org:8080\r\n"
        "Accept: text/plain, text/html, image/gif\r\n"
        "Accept-Language: en\r\n"
        "User-Agent: unseen/1.0\r\n"
        "Connection: close\r\n"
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
    // The begin and end lines arrive as one call apiece, which accounts for the 2 added to the
    // length.
    EXPECT_EQ(trace_calls, int(expected.size()) + 2);  // one call per character
    EXPECT_EQ(trace_text, "=== header dump begin, length=" + std::to_string(expected.size()) + " ===\n" + expected +
                        "=== header dump end ===\n");
    http_response_release(response);
}

// The Host line carries the port the connection goes to, unless it is the
// default one.
TEST(Request, HostLineNamesAPortOtherThan80)
{
    // An explicit :80 and an empty port both split to 80, so neither shows in the Host line. For
    // 70000 the line names the wrapped value 4464.
    const struct {
        const char *url;
        const char *host_line;
    } cases[] = {
        {"http://example.org/", "Host: example.org\r\n"},
        {"http://example.org:80/", "Host: example.org\r\n"},
        {"http://example.org:/", "Host: example.org\r\n"},
        {"http://example.org:8080/", "Host: example.org:8080\r\n"},
        {"http://127.0.0.1:65535/", "Host: 127.0.0.1:65535\r\n"},
        {"http://h:1/", "Host: h:1\r\n"},
        {"http://h:70000/", "Host: h:4464\r\n"},
    };
    for (const auto &c : cases) {
        http_url_parts parts;
        ASSERT_EQ(http_split_url(c.url, &parts), HTTP_URL_OK) << c.url;
        http_response response = http_response_create(nullptr, nullptr, nullptr);
        ASSERT_EQ(http_build_request(response, &parts), 0);
        http_response_record *fields = http_fields(response);
        std::string text(reinterpret_cast<char *>(http_text(fields)), fields->text_length);
        // Skips the request line: find gives the position of its line break, and 2 more is where
        // the Host line starts. The piece compared includes its own line break, so "Host: h:1"
        // cannot pass for a longer port such as "h:10".
        size_t line = text.find("\r\n") + 2;
        EXPECT_EQ(text.substr(line, text.find("\r\n", line) + 2 - line), c.host_line) << c.url;
        http_response_release(response);
    }
}

}  // namespace
