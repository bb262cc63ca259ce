// The debug trace window's content.
#include "shell/trace_window.h"

#include "view/trace_view.h"

view trace_window_setup(view root)
{
    // The view keeps the size of its 25 x 80 screen at the root's origin.
    return trace_view_create(root);
}
