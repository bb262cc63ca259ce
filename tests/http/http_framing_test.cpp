// Body framing: Content-Length, chunked coding and close-delimited bodies,
// each run with the whole response in one write and with one byte per write,
// plus the progress messages, the limits and damage that fail a response,
// and what the end of data and a connection failure mean for each framing.
#include "http_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http_fuzz_pieces.h"
#include "platform/mem.h"

using namespace http_test;

namespace {

// Feeds canned responses to an http_response connected to a recording sink and a recording view,
// then compares the two logs and the record's fields with what each framing should give. The usual
// order is to create sink and view, queue the response, feed it, end or fail it, release it, and
// only then give up view and sink. The tables run each response whole and byte by byte and expect
// the same outcome. Where the log is set to release the response on failure, the test must not
// touch the response after that. These shared header lines lack the closing blank line, so each
// test can add its own framing headers.
const char *const ok_headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

// The body serves two checks, the bytes the sink got and the record's count of them, so it must
// leave out chunk sizes, extensions and trailers.
struct framing_case {
    const char *name;
    std::string response;
    std::string body;        // what reaches the downstream
    uint32_t refused;        // bytes the response does not accept
    uint8_t state;           // state after the last write
    bool finished_by_write;  // 37 sent before the end of data
    int32_t end_failure = 0;  // what the end of data passes on: 0 the end, else this failure
};

// Builds one entry per way a body can be delimited or cut off. Truncation is expected where a
// promised length, chunk or last chunk is still owed; a close-delimited body has no such promise,
// so the end of data is its proper end. After the 0 chunk the body is whole, so a trailer without
// its blank line still ends well.
std::vector<framing_case> framing_cases()
{
    std::string h = ok_headers;
    // Chunk sizes are hexadecimal: 1A announces the 26 letters and a the ten digits. In 5g7
    // reading stops at g, so the size is 5. FFFFFFFF is 4294967295, which still fits 32 bits, so
    // the response keeps waiting for data rather than failing at the size line.
    return {
        {"length", h + "Content-Length: 5\r\n\r\nhello", "hello", 0, HTTP_COMPLETE, true},
        {"length with extra bytes", h + "Content-Length: 5\r\n\r\nhelloXYZ", "hello", 3, HTTP_COMPLETE, true},
        {"length longer than the data", h + "Content-Length: 9\r\n\r\nhello", "hello", 0, HTTP_READING_BODY, false,
         HTTP_ERROR_TRUNCATED},
        {"length 0 with nothing after the headers", h + "Content-Length: 0\r\n\r\n", "", 0, HTTP_COMPLETE, true},
        {"close delimited", h + "\r\nall of it\r\n\r\nuntil the end", "all of it\r\n\r\nuntil the end", 0,
         HTTP_READING_BODY, false},
        {"chunked with extension and empty trailer",
         h + "Transfer-Encoding: chunked\r\n\r\n1A;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n5\r\n01234\r\n0\r\n\r\n",
         "abcdefghijklmnopqrstuvwxyz01234", 0, HTTP_COMPLETE, true},
        {"chunked with trailer lines and bytes after",
         h + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\nX-Check: 1\r\nX-More: 2\r\n\r\nafter",
         "0123456789", 5, HTTP_COMPLETE, true},
        {"chunk size ended by a letter outside A to F",
         h + "Transfer-Encoding: chunked\r\n\r\n5g7\r\nhello\r\n0\r\n\r\n", "hello", 0, HTTP_COMPLETE, true},
        {"chunked data ends inside a chunk", h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\na\r\n0123",
         "abc0123", 0, HTTP_READING_BODY, false, HTTP_ERROR_TRUNCATED},
        {"chunked data ends before the last chunk", h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         "abc", 0, HTTP_READING_BODY, false, HTTP_ERROR_TRUNCATED},
        {"chunked data ends inside the last chunk's size line",
         h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0", "abc", 0, HTTP_READING_BODY, false,
         HTTP_ERROR_TRUNCATED},
        {"chunked data ends before the trailer's blank line",
         h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", "abc", 0, HTTP_READING_TRAILER, false},
        {"chunked wins over Content-Length",
         h + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc", 0,
         HTTP_COMPLETE, true},
        {"bare line feeds never end the header block", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", "", 0,
         HTTP_READING_HEADERS, false, HTTP_ERROR_TRUNCATED},
        {"data ends inside the header block", h + "Content-Length: 2\r\n", "", 0, HTTP_READING_HEADERS, false,
         HTTP_ERROR_TRUNCATED},
        {"largest 32-bit chunk size waits for data",
         h + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nabc", "abc", 0, HTTP_READING_BODY, false,
         HTTP_ERROR_TRUNCATED},
    };
}

// The parameter pairs a case with the way of feeding it: false for the whole response at once,
// true for one byte per write.
class FramingTest : public ::testing::TestWithParam<std::tuple<framing_case, bool>> {};

TEST_P(FramingTest, PassesTheBodyOn)
{
    const framing_case &c = std::get<0>(GetParam());
    bool byte_by_byte = std::get<1>(GetParam());
    sink_log log;
    view_log messages;
    content_sink sink = recording_sink_create(&log);
    mem_handle view = recording_view_create(&messages);
    http_response response = queued_response(sink, view);

    uint32_t accepted = feed(response, c.response, byte_by_byte);
    // Bytes after a complete body are refused, not swallowed: for helloXYZ with a length of 5 the
    // accepted total is 3 below the size.
    EXPECT_EQ(accepted, c.response.size() - c.refused);
    EXPECT_EQ(log.body, c.body);
    EXPECT_EQ(http_fields(response)->state, c.state);
    EXPECT_EQ(http_fields(response)->body_received, c.body.size());
    // Even a complete body does not end the downstream; that waits for http_response_end below.
    EXPECT_EQ(log.ends, 0);
    // The response drops its view once it has sent the finish, so a null load_view shows that the
    // writes alone finished the load.
    EXPECT_EQ(http_fields(response)->load_view == nullptr, c.finished_by_write);

    http_response_end(response);
    // The end of data has exactly one outcome, an end or a failure, and the failure code stays 0
    // when there is none.
    EXPECT_EQ(log.ends, c.end_failure ? 0 : 1);
    EXPECT_EQ(log.fails, c.end_failure ? 1 : 0);
    EXPECT_EQ(log.fail_code, c.end_failure);
    // The messages are checked only after the release, so a second finish sent by
    // http_response_end or by the release would be counted too.
    http_response_release(response);

    // One start and one finish in all; progress after every piece passed on,
    // carrying the byte count with a Content-Length, else the piece count.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().first, vm_load_started);
    EXPECT_EQ(messages.back().first, vm_load_finished);
    std::vector<intptr_t> progress;
    int finishes = 0;
    for (auto &m : messages) {
        if (m.first == vm_load_progress)
            progress.push_back(m.second);
        finishes += m.first == vm_load_finished;
    }
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(progress.size(), log.writes.size());
    // Searches the whole response text, so a new case must not mention Content-Length in its body.
    // The case where chunked wins has the header and so expects byte counts as well.
    bool counts_bytes = c.response.find("Content-Length") != std::string::npos;
    intptr_t expected = 0;
    for (size_t i = 0; i < progress.size(); i++) {
        // Expected values are running totals. Writes of 3 and 4 bytes give 3 and 7 when bytes are
        // counted, and 1 and 2 when pieces are counted.
        expected += counts_bytes ? intptr_t(log.writes[i]) : 1;
        EXPECT_EQ(progress[i], expected) << "progress message " << i;
    }

    // The test gives up the view and sink it created, after the response that was connected to
    // them.
    recording_view_release(view);
    recording_sink_dispose(sink);
}

INSTANTIATE_TEST_SUITE_P(Framing, FramingTest,
                         ::testing::Combine(::testing::ValuesIn(framing_cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<framing_case, bool>> &info) {
                             // Googletest accepts only letters, digits and underscores in test
                             // names, so other characters become underscores. Case names must
                             // therefore still differ after that change.
                             std::string name;
                             for (const char *p = std::get<0>(info.param).name; *p; p++)
                                 name += isalnum(uint8_t(*p)) ? *p : '_';
                             // The suffix keeps the two runs of one case apart, as names within a
                             // suite must be unique.
                             return name + (std::get<1>(info.param) ? "_bytewise" : "_whole");
                         });

TEST(Framing, OnePieceSendsEveryMessageInTheSameCall)
{
    sink_log log;
    view_log messages;
    content_sink sink = recording_sink_create(&log);
    mem_handle view = recording_view_create(&messages);
    http_response response = queued_response(sink, view);
    std::string text = std::string(ok_headers) + "Content-Length: 5\r\n\r\nhello";
    // Calls the write directly, because the point is that a single call sends all four messages.
    EXPECT_EQ(http_response_write(response, reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size())),
              text.size());
    // The view learns the length before any progress, and the finish follows the last progress
    // without waiting for the end of data.
    view_log expected = {{vm_load_started, 0},
                         {vm_load_length, 5},
                         {vm_load_progress, 5},
                         {vm_load_finished, 0}};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(log.writes, std::vector<uint32_t>{5});
    // Bytes after completion are refused.
    EXPECT_EQ(http_response_write(response, reinterpret_cast<const uint8_t *>("x"), 1), 0u);
    http_response_release(response);
    // The release must not send a second finish for a load that has already finished.
    EXPECT_EQ(messages.size(), expected.size());
    recording_view_release(view);
    recording_sink_dispose(sink);
}

TEST(Framing, ZeroLengthCompletesWithTheHeaderBlock)
{
    for (bool byte_by_byte : {false, true}) {
        sink_log log;
        view_log messages;
        content_sink sink = recording_sink_create(&log);
        mem_handle view = recording_view_create(&messages);
        http_response response = queued_response(sink, view);
        std::string text = std::string(ok_headers) + "Content-Length: 0\r\n\r\n";
        // The blank line alone completes the response here, since no body byte will come to
        // trigger the completion.
        EXPECT_EQ(feed(response, text, byte_by_byte), text.size());
        EXPECT_EQ(http_fields(response)->state, HTTP_COMPLETE);
        EXPECT_EQ(http_fields(response)->load_view, nullptr);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().first, vm_load_finished);
        EXPECT_EQ(http_response_write(response, reinterpret_cast<const uint8_t *>("zz"), 2), 0u);
        // Neither an empty piece nor the refused zz may reach the sink.
        EXPECT_TRUE(log.writes.empty());
        http_response_release(response);
        recording_view_release(view);
        recording_sink_dispose(sink);
    }
}

TEST(Framing, NothingIsAcceptedBeforeTheRequestIsQueued)
{
    // Created directly instead of through queued_response, so no request has been queued for it.
    http_response response = http_response_create(nullptr, nullptr, nullptr);
    EXPECT_EQ(http_response_write(response, reinterpret_cast<const uint8_t *>("HTTP/1.1"), 8), 0u);
    // The refused bytes must not be kept either, or they would stand in front of the real header
    // text later.
    EXPECT_EQ(http_fields(response)->text_length, 0u);
    http_response_release(response);
}

TEST(Framing, FailIsPassedOnAndEndWithoutDownstreamIsHarmless)
{
    sink_log log;
    content_sink sink = recording_sink_create(&log);
    http_response response = queued_response(sink, nullptr);
    // The code is passed through unchanged, whatever its number.
    http_response_fail(response, 10061);
    EXPECT_EQ(log.fails, 1);
    EXPECT_EQ(log.fail_code, 10061);
    // Disconnects the sink by hand. The later failure and end then have nobody to tell, so the log
    // must stay at one failure and no end.
    http_fields(response)->downstream = nullptr;
    http_response_fail(response, 10061);
    http_response_end(response);
    EXPECT_EQ(log.fails, 1);
    EXPECT_EQ(log.ends, 0);
    http_response_release(response);
    recording_sink_dispose(sink);
}

// Responses that cannot be read as sent are failed downstream with a trace
// line, which lets the document release them; nothing wraps or waits.
TEST(Framing, OverlongHeadersAndOversizedChunksFailTheResponse)
{
    // The filler of 70000 bytes takes a single line past the limit of 65535.
    std::string long_header = std::string(ok_headers) + "X-Filler: " + std::string(70000, 'a') + "\r\n\r\nbody";
    std::string many_lines = std::string(ok_headers);
    // No line is long here, at 20 bytes each; the limit applies to the sum of the header text.
    while (many_lines.size() < 70000)
        many_lines += "X-Line: 0123456789\r\n";
    many_lines += "\r\nbody";
    // Bare line feeds do not end the header block, so they pile up as header text until the limit
    // fails the response.
    std::string bare_line_feeds = "HTTP/1.0 200 OK\n" + std::string(70000, '\n');
    // 100000000 in hexadecimal is 4294967296, one more than 32 bits can hold; cut to 32 bits it
    // would read as 0, the last chunk.
    std::string chunk_over_32_bits =
        std::string(ok_headers) + "Transfer-Encoding: chunked\r\n\r\n100000000\r\n" + std::string(64, 'b');
    // Trailer text has the same limit as the headers, but the body byte z has been passed on by
    // the time it is reached.
    std::string trailer_over_limit = std::string(ok_headers) + "Transfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n" +
                                     std::string(70000, 't') + "\r\n\r\n";
    std::string chunked = std::string(ok_headers) + "Transfer-Encoding: chunked\r\n\r\n";
    std::string size_zz = chunked + "zz\r\nnever passed on\r\n0\r\n\r\n";
    std::string size_negative = chunked + "-5\r\nhello\r\n0\r\n\r\n";
    std::string size_missing = chunked + ";x\r\n\r\nrest";
    // After the first chunk and its line end, an empty line stands where the next size belongs.
    // The body ok has gone downstream already, so the failure cannot take it back.
    std::string second_size_bad = chunked + "2\r\nok\r\n\r\n0\r\n\r\n";
    const struct {
        const char *name;
        const std::string &response;
        const char *trace;
        const char *body;
    } cases[] = {
        {"one long header", long_header, "http response header text over 65535 bytes, response failed\n", ""},
        {"many header lines", many_lines, "http response header text over 65535 bytes, response failed\n", ""},
        {"bare line feeds", bare_line_feeds, "http response header text over 65535 bytes, response failed\n", ""},
        {"chunk size over 32 bits", chunk_over_32_bits, "http chunk size over 32 bits, response failed\n", ""},
        {"long trailer", trailer_over_limit, "http response header text over 65535 bytes, response failed\n", "z"},
        {"chunk size zz", size_zz, "http chunk size is not hexadecimal, response failed\n", ""},
        {"chunk size -5", size_negative, "http chunk size is not hexadecimal, response failed\n", ""},
        {"chunk size line without a size", size_missing, "http chunk size is not hexadecimal, response failed\n", ""},
        {"blank line for the second size", second_size_bad, "http chunk size is not hexadecimal, response failed\n",
         "ok"},
    };
    for (const auto &c : cases) {
        for (bool byte_by_byte : {false, true}) {
            sink_log log;
            view_log messages;
            content_sink sink = recording_sink_create(&log);
            mem_handle view = recording_view_create(&messages);
            http_response response = queued_response(sink, view);
            // Makes the sink's log release the response when the failure arrives, which happens
            // inside the write. The response is gone from then on, so the checks below use only
            // the logs and there is no release at the end of the loop.
            log.release_on_fail = response;
            testing::internal::CaptureStdout();
            feed(response, c.response, byte_by_byte, &log);
            std::string out = testing::internal::GetCapturedStdout();
            // Compares the complete output, so the trace line must appear exactly once, also when
            // the bytes come one at a time.
            EXPECT_EQ(out, c.trace) << c.name;
            EXPECT_EQ(log.fails, 1) << c.name;
            EXPECT_EQ(log.fail_code, HTTP_ERROR_MALFORMED) << c.name;
            EXPECT_EQ(log.body, c.body) << c.name;
            EXPECT_EQ(log.release_on_fail, nullptr) << c.name;  // released from inside the write
            EXPECT_EQ(log.ends, 0) << c.name;
            ASSERT_FALSE(messages.empty());
            // The view gets its finish on a failure too, so a load that has started does not stay
            // open.
            EXPECT_EQ(messages.back().first, vm_load_finished) << c.name;
            recording_view_release(view);
            recording_sink_dispose(sink);
        }
    }
}

// A connection that fails (a reset) once the framed body is all here has
// lost nothing, and its load ends as with a clean close; before that, and
// for a body that only the close would end, the failure is passed on.
TEST(Framing, ConnectionFailureIsTheEndOnlyAfterTheWholeBody)
{
    std::string h = ok_headers;
    std::string chunked = h + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char *name;
        std::string response;
        bool ends;
    } cases[] = {
        {"length complete", h + "Content-Length: 5\r\n\r\nhello", true},
        {"length 0", h + "Content-Length: 0\r\n\r\n", true},
        {"length short", h + "Content-Length: 9\r\n\r\nhello", false},
        {"last chunk seen, trailer owed", chunked + "3\r\nabc\r\n0\r\n", true},
        {"chunked complete", chunked + "3\r\nabc\r\n0\r\n\r\n", true},
        {"inside a chunk", chunked + "3\r\nab", false},
        {"close delimited", h + "\r\nuntil the close", false},
        {"inside the headers", h, false},
        {"nothing received", "", false},
    };
    for (const auto &c : cases) {
        for (bool byte_by_byte : {false, true}) {
            sink_log log;
            view_log messages;
            content_sink sink = recording_sink_create(&log);
            mem_handle view = recording_view_create(&messages);
            http_response response = queued_response(sink, view);
            feed(response, c.response, byte_by_byte);
            // The failure takes the place of http_response_end. Depending on how much of the body
            // has come, the sink must see it as the end or get this very code.
            http_response_fail(response, -23012);
            EXPECT_EQ(log.ends, c.ends ? 1 : 0) << c.name;
            EXPECT_EQ(log.fails, c.ends ? 0 : 1) << c.name;
            EXPECT_EQ(log.fail_code, c.ends ? 0 : -23012) << c.name;
            if (c.ends) {
                // For the case that owes its trailer, the writes have not sent the finish, so the
                // failure call has to do it.
                EXPECT_EQ(http_fields(response)->load_view, nullptr) << c.name;  // progress finished
            }
            // Here the log was not told to release the response, so the test does it even after a
            // failure.
            http_response_release(response);
            recording_view_release(view);
            recording_sink_dispose(sink);
        }
    }
}

