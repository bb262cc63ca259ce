// Relocatable memory blocks reached through handles.
//
// A handle is the address of a fixed entry whose first field holds the
// block's current address, so `*handle` gives the bytes; the block may move
// when it is resized while every holder of the handle stays valid. Every
// operation validates its handle against the master blocks; a misuse runs
// debug_break and the operation then continues as documented per function.
// Main thread only: there is no lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef void **mem_handle;

enum { MEM_LOCKED = 0x80 };

struct mem_entry {
    void *address;   // null exactly while size is 0
    uint32_t size;   // byte count last requested
    uint8_t state;   // MEM_LOCKED plus seven bits kept for the caller
    uint8_t in_use;  // nonzero while the entry holds a block
    // Bytes allocated past size, kept by mem_grow_handle so that a block
    // growing a record at a time asks the heap only now and then. Below
    // MEM_GROW_LARGE_STEP; 0 after every other resize. It fills the entry's
    // padding, so entries keep their size.
    uint16_t spare;
};

// mem_grow_handle asks the heap for multiples of MEM_GROW_STEP bytes, and
// of MEM_GROW_LARGE_STEP once a block reaches MEM_GROW_LARGE_FROM: a heap
// may move a large block on every growth (copying all of it), so those come
// less often. Either way the spare room stays below 32 KB.
enum { MEM_GROW_STEP = 4096, MEM_GROW_LARGE_STEP = 32768, MEM_GROW_LARGE_FROM = 65536 };

enum { MEM_MASTER_ENTRIES = 64 };

struct mem_master_block {
    mem_master_block *next;  // next older master block
    mem_entry entries[MEM_MASTER_ENTRIES];
};

mem_handle mem_new_handle(uint32_t size);
void mem_dispose_handle(mem_handle handle);
uint32_t mem_handle_size(mem_handle handle);
void mem_set_handle_size(mem_handle handle, uint32_t new_size);
// For a block that grows a little at a time: resizes it to min_size when
// it is smaller and returns the size now recorded (below min_size when the
// heap refused). The recorded size is exact, as after mem_set_handle_size,
// but the heap is asked for the size rounded up to a step (above), and a
// later growth within that room moves nothing. A locked block is reported
// whenever its size changes. One handle lookup where a size query, a
// resize and a second size query take three. A null or unmatched handle is
// reported as by mem_set_handle_size and gives 0.
uint32_t mem_grow_handle(mem_handle handle, uint32_t min_size);
void mem_lock(mem_handle handle);
void mem_unlock(mem_handle handle);
uint8_t mem_get_state(mem_handle handle);
void mem_set_state(mem_handle handle, uint8_t state);

void *mem_new_ptr(uint32_t size);
void mem_dispose_ptr(void *pointer);

// Overlap-safe copy. The source comes first.
void mem_copy(const void *source, void *destination, uint32_t count);

// Exit-time check: one debug_break per handle still in use.
void mem_check_leaks(void);

// Number of handles in use now; lets tests and tools check for leaks
// without tripping debug_break.
uint32_t mem_live_handle_count(void);
uint32_t mem_master_block_count(void);

// Convenience for typed access: the block's current address.
template <typename T>
inline T *mem_deref(mem_handle handle)
{
    return static_cast<T *>(*handle);
}
