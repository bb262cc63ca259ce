#include "platform/mem.h"

#include <gtest/gtest.h>

#include <vector>

#include "debug_counter.h"

namespace {

// Handles live in 64-entry master blocks; these tests allocate their own
// handles and dispose them all again, so they must leave the live count
// where they found it.
class MemTest : public ::testing::Test {
protected:
    void SetUp() override { live_before_ = mem_live_handle_count(); }
    void TearDown() override { EXPECT_EQ(mem_live_handle_count(), live_before_); }
    uint32_t live_before_ = 0;
};

mem_entry *entry_of(mem_handle handle)
{
    return reinterpret_cast<mem_entry *>(handle);
}

// Takes every free entry until one allocation starts a new master block;
// the last handle returned is entry 0 of that block.
std::vector<mem_handle> fill_until_new_master_block()
{
    std::vector<mem_handle> taken;
    uint32_t blocks = mem_master_block_count();
    do
        taken.push_back(mem_new_handle(1));
    while (mem_master_block_count() == blocks);
    return taken;
}

void dispose_all(const std::vector<mem_handle> &handles)
{
    for (mem_handle handle : handles)
        mem_dispose_handle(handle);
}

TEST_F(MemTest, SixtyFifthHandleStartsNewMasterBlockAndSixtySixthUsesItsSecondEntry)
{
    // Start from a fresh master block: take every free entry until one
    // allocation lands at the start of a new block.
    std::vector<mem_handle> padding = fill_until_new_master_block();
    mem_handle first = padding.back();
    padding.pop_back();

    std::vector<mem_handle> block{first};
    for (int i = 1; i < MEM_MASTER_ENTRIES; i++)
        block.push_back(mem_new_handle(4));
    for (int i = 1; i < MEM_MASTER_ENTRIES; i++)
        EXPECT_EQ(entry_of(block[i]), entry_of(first) + i) << "entry " << i;

    mem_handle sixty_fifth = mem_new_handle(4);
    mem_handle sixty_sixth = mem_new_handle(4);
    EXPECT_NE(entry_of(sixty_fifth), entry_of(block.back()) + 1);
    EXPECT_EQ(entry_of(sixty_sixth), entry_of(sixty_fifth) + 1);

    // Reuse order: an entry freed in the older block comes back only once
    // the newest block is full.
    mem_dispose_handle(block[10]);
    mem_handle third_new = mem_new_handle(4);
    EXPECT_EQ(entry_of(third_new), entry_of(sixty_fifth) + 2);

    block[10] = nullptr;
    std::vector<mem_handle> rest_of_newest;
    for (int i = 3; i < MEM_MASTER_ENTRIES; i++)
        rest_of_newest.push_back(mem_new_handle(4));
    mem_handle after_full = mem_new_handle(4);
    EXPECT_EQ(entry_of(after_full), entry_of(first) + 10);

    for (mem_handle handle : block)
        if (handle)
            mem_dispose_handle(handle);
    dispose_all({sixty_fifth, sixty_sixth, third_new, after_full});
    dispose_all(rest_of_newest);
    dispose_all(padding);
}

TEST_F(MemTest, ZeroSizeBlocksAllocateOnGrowAndFreeOnShrink)
{
    debug_break_counter breaks;
    mem_handle handle = mem_new_handle(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(*handle, nullptr);
    EXPECT_EQ(mem_handle_size(handle), 0u);

    mem_set_handle_size(handle, 10);
    EXPECT_NE(*handle, nullptr);
    EXPECT_EQ(mem_handle_size(handle), 10u);

    mem_set_handle_size(handle, 0);
    EXPECT_EQ(*handle, nullptr);
    EXPECT_EQ(mem_handle_size(handle), 0u);
    mem_dispose_handle(handle);
    EXPECT_EQ(breaks.reports(), 0u);
}

TEST_F(MemTest, ResizeKeepsContentsAndSameSizeDoesNotMove)
{
    mem_handle handle = mem_new_handle(4);
    memcpy(*handle, "abcd", 4);
    void *before = *handle;
    mem_set_handle_size(handle, 4);
    EXPECT_EQ(*handle, before);
    mem_set_handle_size(handle, 100000);
    EXPECT_EQ(memcmp(*handle, "abcd", 4), 0);
    mem_set_handle_size(handle, 2);
    EXPECT_EQ(memcmp(*handle, "ab", 2), 0);
    mem_dispose_handle(handle);
}

// Growing asks the heap in steps and keeps the rest as room for the next
// growths, which then move nothing; the recorded size stays exact, and any
// other resize gives the room back.
TEST_F(MemTest, GrowingKeepsRoomBehindAnExactSize)
{
    debug_break_counter breaks;
    mem_handle handle = mem_new_handle(16);
    const mem_entry *entry = reinterpret_cast<const mem_entry *>(handle);
    EXPECT_EQ(mem_grow_handle(handle, 32), 32u);
    EXPECT_EQ(entry->spare, MEM_GROW_STEP - 32);
    void *roomy = *handle;
    for (uint32_t size = 48; size <= MEM_GROW_STEP; size += 16) {
        EXPECT_EQ(mem_grow_handle(handle, size), size);
        EXPECT_EQ(mem_handle_size(handle), size);
        EXPECT_EQ(*handle, roomy) << size;
    }
    EXPECT_EQ(entry->spare, 0u);
    EXPECT_EQ(mem_grow_handle(handle, MEM_GROW_STEP + 1), uint32_t(MEM_GROW_STEP + 1));
    EXPECT_EQ(entry->spare, MEM_GROW_STEP - 1);

    // Large blocks take larger steps.
    EXPECT_EQ(mem_grow_handle(handle, MEM_GROW_LARGE_FROM + 1), uint32_t(MEM_GROW_LARGE_FROM + 1));
    EXPECT_EQ(entry->spare, MEM_GROW_LARGE_STEP - 1);

    mem_set_handle_size(handle, MEM_GROW_LARGE_FROM + 1);
    EXPECT_EQ(entry->spare, MEM_GROW_LARGE_STEP - 1) << "the same size moves nothing";
    mem_set_handle_size(handle, 100);
    EXPECT_EQ(mem_handle_size(handle), 100u);
    EXPECT_EQ(entry->spare, 0u);
    mem_dispose_handle(handle);
    EXPECT_EQ(entry->spare, 0u);
    EXPECT_EQ(breaks.reports(), 0u);
}

// Growing resizes only a smaller block, keeps its bytes, and answers the
// size now recorded; a locked block is reported and grown all the same.
TEST_F(MemTest, GrowingResizesOnlyASmallerBlock)
{
    debug_break_counter breaks;
    mem_handle handle = mem_new_handle(0);
    EXPECT_EQ(mem_grow_handle(handle, 4), 4u);
    ASSERT_NE(*handle, nullptr);
    memcpy(*handle, "abcd", 4);
    EXPECT_EQ(mem_grow_handle(handle, 100000), 100000u);
    EXPECT_EQ(mem_handle_size(handle), 100000u);
    EXPECT_EQ(memcmp(*handle, "abcd", 4), 0);
    void *before = *handle;
    EXPECT_EQ(mem_grow_handle(handle, 100000), 100000u);
    EXPECT_EQ(mem_grow_handle(handle, 16), 100000u) << "a larger block is not shrunk";
    EXPECT_EQ(*handle, before);
    EXPECT_EQ(breaks.reports(), 0u);

    mem_lock(handle);
    EXPECT_EQ(mem_grow_handle(handle, 100016), 100016u);
    EXPECT_EQ(breaks.reports(), 1u);
    mem_grow_handle(handle, 100016);
    EXPECT_EQ(breaks.reports(), 1u) << "nothing to resize, nothing to report";
    mem_unlock(handle);
    mem_dispose_handle(handle);
}

TEST_F(MemTest, StateByteAndLock)
{
    debug_break_counter breaks;
    mem_handle handle = mem_new_handle(8);
    EXPECT_EQ(mem_get_state(handle), 0);
    uint8_t saved = mem_get_state(handle);
    mem_lock(handle);
    EXPECT_EQ(mem_get_state(handle), MEM_LOCKED);
    mem_set_state(handle, saved);
    EXPECT_EQ(mem_get_state(handle), 0);

    mem_set_state(handle, 0x45);
    EXPECT_EQ(mem_get_state(handle), 0x45) << "the other seven bits are kept";
    mem_lock(handle);
    EXPECT_EQ(mem_get_state(handle), 0xC5);
    mem_unlock(handle);
    EXPECT_EQ(mem_get_state(handle), 0x45);
    EXPECT_EQ(breaks.reports(), 0u);

    // Resizing or disposing a locked block is reported and done anyway.
    mem_lock(handle);
    mem_set_handle_size(handle, 16);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(mem_handle_size(handle), 16u);
    mem_dispose_handle(handle);
    EXPECT_EQ(breaks.reports(), 2u);
}

TEST_F(MemTest, MisuseIsReportedAndSurvived)
{
    struct {
        const char *what;
        uint32_t expected_reports;
        void (*misuse)(mem_handle stale, mem_handle stranger);
    } const cases[] = {
        {"size of null", 1, [](mem_handle, mem_handle) { EXPECT_EQ(mem_handle_size(nullptr), 0u); }},
        {"dispose null", 1, [](mem_handle, mem_handle) { mem_dispose_handle(nullptr); }},
        {"resize null", 1, [](mem_handle, mem_handle) { mem_set_handle_size(nullptr, 4); }},
        {"state of null", 0, [](mem_handle, mem_handle) { EXPECT_EQ(mem_get_state(nullptr), 0xFF); }},
        {"lock null", 0, [](mem_handle, mem_handle) { mem_lock(nullptr); mem_unlock(nullptr); mem_set_state(nullptr, 1); }},
        // Unmatched handle: one report in the lookup, a second in the size call.
        {"size of stranger", 2, [](mem_handle, mem_handle s) { EXPECT_EQ(mem_handle_size(s), 0u); }},
        {"state of stranger", 1, [](mem_handle, mem_handle s) { EXPECT_EQ(mem_get_state(s), 0xFF); }},
        {"dispose stranger", 1, [](mem_handle, mem_handle s) { mem_dispose_handle(s); }},
        // Stale handle: one report on the match with the free entry, one at
        // the end of the search.
        {"dispose stale", 2, [](mem_handle stale, mem_handle) { mem_dispose_handle(stale); }},
        {"lock stale", 2, [](mem_handle stale, mem_handle) { mem_lock(stale); }},
        {"state of stale", 2, [](mem_handle stale, mem_handle) { EXPECT_EQ(mem_get_state(stale), 0xFF); }},
        {"grow null", 1, [](mem_handle, mem_handle) { EXPECT_EQ(mem_grow_handle(nullptr, 4), 0u); }},
        {"grow stale", 2, [](mem_handle stale, mem_handle) { EXPECT_EQ(mem_grow_handle(stale, 4), 0u); }},
        {"pointer of size 0", 1, [](mem_handle, mem_handle) { EXPECT_EQ(mem_new_ptr(0), nullptr); }},
        {"dispose null pointer", 1, [](mem_handle, mem_handle) { mem_dispose_ptr(nullptr); }},
    };
    void *stranger_storage[4] = {};
    mem_handle stranger = reinterpret_cast<mem_handle>(stranger_storage);
    for (const auto &c : cases) {
        // Keep a live neighbour so that the stale entry is not handed out
        // again before the misuse.
        mem_handle stale = mem_new_handle(4);
        mem_dispose_handle(stale);
        debug_break_counter breaks;
        c.misuse(stale, stranger);
        EXPECT_EQ(breaks.reports(), c.expected_reports) << c.what;
    }
}

TEST_F(MemTest, CopyHandlesOverlapBothWays)
{
    char up[] = "abcdef";
    mem_copy(up, up + 1, 5);  // destination above source: copies downwards
    EXPECT_STREQ(up, "aabcde");

    char down[] = "abcdef";
    mem_copy(down + 1, down, 5);  // destination below source: copies upwards
    EXPECT_STREQ(down, "bcdeff");

    debug_break_counter breaks;
    char buffer[4] = "xyz";
    mem_copy(nullptr, buffer, 1);
    mem_copy(buffer, nullptr, 1);
    mem_copy(buffer, buffer + 1, 0);
    mem_copy(buffer, buffer, 2);
    EXPECT_EQ(breaks.reports(), 4u);
    EXPECT_STREQ(buffer, "xyz");
}

TEST_F(MemTest, LeakCheckReportsEachLiveHandleOnce)
{
    {
        debug_break_counter breaks;
        mem_check_leaks();
        EXPECT_EQ(breaks.reports(), mem_live_handle_count()) << "nothing else in this process holds handles";
    }
    mem_handle a = mem_new_handle(1);
    mem_handle b = mem_new_handle(0);
    uint32_t live = mem_live_handle_count();
    debug_break_counter breaks;
    mem_check_leaks();
    EXPECT_EQ(breaks.reports(), live);
    mem_dispose_handle(a);
    mem_dispose_handle(b);
}

}  // namespace
