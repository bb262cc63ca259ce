// Document records: creation, references, resets, and the choice of the
// consumer for the content kind through the table of consumers.h. The
// document owns its http_response, its consumer and its temporary file, and
// releases all three whenever its content is reset, so releasing the last
// reference also ends a load.
#include "doc/document.h"

#include "doc/consumers.h"
#include "http/http_response.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/trace.h"

doc_handle doc_list = nullptr;

static uint32_t doc_sink_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    return doc_deliver(sink, bytes, count);
}

// The end of data is a delivery of no bytes: the loader completes the load.
static void doc_sink_end(content_sink sink)
{
    doc_deliver(sink, nullptr, 0);
}

static void doc_sink_fail(content_sink sink, int32_t code)
{
    doc_fail(sink, int16_t(code));
}

static void doc_sink_release(content_sink sink)
{
    doc_release(sink);
}

static const content_sink_ops doc_sink_ops = {
    .write = doc_sink_write,
    .end = doc_sink_end,
    .fail = doc_sink_fail,
    .release = doc_sink_release,
};

doc_handle doc_create(struct net_context *context)
{
    doc_handle doc = mem_new_handle(doc_block_size(4));
    if (!*doc) {
        mem_dispose_handle(doc);
        return nullptr;
    }
    document *d = doc_record(doc);
    bytes_fill(d, 0, doc_block_size(4));
    d->ops = &doc_sink_ops;
    d->next = doc_list;
    doc_list = doc;
    d->references = 1;
    tempfile_init(&d->temp_file);
    // The network context is one record for the whole process, alive as
    // long as the frame window; its retain and release do nothing, and the
    // platform-free document does not reach into the network layer for them.
    d->net_context = context;
    return doc;
}

void doc_retain(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    document *d = doc_record(doc);
    if (d->references < 1 || d->references >= DOC_MAX_REFERENCES)
        debug_break();
    d->references += 1;
}

static void doc_unlink(doc_handle doc)
{
    if (doc_list == doc) {
        doc_list = doc_record(doc)->next;
        return;
    }
    for (doc_handle at = doc_list; at; at = doc_record(at)->next) {
        if (doc_record(at)->next == doc) {
            doc_record(at)->next = doc_record(doc)->next;
            return;
        }
    }
}

void doc_release(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    document *d = doc_record(doc);
    if (d->references < 1 || d->references > DOC_MAX_REFERENCES)
        debug_break();
    d->references -= 1;
    if (d->references != 0)
        return;
    doc_unlink(doc);
    doc_reset(doc);
    doc_record(doc)->net_context = nullptr;
    mem_dispose_handle(doc);
    trace_printf("document %p released\n", static_cast<void *>(doc));
}

void doc_reset(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    doc_drop_request(doc);
    doc_reset_content(doc);
    doc_record(doc)->content_kind = CONTENT_NONE;
}

void doc_drop_request(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    document *d = doc_record(doc);
    http_response response = d->response;
    if (!response)
        return;
    d->response = nullptr;
    http_response_record *fields = http_fields(response);
    if (fields->downstream != doc)
        debug_break();
    fields->downstream = nullptr;
    http_response_release(response);
}

void doc_reset_content(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    document *d = doc_record(doc);
    tempfile_delete(&d->temp_file);
    d->length = 0;
    for (doc_page &page : d->pages)
        page.state = PAGE_FREE;
    if (content_sink consumer = d->consumer) {
        // Cleared first: the consumer's release must not find itself here.
        d->consumer = nullptr;
        content_sink_release(consumer);
    }
    doc_record(doc)->content_kind = CONTENT_NONE;
}

void doc_attach_consumer(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    document *d = doc_record(doc);
    if (!d->view)
        debug_break();
    if (d->consumer)
        return;
    if (d->response && d->content_kind == CONTENT_NONE) {
        const http_response_record *fields = http_fields(d->response);
        d->content_kind = fields->content_type;
        d->charset = fields->charset;
    }
    if (doc_consumer_create create = doc_consumer_for(d->content_kind)) {
        content_sink consumer = create(doc);
        doc_record(doc)->consumer = consumer;
    }
}
