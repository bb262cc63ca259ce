// The loader without a network: file fetches with their chunks, sniffing
// and load messages, the scheme table, and the completion rule with its
// redirects, fed from responses built in the test.
#include "doc/document.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "debug_counter.h"
#include "doc/consumers.h"
#include "gif/gif_content.h"
#include "html/html_parser.h"
#include "http_test_support.h"
#include "platform/trace.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>

#include "net/net.h"
#include "net/tcp_driver.h"
// Redirects start real fetches: the network lock and Winsock must be up.
#include "network_environment.h"
#endif

using namespace http_test;

namespace {

std::string trace_text;
// Appends by the given count instead of relying on a terminating zero.
void record_trace(const char *text, int count)
{
    trace_text.append(text, size_t(count));
}

// (kind, code) of every outcome the loader reports.
std::vector<std::pair<int, int32_t>> outcomes;
// Drops the document, since each test loads into a single one, and copies the two values so
// nothing points into the outcome after the call.
void record_outcome(doc_handle, const doc_load_outcome *outcome)
{
    outcomes.emplace_back(outcome->kind, outcome->code);
}

// Sets up one document with a recording view and the real HTML and GIF consumers, and captures
// what the loader traces and reports. Tests that load several times through the same document
// clear the logs between rounds themselves.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace_text.clear();
        trace_set_screen(record_trace);
        outcomes.clear();
        doc_set_outcome_listener(record_outcome);
        // Keeps the loader's printed output out of the test log. GoogleTest allows one capture of
        // stdout at a time, so TearDown has to end this one or the next SetUp would abort.
        testing::internal::CaptureStdout();
        folder = std::filesystem::temp_directory_path() / "pagewisp-loader-test";
        std::filesystem::create_directories(folder);
#ifdef _WIN32
        net = net_context_open(nullptr);
#endif
        // The table is global. Both rows are set to null again in TearDown.
        doc_register_consumer(CONTENT_TEXT_HTML, html_parser_consumer_create);
        doc_register_consumer(CONTENT_IMAGE_GIF, gif_content_consumer_create);
        view = recording_view_create(&messages);
        doc = doc_create(net);
        // A consumer is attached only to a document that has a view, so this must be in place
        // before a load starts.
        doc_record(doc)->view = view;
    }

    void TearDown() override
    {
        // The document goes before the view, because it holds the view's handle and may still send
        // it messages while a load is being dropped.
        if (doc)
            doc_release(doc);
        recording_view_release(view);
        doc_register_consumer(CONTENT_TEXT_HTML, nullptr);
        doc_register_consumer(CONTENT_IMAGE_GIF, nullptr);
        // Runs while the trace and outcome listeners are still set, so whatever the ending streams
        // report goes into the logs and not to the screen.
        drain_streams();
        testing::internal::GetCapturedStdout();
        doc_set_outcome_listener(nullptr);
        trace_set_screen(nullptr);
        // With an error code the call does not throw, so a file that cannot be removed does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Streams started by redirects end once their connection is refused.
    void drain_streams()
    {
#ifdef _WIN32
        // Waits at most 400 rounds of 5 ms, about 2 seconds, and stops as soon as the list is
        // empty. A stream still there afterwards is a failure.
        for (int round = 0; round < 400 && stream_list; round++) {
            Sleep(5);
            stream_poll();
        }
        EXPECT_EQ(stream_list, nullptr);
#endif
    }

    std::string write_file(const char *name, const std::string &bytes)
    {
        std::filesystem::path path = folder / name;
        // Binary mode keeps line ends as they are, so the file has exactly bytes.size() bytes. The
        // unnamed stream is closed at the end of this statement, before a load opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Installs a response as an HTTP load would leave it after reading text.
    void answer(const std::string &text, uint8_t redirects = 0)
    {
        http_response response = http_response_create(nullptr, doc, nullptr);
        http_fields(response)->state = HTTP_REQUEST_QUEUED;
        http_fields(response)->redirects = redirects;
        // The document holds the response before any text is fed, so whatever the text sets off in
        // the document finds it there.
        doc_record(doc)->response = response;
        feed(response, text, false);
    }

    std::vector<int> message_numbers() const
    {
        std::vector<int> numbers;
        for (const auto &m : messages)
            numbers.push_back(m.first);
        return numbers;
    }

    // Stays null outside Windows, and the document is then created without a network context.
    struct net_context *net = nullptr;
    std::filesystem::path folder;
    // The view writes into this log by address, so the log must live until the view is released in
    // TearDown.
    view_log messages;
    mem_handle view = nullptr;
    doc_handle doc = nullptr;
};

// Short names for the expected logs. The HTML test also relies on STARTED being the lowest and
// FINISHED the highest of the load messages.
const int STARTED = vm_load_started, LENGTH = vm_load_length, PROGRESS = vm_load_progress,
          FINISHED = vm_load_finished;

TEST_F(LoaderTest, FileIsReadInChunksAndSniffed)
{
    // 6 bytes of signature and 1294 of filler make 1300, which is not a multiple of 512, so the
    // last chunk is a short one.
    std::string gif = "GIF89a" + std::string(1294, '\x01');
    std::string path = write_file("image.gif", gif);
    doc_set_file(doc, path.c_str());
    doc_start_load(doc);

    EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_IMAGE_GIF);
    // Position 0, not just present: the load line must come before anything else that is traced.
    EXPECT_EQ(trace_text.find("load file(" + path + ")\n"), 0u);
    EXPECT_NE(trace_text.find("load complete, result=0\n"), std::string::npos);
    // A file has no HTTP status, so a finished file load reports 0.
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, int32_t>>{{DOC_LOAD_COMPLETE, 0}}));
    ASSERT_NE(doc_record(doc)->consumer, nullptr);
    EXPECT_EQ(gif_content_fields(doc_record(doc)->consumer)->stored, 1300u);
    // The GIF consumer takes every chunk: 512, 512 and 276 bytes.
    view_log expected = {{STARTED, 0}, {LENGTH, 1300}, {PROGRESS, 512}, {PROGRESS, 1024}, {PROGRESS, 1300},
                         {FINISHED, 0}};
    EXPECT_EQ(messages, expected);
}

