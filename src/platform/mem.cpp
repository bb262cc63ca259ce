// Handle bookkeeping for relocatable memory blocks. Built for finding misuse
// during development: every call validates its handle against every master
// block, each checked by the range of its entries.
#include "platform/mem.h"

#include "platform/debug.h"

#include <stdlib.h>

// Newest master block first; master blocks are never released.
static mem_master_block *mem_master_list = nullptr;

// The entry of master whose address is handle, or null. Compares addresses
// as integers, since the handle may point anywhere.
static mem_entry *mem_entry_in(mem_master_block *master, mem_handle handle)
{
    uintptr_t first = reinterpret_cast<uintptr_t>(&master->entries[0]);
    uintptr_t at = reinterpret_cast<uintptr_t>(handle);
    if (at < first || at - first >= sizeof master->entries || (at - first) % sizeof(mem_entry) != 0)
        return nullptr;
    return &master->entries[(at - first) / sizeof(mem_entry)];
}

static mem_entry *mem_find_entry(mem_handle handle)
{
    for (mem_master_block *master = mem_master_list; master; master = master->next) {
        mem_entry *entry = mem_entry_in(master, handle);
        if (!entry)
            continue;
        if (entry->in_use)
            return entry;
        debug_break();  // stale handle: its block was disposed
    }
    debug_break();
    return nullptr;
}

static void mem_add_master_block(void)
{
    mem_master_block *master = static_cast<mem_master_block *>(calloc(1, sizeof(mem_master_block)));
    if (!master)
        abort();  // nothing can go on without handle bookkeeping
    master->next = mem_master_list;
    mem_master_list = master;
}

static mem_entry *mem_first_free_entry(void)
{
    for (mem_master_block *master = mem_master_list; master; master = master->next)
        for (mem_entry &entry : master->entries)
            if (!entry.in_use)
                return &entry;
    return nullptr;
}

mem_handle mem_new_handle(uint32_t size)
{
    mem_entry *entry = mem_first_free_entry();
    if (!entry) {
        mem_add_master_block();
        entry = mem_first_free_entry();
    }
    entry->in_use = 1;
    entry->state = 0;
    entry->spare = 0;
    entry->address = size ? malloc(size) : nullptr;
    // A refused allocation leaves an empty block rather than a size that
    // no bytes back: callers check the size before they write.
    entry->size = entry->address ? size : 0;
    return reinterpret_cast<mem_handle>(entry);
}

// The entry of a handle that must not be null; null (after a report) for a
// null, unmatched or stale handle.
static mem_entry *mem_required_entry(mem_handle handle)
{
    if (!handle) {
        debug_break();
        return nullptr;
    }
    return mem_find_entry(handle);
}

void mem_dispose_handle(mem_handle handle)
{
    mem_entry *entry = mem_required_entry(handle);
    if (!entry)
        return;
    if (entry->state & MEM_LOCKED)
        debug_break();
    free(entry->address);
    entry->address = nullptr;
    entry->state = 0;
    entry->size = 0;
    entry->in_use = 0;
    entry->spare = 0;
}

uint32_t mem_handle_size(mem_handle handle)
{
    if (!handle) {
        debug_break();
        return 0;
    }
    mem_entry *entry = mem_find_entry(handle);
    if (!entry) {
        debug_break();
        return 0;
    }
    return entry->size;
}

// Resizes the block of an entry in use; the rules of mem_set_handle_size.
static void mem_resize_entry(mem_entry *entry, uint32_t new_size)
{
    if (entry->state & MEM_LOCKED)
        debug_break();  // a locked block must not move; resized all the same
    // When the heap refuses, the block keeps its bytes and its size, so the
    // recorded size never exceeds what is really there.
    if (entry->size == 0) {
        if (new_size) {
            entry->address = malloc(new_size);
            if (!entry->address)
                return;
        }
    } else if (new_size == entry->size) {
        return;  // nothing moves, and the spare room stays
    } else if (new_size) {
        void *moved = realloc(entry->address, new_size);
        if (!moved)
            return;
        entry->address = moved;
    } else {
        free(entry->address);
        entry->address = nullptr;
    }
    entry->size = new_size;
    entry->spare = 0;
}

