// The temporary file behind one document's text store: created under a free
// name next to the program file (its base name with a hexadecimal counter as
// extension), written in whole 512-byte pages in order, read back in pieces,
// and deleted when the document's content is reset. Byte k of the file is
// byte k of the text; there is no header. Main thread only.
//
// Appended pages wait in memory, up to TEMPFILE_BATCH_SIZE bytes, and go to
// the file in one write: when that much has gathered, before any read, and
// at tempfile_flush. Each page's "tempfile_write" line is printed when the
// page is appended, as if it went out at once. Between appends the same
// memory is a read window: a read that misses it fills it with the file's
// next TEMPFILE_BATCH_SIZE bytes, so reading the text from front to back
// takes one file read per window rather than one per page.
#pragma once

#include <stdint.h>

#include "platform/host.h"

enum { TEMPFILE_NAME_SIZE = 260, TEMPFILE_PAGE_SIZE = 512 };

// Bytes of appended pages held before they are written out together, and
// the size of the read window.
enum { TEMPFILE_BATCH_SIZE = 32 * TEMPFILE_PAGE_SIZE };

struct tempfile {
    host_file handle;                // HOST_FILE_INVALID when there is no file
    char name[TEMPFILE_NAME_SIZE];   // full path, empty when there is no file
    // Nobody else opens the file, so its size and position follow from our
    // own calls: each is TEMPFILE_END_UNKNOWN when it does not (no file,
    // after a failure). The size is that of the file itself, without the
    // pages still held.
    uint32_t end;
    uint32_t position;
    // A plain allocation of TEMPFILE_BATCH_SIZE bytes, or null, holding
    // either appended pages not yet written (batch_count bytes that belong
    // at offset end, after the file's last byte) or, while there are none,
    // window_count bytes of the file from window_offset.
    uint8_t *batch;
    uint32_t batch_count;
    uint32_t window_offset;
    uint32_t window_count;
};

enum : uint32_t { TEMPFILE_END_UNKNOWN = 0xFFFFFFFF };

// No file and no name; what a document's record holds before its first append.
void tempfile_init(tempfile *record);

// Builds into name (TEMPFILE_NAME_SIZE bytes) the path of temporary file
// number counter for the program at program_path: the program's extension
// replaced by the counter in "%03X" form. False when it does not fit.
bool tempfile_name(char *name, const char *program_path, uint32_t counter);

// Results: 0 success; -1 no file or no name could be made; otherwise the
// platform's last error cut to 16 bits (never 0 for a failure).
int16_t tempfile_create(tempfile *record);
// The same for a program at program_path rather than the running one.
int16_t tempfile_create_for(tempfile *record, const char *program_path);
// Deletes the file; pages still held are dropped with it.
void tempfile_delete(tempfile *record);
// Appends count bytes (at most one page, page-aligned) at offset, which must
// be the file's current size (held pages included). An append is held; the
// result is then that of the write it completes, if any, else 0.
int16_t tempfile_write(tempfile *record, uint32_t offset, const void *bytes, uint32_t count);
// Reads up to count bytes at a page-aligned offset; fewer at the end of the
// file, without saying how many. Held pages are written out first.
int16_t tempfile_read(tempfile *record, uint32_t offset, void *destination, uint32_t count);
// Writes out the pages still held, so that the file holds every appended
// page: for the end of a load.
int16_t tempfile_flush(tempfile *record);
