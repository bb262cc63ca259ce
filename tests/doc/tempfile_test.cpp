#include "doc/tempfile.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debug_counter.h"

namespace {

std::string program_path()
{
    char path[TEMPFILE_NAME_SIZE];
    EXPECT_NE(host_module_path(path, sizeof path), 0u);
    return path;
}

std::string name_for(uint32_t counter)
{
    char name[TEMPFILE_NAME_SIZE];
    EXPECT_TRUE(tempfile_name(name, program_path().c_str(), counter));
    return name;
}

bool file_exists(const std::string &name)
{
    int exists = 0;
    host_file probe = host_file_create_new(name.c_str(), &exists);
    if (probe == HOST_FILE_INVALID)
        return exists != 0;
    host_file_close(probe);
    host_file_delete(name.c_str());
    return false;
}

TEST(TempfileName, CounterReplacesTheExtension)
{
    // 259 bytes: with three counter digits the name fills all 260 bytes.
    const std::string longest = std::string(253, 'd') + "\\p.exe";
    const struct {
        std::string program;
        uint32_t counter;
        std::string expected;  // empty: no name fits
    } cases[] = {
        {"C:\\pw\\pagewisp.exe", 1, "C:\\pw\\pagewisp.001"},
        {"C:\\pw\\pagewisp.exe", 10, "C:\\pw\\pagewisp.00A"},
        {"C:\\pw\\pagewisp.exe", 4095, "C:\\pw\\pagewisp.FFF"},
        {"C:\\pw\\pagewisp.exe", 4096, "C:\\pw\\pagewisp.1000"},
        {"/opt/pw/a.b.c", 3, "/opt/pw/a.b.003"},
        // Without an extension the counter is appended; a "." in a directory
        // name is not the extension's.
        {"/opt/pw/pagewisp", 1, "/opt/pw/pagewisp.001"},
        {"C:\\pw.d\\pagewisp", 2, "C:\\pw.d\\pagewisp.002"},
        {longest, 0xFFF, longest.substr(0, 256) + "FFF"},
        {longest, 0x1000, ""},
        {"", 1, ""},
    };
    char name[TEMPFILE_NAME_SIZE];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program.substr(0, 40) + " #" + std::to_string(c.counter));
        bool made = tempfile_name(name, c.program.c_str(), c.counter);
        ASSERT_EQ(made, !c.expected.empty());
        if (made) {
            EXPECT_EQ(std::string(name), c.expected);
        }
    }
}

TEST(Tempfile, TakenNameMovesToTheNextCounter)
{
    std::string first = name_for(1), second = name_for(2);
    int exists = 0;
    host_file held = host_file_create_new(first.c_str(), &exists);
    bool made_first = held != HOST_FILE_INVALID;
    ASSERT_TRUE(made_first || exists) << first;
    host_file_delete(second.c_str());  // left over from an interrupted run, if at all

    tempfile record;
    tempfile_init(&record);
    ASSERT_EQ(tempfile_create(&record), 0);
    EXPECT_EQ(std::string(record.name), second);
    EXPECT_NE(record.handle, HOST_FILE_INVALID);

    tempfile_delete(&record);
    EXPECT_EQ(record.handle, HOST_FILE_INVALID);
    EXPECT_EQ(record.name[0], 0);
    EXPECT_FALSE(file_exists(second));
    if (made_first) {
        host_file_close(held);
        host_file_delete(first.c_str());
    }
}

TEST(Tempfile, CreationGivesUpWhereNothingCanBeMade)
{
    tempfile record;
    tempfile_init(&record);
    EXPECT_EQ(tempfile_create_for(&record, "no-such-folder/pagewisp.exe"), -1);
    EXPECT_EQ(record.handle, HOST_FILE_INVALID);
    // No name is left behind, so a later delete removes nobody's file.
    EXPECT_EQ(record.name[0], 0);
}

TEST(Tempfile, DeleteWithoutAFileDoesNothing)
{
    tempfile record;
    tempfile_init(&record);
    debug_break_counter breaks;
    tempfile_delete(&record);
    tempfile_delete(&record);
    EXPECT_EQ(record.handle, HOST_FILE_INVALID);
    EXPECT_EQ(breaks.reports(), 0u);

    uint8_t page[TEMPFILE_PAGE_SIZE] = {};
    EXPECT_EQ(tempfile_write(&record, 0, page, sizeof page), -1);
    EXPECT_EQ(tempfile_read(&record, 0, page, sizeof page), -1);
}

