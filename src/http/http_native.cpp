// Native builds (sanitizer tests, fuzzing, benchmarks) have no network: an
// http location loads nothing there, and no response ever has a stream.
#include "http/http_response.h"
#include "http/http_stream.h"

#include "platform/debug.h"
#include "platform/trace.h"

http_response http_fetch(struct net_context *, const char *, content_sink, view)
{
    trace_printf("url not fetched: no network in this build\n");
    return nullptr;
}

int16_t http_response_send(http_response)
{
    return -1;
}

void http_stream_hold(struct stream *)
{
    debug_break();
}

void http_stream_end_soon(http_response)
{
    debug_break();
}

void http_stream_detach(http_response response)
{
    debug_break();
    http_fields(response)->stream = nullptr;
}
