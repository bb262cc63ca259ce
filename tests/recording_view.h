// A view that records what documents send it: a real view under Windows,
// where the view toolkit exists, and a plain block in native builds, where
// view_send is replaced by a recorder.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/mem.h"

struct recorded_message {
    mem_handle target;
    int16_t message;
    std::string text;  // the title of message 25
};

std::vector<recorded_message> &recorded_messages();
// The titles (message 25) recorded so far, in order.
std::vector<std::string> recorded_titles();

mem_handle recording_view_create();
void recording_view_release(mem_handle target);