TEST(Tempfile, PagesAreAppendedAndReadBack)
{
    tempfile record;
    tempfile_init(&record);
    ASSERT_EQ(tempfile_create(&record), 0);
    uint8_t page[TEMPFILE_PAGE_SIZE];
    for (uint32_t i = 0; i < sizeof page; i++)
        page[i] = uint8_t(i * 7 + 1);

    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tempfile_write(&record, 0, page, sizeof page), 0);
    EXPECT_EQ(tempfile_write(&record, 512, page, 100), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tempfile_write(0,512)\ntempfile_write(512,100)\n");
    // Both wait in memory until a read or the flush.
    EXPECT_EQ(host_file_size(record.handle), 0);
    EXPECT_EQ(tempfile_flush(&record), 0);
    EXPECT_EQ(host_file_size(record.handle), 612);

    // The last, partly filled page reads back with fewer bytes than asked.
    uint8_t back[TEMPFILE_PAGE_SIZE];
    memset(back, 0xEE, sizeof back);
    EXPECT_EQ(tempfile_read(&record, 512, back, sizeof back), 0);
    EXPECT_EQ(memcmp(back, page, 100), 0);
    EXPECT_EQ(back[100], 0xEE);
    EXPECT_EQ(tempfile_read(&record, 0, back, sizeof back), 0);
    EXPECT_EQ(memcmp(back, page, sizeof page), 0);
    EXPECT_EQ(breaks.reports(), 0u);

    std::string name = record.name;
    tempfile_delete(&record);
    EXPECT_FALSE(file_exists(name));
}

TEST(Tempfile, AWriteAfterAReadGoesToItsOffset)
{
    tempfile record;
    tempfile_init(&record);
    ASSERT_EQ(tempfile_create(&record), 0);
    uint8_t first[TEMPFILE_PAGE_SIZE], second[TEMPFILE_PAGE_SIZE], back[2 * TEMPFILE_PAGE_SIZE];
    memset(first, 'a', sizeof first);
    memset(second, 'b', sizeof second);

    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tempfile_write(&record, 0, first, sizeof first), 0);
    // Reading the first page moves the file position back into it.
    EXPECT_EQ(tempfile_read(&record, 0, back, 100), 0);
    EXPECT_EQ(tempfile_write(&record, 512, second, sizeof second), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tempfile_read(&record, 0, back, TEMPFILE_PAGE_SIZE), 0);
    EXPECT_EQ(tempfile_read(&record, 512, back + 512, TEMPFILE_PAGE_SIZE), 0);
    EXPECT_EQ(memcmp(back, first, sizeof first), 0);
    EXPECT_EQ(memcmp(back + 512, second, sizeof second), 0);
    EXPECT_EQ(host_file_size(record.handle), 1024);
    EXPECT_EQ(breaks.reports(), 0u);
    tempfile_delete(&record);
}

// A write the platform refuses leaves the file as it was, and the next
// append is checked against the file's real size.
TEST(Tempfile, AFailedWriteIsReportedAndTheSizeAskedAgain)
{
    std::string name = name_for(0xFFF0);
    host_file_delete(name.c_str());  // left over from an interrupted run, if at all
    int exists = 0;
    host_file writer = host_file_create_new(name.c_str(), &exists);
    ASSERT_NE(writer, HOST_FILE_INVALID);
    uint8_t page[TEMPFILE_PAGE_SIZE] = {};
    ASSERT_TRUE(host_file_write(writer, page, sizeof page));
    host_file_close(writer);

    tempfile record;
    tempfile_init(&record);
    record.handle = host_file_open_read(name.c_str());  // writes fail through it
    ASSERT_NE(record.handle, HOST_FILE_INVALID);
    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tempfile_write(&record, 512, page, sizeof page), 0);  // held
    EXPECT_NE(tempfile_flush(&record), 0);
    EXPECT_EQ(breaks.reports(), 0u);
    // Still 512 bytes, so a page at 1024 is not an append.
    tempfile_write(&record, 1024, page, sizeof page);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(host_file_size(record.handle), 512);
    tempfile_delete(&record);  // closes the handle; the record has no name to delete
    host_file_delete(name.c_str());
}

std::vector<uint8_t> page_of(uint32_t index)
{
    std::vector<uint8_t> page(TEMPFILE_PAGE_SIZE);
    for (uint32_t i = 0; i < TEMPFILE_PAGE_SIZE; i++)
        page[i] = uint8_t(index * 13 + i);
    return page;
}

