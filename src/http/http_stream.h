// The places where a response reaches its stream outside of the request
// itself, kept apart so that the response's own code builds where
// there is no network (native builds answer with debug_break: no stream
// exists there).
#pragma once

#include "http/http_response.h"

// The response's own reference on the stream it listens to.
void http_stream_hold(struct stream *stream);
// Clears the response's stream field, unlinks the response from the
// stream's listener chain and drops the response's reference.
void http_stream_detach(http_response response);

// How long a connection may stay open once its response is complete. The
// request asks the server to close; one that keeps the connection anyway
// is cut off after this, and the load ends as at the end of the data.
enum { HTTP_END_WAIT_MS = 1000 };

// The response is complete: its stream ends the connection if the server
// has not within HTTP_END_WAIT_MS.
void http_stream_end_soon(http_response response);
