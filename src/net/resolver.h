// Host name resolution with a MacTCP-style interface: a lookup is started,
// answers cacheFault at once, and its result procedure runs later on the
// lookup's own thread with the filled record. No cache and no retry.
#pragma once

#include <stdint.h>

enum { cacheFault = -23042 };

// Result of one lookup, cleared by the caller before the lookup.
struct hostInfo {
    int32_t rtnCode;     // 0, or the platform's error code of the failed lookup
    char cname[255];     // official name, zero-padded; unterminated when full
    uint8_t alignment;   // stays 0, so a full cname still ends
    uint32_t addr[4];    // addr[0]: first IPv4 address, network byte order
};

static_assert(sizeof(hostInfo) == 276, "hostInfo layout");

// Runs on the resolver thread once the record is filled.
typedef void (*resolver_result_proc)(hostInfo *info, void *cookie);

// Nothing to set up: always 0. The argument is ignored.
int16_t resolver_open(void *unused);

// Starts one lookup of a zero-terminated name. The name and the record must
// stay valid until the procedure has run. cacheFault when the lookup is under
// way; -1 when it could not be started (then the procedure never runs).
int16_t resolver_lookup(const char *name, hostInfo *info, resolver_result_proc procedure, void *cookie);
