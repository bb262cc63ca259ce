// Temporary files for document text stores. Names are the program's own
// path with its extension replaced by a counter in upper-case hexadecimal
// ("%03X"), so files lie next to the program and never collide: each is
// created exclusively, and a taken name moves on to the next counter value.
#include "doc/tempfile.h"

#include <stdio.h>

#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/trace.h"

// Counter values tried before giving up. Taken names are skipped, and a
// directory holding this many of our files is not a real situation; the
// bound only keeps a damaged directory from holding the program for long.
enum { TEMPFILE_MAX_COUNTER = 0xFFFF };
// Failures other than a taken name (no rights, no space, a bad path) are
// unlikely to go away with the next name; stop after this many.
enum { TEMPFILE_MAX_OTHER_FAILURES = 8 };

void tempfile_init(tempfile *record)
{
    record->handle = HOST_FILE_INVALID;
    record->name[0] = 0;
    record->end = TEMPFILE_END_UNKNOWN;
}

// A platform failure as a 16-bit result; a code that would read as success
// reads as -1 instead.
static int16_t tempfile_error(void)
{
    int16_t code = int16_t(host_last_error() & 0xFFFF);
    return code ? code : -1;
}

bool tempfile_name(char *name, const char *program_path, uint32_t counter)
{
    uint32_t length = cstr_length(program_path);
    if (length == 0 || length >= TEMPFILE_NAME_SIZE)
        return false;
    // The counter replaces what follows the last "." of the file's own name.
    // A "." in a directory name does not count (the file would land in
    // another directory); a name without one gets a "." appended.
    uint32_t place = length + 1;
    for (uint32_t i = length; i-- > 0;) {
        if (program_path[i] == '/' || program_path[i] == '\\')
            break;
        if (program_path[i] == '.') {
            place = i + 1;
            break;
        }
    }
    if (place >= TEMPFILE_NAME_SIZE)
        return false;
    bytes_move(name, program_path, place - 1);
    name[place - 1] = '.';
    int written = snprintf(name + place, TEMPFILE_NAME_SIZE - place, "%03X", unsigned(counter));
    if (written < 0 || uint32_t(written) >= TEMPFILE_NAME_SIZE - place) {
        name[0] = 0;
        return false;
    }
    return true;
}

int16_t tempfile_create(tempfile *record)
{
    char program_path[TEMPFILE_NAME_SIZE];
    if (host_module_path(program_path, TEMPFILE_NAME_SIZE) == 0) {
        tempfile_init(record);
        return -1;
    }
    return tempfile_create_for(record, program_path);
}

int16_t tempfile_create_for(tempfile *record, const char *program_path)
{
    tempfile_init(record);
    int other_failures = 0;
    for (uint32_t counter = 1; counter <= TEMPFILE_MAX_COUNTER; counter++) {
        if (!tempfile_name(record->name, program_path, counter))
            break;
        int exists = 0;
        host_file file = host_file_create_new(record->name, &exists);
        if (file != HOST_FILE_INVALID) {
            record->handle = file;
            record->end = 0;
            return 0;
        }
        if (!exists && ++other_failures >= TEMPFILE_MAX_OTHER_FAILURES)
            break;
    }
    // The name left here belongs to someone else's file, or to none: it must
    // never be deleted on this record's behalf.
    record->name[0] = 0;
    return -1;
}

void tempfile_delete(tempfile *record)
{
    if (record->handle != HOST_FILE_INVALID) {
        host_file_close(record->handle);
        record->handle = HOST_FILE_INVALID;
    }
    if (record->name[0]) {
        host_file_delete(record->name);
        record->name[0] = 0;
    }
    record->end = TEMPFILE_END_UNKNOWN;
}

// Pieces are page-aligned and never cross a page.
static void tempfile_check_piece(uint32_t offset, uint32_t count)
{
    if (offset % TEMPFILE_PAGE_SIZE != 0)
        debug_break();
    if (count == 0)
        debug_break();
    if (offset % TEMPFILE_PAGE_SIZE + count > TEMPFILE_PAGE_SIZE)
        debug_break();
}

int16_t tempfile_write(tempfile *record, uint32_t offset, const void *bytes, uint32_t count)
{
    if (record->handle == HOST_FILE_INVALID)
        return -1;
    // The file is ours alone, so after our own appends its size is known
    // and the position is there: the page goes out with the write call
    // alone. Otherwise moving to the end gives the size and places the
    // write in one call.
    int64_t size = record->end != TEMPFILE_END_UNKNOWN ? int64_t(record->end) : host_file_seek_end(record->handle);
    record->end = TEMPFILE_END_UNKNOWN;
    console_text_printf("tempfile_write(%ld,%ld)\n", long(offset), long(count));
    tempfile_check_piece(offset, count);
    if (size != int64_t(offset)) {
        debug_break();  // only appends are written
        if (host_file_seek(record->handle, offset) != int64_t(offset)) {
            debug_break();
            return tempfile_error();
        }
    }
    // A failed write may have written part of the bytes: the size stays
    // unknown until the next write asks.
    if (!host_file_write(record->handle, bytes, count))
        return tempfile_error();
    int64_t reached = int64_t(offset) + count;
    if (size >= 0 && reached >= size && reached < TEMPFILE_END_UNKNOWN)
        record->end = uint32_t(reached);
    return 0;
}

int16_t tempfile_read(tempfile *record, uint32_t offset, void *destination, uint32_t count)
{
    if (record->handle == HOST_FILE_INVALID)
        return -1;
    tempfile_check_piece(offset, count);
    if (host_file_seek(record->handle, offset) != int64_t(offset))
        debug_break();
    // The read moves the position away from the end.
    record->end = TEMPFILE_END_UNKNOWN;
    uint32_t got = 0;
    if (!host_file_read(record->handle, destination, count, &got))
        return tempfile_error();
    return 0;
}