TEST_F(LoaderTest, ContentWithoutConsumerStopsAfterTheFirstChunk)
{
    // None of these is recognised: five bytes of a six-byte signature, a signature in the wrong
    // case, and a tag that is not at the start of the text.
    const struct {
        const char *name;
        std::string bytes;
    } files[] = {
        {"short", "GIF89"},  // too short for the signature
        {"lower", "gif89a" + std::string(100, 'x')},
        {"notes", "plain words before any <html> " + std::string(2000, 'p')},
    };
    for (const auto &file : files) {
        messages.clear();
        trace_text.clear();
        std::string path = write_file(file.name, file.bytes);
        doc_set_file(doc, path.c_str());
        doc_start_load(doc);
        EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_NONE) << file.name;
        EXPECT_EQ(doc_record(doc)->consumer, nullptr) << file.name;
        // With no consumer the load ends after one chunk. The 106-byte file reports 106, its whole
        // size, while the 2030-byte file reports 512 and the rest is not read.
        uint32_t first = file.bytes.size() < 512 ? uint32_t(file.bytes.size()) : 512u;
        view_log expected = {{STARTED, 0}, {LENGTH, intptr_t(file.bytes.size())}, {PROGRESS, first}, {FINISHED, 0}};
        EXPECT_EQ(messages, expected) << file.name;
        EXPECT_NE(trace_text.find("load complete, result=0\n"), std::string::npos) << file.name;
    }
}

TEST_F(LoaderTest, EmptyFileCompletesWithoutProgress)
{
    std::string path = write_file("empty", "");
    doc_set_file(doc, path.c_str());
    doc_start_load(doc);
    // The length is still announced, as 0, and the load finishes normally. Only the progress
    // message is absent, since no chunk arrived.
    view_log expected = {{STARTED, 0}, {LENGTH, 0}, {FINISHED, 0}};
    EXPECT_EQ(messages, expected);
    EXPECT_NE(trace_text.find("load complete, result=0\n"), std::string::npos);
}

