#include "doc/document.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "debug_counter.h"

namespace {

std::vector<uint8_t> sample_text(uint32_t length)
{
    std::vector<uint8_t> text(length);
    for (uint32_t i = 0; i < length; i++)
        text[i] = uint8_t(i * 31 + i / 512 + 1);
    return text;
}

class DocStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = doc_create(nullptr);
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override { doc_release(doc); }
    document *record() { return doc_record(doc); }
    void append(const std::vector<uint8_t> &text)
    {
        doc_write_text(doc, record()->length, text.data(), uint32_t(text.size()));
    }
    std::vector<uint8_t> read(uint32_t offset, uint32_t count)
    {
        std::vector<uint8_t> out(count, 0xEE);
        doc_read_text(doc, offset, out.data(), count);
        return out;
    }
    doc_handle doc = nullptr;
};

TEST_F(DocStoreTest, OneAppendFillsPagesAndWritesThemOut)
{
    std::vector<uint8_t> text = sample_text(1300);
    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    append(text);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tempfile_write(0,512)\ntempfile_write(512,512)\n");
    document *d = record();
    EXPECT_EQ(d->length, 1300u);
    // One page went round: 0-511, then 512-1023, and keeps the last 276 bytes.
    EXPECT_EQ(d->pages[3].state, PAGE_WRITE);
    EXPECT_EQ(d->pages[3].file_offset, 1024u);
    EXPECT_EQ(d->pages[3].fill, 276);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(d->pages[i].state, PAGE_FREE) << i;
    // The two pages wait in memory until the load ends (or a read).
    EXPECT_EQ(host_file_size(d->temp_file.handle), 0);
    doc_flush_text(doc);
    EXPECT_EQ(host_file_size(record()->temp_file.handle), 1024);

    // Reading the start takes a free page and fills it from the file.
    EXPECT_EQ(read(0, 10), std::vector<uint8_t>(text.begin(), text.begin() + 10));
    d = record();
    EXPECT_EQ(d->pages[2].state, PAGE_CLEAN);
    EXPECT_EQ(d->pages[2].file_offset, 0u);
    EXPECT_EQ(d->pages[2].fill, 512);
    EXPECT_EQ(d->pages[3].state, PAGE_WRITE);
    EXPECT_EQ(breaks.reports(), 0u);
}

TEST_F(DocStoreTest, ReadsAnyStretchOfAManyPageText)
{
    // Appended in uneven pieces, read back in stretches that start and end
    // anywhere: across pages, inside the page being written, and more pages
    // than the cache holds.
    std::vector<uint8_t> text = sample_text(5000);
    debug_break_counter breaks;
    for (uint32_t at = 0, step = 1; at < text.size(); step = step * 3 % 1021 + 1) {
        uint32_t count = std::min<uint32_t>(step, uint32_t(text.size()) - at);
        doc_write_text(doc, at, text.data() + at, count);
        at += count;
    }
    ASSERT_EQ(record()->length, 5000u);
    const struct {
        uint32_t offset, count;
    } reads[] = {
        {0, 1}, {511, 2}, {0, 5000}, {4600, 400}, {4999, 1}, {1000, 3000}, {2047, 1026}, {4000, 1000},
    };
    for (const auto &r : reads) {
        std::vector<uint8_t> expected(text.begin() + r.offset, text.begin() + r.offset + r.count);
        EXPECT_EQ(read(r.offset, r.count), expected) << r.offset << "," << r.count;
    }
    EXPECT_EQ(breaks.reports(), 0u);
}

TEST_F(DocStoreTest, LeastRecentlyUsedPageMakesRoomAcrossStampWrap)
{
    append(sample_text(3000));
    // Stamps of the next placements wrap from 255 to 0.
    record()->stamp_counter = 253;
    read(0, 1);     // stamp 254
    read(512, 1);   // stamp 255
    read(1024, 1);  // stamp 0
    read(0, 1);     // looked up again: stamp 0
    read(1536, 1);  // must replace the page at 512, the least recently used
    bool has[4] = {};
    for (const doc_page &page : record()->pages)
        if (page.state == PAGE_CLEAN)
            has[page.file_offset / 512] = true;
    EXPECT_TRUE(has[0]);
    EXPECT_FALSE(has[1]);
    EXPECT_TRUE(has[2]);
    EXPECT_TRUE(has[3]);
}

TEST_F(DocStoreTest, MisuseIsReportedAndChangesNothing)
{
    std::vector<uint8_t> text = sample_text(600);
    append(text);
    {
        debug_break_counter breaks;
        doc_write_text(doc, 10, text.data(), 5);  // not at the end
        EXPECT_EQ(breaks.reports(), 1u);
        EXPECT_EQ(record()->length, 600u);
    }
    {
        // Past the written text: reported, and the missing part reads as zeros.
        debug_break_counter breaks;
        std::vector<uint8_t> got = read(590, 20);
        EXPECT_EQ(breaks.reports(), 1u);
        std::vector<uint8_t> expected(text.begin() + 590, text.end());
        expected.resize(20, 0);
        EXPECT_EQ(got, expected);
    }
    {
        debug_break_counter breaks;
        int page = doc_cache_page(doc, 0, 0);
        EXPECT_EQ(breaks.reports(), 1u);
        // Taken for reading: the page being written keeps its place.
        EXPECT_EQ(record()->pages[page].state, PAGE_CLEAN);
    }
    bool written_page_kept = false;
    for (const doc_page &page : record()->pages)
        written_page_kept |= page.state == PAGE_WRITE && page.file_offset == 512 && page.fill == 88;
    EXPECT_TRUE(written_page_kept);
    EXPECT_EQ(read(0, 600), text);
}

TEST_F(DocStoreTest, StoreWithoutAFileDropsLaterAppendsQuietly)
{
    // What a writer sees after the file for its first append could not be
    // made: nothing stored, no file, and it goes on from where it thinks it is.
    debug_break_counter breaks;
    std::vector<uint8_t> text = sample_text(40);
    doc_write_text(doc, 40, text.data(), 40);
    EXPECT_EQ(record()->length, 0u);
    EXPECT_EQ(record()->temp_file.handle, HOST_FILE_INVALID);
    EXPECT_EQ(read(10, 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(breaks.reports(), 0u);
}

TEST_F(DocStoreTest, ResetDeletesTheFileAndStartsOver)
{
    append(sample_text(1300));
    std::string first_file = record()->temp_file.name;
    ASSERT_FALSE(first_file.empty());
    doc_reset_content(doc);
    document *d = record();
    EXPECT_EQ(d->length, 0u);
    EXPECT_EQ(d->temp_file.handle, HOST_FILE_INVALID);
    EXPECT_EQ(d->temp_file.name[0], 0);
    for (const doc_page &page : d->pages)
        EXPECT_EQ(page.state, PAGE_FREE);
    int exists = 1;
    host_file probe = host_file_create_new(first_file.c_str(), &exists);
    EXPECT_NE(probe, HOST_FILE_INVALID) << "the file is still there";
    host_file_close(probe);
    host_file_delete(first_file.c_str());

    std::vector<uint8_t> text = sample_text(700);
    append(text);
    EXPECT_EQ(read(0, 700), text);
}

}  // namespace
