// Temporary files for document text stores. Names are the program's own
// path with its extension replaced by a counter in upper-case hexadecimal
// ("%03X"), so files lie next to the program and never collide: each is
// created exclusively, and a taken name moves on to the next counter value.
#include "doc/tempfile.h"

#include <string.h>

#include "platform/cstr.h"
#include "platform/cstr_format.h"
#include "platform/debug.h"
#include "platform/mem.h"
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
    record->position = TEMPFILE_END_UNKNOWN;
    record->batch = nullptr;
    record->batch_count = 0;
    record->window_offset = 0;
    record->window_count = 0;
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
    int written = cstr_format(name + place, TEMPFILE_NAME_SIZE - place, "%03X", unsigned(counter));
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
            record->position = 0;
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
    if (record->batch)
        mem_dispose_ptr(record->batch);
    tempfile_init(record);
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

// Moves the file position to offset unless it is known to be there; false
// when the platform could not.
static bool tempfile_seek(tempfile *record, uint32_t offset)
{
    if (record->position == offset && offset != TEMPFILE_END_UNKNOWN)
        return true;
    if (host_file_seek(record->handle, offset) != int64_t(offset)) {
        record->position = TEMPFILE_END_UNKNOWN;
        return false;
    }
    record->position = offset;
    return true;
}

// Notes that count bytes were read or written at the known file position:
// the position moves on past them, and a write past the end moves the end.
static void tempfile_moved(tempfile *record, uint32_t count, bool wrote)
{
    int64_t reached = int64_t(record->position) + count;
    if (record->position == TEMPFILE_END_UNKNOWN || reached >= TEMPFILE_END_UNKNOWN) {
        record->position = TEMPFILE_END_UNKNOWN;
        if (wrote)
            record->end = TEMPFILE_END_UNKNOWN;
        return;
    }
    record->position = uint32_t(reached);
    if (wrote && record->end != TEMPFILE_END_UNKNOWN && reached > int64_t(record->end))
        record->end = uint32_t(reached);
}

// Writes the held pages at the end of the file, where they belong; the
// batch's memory stays for the pages to come. A failed write loses them,
// as a failed write of one page loses that page.
static int16_t tempfile_write_batch(tempfile *record)
{
    if (record->batch_count == 0)
        return 0;
    uint32_t count = record->batch_count;
    record->batch_count = 0;
    if (!tempfile_seek(record, record->end)) {
        debug_break();
        return tempfile_error();
    }
    if (!host_file_write(record->handle, record->batch, count)) {
        // Part of the bytes may have gone out: size and position are
        // asked again when next needed.
        record->end = record->position = TEMPFILE_END_UNKNOWN;
        return tempfile_error();
    }
    tempfile_moved(record, count, true);
    return 0;
}

// The buffer for held pages and the read window, made when first needed;
// false when no memory can be had for it.
static bool tempfile_has_buffer(tempfile *record)
{
    if (!record->batch)
        record->batch = static_cast<uint8_t *>(mem_new_ptr(TEMPFILE_BATCH_SIZE));
    return record->batch != nullptr;
}

// Adds an appended piece of at most a page to the batch, writing the batch
// out first when the piece does not fit and afterwards when it is full;
// *result is that write's. False when no memory can be had for a batch:
// the piece is then to be written at once.
static bool tempfile_hold(tempfile *record, const void *bytes, uint32_t count, int16_t *result)
{
    if (!tempfile_has_buffer(record))
        return false;
    record->window_count = 0;  // the buffer now gathers pages
    *result = 0;
    if (TEMPFILE_BATCH_SIZE - record->batch_count < count) {
        *result = tempfile_write_batch(record);
        if (*result != 0)
            return true;  // lost with the batch; the next write asks for the size again
    }
    memcpy(record->batch + record->batch_count, bytes, count);
    record->batch_count += count;
    if (record->batch_count == TEMPFILE_BATCH_SIZE)
        *result = tempfile_write_batch(record);
    return true;
}

int16_t tempfile_write(tempfile *record, uint32_t offset, const void *bytes, uint32_t count)
{
    if (record->handle == HOST_FILE_INVALID)
        return -1;
    // The file is ours alone, so after our own appends its size is known.
    // Otherwise moving to the end gives the size and places the position.
    if (record->end == TEMPFILE_END_UNKNOWN) {
        int64_t reached = host_file_seek_end(record->handle);
        if (reached >= 0 && reached < TEMPFILE_END_UNKNOWN)
            record->end = record->position = uint32_t(reached);
        else
            record->position = TEMPFILE_END_UNKNOWN;
    }
    int64_t size = record->end != TEMPFILE_END_UNKNOWN ? int64_t(record->end) + record->batch_count : -1;
    console_text_printf("tempfile_write(%ld,%ld)\n", long(offset), long(count));
    tempfile_check_piece(offset, count);
    int16_t result = 0;
    if (size == int64_t(offset) && count <= TEMPFILE_PAGE_SIZE && tempfile_hold(record, bytes, count, &result))
        return result;
    if (size != int64_t(offset))
        debug_break();  // only appends are written
    // Written at once, after the held pages so that the file keeps its order.
    tempfile_write_batch(record);
    record->window_count = 0;  // it may overwrite what the window holds
    if (!tempfile_seek(record, offset)) {
        debug_break();
        return tempfile_error();
    }
    if (!host_file_write(record->handle, bytes, count)) {
        record->end = record->position = TEMPFILE_END_UNKNOWN;
        return tempfile_error();
    }
    tempfile_moved(record, count, true);
    return 0;
}

// Copies count bytes at offset from the read window into destination, or
// fewer when the window holds the end of the file; false when the window
// does not hold offset or holds too little of what follows it.
static bool tempfile_read_window(tempfile *record, uint32_t offset, void *destination, uint32_t count)
{
    if (record->window_count == 0 || offset < record->window_offset ||
        offset - record->window_offset >= record->window_count)
        return false;
    uint32_t held = record->window_count - (offset - record->window_offset);
    // A window shorter than the buffer ended at the end of the file.
    if (held < count && record->window_count == TEMPFILE_BATCH_SIZE)
        return false;
    memcpy(destination, record->batch + (offset - record->window_offset), held < count ? held : count);
    return true;
}

int16_t tempfile_read(tempfile *record, uint32_t offset, void *destination, uint32_t count)
{
    if (record->handle == HOST_FILE_INVALID)
        return -1;
    tempfile_check_piece(offset, count);
    tempfile_write_batch(record);
    if (tempfile_read_window(record, offset, destination, count))
        return 0;
    bool placed = tempfile_seek(record, offset);
    if (!placed)
        debug_break();  // read all the same, but keep nothing of it
    // Readers go through the text from front to back: the buffer takes the
    // file from offset on, and the next reads are served from it.
    bool windowed = placed && count <= TEMPFILE_BATCH_SIZE && tempfile_has_buffer(record);
    if (windowed)
        record->window_count = 0;
    uint32_t got = 0;
    if (!host_file_read(record->handle, windowed ? record->batch : destination,
                        windowed ? uint32_t(TEMPFILE_BATCH_SIZE) : count, &got)) {
        record->position = TEMPFILE_END_UNKNOWN;
        return tempfile_error();
    }
    tempfile_moved(record, got, false);
    if (windowed) {
        record->window_offset = offset;
        record->window_count = got;
        tempfile_read_window(record, offset, destination, count);
    }
    return 0;
}

int16_t tempfile_flush(tempfile *record)
{
    return tempfile_write_batch(record);
}