// Once the end of data has failed a body cut short, the response passes
// nothing more on: a later failure of the same connection is not a second
// outcome.
TEST(Framing, ACutShortBodyIsFailedOnce)
{
    sink_log log;
    content_sink sink = recording_sink_create(&log);
    http_response response = queued_response(sink, nullptr);
    // Only 5 of the 9 promised bytes arrive, so the end of data below turns into a truncation
    // failure.
    feed(response, std::string(ok_headers) + "Content-Length: 9\r\n\r\nhello", false);
    http_response_end(response);
    http_response_fail(response, -23012);
    http_response_end(response);
    EXPECT_EQ(log.fails, 1);
    // The first outcome stands: a second failure passed on would have replaced this code with
    // -23012.
    EXPECT_EQ(log.fail_code, HTTP_ERROR_TRUNCATED);
    EXPECT_EQ(log.ends, 0);
    EXPECT_EQ(http_fields(response)->body_received, 5u);
    http_response_release(response);
    recording_sink_dispose(sink);
}

TEST(Framing, HeaderTextJustBelowTheLimitIsRead)
{
    std::string head = std::string(ok_headers) + "Content-Length: 3\r\nX-Filler: ";
    std::string tail = "\r\n\r\n";
    // The filler takes up what head and tail leave, so the header text comes to exactly
    // HTTP_TEXT_LIMIT bytes, and that much must still be accepted.
    std::string text = head + std::string(HTTP_TEXT_LIMIT - head.size() - tail.size(), 'f') + tail;
    ASSERT_EQ(text.size(), size_t(HTTP_TEXT_LIMIT));
    sink_log log;
    content_sink sink = recording_sink_create(&log);
    http_response response = queued_response(sink, nullptr);
    // The three body bytes follow the header text and do not count towards its limit.
    EXPECT_EQ(feed(response, text + "abc", false), text.size() + 3);
    EXPECT_EQ(log.body, "abc");
    EXPECT_EQ(http_fields(response)->parsed, HTTP_TEXT_LIMIT);
    EXPECT_EQ(log.fails, 0);
    http_response_release(response);
    recording_sink_dispose(sink);
}

