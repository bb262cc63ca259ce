// Native (non-Windows) host services for the platform-free modules. The
// console is taken to speak the same single-byte text as the program, so
// trace text is written unchanged.
#include "platform/host.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Reads the TracerPid line of the process's status, where Linux gives the tracer's process id, or
// 0 when there is none. If the file cannot be opened the answer is false, so no trap is raised.
static bool debugger_attached(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // The prefix is 10 characters long, and atol skips the blank space before the number.
            attached = atol(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return attached;
}

void host_trap_if_debugged(void)
{
    if (debugger_attached())
        raise(SIGTRAP);
}

void host_stdout_write(const char *bytes, int count)
{
    // Lines printed through stdio elsewhere must stay in order with ours.
    fflush(stdout);
    // write may take fewer bytes than asked, so the rest is offered again; an error or a zero
    // result drops what remains.
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, size_t(count));
        if (written <= 0)
            return;
        bytes += written;
        count -= int(written);
    }
}

int host_console_write_ansi(const char *text, int count)
{
    host_stdout_write(text, count);
    return 1;
}

// Files. Descriptors are opened close-on-exec; a descriptor fits host_file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

uint32_t host_module_path(char *buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    ssize_t length = readlink("/proc/self/exe", buffer, capacity);
    // readlink cuts a long path silently and adds no terminator. With capacity 16, a path of 15
    // bytes fits and one of 16 is refused, which leaves room for the zero.
    if (length <= 0 || uint32_t(length) >= capacity)
        return 0;
    buffer[length] = 0;
    return uint32_t(length);
}

host_file host_file_create_new(const char *path, int *exists)
{
    // O_EXCL makes the existence check and the creation one step, so an existing file is never
    // opened or cut short here.
    int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (exists)
        *exists = descriptor < 0 && errno == EEXIST;
    return descriptor < 0 ? HOST_FILE_INVALID : host_file(descriptor);
}

void host_file_close(host_file file)
{
    if (file != HOST_FILE_INVALID)
        close(int(file));
}

int host_file_delete(const char *path)
{
    return unlink(path) == 0;
}

int64_t host_file_size(host_file file)
{
    struct stat status;
    if (fstat(int(file), &status) != 0)
        return -1;
    return int64_t(status.st_size);
}

int64_t host_file_seek(host_file file, uint32_t offset)
{
    off_t reached = lseek(int(file), off_t(offset), SEEK_SET);
    return reached < 0 ? -1 : int64_t(reached);
}

int host_file_write(host_file file, const void *bytes, uint32_t count)
{
    const char *from = static_cast<const char *>(bytes);
    while (count > 0) {
        ssize_t written = write(int(file), from, count);
        // A signal that arrives before any byte is written is no failure, so the same call is
        // repeated.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return 0;
        from += written;
        count -= uint32_t(written);
    }
    return 1;
}

int host_file_read(host_file file, void *destination, uint32_t count, uint32_t *got)
{
    char *to = static_cast<char *>(destination);
    uint32_t total = 0;
    // read may return less than asked before the end of the file, so the loop runs until count
    // bytes are in or read gives 0. On failure *got still tells how many arrived first.
    while (total < count) {
        ssize_t n = read(int(file), to + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (got)
                *got = total;
            return 0;
        }
        if (n == 0)
            break;
        total += uint32_t(n);
    }
    if (got)
        *got = total;
    return 1;
}

uint32_t host_last_error(void)
{
    // A later library call may change errno, so ask straight after the failure.
    return uint32_t(errno);
}

#include <time.h>

host_file host_file_open_read(const char *path)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    return file < 0 ? HOST_FILE_INVALID : host_file(file);
}

uint32_t host_tick_count(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits, then cut to 32: 5 s and 250000000 ns give 5250.
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void host_dispatch_paint_messages(void)
{
}

void host_show_wait_cursor(int)
{
}
