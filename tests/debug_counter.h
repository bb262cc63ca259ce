// Counts debug_break reports across a statement, so tests assert that a
// misuse was reported (or that a clean path reported nothing).
#pragma once

#include "platform/debug.h"

class debug_break_counter {
public:
    debug_break_counter() : start_(debug_break_count()) {}
    uint32_t reports() const { return debug_break_count() - start_; }

private:
    uint32_t start_;
};
