// The tag, attribute and entity tables and their lookups.
#include "html/html_vocab.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cstr.h"

namespace {

// Looks names up in the tag, attribute and entity tables and compares the ids, row addresses or
// replacement strings that come back with expected ones. Names go in as a byte pointer with a
// length, which the small helpers build from a std::string; two of them also turn the row found
// into its id. The entity tests capture standard output around each traced lookup, because a name
// without a replacement is reported there.
const uint8_t *bytes(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

// Returns -1 for no row, which works as a mark only as long as no row has that id.
int tag(const std::string &name)
{
    const html_vocab_row *row = tag_lookup(bytes(name), uint32_t(name.size()));
    return row ? row->id : -1;
}

int attribute(const std::string &name)
{
    const html_vocab_row *row = attribute_lookup(bytes(name), uint32_t(name.size()));
    return row ? row->id : -1;
}

// Case counts, as TH is found and th is not, and so does the whole length: BOD and BODYX both miss
// BODY. Two names may share an id, as TH and EM do.
TEST(HtmlVocab, TagLookup)
{
    const struct {
        std::string name;
        int id;  // -1: not found
    } cases[] = {
        {"TH", 54}, {"EM", 54}, {"th", -1}, {"H7", -1}, {"DIV", -1}, {"", -1}, {"A", 4}, {"VAR", 88},
        {"!--", 126}, {"BODY", 2}, {"SCRIPT", 17}, {"STYLE", 16}, {"BODYX", -1}, {"BOD", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tag(c.name), c.id) << c.name;
}

TEST(HtmlVocab, AttributeLookup)
{
    const struct {
        std::string name;
        int id;
    } cases[] = {
        {"SRC", 10}, {"TITLE", 10}, {"CLASS", 1}, {"HTTP-EQUIV", 4}, {"ACCEPT-CHARSET", 53},
        {"ALINK", 82}, {"href", -1}, {"FOO", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(attribute(c.name), c.id) << c.name;
    // The first of the two CHECKED rows answers.
    const html_vocab_row *checked = attribute_lookup(bytes("CHECKED"), 7);
    ASSERT_NE(checked, nullptr);
    // The pointer difference is the row's index counted from 0, so it tells the two CHECKED rows
    // apart whatever ids they hold.
    EXPECT_EQ(checked - html_attribute_table, 35);
}

// The lookups hash names into buckets: every row's name finds the first
// row that has it.
TEST(HtmlVocab, EveryNameFindsItsFirstRow)
{
    const struct {
        const html_vocab_row *rows;
        uint32_t count;
        const html_vocab_row *(*lookup)(const uint8_t *, uint32_t);
    } tables[] = {
        {html_tag_table, HTML_TAG_ROWS, tag_lookup},
        {html_attribute_table, HTML_ATTRIBUTE_ROWS, attribute_lookup},
    };
    for (const auto &table : tables) {
        for (uint32_t i = 0; i < table.count; i++) {
            std::string name = table.rows[i].name;
            // This search needs no bound: it stops at row i at the latest, since that row holds
            // the name.
            uint32_t first = 0;
            while (name != table.rows[first].name)
                first++;
            EXPECT_EQ(table.lookup(bytes(name), uint32_t(name.size())), &table.rows[first]) << name;
            // One byte more or less, or another last byte, finds another row or none.
            std::string longer = name + "X", changed = name;
            // The replacement byte must differ from the old one, hence J for a name that already
            // ends in Q. back() needs a name of at least one byte.
            changed.back() = changed.back() == 'Q' ? 'J' : 'Q';
            // A one-letter name such as A shortens to the empty string, so the lookup must also
            // cope with length 0.
            for (const std::string &other : {longer, changed, name.substr(0, name.size() - 1)}) {
                const html_vocab_row *row = table.lookup(bytes(other), uint32_t(other.size()));
                // An altered name may itself be in the table, so a hit is allowed if the row has
                // exactly that name.
                if (row) {
                    EXPECT_EQ(other, row->name);
                }
            }
        }
    }
}

TEST(HtmlVocab, TablesHoldEveryId)
{
    std::set<std::string> tag_names;
    for (const html_vocab_row &row : html_tag_table)
        tag_names.insert(row.name);
    EXPECT_EQ(tag_names.size(), size_t(HTML_TAG_ROWS));  // unique names
    std::set<int> attribute_ids;
    for (const html_vocab_row &row : html_attribute_table)
        attribute_ids.insert(row.id);
    // With 82 different ids, the smallest 1 and the largest 82, no number between them is left
    // out.
    EXPECT_EQ(attribute_ids.size(), 82u);
    EXPECT_EQ(*attribute_ids.begin(), 1);
    EXPECT_EQ(*attribute_ids.rbegin(), 82);
}

TEST(HtmlVocab, EmptyElements)
{
    const std::set<int> empty = {35, 36, 32, 37, 34, 23, 26, 19, 18, 39, 40, 41, 50, 51, 11, 60};
    // Runs over the full range of uint8_t, so ids that no tag uses must also count as not empty.
    for (int id = 0; id < 256; id++)
        EXPECT_EQ(tag_is_empty(uint8_t(id)), empty.count(id) == 1) << id;
}

TEST(HtmlVocab, EntityLookup)
{
    // In #6A5 the letter is skipped, leaving 65, which is A. Numbers count modulo 65536: 65601 is
    // 65536 + 65 and also gives A, while 65536 becomes 0 and is not found, like #0.
    const struct {
        std::string name;
        const char *replacement;  // null: not found, and traced
    } cases[] = {
        {"amp", "&"},     {"AMP", "&"},        {"Quot", "\""},   {"NBSP", "\xA0"},  {"BULL", "\xBA"},
        {"hellip", "..."}, {"MDASH", "-"},     {"POUND", "\xA3"}, {"#65", "A"},     {"#169", "\xA9"},
        {"#6A5", "A"},    {"#65601", "A"},     {"#8364", "\x80"}, {"AMPX", nullptr}, {"#0", nullptr},
        {"#X41", nullptr}, {"#", nullptr},     {"#65536", nullptr},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        const char *found = entity_lookup(bytes(c.name), uint32_t(c.name.size()));
        std::string output = testing::internal::GetCapturedStdout();
        if (c.replacement) {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_STREQ(found, c.replacement) << c.name;
            EXPECT_EQ(output, "") << c.name;
        } else {
            EXPECT_EQ(found, nullptr) << c.name;
            EXPECT_EQ(output, "### missing escape mapping \"" + c.name + "\" ####\n");
        }
    }
    EXPECT_EQ(entity_lookup(bytes(""), 0), nullptr);
}

TEST(HtmlVocab, LongMissingNameIsTracedShortened)
{
    std::string name(100, 'Q');
    testing::internal::CaptureStdout();
    EXPECT_EQ(entity_lookup(bytes(name), uint32_t(name.size())), nullptr);
    // The lookup gets all 100 bytes, but the trace line shows only the first 63.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "### missing escape mapping \"" + std::string(63, 'Q') + "\" ####\n");
}

}  // namespace
