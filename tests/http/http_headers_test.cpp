// Header parsing: status line, the eight named headers, media types and
// character sets, token splitting and line splitting.
#include "http_test_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include "platform/mem.h"
#include "platform/trace.h"

using namespace http_test;

namespace {

// Feeds header blocks to a response and checks the fields they leave in its record, then tries the
// token splitter, the media type parser and the response's text store on their own. The table runs
// through one parameterized test, which adds the blank line itself, so the lines of a case must
// not contain it. The record keeps the Location as a range into the response's text, so it has to
// be copied out while the response lives, and the copy disposed of. Remarks about connection
// tokens go to standard error and are captured there.
struct header_case {
    const char *name;
    const char *lines;  // status line and headers, each ended by CR LF
    uint16_t status;
    uint8_t has_content_length;
    uint32_t content_length;
    uint8_t content_type;
    uint8_t charset;
    uint8_t chunked;
    const char *location;  // null: none
};

// Some results need a second look. The comma in 1,234 is skipped, giving 1234. A length of none
// counts as present with value 0. 4294967301 is 5 more than 32 bits can hold and is dropped rather
// than read as 5. Quotes stay part of a charset value, so it matches no known name. A later
// Content-Type without a charset also clears the earlier charset.
const header_case header_cases[] = {
    {"status with reason", "HTTP/1.1 404 Not Found\r\n", 404, 0, 0, 0, 0, 0, nullptr},
    {"status line with version only", "HTTP/1.1\r\n", 0, 0, 0, 0, 0, 0, nullptr},
    {"lower-case Content-Length with a comma", "HTTP/1.0 200 OK\r\ncontent-length: 1,234\r\n", 200, 1, 1234, 0,
     0, 0, nullptr},
    {"Content-Length without digits", "HTTP/1.0 200 OK\r\nContent-Length: none\r\n", 200, 1, 0, 0, 0, 0,
     nullptr},
    {"Content-Length over 32 bits counts as none", "HTTP/1.0 200 OK\r\nContent-Length: 4294967301\r\n", 200,
     0, 0, 0, 0, 0, nullptr},
    {"largest 32-bit Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 4294967295\r\n", 200, 1,
     4294967295u, 0, 0, 0, nullptr},
    {"html with upper-case charset", "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n", 200,
     0, 0, CONTENT_TEXT_HTML, CHARSET_ISO_8859_1, 0, nullptr},
    {"upper-case plain text", "HTTP/1.1 200 OK\r\nContent-Type: TEXT/PLAIN\r\n", 200, 0, 0, CONTENT_TEXT_PLAIN,
     0, 0, nullptr},
    {"unknown media type", "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n", 200, 0, 0, 0, 0, 0, nullptr},
    {"gif without spaces", "HTTP/1.1 200 OK\r\nContent-Type:image/gif;charset=x-mac-roman\r\n", 200, 0, 0,
     CONTENT_IMAGE_GIF, CHARSET_MAC_ROMAN, 0, nullptr},
    {"quoted charset matches nothing", "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\"utf-8\"\r\n", 200,
     0, 0, CONTENT_TEXT_HTML, 0, 0, nullptr},
    {"later charset parameter wins",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8; charset=x-mac-roman\r\n", 200, 0, 0,
     CONTENT_TEXT_HTML, CHARSET_MAC_ROMAN, 0, nullptr},
    {"later Content-Type replaces both ids",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Type: text/plain\r\n", 200, 0, 0,
     CONTENT_TEXT_PLAIN, 0, 0, nullptr},
    {"Chunked with a capital", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n", 200, 0, 0, 0, 0, 1, nullptr},
    {"a list with chunked is ignored", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n", 200, 0, 0, 0, 0,
     0, nullptr},
    {"Location with trailing blanks", "HTTP/1.1 302 Found\r\nLocation: http://h/x \t\r\n", 302, 0, 0, 0, 0, 0,
     "http://h/x"},
    {"folded Location keeps its first line", "HTTP/1.1 302 Found\r\nLocation: /a\r\n  /continued\r\n", 302, 0, 0,
     0, 0, 0, "/a"},
    {"Location with nothing after the colon", "HTTP/1.1 302 Found\r\nLocation:\r\n", 302, 0, 0, 0, 0, 0, nullptr},
    {"Location of spaces only", "HTTP/1.1 302 Found\r\nLocation:    \r\n", 302, 0, 0, 0, 0, 0, nullptr},
    {"lines without a name are ignored", "HTTP/1.1 200 OK\r\njust words\r\nX-Other: 1\r\n", 200, 0, 0, 0, 0, 0,
     nullptr},
    {"later status line wins", "HTTP/1.1 100 Continue\r\nHTTP/1.1 301 Moved\r\n", 301, 0, 0, 0, 0, 0, nullptr},
};

class HeaderTest : public ::testing::TestWithParam<header_case> {};

TEST_P(HeaderTest, FillsTheFields)
{
    const header_case &c = GetParam();
    sink_log log;
    content_sink sink = recording_sink_create(&log);
    http_response response = queued_response(sink, nullptr);
    // The blank line completes the header block; until it arrives the response would stay in its
    // header state.
    std::string text = std::string(c.lines) + "\r\n";
    EXPECT_EQ(feed(response, text, false), text.size());

    http_response_record *fields = http_fields(response);
    // A Content-Length of 0 is a whole body already.
    bool empty_body = c.has_content_length && c.content_length == 0 && !c.chunked;
    // A Content-Length without digits has value 0 and so completes at once too. Without a length
    // or chunked coding, the response goes on reading a body.
    EXPECT_EQ(fields->state, empty_body ? HTTP_COMPLETE : HTTP_READING_BODY);
    EXPECT_EQ(fields->status, c.status);
    EXPECT_EQ(fields->has_content_length, c.has_content_length);
    EXPECT_EQ(fields->content_length, c.content_length);
    EXPECT_EQ(fields->content_type, c.content_type);
    EXPECT_EQ(fields->charset, c.charset);
    EXPECT_EQ(fields->chunked, c.chunked);
    // A chunked body starts by expecting a size line; for other bodies this state stays 0.
    EXPECT_EQ(fields->chunk_state, c.chunked ? HTTP_CHUNK_SIZE : 0);
    EXPECT_EQ(fields->parsed, text.size());
    // An empty range copies as null, so a Location of spaces only looks the same as no Location at
    // all.
    char *location = http_response_copy_text(response, fields->location_value);
    if (c.location) {
        ASSERT_NE(location, nullptr);
        EXPECT_STREQ(location, c.location);
        // The copy belongs to the caller and does not go away with the response.
        mem_dispose_ptr(location);
    } else {
        EXPECT_EQ(location, nullptr);
    }
    http_response_release(response);
    recording_sink_dispose(sink);
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderTest, ::testing::ValuesIn(header_cases),
                         [](const ::testing::TestParamInfo<header_case> &info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

TEST(HeaderLines, BareLineFeedsAndRunsOfLineEndsSplitLines)
{
    http_response response = queued_response(nullptr, nullptr);
    // Goes straight into the text store and the line parser, without the write that looks for the
    // end of the header block. That is why bare line feeds split lines here.
    const char *text = "HTTP/1.0 302 Found\nLocation: /next\n\n\r\r\nContent-Length: 7\n";
    ASSERT_EQ(http_response_append_text(response, text), 0);
    http_parse_header_lines(response);
    http_response_record *fields = http_fields(response);
    EXPECT_EQ(fields->status, 302);
    // This header comes after a run of empty lines, so an empty line does not stop the line
    // parser.
    EXPECT_EQ(fields->content_length, 7u);
    EXPECT_EQ(fields->parsed, strlen(text));
    char *location = http_response_copy_text(response, fields->location_value);
    EXPECT_STREQ(location, "/next");
    mem_dispose_ptr(location);
    http_response_release(response);
}

TEST(HeaderLines, ConnectionTokensOutsideTheTableArePrinted)
{
    // The whole token is compared, so close-ish is not taken for close. A value that starts with a
    // semicolon yields an empty token, which is printed as such. Once keep-alive is recognized,
    // the Upgrade after it draws no remark.
    const struct {
        const char *value;
        const char *printed;
    } cases[] = {
        {"Keep-Alive", ""},
        {"close", ""},
        {"Upgrade", "Upgrade ..... unknown connection type\n"},
        {"  keep-alive, Upgrade", ""},
        {"close-ish", "close-ish ..... unknown connection type\n"},
        {";x", " ..... unknown connection type\n"},
    };
    for (const auto &c : cases) {
        // Both header names must lead to the same remark.
        for (const char *name : {"Connection: ", "Proxy-Connection: "}) {
            http_response response = queued_response(nullptr, nullptr);
            std::string text = std::string("HTTP/1.1 200 OK\r\n") + name + c.value + "\r\n\r\n";
            testing::internal::CaptureStderr();
            feed(response, text, false);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << name << c.value;
            http_response_release(response);
        }
    }
}

// A stream reading its pieces holds the trace's console output back; the
// remark on standard error must not overtake what was traced before it.
TEST(HeaderLines, HeldTraceOutputGoesOutBeforeTheRemark)
{
    http_response response = queued_response(nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // From here on the trace may hold its console output back, so only the remark itself can cause
    // the line below to be written in time.
    trace_hold_begin();
    trace_printf("traced before the headers\n");
    feed(response, "HTTP/1.1 200 OK\r\nConnection: Upgrade\r\n\r\n", false);
    // Both captures are read before the hold ends; otherwise output let go by trace_hold_end could
    // satisfy the check.
    std::string remark = testing::internal::GetCapturedStderr();
    std::string written = testing::internal::GetCapturedStdout();
    trace_hold_end();
    EXPECT_EQ(remark, "Upgrade ..... unknown connection type\n");
    // rfind with position 0 tests for a prefix, so other trace output may follow the line.
    EXPECT_EQ(written.rfind("traced before the headers", 0), 0u) << written;
    http_response_release(response);
}

TEST(SplitTokens, SeparatorsQuotesAndTheMaximum)
{
    // The text is 19 bytes long. Blanks, tabs and semicolons separate tokens, except inside
    // quotes, and a run of them produces no empty token.
    const uint8_t *text = reinterpret_cast<const uint8_t *>(" a;\t\"b c;d\"e ;; f g");
    http_range tokens[4];
    uint32_t count = http_split_tokens(text, http_range{0, 19}, tokens, 4);
    ASSERT_EQ(count, 4u);
    // Token offsets count from the start of the text, not of the range searched, so this helper
    // also fits the shorter ranges below.
    auto token = [&](uint32_t i) {
        return std::string(reinterpret_cast<const char *>(text) + tokens[i].offset, tokens[i].length);
    };
    EXPECT_EQ(token(0), "a");
    // The token starts at the quote at offset 4 and goes on after the closing quote to the e at
    // offset 11: 8 bytes, quotes included.
    EXPECT_EQ(token(1), "\"b c;d\"e");
    EXPECT_EQ(token(2), "f");
    EXPECT_EQ(token(3), "g");

    // With room for two tokens, splitting stops there and the count does not tell that more text
    // follows.
    EXPECT_EQ(http_split_tokens(text, http_range{0, 19}, tokens, 2), 2u);
    EXPECT_EQ(http_split_tokens(text, http_range{2, 1}, tokens, 4), 0u);  // ";" alone
    // An unclosed quote runs to the end of the range.
    EXPECT_EQ(http_split_tokens(text, http_range{4, 5}, tokens, 4), 1u);
    // The range covers offsets 4 to 8, so the closing quote at 10 lies outside it and the
    // semicolon at 8 stays in the token.
    EXPECT_EQ(token(0), "\"b c;");
}

TEST(ContentType, ParsesAValueOutsideAResponse)
{
    const char *meta = "text/html; charset=utf-8";
    // Both start at 9, so a result that the parser did not write would show.
    uint8_t type = 9, charset = 9;
    http_parse_content_type(reinterpret_cast<const uint8_t *>(meta), http_range{0, uint16_t(strlen(meta))}, &type,
                            &charset);
    EXPECT_EQ(type, CONTENT_TEXT_HTML);
    EXPECT_EQ(charset, CHARSET_UTF8);
    // An empty value must set both ids to 0; left alone, they would still hold those of the call
    // before.
    http_parse_content_type(reinterpret_cast<const uint8_t *>(meta), http_range{0, 0}, &type, &charset);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(charset, 0);
}

TEST(ResponseText, AppendAndCopy)
{
    http_response response = queued_response(nullptr, nullptr);
    // A null string is an error for this function, while http_response_append below ignores a null
    // pointer, a zero length or a null response and returns 0.
    EXPECT_EQ(http_response_append_text(response, nullptr), -1);
    EXPECT_EQ(http_response_append(response, nullptr, 3), 0);
    EXPECT_EQ(http_response_append(response, "abc", 0), 0);
    EXPECT_EQ(http_response_append(nullptr, "abc", 3), 0);
    EXPECT_EQ(http_response_append_text(response, "hello"), 0);
    EXPECT_EQ(http_response_append(response, " world", 6), 0);
    // 5 bytes of hello and 6 of the second piece make 11, so the ignored calls added nothing.
    EXPECT_EQ(http_fields(response)->text_length, 11u);
    char *copy = http_response_copy_text(response, http_range{6, 5});
    EXPECT_STREQ(copy, "world");
    mem_dispose_ptr(copy);
    EXPECT_EQ(http_response_copy_text(response, http_range{6, 0}), nullptr);
    // The range would end at 13, beyond the 11 bytes stored; the answer is null, not the shorter
    // text that is there.
    EXPECT_EQ(http_response_copy_text(response, http_range{8, 5}), nullptr);  // past the text
    http_response_release(response);
}

}  // namespace
