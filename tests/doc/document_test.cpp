/*
 * Exercises the life of a document through its handle: creation, the count of references, the
 * global list, and the release of the response and consumer a document holds. The fixture compares
 * the number of live memory handles before and after each test, so a test that leaks a response,
 * consumer or view fails even when its own checks pass. Responses are built by hand and consumers
 * are small probes, so no load has to run. The consumer table is global, and a test that registers
 * a row clears it again.
 */
#include "doc/document.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "debug_counter.h"
#include "doc/consumers.h"
#include "http/http_response.h"
#include "recording_view.h"

namespace {

// Leak check around each test. Everything a test creates must be gone when its body ends, because
// TearDown only compares counts and releases nothing itself.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The baseline is taken per test, so handles that were already live beforehand do not
        // count as leaks.
        live_handles = mem_live_handle_count();
        recorded_messages().clear();
    }
    void TearDown() override { EXPECT_EQ(mem_live_handle_count(), live_handles); }
    uint32_t live_handles = 0;
};

// Only the pointer value is formatted and the block behind it is not read, so this may be called
// after the document has been released.
std::string released_line(doc_handle doc)
{
    char line[64];
    snprintf(line, sizeof line, "document %p released\n", static_cast<void *>(doc));
    return line;
}

TEST_F(DocumentTest, CreatedDocumentsJoinTheListNewestFirst)
{
    doc_handle older = doc_create(nullptr);
    doc_handle newer = doc_create(reinterpret_cast<net_context *>(0x1000));
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(doc_list, newer);
    // New documents go in at the head, so the list runs from the newest to the oldest.
    EXPECT_EQ(doc_record(newer)->next, older);
    const document *d = doc_record(newer);
    EXPECT_EQ(d->references, 1);
    EXPECT_NE(d->ops, nullptr);
    EXPECT_EQ(d->net_context, reinterpret_cast<net_context *>(0x1000));
    EXPECT_EQ(d->temp_file.handle, HOST_FILE_INVALID);
    EXPECT_EQ(d->location[0], 0);
    EXPECT_EQ(d->content_kind, CONTENT_NONE);
    EXPECT_EQ(mem_handle_size(newer), doc_block_size(4));

    // The older document is at the tail. Releasing it first shows that unlinking also repairs the
    // `next` of the record before it, not just the head of the list.
    testing::internal::CaptureStdout();
    doc_release(older);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), released_line(older));
    EXPECT_EQ(doc_list, newer);
    EXPECT_EQ(doc_record(newer)->next, nullptr);
    testing::internal::CaptureStdout();
    doc_release(newer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), released_line(newer));
    EXPECT_EQ(doc_list, nullptr);
}

TEST_F(DocumentTest, ReferencesStayWithinTheirRange)
{
    doc_handle doc = doc_create(nullptr);
    {
        debug_break_counter breaks;
        // Creation already counts as one reference, so the loop adds DOC_MAX_REFERENCES - 1 more:
        // 1 + 30 = 31.
        for (int i = 1; i < DOC_MAX_REFERENCES; i++)
            doc_retain(doc);
        EXPECT_EQ(doc_record(doc)->references, 31);
        EXPECT_EQ(breaks.reports(), 0u);
        // One past the limit is reported but still counted, which is why the release below starts
        // at 32 and ends at 31.
        doc_retain(doc);
        EXPECT_EQ(breaks.reports(), 1u);
    }
    {
        // Out of range: reported, and counted down all the same.
        debug_break_counter breaks;
        doc_release(doc);
        EXPECT_EQ(breaks.reports(), 1u);
        EXPECT_EQ(doc_record(doc)->references, 31);
    }
    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    // Stops at 1 so that the loop condition never reads a released record. The last release stands
    // alone, and the captured text shows that the earlier ones print nothing.
    while (doc_record(doc)->references > 1)
        doc_release(doc);
    doc_release(doc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), released_line(doc));
    EXPECT_EQ(breaks.reports(), 0u);
}

