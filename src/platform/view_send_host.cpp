// Native builds have no view toolkit: a message sent to a view (a title, a
// dump request, load progress) goes nowhere and answers 0. A program that
// wants to watch those messages (a test, a tool) defines its own view_send,
// which then takes the place of this one; that is why view_send has a file
// of its own, apart from the reference calls.
#include "platform/view_messages.h"

intptr_t view_send(view, int16_t, intptr_t, intptr_t)
{
    return 0;
}
