// The document's text store: an append-only byte string kept in four
// 512-byte pages, with every full page written to the document's temporary
// file (which gathers them and writes them out together). Appending never
// reads the file; reading a page back copies it from the file's read
// window, which one file read fills with the next 16 KB.
//
// Page states: PAGE_FREE (no place in the text), PAGE_CLEAN (a copy of one
// page of the file, or waiting to be filled from it), PAGE_WRITE (the page
// being appended to, at most one). doc_cache_page gives pages their places;
// doc_reset_content frees them all.
#include "doc/document.h"

#include <string.h>

#include "platform/debug.h"

// The text never grows past this, so every offset also fits the signed
// 32-bit offsets of the parse tree's nodes.
static const uint32_t DOC_TEXT_LIMIT = 0x7FFFFFFF;

// How long ago, in page placements, the page was last looked up. Stamps are
// 8-bit and wrap; comparing ages instead of stamps keeps the order right
// across the wrap for every page looked up within the last 255 placements.
static uint8_t doc_page_age(const document *d, const doc_page *page)
{
    return uint8_t(d->stamp_counter - page->stamp);
}

// The page that holds the text from base, scanning from the last page to
// the first, or -1; a found page is stamped as just looked up.
static int doc_find_page(document *d, uint32_t base)
{
    for (int i = DOC_PAGE_COUNT - 1; i >= 0; i--) {
        if (d->pages[i].state != PAGE_FREE && d->pages[i].file_offset == base) {
            d->pages[i].stamp = d->stamp_counter;
            return i;
        }
    }
    return -1;
}

int doc_cache_page(doc_handle doc, int mode, uint32_t offset)
{
    if (mode != DOC_MODE_READ && mode != DOC_MODE_WRITE) {
        debug_break();
        mode = DOC_MODE_READ;  // a reader never disturbs the page being written
    }
    document *d = doc_record(doc);
    uint32_t base = offset - offset % DOC_PAGE_SIZE;
    int taken = doc_find_page(d, base);
    if (taken >= 0)
        return taken;
    if (mode == DOC_MODE_WRITE) {
        for (int i = DOC_PAGE_COUNT - 1; i >= 0; i--) {
            if (d->pages[i].state == PAGE_WRITE) {
                tempfile_write(&d->temp_file, d->pages[i].file_offset, d->pages[i].bytes, d->pages[i].fill);
                d = doc_record(doc);
                taken = i;
                break;
            }
        }
    }
    if (taken < 0) {
        for (int i = DOC_PAGE_COUNT - 1; i >= 0; i--) {
            if (d->pages[i].state == PAGE_FREE) {
                taken = i;
                break;
            }
        }
    }
    if (taken < 0) {
        for (int i = DOC_PAGE_COUNT - 1; i >= 0; i--) {
            if (d->pages[i].state != PAGE_CLEAN)
                continue;
            if (taken < 0 || doc_page_age(d, &d->pages[i]) > doc_page_age(d, &d->pages[taken]))
                taken = i;
        }
    }
    if (taken < 0) {
        // Only reachable with damaged page states: two pages being written.
        debug_break();
        taken = 0;
    }
    doc_page *page = &d->pages[taken];
    d->stamp_counter = uint8_t(d->stamp_counter + 1);
    page->file_offset = base;
    page->fill = 0;
    page->state = uint8_t(mode);
    page->stamp = d->stamp_counter;
    return taken;
}

// True while the store has neither text nor a file: after a reset, or when
// the file for the first append could not be made. Appends that then arrive
// beyond offset 0 are what the writer still sends after its first append was
// dropped, not a programming error.
static bool doc_store_unavailable(const document *d)
{
    return d->length == 0 && d->temp_file.handle == HOST_FILE_INVALID;
}

