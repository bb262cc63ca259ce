// The node store: pins, records, linking, and the checks on its misuse.
#include "html/html_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_counter.h"
#include "doc/document.h"
#include "html/html_internal.h"
#include "html_test_support.h"

namespace {

// Gives each test a fresh parser attached to a real document, with no input sent, so that the
// store functions can be called directly. Ids are then predictable: the first node added is 1.
class NodeStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before anything is created, so that TearDown can tell whether the test gave back
        // all it made.
        live_handles = mem_live_handle_count();
        doc = doc_create(nullptr);
        doc_record(doc)->content_kind = CONTENT_TEXT_HTML;
        parser = html_parser_create(doc, &html_text_store_ops);
        // Makes the document the owner of the parser: releasing the document in TearDown releases
        // the parser as well.
        doc_record(doc)->consumer = parser;
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        doc_release(doc);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mem_live_handle_count(), live_handles);
    }
    // Fetched anew at each use, because adding a node can move the block and leave an older
    // pointer behind.
    html_parser *record() { return static_cast<html_parser *>(*parser); }
    // Lists the children in order by following the next links. The limit of 100 turns a ring of
    // links into a failed comparison instead of an endless loop.
    std::vector<uint16_t> children(uint16_t id)
    {
        std::vector<uint16_t> ids;
        for (uint16_t c = node_get_first_child(parser, id); c && ids.size() < 100; c = node_get_next(parser, c))
            ids.push_back(c);
        return ids;
    }

    uint32_t live_handles = 0;
    mem_handle doc = nullptr;
    mem_handle parser = nullptr;
};

// The document node is made together with the parser as id 0, so the block already holds one
// record and the first free id is 1.
TEST_F(NodeStore, FreshParser)
{
    EXPECT_EQ(record()->next_node_id, 1);
    EXPECT_EQ(record()->root, 0);
    EXPECT_EQ(record()->current, 0);
    EXPECT_EQ(mem_handle_size(parser), sizeof(html_parser) + sizeof(html_node));
    html_node document_node;
    node_get_record(parser, 0, &document_node);
    EXPECT_EQ(document_node.node_type, NODE_DOCUMENT);
    EXPECT_EQ(document_node.offset, 0);
    EXPECT_EQ(document_node.length, -1);
    // The fields are joined with OR, so the result is 0 only if all four are 0.
    EXPECT_EQ(document_node.parent | document_node.next | document_node.first_child | document_node.label_type, 0);
}