// Grows the block of an entry in use to new_size, above its size: within
// its spare room when that suffices, otherwise by asking the heap for
// new_size rounded up to the next multiple of its step (or for new_size
// alone when the rounding would pass the 32-bit range).
static void mem_grow_entry(mem_entry *entry, uint32_t new_size)
{
    if (entry->state & MEM_LOCKED)
        debug_break();  // as for any resize of a locked block
    uint32_t growth = new_size - entry->size;
    if (entry->size && growth <= entry->spare) {
        entry->spare = uint16_t(entry->spare - growth);
        entry->size = new_size;
        return;
    }
    uint32_t step = new_size < MEM_GROW_LARGE_FROM ? MEM_GROW_STEP : MEM_GROW_LARGE_STEP;
    uint32_t room = new_size;
    if (new_size <= UINT32_MAX - (step - 1))
        room = (new_size + (step - 1)) / step * step;
    void *moved = entry->size ? realloc(entry->address, room) : malloc(room);
    if (!moved)
        return;  // the block keeps its bytes, its size and its room
    entry->address = moved;
    entry->size = new_size;
    entry->spare = uint16_t(room - new_size);
}

void mem_set_handle_size(mem_handle handle, uint32_t new_size)
{
    if (mem_entry *entry = mem_required_entry(handle))
        mem_resize_entry(entry, new_size);
}

uint32_t mem_grow_handle(mem_handle handle, uint32_t min_size)
{
    mem_entry *entry = mem_required_entry(handle);
    if (!entry)
        return 0;
    if (entry->size < min_size)
        mem_grow_entry(entry, min_size);
    return entry->size;
}

void mem_lock(mem_handle handle)
{
    if (!handle)
        return;
    if (mem_entry *entry = mem_find_entry(handle))
        entry->state |= MEM_LOCKED;
}

void mem_unlock(mem_handle handle)
{
    if (!handle)
        return;
    if (mem_entry *entry = mem_find_entry(handle))
        entry->state &= static_cast<uint8_t>(~MEM_LOCKED);
}

uint8_t mem_get_state(mem_handle handle)
{
    if (!handle)
        return 0xFF;
    mem_entry *entry = mem_find_entry(handle);
    return entry ? entry->state : 0xFF;
}

void mem_set_state(mem_handle handle, uint8_t state)
{
    if (!handle)
        return;
    if (mem_entry *entry = mem_find_entry(handle))
        entry->state = state;
}

void *mem_new_ptr(uint32_t size)
{
    if (size == 0) {
        debug_break();
        return nullptr;
    }
    return malloc(size);
}

void mem_dispose_ptr(void *pointer)
{
    if (!pointer) {
        debug_break();
        return;
    }
    free(pointer);
}

void mem_copy(const void *source, void *destination, uint32_t count)
{
    if (!source || !destination || count == 0 || source == destination) {
        debug_break();
        return;
    }
    const uint8_t *from = static_cast<const uint8_t *>(source);
    uint8_t *to = static_cast<uint8_t *>(destination);
    if (to < from) {
        for (uint32_t i = 0; i < count; i++)
            to[i] = from[i];
    } else {
        for (uint32_t i = count; i-- > 0;)
            to[i] = from[i];
    }
}

void mem_check_leaks(void)
{
    for (mem_master_block *master = mem_master_list; master; master = master->next)
        for (const mem_entry &entry : master->entries)
            if (entry.in_use)
                debug_break();
}

uint32_t mem_live_handle_count(void)
{
    uint32_t live = 0;
    for (mem_master_block *master = mem_master_list; master; master = master->next)
        for (const mem_entry &entry : master->entries)
            if (entry.in_use)
                live++;
    return live;
}

uint32_t mem_master_block_count(void)
{
    uint32_t blocks = 0;
    for (mem_master_block *master = mem_master_list; master; master = master->next)
        blocks++;
    return blocks;
}