// Appended pages gather in memory and go out together once a batch is
// full; each page's line is printed as it is appended.
TEST(Tempfile, FullBatchesGoOutTogether)
{
    const uint32_t batch_pages = TEMPFILE_BATCH_SIZE / TEMPFILE_PAGE_SIZE;
    tempfile record;
    tempfile_init(&record);
    ASSERT_EQ(tempfile_create(&record), 0);
    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    std::string lines;
    for (uint32_t index = 0; index <= batch_pages; index++) {
        uint32_t offset = index * TEMPFILE_PAGE_SIZE;
        EXPECT_EQ(tempfile_write(&record, offset, page_of(index).data(), TEMPFILE_PAGE_SIZE), 0);
        lines += "tempfile_write(" + std::to_string(offset) + ",512)\n";
        int64_t expected = index + 1 < batch_pages ? 0 : int64_t(batch_pages) * TEMPFILE_PAGE_SIZE;
        EXPECT_EQ(host_file_size(record.handle), expected) << "after page " << index;
    }
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
    EXPECT_EQ(tempfile_flush(&record), 0);
    EXPECT_EQ(host_file_size(record.handle), int64_t(batch_pages + 1) * TEMPFILE_PAGE_SIZE);
    EXPECT_EQ(breaks.reports(), 0u);
    tempfile_delete(&record);
}

// Reads are served from a window of the file; a page appended after the
// window was filled, and still held, reads back all the same.
TEST(Tempfile, ReadsSeeEveryAppendedPage)
{
    tempfile record;
    tempfile_init(&record);
    ASSERT_EQ(tempfile_create(&record), 0);
    debug_break_counter breaks;
    testing::internal::CaptureStdout();
    std::vector<uint8_t> back(TEMPFILE_PAGE_SIZE);
    const uint32_t pages = 3 * TEMPFILE_BATCH_SIZE / TEMPFILE_PAGE_SIZE / 2;
    for (uint32_t index = 0; index < pages; index++) {
        tempfile_write(&record, index * TEMPFILE_PAGE_SIZE, page_of(index).data(), TEMPFILE_PAGE_SIZE);
        // Each new page, then the first page, then the new one again.
        for (uint32_t read : {index, 0u, index}) {
            std::fill(back.begin(), back.end(), 0xEE);
            EXPECT_EQ(tempfile_read(&record, read * TEMPFILE_PAGE_SIZE, back.data(), TEMPFILE_PAGE_SIZE), 0);
            EXPECT_EQ(back, page_of(read)) << "page " << read << " after " << index + 1 << " appended";
        }
    }
    // From front to back, then past the end, where nothing is read.
    for (uint32_t index = 0; index < pages; index++) {
        EXPECT_EQ(tempfile_read(&record, index * TEMPFILE_PAGE_SIZE, back.data(), TEMPFILE_PAGE_SIZE), 0);
        EXPECT_EQ(back, page_of(index)) << "page " << index;
    }
    std::fill(back.begin(), back.end(), 0xEE);
    EXPECT_EQ(tempfile_read(&record, pages * TEMPFILE_PAGE_SIZE, back.data(), TEMPFILE_PAGE_SIZE), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(TEMPFILE_PAGE_SIZE, 0xEE));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(breaks.reports(), 0u);
    tempfile_delete(&record);
}

TEST(Tempfile, MisplacedPiecesAreReported)
{
    uint8_t bytes[2 * TEMPFILE_PAGE_SIZE] = {};
    const struct {
        bool write;
        uint32_t offset, count;
    } cases[] = {
        {true, 100, 10},    // not page-aligned
        {true, 0, 0},       // nothing to write
        {true, 0, 513},     // more than a page
        {true, 1024, 512},  // not at the end of the file
        {false, 100, 10},
        {false, 512, 513},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.write) + " " + std::to_string(c.offset) + "," + std::to_string(c.count));
        tempfile record;
        tempfile_init(&record);
        ASSERT_EQ(tempfile_create(&record), 0);
        debug_break_counter breaks;
        if (c.write)
            tempfile_write(&record, c.offset, bytes, c.count);
        else
            tempfile_read(&record, c.offset, bytes, c.count);
        EXPECT_GE(breaks.reports(), 1u);
        tempfile_delete(&record);
    }
}

}  // namespace
