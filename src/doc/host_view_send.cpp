// Native builds have no view toolkit: a message sent to a view (a title, a
// dump request, load progress) goes nowhere and answers 0. A program that
// wants to watch those messages (a test, a tool) defines its own view_send,
// which then takes the place of this one.
#include <stdint.h>

#include "platform/mem.h"

intptr_t view_send(mem_handle, int16_t, intptr_t, intptr_t);

intptr_t view_send(mem_handle, int16_t, intptr_t, intptr_t)
{
    return 0;
}