void doc_read_text(doc_handle doc, uint32_t offset, void *destination, uint32_t count)
{
    if (count == 0)
        return;
    if (!doc || !destination) {
        debug_break();
        return;
    }
    uint8_t *to = static_cast<uint8_t *>(destination);
    const document *d = doc_record(doc);
    if (offset > d->length || count > d->length - offset) {
        // Past the written text: the missing part reads as zero bytes.
        if (!doc_store_unavailable(d))
            debug_break();
        uint32_t valid = offset < d->length ? d->length - offset : 0;
        memset(to + valid, 0, count - valid);
        count = valid;
    }
    while (count > 0) {
        uint32_t within = offset % DOC_PAGE_SIZE;
        uint32_t piece = DOC_PAGE_SIZE - within < count ? DOC_PAGE_SIZE - within : count;
        int index = doc_cache_page(doc, DOC_MODE_READ, offset);
        document *record = doc_record(doc);
        doc_page *page = &record->pages[index];
        bool unread = false;
        if (page->state == PAGE_CLEAN && page->fill == 0) {
            // Cleared first, so a short read leaves zeros rather than the
            // bytes of the page's previous place.
            memset(page->bytes, 0, DOC_PAGE_SIZE);
            unread = tempfile_read(&record->temp_file, page->file_offset, page->bytes, DOC_PAGE_SIZE) != 0;
            record = doc_record(doc);
            page = &record->pages[index];
            page->fill = DOC_PAGE_SIZE;
        }
        if (page->fill < within + piece) {
            debug_break();
            uint32_t valid = page->fill > within ? page->fill - within : 0;
            memcpy(to, page->bytes + within, valid);
            memset(to + valid, 0, piece - valid);
        } else {
            memcpy(to, page->bytes + within, piece);
        }
        // A page the file could not fill is no copy of it: the next reader
        // tries the file again.
        if (unread)
            page->state = PAGE_FREE;
        offset += piece;
        to += piece;
        count -= piece;
    }
}

void doc_write_text(doc_handle doc, uint32_t offset, const void *bytes, uint32_t count)
{
    if (count == 0)
        return;
    if (!doc || !bytes) {
        debug_break();
        return;
    }
    document *d = doc_record(doc);
    if (offset != d->length) {
        // Out of order: dropped, since storing it anywhere would misplace
        // every later byte.
        if (!doc_store_unavailable(d) && d->length != DOC_TEXT_LIMIT)
            debug_break();
        return;
    }
    if (count > DOC_TEXT_LIMIT - d->length)
        count = DOC_TEXT_LIMIT - d->length;
    if (d->length == 0 && d->temp_file.handle == HOST_FILE_INVALID) {
        if (tempfile_create(&d->temp_file) != 0)
            return;  // no file: this append is dropped
    }
    const uint8_t *from = static_cast<const uint8_t *>(bytes);
    while (count > 0) {
        uint32_t within = offset % DOC_PAGE_SIZE;
        uint32_t piece = DOC_PAGE_SIZE - within < count ? DOC_PAGE_SIZE - within : count;
        // Most appends land in the page being written, found without the
        // call that gives pages new places.
        int index = doc_find_page(d, offset - within);
        if (index < 0) {
            index = doc_cache_page(doc, DOC_MODE_WRITE, offset);
            d = doc_record(doc);
        }
        doc_page *page = &d->pages[index];
        if (page->state != PAGE_WRITE || page->file_offset != offset - within || page->fill != within) {
            debug_break();
            return;
        }
        memcpy(page->bytes + within, from, piece);
        page->fill = uint16_t(page->fill + piece);
        d->length += piece;
        offset += piece;
        from += piece;
        count -= piece;
    }
}

void doc_flush_text(doc_handle doc)
{
    if (!doc) {
        debug_break();
        return;
    }
    tempfile_flush(&doc_record(doc)->temp_file);
}

void doc_element_opened(mem_handle, uint16_t, uint8_t)
{
}

// What a closed node means depends on the content kind: the HTML consumer
// hands its parser a table with its own fix-ups in this slot.
void doc_node_closed(mem_handle, uint16_t, uint8_t)
{
}

const text_store_ops doc_text_store_ops = {
    .read_text = doc_read_text,
    .write_text = doc_write_text,
    .element_opened = doc_element_opened,
    .node_closed = doc_node_closed,
};