TEST_F(DocumentTest, NullDocumentIsReported)
{
    // These operations share one signature, so a single loop covers them. A fresh counter per
    // round requires exactly one report from each, not just the right total.
    void (*const operations[])(doc_handle) = {doc_retain, doc_release, doc_reset, doc_drop_request,
                                              doc_reset_content, doc_attach_consumer};
    for (auto operation : operations) {
        debug_break_counter breaks;
        operation(nullptr);
        EXPECT_EQ(breaks.reports(), 1u);
    }
}

// A response as the HTTP side leaves it while a body is arriving.
http_response running_response(doc_handle downstream, mem_handle load_view)
{
    // Fields not set below stay zero or null. The single reference belongs to the document the
    // response is installed in, so dropping it there must free the handle.
    http_response response = mem_new_handle(sizeof(http_response_record));
    memset(*response, 0, sizeof(http_response_record));
    http_response_record *fields = http_fields(response);
    fields->references = 1;
    fields->downstream = downstream;
    fields->load_view = load_view;
    fields->state = HTTP_READING_BODY;
    return response;
}

TEST_F(DocumentTest, ReleasingDuringALoadReleasesTheResponse)
{
    mem_handle view = recording_view_create();
    doc_handle doc = doc_create(nullptr);
    doc_record(doc)->response = running_response(doc, view);
    // Starts the log afresh, so the one message expected below can only come from the release.
    recorded_messages().clear();
    debug_break_counter breaks;
    doc_release(doc);
    EXPECT_EQ(breaks.reports(), 0u);
    // The response went (the handle count in TearDown shows it) and told its
    // progress view that the load is over.
    ASSERT_EQ(recorded_messages().size(), 1u);
    EXPECT_EQ(recorded_messages()[0].message, vm_load_finished);
    // The view belongs to the test and must outlive the document, whose response still sends it a
    // message while being released.
    recording_view_release(view);
}

TEST_F(DocumentTest, ResponseOfAnotherDocumentIsReported)
{
    doc_handle doc = doc_create(nullptr);
    doc_handle other = doc_create(nullptr);
    // The response names `other` as its downstream but is installed in `doc`. Dropping it reports
    // the mismatch and still lets go of it; the handle count in TearDown shows that it was freed
    // too.
    http_response response = running_response(other, nullptr);
    doc_record(doc)->response = response;
    debug_break_counter breaks;
    doc_drop_request(doc);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(doc_record(doc)->response, nullptr);
    doc_release(doc);
    doc_release(other);
}

// A consumer that notes what the document looked like when it was released.
struct probe_consumer {
    // Comes first because code that holds only a content_sink finds the operations at the start of
    // the block.
    const content_sink_ops *ops;
    doc_handle doc;
};
int probe_releases = 0;
bool probe_saw_itself = false;

// Claims to have taken all the bytes, so a caller has no reason to stop early.
uint32_t probe_write(content_sink, const uint8_t *, uint32_t count)
{
    return count;
}
void probe_end(content_sink)
{
}
void probe_fail(content_sink, int32_t)
{
}
void probe_release(content_sink sink)
{
    // The document is looked up through the probe's own block, so the handle can be disposed of
    // only after that.
    probe_releases++;
    probe_consumer *probe = static_cast<probe_consumer *>(*sink);
    // True if the document still pointed at this consumer while releasing it. Code reached from a
    // release could then use a consumer that is half gone.
    probe_saw_itself = doc_record(probe->doc)->consumer == sink;
    mem_dispose_handle(sink);
}
const content_sink_ops probe_ops = {
    .write = probe_write,
    .end = probe_end,
    .fail = probe_fail,
    .release = probe_release,
};

// Keeps the document handle without retaining it, so a consumer does not keep its own document
// alive.
content_sink probe_create(doc_handle doc)
{
    content_sink consumer = mem_new_handle(sizeof(probe_consumer));
    *static_cast<probe_consumer *>(*consumer) = {&probe_ops, doc};
    return consumer;
}

TEST_F(DocumentTest, ResetReleasesTheConsumerAfterLettingGo)
{
    doc_handle doc = doc_create(nullptr);
    content_sink consumer = probe_create(doc);
    document *d = doc_record(doc);
    d->consumer = consumer;
    d->content_kind = CONTENT_TEXT_HTML;
    // The counter is global and other tests release probes as well, so it is cleared just before
    // the step under test.
    probe_releases = 0;
    doc_reset(doc);
    EXPECT_EQ(probe_releases, 1);
    EXPECT_FALSE(probe_saw_itself);
    EXPECT_EQ(doc_record(doc)->consumer, nullptr);
    EXPECT_EQ(doc_record(doc)->content_kind, CONTENT_NONE);
    // The reset has already cleared the field, so this release finds no consumer and the count
    // stays at 1.
    doc_release(doc);
    EXPECT_EQ(probe_releases, 1);
}