#ifndef PW_SOURCE_DIR
#error PW_SOURCE_DIR must name the source tree
#endif

// Inputs kept from fuzzing, replayed the way the fuzz target feeds them:
// the first two bytes choose the piece sizes, the rest is the response.
// Each goes through whole and in the fuzzer's pieces without a fault and
// with the same body both ways.
TEST(Framing, FuzzRegressionsReplay)
{
    // The two string literals join at compile time, so PW_SOURCE_DIR must be defined as a quoted
    // string.
    std::filesystem::path folder = PW_SOURCE_DIR "/fuzz/http/regressions";
    int replayed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::string file = entry.path().filename().string();
        std::ifstream input(entry.path(), std::ios::binary);
        ASSERT_TRUE(input.good()) << file;
        std::stringstream read;
        read << input.rdbuf();
        std::string bytes = read.str();
        // An input shorter than the header has no piece sizes to read and no response after them.
        if (bytes.size() < HTTP_FUZZ_HEADER)
            continue;
        std::string bodies[2];
        int fails[2] = {0, 0};
        // Run 0 offers all the data at once and run 1 uses the fuzzer's pieces. Each run has its
        // own response and log, so the results can be compared afterwards.
        for (int cut = 0; cut < 2; cut++) {
            http_fuzz_pieces pieces(reinterpret_cast<const uint8_t *>(bytes.data()));
            sink_log log;
            content_sink sink = recording_sink_create(&log);
            http_response response = queued_response(sink, nullptr);
            log.release_on_fail = response;
            testing::internal::CaptureStdout();
            const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.data()) + HTTP_FUZZ_HEADER;
            size_t size = bytes.size() - HTTP_FUZZ_HEADER;
            // A failure releases the response inside the write, so both loops must stop as soon as
            // the log shows one.
            for (size_t at = 0; at < size && !log.fails;) {
                // The loop relies on next giving at least 1, or it would not advance, and at most
                // what is left, or the write would read past the input.
                size_t piece = cut ? pieces.next(size - at) : size - at;
                // A write may take less than it was offered, so the rest is offered again until
                // the piece is used up or nothing is taken.
                for (size_t done = 0; done < piece && !log.fails;) {
                    uint32_t taken = http_response_write(response, data + at + done, uint32_t(piece - done));
                    ASSERT_LE(taken, piece - done) << file;
                    if (taken == 0)
                        break;
                    done += taken;
                }
                // Moves on by the full piece even when the response refused part of it, so later
                // pieces are still offered to a completed response.
                at += piece;
            }
            testing::internal::GetCapturedStdout();
            if (!log.fails) {
                http_response_end(response);  // a failure releases the response
                // Ending a truncated body is a failure as well and releases the response through
                // the log, which then clears this pointer. Only a pointer that is still set leaves
                // a response to release.
                if (log.release_on_fail)
                    http_response_release(response);
            }
            bodies[cut] = log.body;
            fails[cut] = log.fails;
            recording_sink_dispose(sink);
        }
        EXPECT_EQ(bodies[0], bodies[1]) << file;
        EXPECT_EQ(fails[0], fails[1]) << file;
        replayed++;
    }
    // Without this, an empty folder or one holding only short files would pass with nothing
    // replayed.
    EXPECT_GT(replayed, 0);
}

}  // namespace