TEST_F(LoaderTest, FileLocationOpensThePathAfterThePrefix)
{
    // Neither the name nor the text is recognised, so no consumer is made and only the first 512
    // of the 700 bytes are read.
    std::string path = write_file("page.txt", std::string(700, 'a'));
    std::string location = "file:" + path;
    doc_set_url(doc, location.data(), uint32_t(location.size()));
    doc_start_load(doc);
    EXPECT_EQ(trace_text.find("load url(" + location + ")\n"), 0u);
    // A stream reports no length.
    view_log expected = {{STARTED, 0}, {LENGTH, 0}, {PROGRESS, 512}, {FINISHED, 0}};
    EXPECT_EQ(messages, expected);
}

TEST_F(LoaderTest, MissingFileDoesNothingButTheLoadLine)
{
    std::string path = (folder / "absent").string();
    doc_set_file(doc, path.c_str());
    doc_start_load(doc);
    // Comparing the whole trace shows there is no completion line, and the empty message log shows
    // that the view is not even told of a start. The load begins for the view only once the file
    // is open.
    EXPECT_EQ(trace_text, "load file(" + path + ")\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(LoaderTest, LocationsWithoutAKnownScheme)
{
    // Schemes are matched by exact case and need their full prefix: the first entry differs only
    // in case, and the last is cut off inside the prefix. Each location is stored unchanged even
    // though nothing can load it.
    for (const char *location : {"HTTP://example.org/", "example.org", "", "htt"}) {
        trace_text.clear();
        doc_set_url(doc, location, uint32_t(strlen(location)));
        EXPECT_STREQ(doc_record(doc)->location, location);
        doc_start_load(doc);
        EXPECT_EQ(trace_text, std::string("load url(") + location + ")\n");
        // With no scheme matched no response is made, so the document is free for the next
        // location.
        EXPECT_EQ(doc_record(doc)->response, nullptr);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(LoaderTest, Sniffing)
{
    // The rows fix the order of the rules. The GIF signature wins over the name, the name's ending
    // wins over the text, and the text is looked at last. An ending counts in either case but must
    // be the real end and include the dot. In the text, a byte order mark, white space and case
    // are passed over, but the tag name must end where it should, so `<htmlx>` does not count.
    const struct {
        const char *name;
        const char *bytes;
        uint8_t kind;
    } cases[] = {
        {"a", "GIF87a", CONTENT_IMAGE_GIF},
        {"a", "GIF89a...", CONTENT_IMAGE_GIF},
        {"a", "GIF89", CONTENT_NONE},
        {"a", "GIF88a", CONTENT_NONE},
        {"a", "gif89a", CONTENT_NONE},
        {"a", "", CONTENT_NONE},
        {"page.html", "", CONTENT_TEXT_HTML},
        {"C:\\Pages\\INDEX.HTM", "anything", CONTENT_TEXT_HTML},
        {"file:/tmp/x.Html", "", CONTENT_TEXT_HTML},
        {"picture.html", "GIF89a...", CONTENT_IMAGE_GIF},  // the signature wins over the name
        {"page.html.txt", "text", CONTENT_NONE},
        {"a.xhtml", "text", CONTENT_NONE},
        {"html", "text", CONTENT_NONE},
        {nullptr, "<html>", CONTENT_TEXT_HTML},
        {"a", "<!DOCTYPE html>\n<p>", CONTENT_TEXT_HTML},
        {"a", "\xEF\xBB\xBF  \r\n<HTML lang=en>", CONTENT_TEXT_HTML},
        {"a", "<!-- generated -->", CONTENT_TEXT_HTML},
        {"a", "<head>", CONTENT_TEXT_HTML},
        {"a", "<title>T</title>", CONTENT_TEXT_HTML},
        {"a", "<body/>", CONTENT_TEXT_HTML},
        {"a", "<html", CONTENT_TEXT_HTML},  // the chunk ends after the name
        {"a", "<htmlx>", CONTENT_NONE},
        {"a", "<!doctype svg>", CONTENT_NONE},
        {"a", "<?xml version=\"1.0\"?>", CONTENT_NONE},
        {"a", "x <html>", CONTENT_NONE},
        {"a", "<", CONTENT_NONE},
        {"a", "<!doctype", CONTENT_NONE},
    };
    // The length is passed without the terminating zero, so a row such as `<html` tests a chunk
    // that ends right after the name.
    for (const auto &c : cases)
        EXPECT_EQ(doc_sniff(c.name, reinterpret_cast<const uint8_t *>(c.bytes), uint32_t(strlen(c.bytes))), c.kind)
            << (c.name ? c.name : "(no name)") << " / " << c.bytes;
}

// Local HTML loads like HTML over HTTP: the parser takes every chunk.
TEST_F(LoaderTest, HtmlFileIsParsedByNameOrByContent)
{
    // 45 bytes of opening tags, 1000 of text and 14 of closing tags make 1059, so the chunks are
    // 512, 512 and 35 bytes.
    const std::string page = "<html><head><title>Local</title></head><body>" + std::string(1000, 'w') + "</body></html>";
    // The first name is enough to decide the kind. The second has no extension, so the text has to
    // decide it.
    for (const char *name : {"page.htm", "page"}) {
        messages.clear();
        trace_text.clear();
        std::string path = write_file(name, page);
        doc_set_file(doc, path.c_str());
        doc_start_load(doc);
        EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_TEXT_HTML) << name;
        EXPECT_NE(doc_record(doc)->consumer, nullptr) << name;
        view_log expected = {{STARTED, 0}, {LENGTH, intptr_t(page.size())}, {PROGRESS, 512},
                             {PROGRESS, 1024}, {PROGRESS, intptr_t(page.size())}, {FINISHED, 0}};
        // The parser may send the view messages of its own between the chunks. Only those in the
        // range of the load messages are compared, and they keep their order.
        view_log load_messages;
        for (const auto &m : messages)
            if (m.first >= STARTED && m.first <= FINISHED)
                load_messages.push_back(m);
        EXPECT_EQ(load_messages, expected) << name;
        EXPECT_NE(trace_text.find("load complete, result=0\n"), std::string::npos) << name;
    }
}

// One response given to a document that already has a location. When both `next_load` and `line`
// are null, the completion must trace nothing at all.
struct completion_case {
    const char *name;
    const char *current;
    const char *response;
    uint8_t redirects;
    const char *next_load;  // the location loaded next, or null
    const char *line;       // a line the completion must trace, or null
};

// The locations use the loopback host on a port where no server is expected, because a followed
// redirect starts a real fetch on Windows. The last two rows fix the bound: a response that
// already counts 20 redirects is refused, and one that counts 19 is followed.
const completion_case completion_cases[] = {
    {"slash location drops the current path", "http://127.0.0.1:1/dir/page",
     "HTTP/1.1 302 Found\r\nLocation: /next?q\r\n\r\n", 0, "http://127.0.0.1:1/next?q", nullptr},
    {"slash location after a bare host", "http://127.0.0.1:1", "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n", 0,
     "http://127.0.0.1:1/next", nullptr},
    {"absolute location is taken whole", "http://127.0.0.1:1/a",
     "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n\r\n", 0, "http://127.0.0.1:1/elsewhere",
     nullptr},
    {"302 without a location", "http://127.0.0.1:1/a", "HTTP/1.1 302 Found\r\n\r\n", 0, nullptr, nullptr},
    {"301 is not followed", "http://127.0.0.1:1/a", "HTTP/1.1 301 Moved\r\nLocation: /b\r\n\r\n", 0, nullptr,
     "load complete, result=301\n"},
    {"status 200", "http://127.0.0.1:1/a", "HTTP/1.1 200 OK\r\n\r\n", 0, nullptr, "load complete, result=200\n"},
    {"redirect to a local file is refused", "http://127.0.0.1:1/a",
     "HTTP/1.1 302 Found\r\nLocation: file:/etc/passwd\r\n\r\n", 0, nullptr,
     "redirect to (file:/etc/passwd) not followed: a local file\n"},
    {"the redirect bound", "http://127.0.0.1:1/a", "HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\n", 20, nullptr,
     "redirect limit of 20 reached, /a not followed\n"},
    {"one below the bound is followed", "http://127.0.0.1:1/a", "HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\n", 19,
     "http://127.0.0.1:1/a", nullptr},
};

// Takes the logs, document and view from LoaderTest, so each row starts with a new document and
// empty logs.
class CompletionTest : public LoaderTest, public ::testing::WithParamInterface<completion_case> {};

TEST_P(CompletionTest, FollowsOrReports)
{
    const completion_case &c = GetParam();
    doc_set_url(doc, c.current, uint32_t(strlen(c.current)));
    answer(c.response, c.redirects);
    // Cleared after the response is installed, so the checks below see only what the completion
    // itself traces.
    trace_text.clear();
    outcomes.clear();
    debug_break_counter breaks;
    // Null data with a count of 0 marks the end of the data, which is what sets off the completion
    // rule.
    EXPECT_EQ(doc_deliver(doc, nullptr, 0), 0u);
    EXPECT_EQ(breaks.reports(), 0u);
    if (c.next_load) {
        EXPECT_EQ(trace_text.find(std::string("load url(") + c.next_load + ")\n"), 0u) << trace_text;
        EXPECT_STREQ(doc_record(doc)->location, c.next_load);
        // A followed redirect is not the end of the load, so the first response must not be
        // reported as complete.
        EXPECT_EQ(trace_text.find("load complete"), std::string::npos);
    } else {
        EXPECT_EQ(trace_text.find("load url("), std::string::npos) << trace_text;
        // A response that is not followed leaves the location as it was and is let go.
        EXPECT_STREQ(doc_record(doc)->location, c.current);
        EXPECT_EQ(doc_record(doc)->response, nullptr);
    }
    if (c.line) {
        EXPECT_NE(trace_text.find(c.line), std::string::npos) << trace_text;
    } else if (!c.next_load) {
        // Reached by the 302 that has no location: it ends without a line, and the checks below
        // expect no outcome either.
        EXPECT_EQ(trace_text, "");
    }
    // The outcome comes with the completion line, and only with it.
    int status = 0;
    // Matches only completion lines and takes the expected code from them: `result=301` gives 301.
    // The lines about refused redirects fail at the first letter, so no outcome is expected for
    // them.
    if (c.line && sscanf(c.line, "load complete, result=%d", &status) == 1) {
        EXPECT_EQ(outcomes, (std::vector<std::pair<int, int32_t>>{{DOC_LOAD_COMPLETE, status}}));
    } else {
        EXPECT_TRUE(outcomes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, CompletionTest, ::testing::ValuesIn(completion_cases),
                         [](const ::testing::TestParamInfo<completion_case> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so `status 200` becomes `status_200`. Two names
                             // that differ only in punctuation would clash.
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(LoaderTest, DeliveryAttachesTheConsumerOfTheResponseType)
{
    doc_set_url(doc, "http://h/", 9);
    answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    const uint8_t text[] = "plain";
    // The return value is the number of bytes taken. With 0 taken the kind is still recorded from
    // the response, as the next check shows.
    EXPECT_EQ(doc_deliver(doc, text, 5), 0u);  // no consumer for plain text
    EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_TEXT_PLAIN);
    // Needed between the two answers: it drops the first response and clears the kind, which would
    // otherwise be kept in place of the one in the next response.
    doc_reset(doc);

    answer("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n");
    const uint8_t page[] = "<html><body>x</body></html>";
    // 27 is the text without its terminating zero. The parser takes all of it.
    EXPECT_EQ(doc_deliver(doc, page, 27), 27u);
    EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_TEXT_HTML);
    EXPECT_EQ(doc_record(doc)->charset, CHARSET_ISO_8859_1);
    EXPECT_NE(doc_record(doc)->consumer, nullptr);
}

TEST_F(LoaderTest, FailureReleasesTheResponseAndTraces)
{
    doc_set_url(doc, "http://h/", 9);
    answer("HTTP/1.1 200 OK\r\n\r\n");
    // Copied first, because the failure clears the document's field.
    http_response response = doc_record(doc)->response;
    // Counted after the response is installed, so exactly one handle fewer below means that the
    // response, and nothing else, was freed.
    uint32_t handles = mem_live_handle_count();
    content_sink_fail(response, -23012);
    EXPECT_EQ(doc_record(doc)->response, nullptr);
    EXPECT_EQ(mem_live_handle_count(), handles - 1);
    EXPECT_EQ(trace_text, "network error -23012\n");
    // A failure without a document is ignored: the trace stays as it was, and the outcome list
    // below still has a single entry.
    doc_fail(nullptr, 5);
    EXPECT_EQ(trace_text, "network error -23012\n");
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, int32_t>>{{DOC_LOAD_NETWORK_ERROR, -23012}}));
}

// The end of data, or a reset, as the stream reports them to the response:
// a body cut short of its framing ends the load with a line that says how
// much arrived, and a reset after the whole body ends it as complete.
TEST_F(LoaderTest, ABodyCutShortIsAFailure)
{
    const std::string h = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // The byte counts in the lines are of body data only. For the chunked row, 3 bytes of the
    // first chunk and 1 of the 2 promised by the second give 4, and the chunk sizes and line ends
    // do not count.
    const struct {
        const char *name;
        std::string response;
        bool reset;  // the connection fails with -23012 instead of ending
        const char *line;
        int kind;
        int32_t code;
    } cases[] = {
        {"short of its length", h + "Content-Length: 10\r\n\r\n123456", false,
         "load incomplete, 6 of 10 bytes received\n", DOC_LOAD_NETWORK_ERROR, HTTP_ERROR_TRUNCATED},
        {"reset short of its length", h + "Content-Length: 10\r\n\r\n123456", true, "network error -23012\n",
         DOC_LOAD_NETWORK_ERROR, -23012},
        {"chunked without its last chunk", h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nd", false,
         "load incomplete, 4 bytes received, chunked body not finished\n", DOC_LOAD_NETWORK_ERROR,
         HTTP_ERROR_TRUNCATED},
        {"reset after the whole length", h + "Content-Length: 6\r\n\r\n123456", true,
         "load complete, result=200\n", DOC_LOAD_COMPLETE, 200},
        {"close delimited", h + "\r\n123456", false, "load complete, result=200\n", DOC_LOAD_COMPLETE, 200},
    };
    for (const auto &c : cases) {
        doc_set_url(doc, "http://h/", 9);
        answer(c.response);
        trace_text.clear();
        outcomes.clear();
        // Taken anew each round, since the previous round ended with its response released.
        http_response response = doc_record(doc)->response;
        if (c.reset)
            content_sink_fail(response, -23012);
        else
            content_sink_end(response);
        // Compares the whole trace, so a load that ends badly cannot also print a completion line,
        // nor a complete one an error.
        EXPECT_EQ(trace_text, c.line) << c.name;
        EXPECT_EQ(outcomes, (std::vector<std::pair<int, int32_t>>{{c.kind, c.code}})) << c.name;
        EXPECT_EQ(doc_record(doc)->response, nullptr) << c.name;
    }
}

// Full pages of the text wait in memory during the load; whichever way the
// load ends, the temporary file then holds every one of them.
TEST_F(LoaderTest, TheTemporaryFileIsCompleteWhenTheLoadEnds)
{
    // 12 + 1500 + 14 = 1526 bytes, which is two full pages of 512 and 502 bytes over.
    const std::string page = "<html><body>" + std::string(1500, 'w') + "</body></html>";
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "completed");
        // Clears the text and file left by the first round, so the second starts again from an
        // empty file.
        doc_reset(doc);
        doc_set_url(doc, "http://h/", 9);
        answer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
        EXPECT_EQ(doc_deliver(doc, reinterpret_cast<const uint8_t *>(page.data()), uint32_t(page.size())),
                  uint32_t(page.size()));
        const tempfile *file = &doc_record(doc)->temp_file;
        ASSERT_NE(file->handle, HOST_FILE_INVALID);
        // Both full pages are still in memory here. Without this check the size at the end would
        // not show that ending the load wrote them.
        EXPECT_EQ(host_file_size(file->handle), 0);
        if (fails)
            content_sink_fail(doc_record(doc)->response, -23012);
        else
            doc_deliver(doc, nullptr, 0);
        // Two full pages, 2 * 512 = 1024. The remaining 502 bytes are not in the file, because
        // their page is not full.
        EXPECT_EQ(host_file_size(doc_record(doc)->temp_file.handle), 1024);
    }
}

TEST_F(LoaderTest, StartingALoadWhileAResponseIsHeldIsAMisuse)
{
    // A location without a known scheme, so starting the load creates no new response and the null
    // check at the end shows what became of the old one.
    doc_set_url(doc, "nothing", 7);
    answer("HTTP/1.1 200 OK\r\n\r\n");
    debug_break_counter breaks;
    doc_start_load(doc);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(doc_record(doc)->response, nullptr);  // dropped by the reset
}

}  // namespace