TEST_F(NodeStore, BlockGrowsByOneRecordPerNode)
{
    for (uint16_t expected = 1; expected <= 5; expected++) {
        EXPECT_EQ(node_add(parser, 0, NODE_TEXT, 7), expected);
        // Ids start at 0 with the document node, so after node 5 the block holds 6 records.
        EXPECT_EQ(mem_handle_size(parser), sizeof(html_parser) + (expected + 1u) * sizeof(html_node));
    }
    html_node text;
    node_get_record(parser, 3, &text);
    EXPECT_EQ(text.node_type, NODE_TEXT);
    EXPECT_EQ(text.offset, 7);
    // A new node starts with length -1, no text yet, at the offset passed in.
    EXPECT_EQ(text.length, -1);
    EXPECT_EQ(text.parent, 0);
    EXPECT_EQ(children(0), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

TEST_F(NodeStore, PinsNestFourDeep)
{
    debug_break_counter breaks;
    // The state of the handle before the first pin, which the last unpin must bring back.
    uint8_t before = mem_get_state(parser);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(node_pin(parser), parser);
    EXPECT_EQ(record()->pin_depth, 4);
    EXPECT_EQ(breaks.reports(), 0u);
    // Reported and not counted: the four unpins below are enough to bring the depth to 0.
    node_pin(parser);  // a fifth
    EXPECT_EQ(breaks.reports(), 1u);
    for (int i = 0; i < 4; i++)
        node_unpin(parser);
    EXPECT_EQ(record()->pin_depth, 0);
    EXPECT_EQ(mem_get_state(parser), before);
    // An unpin too many is reported, and the depth stays at 0 instead of wrapping round.
    node_unpin(parser);  // none open
    EXPECT_EQ(breaks.reports(), 2u);
    EXPECT_EQ(record()->pin_depth, 0);
}

// Each check has its own block and counter, so each starts from no reports.
TEST_F(NodeStore, RecordAccessIsChecked)
{
    node_add(parser, 0, NODE_TEXT, 0);
    {
        debug_break_counter breaks;
        node_at(parser, 1);  // without a pin
        EXPECT_EQ(breaks.reports(), 1u);
    }
    node_pin(parser);
    {
        debug_break_counter breaks;
        // Only ids 0 and 1 exist, so 2 is reported, yet the caller still gets a pointer it can
        // write through.
        html_node *beyond = node_at(parser, 2);
        EXPECT_EQ(breaks.reports(), 1u);
        // Whatever the caller does with it stays outside the store.
        uint8_t *block = static_cast<uint8_t *>(*parser);
        uint8_t *address = reinterpret_cast<uint8_t *>(beyond);
        EXPECT_TRUE(address < block || address >= block + mem_handle_size(parser));
        beyond->next = 99;
    }
    {
        debug_break_counter breaks;
        node_new(parser, NODE_TEXT, 0);  // the block may move while pinned
        EXPECT_EQ(breaks.reports(), 1u);
    }
    node_unpin(parser);
    // Node 1 is unchanged by the write of 99 and by the node made under the pin, which was not
    // linked to anything.
    EXPECT_EQ(node_get_next(parser, 1), 0);
}

// Ids 1, 2 and 3 are in use and 4 is next. Taking out 2 cannot lower the next id, because 3 lies
// behind it; taking out 3 can.
TEST_F(NodeStore, DiscardGivesBackOnlyTheLastRecord)
{
    uint16_t a = node_add(parser, 0, NODE_TEXT, 0);
    uint16_t b = node_add(parser, 0, NODE_TEXT, 0);
    uint16_t c = node_add(parser, 0, NODE_TEXT, 0);
    node_discard(parser, b);  // in the middle: stays, detached
    EXPECT_EQ(record()->next_node_id, 4);
    EXPECT_EQ(children(0), (std::vector<uint16_t>{a, c}));
    EXPECT_EQ(node_get_parent(parser, b), 0);
    node_discard(parser, c);  // the last: its id is reused
    EXPECT_EQ(record()->next_node_id, 3);
    // Id 2 is not handed out again, as its record still lies below the next id.
    EXPECT_EQ(node_add(parser, 0, NODE_TEXT, 0), 3);
    debug_break_counter breaks;
    // The document node cannot be discarded; the attempt is only reported.
    node_discard(parser, 0);
    EXPECT_EQ(breaks.reports(), 1u);
}

TEST_F(NodeStore, LinkingAndSiblings)
{
    // 1(2(3) 4) 5, then 4 moves under 5.
    uint16_t one = node_add(parser, 0, NODE_ELEMENT, 0);
    uint16_t two = node_add(parser, one, NODE_ELEMENT, 0);
    uint16_t three = node_add(parser, two, NODE_TEXT, 0);
    uint16_t four = node_add(parser, one, NODE_TEXT, 0);
    uint16_t five = node_add(parser, 0, NODE_ELEMENT, 0);
    EXPECT_EQ(node_prev_sibling(parser, four), two);
    // 0 means that there is no earlier sibling. It cannot be mistaken for a real one, since the
    // document node is nobody's sibling.
    EXPECT_EQ(node_prev_sibling(parser, two), 0);
    EXPECT_EQ(node_prev_sibling(parser, five), one);
    EXPECT_EQ(node_last_child(parser, one), four);
    EXPECT_EQ(node_last_child(parser, three), 0);
    node_unlink(parser, four);
    // A child of the document node also has parent 0, so this value alone does not tell an
    // unlinked node from a linked one.
    EXPECT_EQ(node_get_parent(parser, four), 0);
    EXPECT_EQ(children(one), (std::vector<uint16_t>{two}));
    // The node must be unlinked first; appending one that still has a place is refused, as
    // LinkingANodeTwiceIsRefused shows.
    node_append_child(parser, five, four);
    EXPECT_EQ(children(five), (std::vector<uint16_t>{four}));
    EXPECT_EQ(node_get_parent(parser, four), five);
    // Children added to an older parent after newer nodes still go last.
    uint16_t six = node_add(parser, two, NODE_TEXT, 0);
    EXPECT_EQ(children(two), (std::vector<uint16_t>{three, six}));
    EXPECT_EQ(node_prev_sibling(parser, six), three);
    // Taking out the first child must make the parent point to the next one, or six would be lost
    // with it.
    node_unlink(parser, three);
    EXPECT_EQ(children(two), (std::vector<uint16_t>{six}));
}

TEST_F(NodeStore, LinkingANodeTwiceIsRefused)
{
    uint16_t one = node_add(parser, 0, NODE_ELEMENT, 0);
    uint16_t two = node_add(parser, one, NODE_TEXT, 0);
    uint16_t three = node_add(parser, 0, NODE_ELEMENT, 0);
    // Four wrong calls, four reports, and the lists are as before. A node that is linked already,
    // the node itself or the document node as a child would each spoil the tree.
    debug_break_counter breaks;
    node_append_child(parser, three, two);  // still a child of one
    node_append_child(parser, three, one);  // the document node's first child
    node_append_child(parser, three, three);
    node_append_child(parser, three, 0);
    EXPECT_EQ(breaks.reports(), 4u);
    EXPECT_EQ(children(0), (std::vector<uint16_t>{one, three}));
    EXPECT_EQ(children(one), (std::vector<uint16_t>{two}));
    EXPECT_TRUE(children(three).empty());
}

TEST_F(NodeStore, ClosingTheDocumentNodeIsRefused)
{
    debug_break_counter breaks;
    // A fresh parser has the document node as its current node, and that is the one this call
    // would close.
    html_close_node(parser);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(record()->current, 0);
}

TEST_F(NodeStore, NoWritesAfterTheEnd)
{
    testing::internal::CaptureStdout();
    content_sink_write(parser, reinterpret_cast<const uint8_t *>("<B>x"), 4);
    // Both calls lie inside the capture because the statistics are printed when the parse ends.
    content_sink_fail(parser, -1);  // ends the parse like html_end
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("parser-stats: next_node_id=3, length=48\n"), std::string::npos);
    debug_break_counter breaks;
    // The byte is reported as taken although nothing is stored, so the caller sees no short write.
    // Ending a second time is the other report.
    EXPECT_EQ(content_sink_write(parser, reinterpret_cast<const uint8_t *>("y"), 1), 1u);
    content_sink_end(parser);
    EXPECT_EQ(breaks.reports(), 2u);
    EXPECT_EQ(record()->next_node_id, 3);
}

// The state and flags are forced into the record directly. A write then prints the flags by name,
// reports once and makes no node.
TEST_F(NodeStore, StateOutOfRangeIsReported)
{
    const struct {
        uint8_t state;
        uint16_t flags;
        const char *line;
    } cases[] = {
        {23, 0, "PARSER:\n"},
        {200, QUOTE2 | CLOSE_MATCH, "PARSER:|QUOTE2|CLOSE_MATCH\n"},
        {255, QUOTE1 | QUOTE2 | CLOSE_THIS | CLOSE_MATCH, "PARSER:|QUOTE1|QUOTE2|CLOSE_THIS|CLOSE_MATCH\n"},
    };
    for (const auto &c : cases) {
        record()->state = c.state;
        record()->flags = c.flags;
        debug_break_counter breaks;
        testing::internal::CaptureStdout();
        // Returns the full length even though the byte is dropped.
        EXPECT_EQ(content_sink_write(parser, reinterpret_cast<const uint8_t *>("x"), 1), 1u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(breaks.reports(), 1u);
        EXPECT_EQ(record()->next_node_id, 1);
    }
    // Puts back the values of a fresh parser before TearDown releases it.
    record()->state = 0;
    record()->flags = 0;
}

}  // namespace
