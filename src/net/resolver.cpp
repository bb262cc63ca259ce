// Host name lookups with the platform's blocking gethostbyname, one
// short-lived thread per lookup. The thread touches only its request, the
// caller's record and the name, and takes no lock.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "net/net_thread.h"
#include "net/resolver.h"
#include "platform/cstr_format.h"
#include "platform/record_size.h"

struct resolver_request {
    const char *name;
    hostInfo *info;
    resolver_result_proc procedure;
    void *cookie;
};
static_assert(sizeof(resolver_request) == size_for_pointers(16, 32), "resolver_request layout");

int16_t resolver_open(void *)
{
    return 0;
}

static void fill_host_info(hostInfo *info, const hostent *host)
{
    info->rtnCode = 0;
    uint32_t length = 0;
    if (host->h_name)
        while (length < sizeof info->cname && host->h_name[length])
            length++;
    for (uint32_t index = 0; index < sizeof info->cname; index++)
        info->cname[index] = index < length ? host->h_name[index] : 0;
    const uint8_t *address = reinterpret_cast<const uint8_t *>(host->h_addr_list[0]);
    memcpy(&info->addr[0], address, 4);  // stays in network byte order
    // Printed with stdio: this runs on a worker thread, which must not use
    // the trace.
    char line[32];
    cstr_format(line, sizeof line, "resolved (%d.%d.%d.%d)\n", address[0], address[1], address[2], address[3]);
    fputs(line, stdout);
    fflush(stdout);
}

static DWORD WINAPI resolver_thread(void *argument)
{
    resolver_request *request = static_cast<resolver_request *>(argument);
    hostInfo *info = request->info;
    const hostent *host = gethostbyname(request->name);
    if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0]) {
        fill_host_info(info, host);
    } else {
        int error = host ? WSANO_DATA : WSAGetLastError();
        // A failed lookup must never read as a success.
        info->rtnCode = error ? error : WSAHOST_NOT_FOUND;
    }
    request->procedure(info, request->cookie);
    LocalFree(request);
    net_thread_finished();
    return 0;
}

int16_t resolver_lookup(const char *name, hostInfo *info, resolver_result_proc procedure, void *cookie)
{
    resolver_request *request = static_cast<resolver_request *>(LocalAlloc(LMEM_FIXED, sizeof(resolver_request)));
    if (!request)
        return -1;
    request->name = name;
    request->info = info;
    request->procedure = procedure;
    request->cookie = cookie;
    HANDLE thread = net_thread_start(resolver_thread, request, nullptr);
    if (!thread) {
        LocalFree(request);
        return -1;
    }
    CloseHandle(thread);
    return cacheFault;
}
