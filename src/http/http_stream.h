// The two places where a response reaches its stream outside of the
// request itself, kept apart so that the response's own code builds where
// there is no network (native builds answer with debug_break: no stream
// exists there).
#pragma once

#include "http/http_response.h"

// The response's own reference on the stream it listens to.
void http_stream_hold(struct stream *stream);
// Clears the response's stream field, unlinks the response from the
// stream's listener chain and drops the response's reference.
void http_stream_detach(http_response response);
