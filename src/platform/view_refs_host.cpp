// Native builds have no view toolkit and never make a view, so the
// reference calls of the message vocabulary have nothing to count.
#include "platform/view_messages.h"

void view_retain(view)
{
}

void view_release(view)
{
}
