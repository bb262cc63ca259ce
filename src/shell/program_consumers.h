// The consumers of the program: the row of the document layer's consumer
// table (doc/consumers.h) for every content kind Page Wisp shows, each
// making its content view. Called once at start-up, by the program and by
// the tools that load through the real loader.
#pragma once

void program_register_consumers(void);
