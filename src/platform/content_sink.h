// The one interface through which every stage passes document bytes: the
// stream to its response, the response to its document, the document to its
// consumer. A sink is a memory block whose first field points at the
// implementer's constant table of four operations; the implementer's own
// fields follow in the same block. Slot order is part of the interface.
#pragma once

#include <stdint.h>

#include "platform/mem.h"

typedef mem_handle content_sink;

struct content_sink_ops {
    // 1: takes the bytes (copying what it keeps) and returns how many it
    //    consumed. Callers pass only nonzero counts.
    uint32_t (*write)(content_sink sink, const uint8_t *bytes, uint32_t count);
    // 2: no more bytes will come.
    void (*end)(content_sink sink);
    // 3: the transfer failed; forwarding sinks pass the code on.
    void (*fail)(content_sink sink, int32_t code);
    // 4: the holder drops its reference; the sink frees what it owns.
    void (*release)(content_sink sink);
};

// Every sink block starts with this header.
struct content_sink_header {
    const content_sink_ops *ops;
};

inline const content_sink_ops *content_sink_table(content_sink sink)
{
    return static_cast<content_sink_header *>(*sink)->ops;
}

inline uint32_t content_sink_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    return content_sink_table(sink)->write(sink, bytes, count);
}

inline void content_sink_end(content_sink sink)
{
    content_sink_table(sink)->end(sink);
}

inline void content_sink_fail(content_sink sink, int32_t code)
{
    content_sink_table(sink)->fail(sink, code);
}

inline void content_sink_release(content_sink sink)
{
    content_sink_table(sink)->release(sink);
}
