// Inputs at the limits of the node store: a full store, deep nesting, and
// long sibling lists with many end tags, comments and removed nodes. Each
// must finish with a sound tree and no reported misuse.
#include <gtest/gtest.h>

#include <string>

#include "doc/document.h"
#include "html/html_parser.h"
#include "html_test_support.h"

namespace {

std::string repeat(const std::string &piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; i++)
        out += piece;
    return out;
}

size_t count_of(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        count++;
    return count;
}

TEST(HtmlLimits, FullStoreKeepsTheTreeAndReadsOn)
{
    // Three nodes per paragraph: the ids run out long before the end. The
    // input comes in pieces of 97 bytes, so tags, comments and the SCRIPT
    // content are split as well. (One parse only: filling the store grows
    // its block 65533 times, which is slow under AddressSanitizer.)
    const size_t paragraphs = 30000;
    std::string input = "<HTML><BODY>" + repeat("<P ID=1>x", paragraphs) +
                        "<SCRIPT>if (a<b) x()</SCRIPT><!-- c --><B CLASS=k TITLE=t>late</B><FOO>bar</FOO>tail" +
                        "</BODY></HTML>after";
    std::vector<size_t> cuts;
    for (size_t at = 97; at < input.size(); at += 97)
        cuts.push_back(at);
    html_parse_result result = html_parse(input, 0, cuts);
    EXPECT_EQ(result.debug_breaks, 0u);
    EXPECT_EQ(result.output, "Node store full at 65533 nodes: later nodes are not kept\n");
    EXPECT_EQ(result.next_node_id, HTML_FIRST_SCRATCH_ID);

    // HTML, BODY, then whole paragraphs (element, attribute, text), and the
    // element that took the last free id without its attribute and text.
    const size_t kept = (HTML_FIRST_SCRATCH_ID - 3) / 3;
    EXPECT_EQ(result.tree, "HTML(BODY(" + repeat("P(@40\"1\") \"x\" ", kept) + "P))");
    // Text that arrived after the store filled up is not kept.
    EXPECT_EQ(result.text, repeat("1x", kept));
    // The end tags still close BODY and HTML, as the last two nodes closed.
    ASSERT_GE(result.closed.size(), 2u);
    EXPECT_EQ(result.closed[result.closed.size() - 2], (std::pair<uint16_t, uint8_t>{2, NODE_ELEMENT}));
    EXPECT_EQ(result.closed.back(), (std::pair<uint16_t, uint8_t>{1, NODE_ELEMENT}));
}

TEST(HtmlLimits, NestingIsCapped)
{
    const size_t levels = HTML_MAX_DEPTH + 44;
    html_session session = html_session_open(repeat("<B>", levels) + "x" + repeat("</B>", levels));
    mem_handle parser = session.parser;
    // The text sits HTML_MAX_DEPTH elements deep; the elements beyond that
    // depth were closed at once and became its siblings.
    uint16_t text = 0;
    for (uint16_t id = 1; id < html_parser_node_count(parser); id++)
        if (node_get_type(parser, id) == NODE_TEXT)
            text = id;
    ASSERT_NE(text, 0);
    size_t depth = 0;
    for (uint16_t id = node_get_parent(parser, text); id != 0; id = node_get_parent(parser, id))
        depth++;
    EXPECT_EQ(depth, size_t(HTML_MAX_DEPTH));
    uint16_t deepest = node_get_parent(parser, text);
    size_t children = 0;
    for (uint16_t c = node_get_first_child(parser, deepest); c; c = node_get_next(parser, c))
        children++;
    EXPECT_EQ(children, levels - HTML_MAX_DEPTH + 1);
    html_session_close(session);
}

TEST(HtmlLimits, LongSiblingListsStayCheap)
{
    // 10000 siblings, then end tags that look back among them for their
    // element, nodes that are made and removed again, and end tags that
    // match nothing. None of them may cost a walk over all siblings.
    std::string input = repeat("<BR>", 10000) + repeat("</P>", 10000) + repeat("<!---->a&bogus;", 3000) +
                        repeat("<SCRIPT></SCRIPT><STYLE></STYLE>", 2000) + repeat("</LI></X>", 5000) + "<P>y</P>";
    testing::internal::CaptureStdout();
    html_parse_result result = html_parse(input, 0, {}, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.debug_breaks, 0u);
    EXPECT_EQ(count_of(result.tree, "BR"), 10000u);
    EXPECT_EQ(count_of(result.tree, "STYLE"), 2000u);
    EXPECT_EQ(result.tree.substr(result.tree.size() - 8), " P+(\"y\")");
    EXPECT_EQ(result.text, repeat("a", 3000) + "y");
}

TEST(HtmlLimits, LongChainsOfReparentedElements)
{
    // Each </P> moves the P after it into the one before: a chain 3000
    // elements deep, which later appends must not climb through every time
    // and which every walk over the tree must survive.
    std::string input = repeat("<P>", 3000) + repeat("</P>", 3000) + repeat("<B>z</B>", 5000);
    testing::internal::CaptureStdout();
    html_parse_result result = html_parse(input, 0, {}, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.debug_breaks, 0u);
    EXPECT_EQ(result.text, repeat("z", 5000));
    EXPECT_EQ(result.tree.rfind(repeat("P+(", 2999) + "P+" + repeat(")", 2999) + " B(\"z\")", 0), 0u);
    EXPECT_EQ(count_of(result.tree, "B(\"z\")"), 5000u);
}

}  // namespace
