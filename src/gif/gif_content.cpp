// The GIF content record's sink operations and its decoder's row listener.
#include "gif/gif_content.h"

#include "platform/cstr.h"

// The record's decoder gets the record's handle as its sink data.
static content_sink listener_record(gif_decoder *decoder)
{
    return static_cast<content_sink>(decoder->sink_data);
}

// Pixels past what can be shown are not expanded: a huge image's rows then
// cost little more than reading its codes.
static void listener_image_begin(gif_decoder *decoder)
{
    gif_set_shown_size(decoder, GIF_SHOWN_MAX_SIDE, GIF_SHOWN_MAX_SIDE);
}

static void listener_image_end(gif_decoder *)
{
}

static void listener_row_done(gif_decoder *decoder, uint16_t row)
{
    view target = gif_content_fields(listener_record(decoder))->view;
    if (target)
        gif_content_invalidate_row(target, row);
}

static void listener_pixel(gif_decoder *, uint16_t, uint16_t, uint8_t)
{
}

// Taking the pixels a run at a time spares a call per pixel.
static void listener_pixel_run(gif_decoder *, uint16_t, uint16_t, const uint8_t *, uint32_t)
{
}

const gif_pixel_sink gif_row_listener = {
    .image_begin = listener_image_begin,
    .image_end = listener_image_end,
    .row_done = listener_row_done,
    .pixel = listener_pixel,
    .pixel_run = listener_pixel_run,
};

static uint32_t gif_content_write(content_sink record, const uint8_t *bytes, uint32_t length)
{
    if (length == 0)
        return 0;
    gif_content_record *fields = gif_content_fields(record);
    fields->store->write_text(fields->document, fields->stored, bytes, length);
    fields = gif_content_fields(record);
    fields->stored += length;
    gif_feed(&fields->decoder, bytes, length);
    return length;
}

static void gif_content_end(content_sink record)
{
    gif_finish(&gif_content_fields(record)->decoder);
    view target = gif_content_fields(record)->view;
    if (target)
        view_send(target, vm_data_complete, 0, 0);
}

static void gif_content_fail(content_sink record, int32_t)
{
    gif_content_end(record);
}

static void gif_content_release(content_sink record)
{
    view target = gif_content_fields(record)->view;
    if (target) {
        gif_content_fields(record)->view = nullptr;
        view_release(target);
    }
    mem_dispose_handle(record);
}

const content_sink_ops gif_content_ops = {
    .write = gif_content_write,
    .end = gif_content_end,
    .fail = gif_content_fail,
    .release = gif_content_release,
};

content_sink gif_content_create(doc_handle document, const text_store_ops *store)
{
    content_sink record = mem_new_handle(sizeof(gif_content_record));
    if (!record)
        return nullptr;
    if (!*record) {
        mem_dispose_handle(record);
        return nullptr;
    }
    bytes_fill(*record, 0, sizeof(gif_content_record));
    gif_content_record *fields = gif_content_fields(record);
    fields->decoder.ops = &gif_content_ops;
    fields->document = document;
    fields->store = store;
    gif_begin(&fields->decoder, &gif_row_listener, record);
    return record;
}

content_sink gif_content_consumer_create(doc_handle document)
{
    return gif_content_create(document, &doc_text_store_ops);
}
