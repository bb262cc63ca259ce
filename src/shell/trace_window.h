// The debug trace window's content: a trace view in the window's root view.
#pragma once

#include "view/view.h"

// Puts a trace view into the root view of a new document window; answers
// the trace view (owned by the root).
view trace_window_setup(view root);
