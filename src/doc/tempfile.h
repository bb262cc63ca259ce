// The temporary file behind one document's text store: created under a free
// name next to the program file (its base name with a hexadecimal counter as
// extension), written in whole 512-byte pages in order, read back in pieces,
// and deleted when the document's content is reset. Byte k of the file is
// byte k of the text; there is no header. Main thread only.
#pragma once

#include <stdint.h>

#include "platform/host.h"

enum { TEMPFILE_NAME_SIZE = 260, TEMPFILE_PAGE_SIZE = 512 };

struct tempfile {
    host_file handle;                // HOST_FILE_INVALID when there is no file
    char name[TEMPFILE_NAME_SIZE];   // full path, empty when there is no file
    // Nobody else opens the file, so its size follows from our own calls:
    // the size while the file position is there, TEMPFILE_END_UNKNOWN when
    // not (no file, after a read, after a failure). It fits the record's
    // padding, so a document's record keeps its size.
    uint32_t end;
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
void tempfile_delete(tempfile *record);
// Appends count bytes (at most one page, page-aligned) at offset, which must
// be the file's current size.
int16_t tempfile_write(tempfile *record, uint32_t offset, const void *bytes, uint32_t count);
// Reads up to count bytes at a page-aligned offset; fewer at the end of the
// file, without saying how many.
int16_t tempfile_read(tempfile *record, uint32_t offset, void *destination, uint32_t count);
