// Creation and release of the response record and its content sink table.
// Reaching the stream is left to http_stream_hold and http_stream_detach
// (http_stream.h), so this file builds in every tree; native builds have no
// streams at all.
#include "http/http_response.h"

#include "http/http_stream.h"
#include "platform/cstr.h"
#include "platform/debug.h"

// Keeps the response record alive by counting references: creation gives the caller the first, and
// the release that brings the count to zero detaches the stream, notifies the view and frees the
// block. The sink table's release slot drops from the same count.
static const content_sink_ops http_response_ops = {
    .write = http_response_write,
    .end = http_response_end,
    .fail = http_response_fail,
    .release = http_response_sink_release,
};

http_response http_response_create(struct stream *stream, content_sink downstream, view load_view)
{
    http_response response = mem_new_handle(sizeof(http_response_record));
    if (!response || !*response) {
        // A handle may come back without a block behind it; it must still be disposed of.
        if (response)
            mem_dispose_handle(response);
        return nullptr;
    }
    http_response_record *fields = http_fields(response);
    bytes_fill(fields, 0, sizeof *fields);
    fields->ops = &http_response_ops;
    fields->load_view = load_view;
    fields->references = 1;
    fields->stream = stream;
    fields->downstream = downstream;
    fields->state = HTTP_CREATED;
    // Held only once the record exists, so the null return above leaves the stream's count
    // untouched.
    if (stream)
        http_stream_hold(stream);
    if (load_view)
        view_send(load_view, vm_load_started, 0, 0);
    return response;
}

void http_response_release(http_response response)
{
    if (!response) {
        debug_break();
        return;
    }
    http_response_record *fields = http_fields(response);
    if (fields->references <= 0) {
        debug_break();
        return;
    }
    // With two references, the first release stops here at 1 and the second goes on to tear down.
    if (--fields->references > 0)
        return;
    if (fields->stream)
        http_stream_detach(response);
    fields = http_fields(response);
    if (mem_handle load_view = fields->load_view) {
        // Cleared before sending, so code reacting to the message finds no view left in the
        // record.
        fields->load_view = nullptr;
        view_send(load_view, vm_load_finished, 0, 0);
    }
    mem_dispose_handle(response);
}

void http_response_sink_release(content_sink response)
{
    if (!response) {
        debug_break();
        return;
    }
    http_response_release(response);
}
