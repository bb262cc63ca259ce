// The GIF content record: a document's consumer for image/gif. It keeps
// every received byte in the document's text store, so the image view can
// decode them again whenever it repaints, and feeds its own decoder as the
// bytes arrive, whose row listener tells the view which rows to repaint.
// The record knows its view only as a handle it sends messages to; the view
// side makes the view (gif_view_consumer_create, view/gif_view.h). Main
// thread only.
#pragma once

#include <stdint.h>

#include "doc/document.h"
#include "gif/gif_decoder.h"
#include "platform/view_messages.h"

// Largest width and height of an image that is ever shown: a header may
// claim up to 65535 x 65535 pixels, whose bitmap the machine cannot
// sensibly hold. Rows and columns past it are not decoded into pixels.
constexpr uint16_t GIF_SHOWN_MAX_SIDE = 4096;

struct gif_content_record {
    gif_decoder decoder;          // decoder.ops is the content sink table
    doc_handle document;          // whose content this is
    view view;                    // the image view; null without one, or once it is destroyed
    const text_store_ops *store;  // where the bytes are kept and read back
    uint32_t stored;              // bytes written to the store: the offset of the next write
};

inline gif_content_record *gif_content_fields(content_sink record)
{
    return static_cast<gif_content_record *>(*record);
}

// The record's content sink operations, slots in order: write (store, then
// feed the decoder), end and fail (finish the decoder, tell the view the
// data is complete), release (release the view, free the record).
extern const content_sink_ops gif_content_ops;

// The pixel sink of the record's own decoder: for each finished row it
// invalidates that row of the view, so the view repaints it from the store.
// Rows past what can be shown are not announced.
extern const gif_pixel_sink gif_row_listener;

// Makes a zeroed record for the document with the decoder begun on the row
// listener; no view yet. Null when no memory could be had.
content_sink gif_content_create(doc_handle document, const text_store_ops *store);

// The bare record as a document's consumer (document text store), for the
// consumer table: native builds and tools that show nothing.
content_sink gif_content_consumer_create(doc_handle document);

// Invalidates row `row` of the record's view (gif_content_rows_*.cpp: only
// Windows builds have views).
void gif_content_invalidate_row(view target, uint16_t row);
