// The consumer table: one create function per content id.
#include "doc/consumers.h"

#include "platform/debug.h"

// Static storage starts out null, so a kind never registered looks the same as one whose row was
// removed.
static doc_consumer_create consumer_table[CONTENT_KIND_COUNT];

void doc_register_consumer(uint8_t content_kind, doc_consumer_create create)
{
    if (content_kind >= CONTENT_KIND_COUNT) {
        debug_break();
        return;
    }
    consumer_table[content_kind] = create;
}

doc_consumer_create doc_consumer_for(uint8_t content_kind)
{
    // A kind past the table's end yields null without the debug_break that registering it would
    // cause.
    return content_kind < CONTENT_KIND_COUNT ? consumer_table[content_kind] : nullptr;
}
