// Documents: what a document window shows. A document knows its location,
// takes the bytes of a load as a content sink and hands them to a consumer
// chosen by the content kind (the create functions registered in
// consumers.h: the HTML parser, the GIF content record).
// Consumers keep no bulk data of their own: they append it to the
// document's text store and read it back through text_store_ops. The store
// keeps four 512-byte pages in memory and everything else in the document's
// temporary file, which gathers full pages and writes them 16 KB at a time.
// Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/content_ids.h"
#include "platform/content_sink.h"
#include "doc/tempfile.h"
#include "platform/mem.h"
#include "platform/view_messages.h"

struct net_context;

// A document is a relocatable block holding a `document` record; the
// handle is also the document's content sink.
typedef mem_handle doc_handle;

enum { DOC_PAGE_SIZE = 512, DOC_PAGE_COUNT = 4 };

enum {
    PAGE_FREE = 0,
    PAGE_CLEAN = 1,  // a copy of 512 bytes of the temporary file
    PAGE_WRITE = 2,  // the page being appended to; at most one
};

enum { DOC_MODE_READ = 1, DOC_MODE_WRITE = 2 };

enum {
    SOURCE_NONE = 0,
    SOURCE_URL = 1,
    SOURCE_FILE = 2,  // a local file path
};

// References a document may hold; leaving 1..DOC_MAX_REFERENCES is a
// programming error.
enum { DOC_MAX_REFERENCES = 31 };

struct doc_page {
    uint8_t bytes[DOC_PAGE_SIZE];
    uint32_t file_offset;  // offset in the text of bytes[0]; a multiple of 512
    uint16_t fill;         // valid bytes from the page start
    uint8_t state;         // PAGE_FREE, PAGE_CLEAN or PAGE_WRITE
    uint8_t stamp;         // stamp_counter when the page was last looked up
};

struct document {
    const content_sink_ops *ops;      // the document's content sink table
    int32_t references;               // 1 at creation, valid 1..31
    struct net_context *net_context;  // handed in at creation, or null
    doc_handle next;                  // next document in doc_list
    view view;                        // the root view showing it, or null
    mem_handle response;              // the http_response of the current load, or null
    uint32_t length;                  // bytes in the text store; offset of the next append
    tempfile temp_file;               // the file behind the text store
    doc_page pages[DOC_PAGE_COUNT];
    uint8_t stamp_counter;            // raised each time a page gets a new place
    uint8_t content_kind;             // CONTENT_ id
    uint8_t source_kind;              // SOURCE_ id
    uint8_t charset;                  // CHARSET_ id, from the response
    content_sink consumer;            // the parser or image record, or null
    char location[4];                 // URL or path, zero-terminated; the block grows to hold it
};

// Block size of a document whose location takes location_bytes bytes
// (terminator included). A new document has room for 4.
inline uint32_t doc_block_size(uint32_t location_bytes)
{
    return uint32_t(offsetof(document, location)) + location_bytes;
}

inline document *doc_record(doc_handle doc)
{
    return static_cast<document *>(*doc);
}

// Every live document, newest first.
extern doc_handle doc_list;

// The table documents hand to their consumers. Node ids are 16-bit and node
// types 8-bit; the parser argument is the html_parser handle.
struct text_store_ops {
    // 1: copies count bytes of the text from offset.
    void (*read_text)(doc_handle doc, uint32_t offset, void *destination, uint32_t count);
    // 2: appends; offset must equal the document's length.
    void (*write_text)(doc_handle doc, uint32_t offset, const void *bytes, uint32_t count);
    // 3: a start tag has been read and its element stays open. No effect.
    void (*element_opened)(mem_handle parser, uint16_t node, uint8_t node_type);
    // 4: a node has been closed and stays in the tree. The document itself
    //    does nothing here; the HTML consumer's table (html_text_store_ops)
    //    puts its fix-ups in this slot.
    void (*node_closed)(mem_handle parser, uint16_t node, uint8_t node_type);
};

// The document's own table: slots 3 and 4 have no effect.
extern const text_store_ops doc_text_store_ops;

// Null when no memory could be had.
doc_handle doc_create(struct net_context *context);
void doc_retain(doc_handle doc);
void doc_release(doc_handle doc);
// Drops the request, deletes the content and the consumer, clears the kind.
void doc_reset(doc_handle doc);
// Detaches and releases the http_response of the current load, if any.
void doc_drop_request(doc_handle doc);
// Deletes the temporary file, empties the store, releases the consumer.
void doc_reset_content(doc_handle doc);
// Creates the consumer registered for the content kind (taken from the
// response when the kind is still unknown); needs the document's view.
void doc_attach_consumer(doc_handle doc);
// Index 0..3 of the page that holds offset, given a place if need be.
int doc_cache_page(doc_handle doc, int mode, uint32_t offset);
// The temporary file takes full pages in batches; this writes out those
// still held, so that the file holds every full page. For the end of a load.
void doc_flush_text(doc_handle doc);

// The text store operations, also reachable through doc_text_store_ops.
void doc_read_text(doc_handle doc, uint32_t offset, void *destination, uint32_t count);
void doc_write_text(doc_handle doc, uint32_t offset, const void *bytes, uint32_t count);
void doc_element_opened(mem_handle parser, uint16_t node, uint8_t node_type);
void doc_node_closed(mem_handle parser, uint16_t node, uint8_t node_type);

// Loading, implemented by the loader (loader.cpp). The document's content
// sink table (document.cpp) maps write to doc_deliver, end to doc_deliver
// with no bytes, fail to doc_fail and release to doc_release, so
// doc_deliver and doc_fail must build in every tree, native ones included.
void doc_set_url(doc_handle doc, const char *text, uint32_t length);
void doc_set_file(doc_handle doc, const char *path);
void doc_start_load(doc_handle doc);
void doc_fetch_file(doc_handle doc);
// The content kind of a local file from its name and first chunk: GIF by
// its signature, HTML by a .htm or .html name or by markup at its start;
// 0 when neither.
uint8_t doc_sniff(const char *name, const uint8_t *chunk, uint32_t count);
// The count when the document has a consumer, else 0; count 0 completes
// the load and returns 0.
uint32_t doc_deliver(doc_handle doc, const uint8_t *bytes, uint32_t count);
void doc_fail(doc_handle doc, int16_t code);

// How a load ended, given to the outcome listener where the loader traces
// "load complete, result=%ld", "network error %d", or "load incomplete, ..."
// for an answer cut short (a NETWORK_ERROR with code HTTP_ERROR_TRUNCATED). A
// redirect that is followed, or refused, ends no load here.
enum { DOC_LOAD_COMPLETE = 1, DOC_LOAD_NETWORK_ERROR = 2 };
struct doc_load_outcome {
    uint8_t kind;  // DOC_LOAD_COMPLETE or DOC_LOAD_NETWORK_ERROR
    int32_t code;  // the HTTP status (0 for files), or the failure code
};
typedef void (*doc_outcome_listener)(doc_handle doc, const doc_load_outcome *outcome);
// One listener for the whole program, or null (the start-up state): a tool
// that reports how its load ended (pagewisp-fetch) sets it.
void doc_set_outcome_listener(doc_outcome_listener listener);