// The kind picks the row of the consumer table; a kind without a row gets
// no consumer.
TEST_F(DocumentTest, ConsumerFollowsTheContentKind)
{
    // Only HTML gets a row. Plain text has none, which gives the cases where the kind is known but
    // no consumer is made.
    doc_register_consumer(CONTENT_TEXT_HTML, probe_create);
    mem_handle view = recording_view_create();
    const struct {
        uint8_t response_type;  // 0: no response
        uint8_t response_charset;
        uint8_t kind_before;
        uint8_t kind_after;
        uint8_t charset_after;
        bool consumer;
    } cases[] = {
        {CONTENT_TEXT_HTML, CHARSET_MAC_ROMAN, CONTENT_NONE, CONTENT_TEXT_HTML, CHARSET_MAC_ROMAN, true},
        {CONTENT_TEXT_PLAIN, CHARSET_UTF8, CONTENT_NONE, CONTENT_TEXT_PLAIN, CHARSET_UTF8, false},
        // A kind already known (sniffed) is kept; so is the charset.
        {CONTENT_TEXT_PLAIN, CHARSET_UTF8, CONTENT_TEXT_HTML, CONTENT_TEXT_HTML, CHARSET_NONE, true},
        {0, 0, CONTENT_TEXT_HTML, CONTENT_TEXT_HTML, CHARSET_NONE, true},
        {0, 0, CONTENT_NONE, CONTENT_NONE, CHARSET_NONE, false},
    };
    for (const auto &c : cases) {
        // Labels a failure with both kinds in one number: the response type times 100 plus the
        // kind set before.
        SCOPED_TRACE(int(c.response_type) * 100 + int(c.kind_before));
        doc_handle doc = doc_create(nullptr);
        document *d = doc_record(doc);
        d->view = view;
        d->content_kind = c.kind_before;
        if (c.response_type) {
            d->response = running_response(doc, nullptr);
            http_fields(d->response)->content_type = c.response_type;
            http_fields(d->response)->charset = c.response_charset;
        }
        debug_break_counter breaks;
        doc_attach_consumer(doc);
        d = doc_record(doc);
        EXPECT_EQ(d->content_kind, c.kind_after);
        EXPECT_EQ(d->charset, c.charset_after);
        EXPECT_EQ(d->consumer != nullptr, c.consumer);
        if (d->consumer) {
            EXPECT_EQ(static_cast<probe_consumer *>(*d->consumer)->doc, doc);
        }
        content_sink first = d->consumer;
        // Attaching again must keep the consumer already there, or the first one would leak. Where
        // none was made, the second call must not make one either.
        doc_attach_consumer(doc);
        EXPECT_EQ(doc_record(doc)->consumer, first);
        EXPECT_EQ(breaks.reports(), 0u);
        doc_release(doc);
    }
    {
        doc_handle doc = doc_create(nullptr);
        debug_break_counter breaks;
        doc_attach_consumer(doc);  // no view to show it in
        EXPECT_EQ(breaks.reports(), 1u);
        doc_release(doc);
    }
    recording_view_release(view);
    // The table outlives the test, so a row left behind would hand probes to later tests.
    doc_register_consumer(CONTENT_TEXT_HTML, nullptr);
}

TEST_F(DocumentTest, ConsumerTableRefusesKindsOutsideTheContentIds)
{
    debug_break_counter breaks;
    // CONTENT_KIND_COUNT is the first value past the valid kinds, so it tests the exact edge of
    // the table.
    doc_register_consumer(CONTENT_KIND_COUNT, probe_create);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(doc_consumer_for(CONTENT_KIND_COUNT), nullptr);
    EXPECT_EQ(doc_consumer_for(CONTENT_IMAGE_GIF), nullptr);
}

}  // namespace
