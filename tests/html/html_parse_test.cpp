// The tokenizer and the tree it builds, through a real document: one table
// of inputs with the tree, the document text and the console and trace
// lines each gives, run whole, one byte at a time and split in two at every
// position.
#include <gtest/gtest.h>

#include <string>

#include "doc/document.h"
#include "html/html_internal.h"
#include "html/html_parser.h"
#include "html/html_vocab.h"
#include "html_test_support.h"
#include "platform/cstr.h"

namespace {

// Expected strings are in escaped form: a byte outside 0x20 to 0x7E, a quote or a backslash stands
// as \xNN, as html_escape writes it. A stored newline is therefore the four characters \x0A in a
// row.
struct parse_case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    // A std::string rather than a pointer, because some rows join pieces with + and the joined
    // result would be gone once the table is built.
    std::string input;
    // Goes into the document record before the parser is created. In the rows below 1 decodes
    // UTF-8, 2 passes Latin-1 bytes unchanged and 3 converts Mac Roman.
    uint8_t charset;
    // Children stand in brackets after their element and siblings are parted by a space: B("x")
    // "y" is a B holding x, then y beside it. @10"v" is an attribute with label 10 and value v,
    // and a + after a name means LABEL_CLOSED is set in the element's label.
    const char *tree;
    // The whole document text in storage order. It also holds attribute values and the names of
    // tags that are not in the table, which is why <FOO>bar</FOO> gives FOObar.
    const char *text;
    // Printed lines without the statistics, which html_parse collects apart. Empty means that
    // nothing else was printed.
    const char *output;
    // Holds white space other than spaces where a piece may begin: there a
    // piece that starts inside text stores a space for it.
    bool white_space_varies;
};

// Both are longer than the parser keeps: a tag name is cut to 31 characters, and an entity to 31
// with its & counted, so 30 letters remain. They stand above the table because its initialisers
// read them, and globals of one file are set up in the order they are written.
const std::string forty_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN";
const std::string thirty_five_letters = "abcdefghijklmnopqrstuvwxyzabcdefghi";

// In C++ a hex escape takes in as many hex digits as follow it, so a literal such as "\xAC" "b" is
// written in two parts to keep the b out of the escape. A double backslash in the expected columns
// is the escaped form, not a raw byte.
const parse_case cases[] = {
    // Text and white space
    {"SpacesCollapse", "a  \n b", 0, "\"a b\"", "a b", "", true},
    {"FirstWhiteSpaceIsKept", "a\n\nb", 0, "\"a\\x0Ab\"", "a\\x0Ab", "", true},
    {"TextStartsWithOneSpace", "<p>\n  Hello", 0, "P \" Hello\"", " Hello", "", true},
    {"TabStartingTextBecomesSpace", "\tx", 0, "\" x\"", " x", "", false},
    // Entities
    {"EntitiesIgnoreCase", "&amp;&AMP;&Amp;", 0, "\"&&&\"", "&&&", "", false},
    {"UnendedEntityIsEchoed", "&amp x", 0, "\"&AMP x\"", "&AMP x", "", false},
    {"EmptyEntityStoresNothing", "a&;b", 0, "\"ab\"", "ab", "", false},
    {"DecimalReference", "&#65;", 0, "\"A\"", "A", "", false},
    {"HexadecimalReferenceIsMissing", "&#x41;", 0, "", "", "### missing escape mapping \"#X41\" ####\n", false},
    {"NamedEntities", "x&lt;y&gt;&nbsp;&copy;&pound;&hellip;", 0, "\"x<y>\\xA0\\xA9\\xA3...\"",
     "x<y>\\xA0\\xA9\\xA3...", "", false},
    {"EntityEndedByTag", "&amp<b>x</b>", 0, "\"&AMP\" B(\"x\")", "&AMPx", "", false},
    {"LongEntityNameIsCut", "&" + thirty_five_letters + " x", 0, "\"&ABCDEFGHIJKLMNOPQRSTUVWXYZABCD x\"",
     "&ABCDEFGHIJKLMNOPQRSTUVWXYZABCD x", "", false},
    // A '<' that begins nothing
    {"LoneLessThanIsLost", "a < b", 0, "\"a \" \" b\"", "a  b", "", false},
    {"LoneEndTagMarkIsLost", "a</ b", 0, "\"a\" \" b\"", "a b", "", false},
    {"EmptyDeclaration", "<!>a", 0, "\"a\"", "a", "", false},
    // Tags
    {"EndTagIgnoresCase", "<B>x</b>", 0, "B(\"x\")", "x", "", false},
    {"UnknownTagIsStoredByName", "<FOO>bar</FOO>", 0, "FOO(\"bar\")", "FOObar", "", false},
    {"LongTagNameIsCut", "<" + forty_letters + ">x", 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE(\"x\")",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEx", "", false},
    {"EndTagWithSpace", "<B>x</B >y", 0, "B(\"x\") \"y\"", "xy", "", false},
    {"EndTagWithSlash", "<B>x</B/>y", 0, "B(\"x\") \"y\"", "xy", "", false},
    {"EndTagAttributesAreSkipped", "<B>x</B id=\"a>\">y", 0, "B(\"x\") \"\\x22>y\"", "x\\x22>y", "", false},
    {"EndMarkBeforeComment", "</!-- c --><B>x</B>", 0, "B(\"x\")", "x", "", false},
    {"EmptyElementClosesAtOnce", "<P>a<B>c</B></P>", 0, "P+(\"a\" B(\"c\"))", "ac", "", false},
    {"EndTagClosesInnerElements", "<B><I>x</B>y", 0, "B(I(\"x\")) \"y\"", "xy", "", false},
    {"UnmatchedEndTagTracesOpenNodes", "<B><I></X></I></B>", 0, "B(I)", "",
     "node_type=4,label_type=42,offset=0,length=-1,label=\"I\"\n"
     "node_type=4,label_type=44,offset=0,length=-1,label=\"B\"\n",
     false},
    {"TraceNamesTheLastRowOfAnId", "<TH></X></TH>", 0, "EM", "",
     "node_type=4,label_type=54,offset=0,length=-1,label=\"TH\"\n", false},
    {"EmptyEndTagWithoutElement", "<B>x</BR>y</B>", 0, "B(\"x\" \"y\")", "xy", "", false},
    {"ItemEndTagGathersLaterSiblings", "<LI>a<LI>b</LI>c", 0, "LI \"a\" LI+(\"b\") \"c\"", "abc", "", false},
    {"ListFixupMovesStrayContent", "<UL>x<LI>a<LI>b c</UL>", 0, "UL(\"x\" LI(\"a\") LI(\"b c\"))", "xab c", "", false},
    // Attributes
    {"QuotedValuesKeepTheirQuotes", "<A HREF='x.html' TITLE=\"it's\">x</A>", 0,
     "A(@2\"'x.html'\" @10\"\\x22it's\\x22\" \"x\")", "'x.html'\\x22it's\\x22x", "", false},
    {"GreaterThanInsideQuotes", "<A TITLE=\"a>b\">x</A>", 0, "A(@10\"\\x22a>b\\x22\" \"x\")", "\\x22a>b\\x22x", "", false},
    {"UnquotedAndEmptyValues", "<IMG SRC=x ALT>", 0, "IMG(@10\"x\" @11\"\")", "x", "", false},
    {"SpacesAroundEquals", "<A HREF = \"x\"></A>", 0, "A(@2\"\" @0\"X=\")", "X=",
     "Odd character 0x3D within element\nOdd character 0x22 within element\nUnrecognized attribute 'X'\n", false},
    {"ClassValueIsDropped", "<TD CLASS=\"c\" FOO=1></TD>", 0, "TD(@0\"FOO=1\")", "FOO=1",
     "Unrecognized attribute 'FOO'\n", false},
    {"AttributeWithoutValue", "<TD NOWRAP></TD>", 0, "TD(@30\"\")", "", "", false},
    {"NamespacedAttributeIsQuiet", "<A xml:lang=\"en\"></A>", 0, "A(@0\"XML:LANG=\\x22en\\x22\")",
     "XML:LANG=\\x22en\\x22", "", false},
    {"StyleAndClassLeaveNothing", "<P CLASS=x STYLE='y'>", 0, "P", "", "", false},
    // Comments, declarations, processing instructions, marked sections
    {"CommentEndsAtMarkedGreaterThan", "<!-- x -- y >z", 0, "\"z\"", "z", "", false},
    {"CommentHyphensDoNotCloseIt", "<!--->a-->b", 0, "\"b\"", "b", "", false},
    {"CommentBetweenText", "a<!-- c -->b", 0, "\"a\" \"b\"", "ab", "", false},
    {"DocumentType", "<!DOCTYPE html>a", 0, "\"a\"", "a", "", false},
    {"QuotedGreaterThanInDeclaration", "<!DOCTYPE x \"a>b\">c", 0, "\"c\"", "c", "", false},
    {"ProcessingInstruction", "<?xml version=\"1.0\"?>a", 0, "\"a\"", "a", "", false},
    {"MarkedSection", "<![CDATA[ a ]]>b", 0, "\"b\"", "b", "", false},
    // SCRIPT and STYLE
    {"ScriptContentIsDropped", "<SCRIPT>if (a<b) s='</P>';</SCRIPT>x", 0, "\"x\"", "x", "", false},
    {"ScriptEndTagWithSpace", "<script>a</script >b", 0, "\"b\"", "b", "", false},
    {"ScriptEndTagAnyCase", "<SCRIPT>x</ScRiPt>y", 0, "\"y\"", "y", "", false},
    {"ScriptEndAfterSecondLessThan", "<script>a<</script>x", 0, "\"x\"", "x", "", false},
    {"ScriptAttributesAreDropped", "<SCRIPT SRC=\"x\"></SCRIPT>a", 0, "\"a\"", "a", "", false},
    {"SelfClosedScriptHasTextContent", "<SCRIPT/>a", 0, "\"a\"", "a", "", false},
    {"SelfClosedScriptKeepsNoAttribute", "<script/ src=x>y", 0, "\"y\"", "y", "", false},
    {"StyleTextIsDropped", "<STYLE>p { x }</STYLE>after", 0, "STYLE \"after\"", "after", "", false},
    // Character sets
    {"Utf8TwoBytes", "\xC3\xA9", 1, "\"\\xE9\"", "\\xE9", "", false},
    {"Utf8ThreeBytes", "a\xE2\x82\xAC" "b", 1, "\"a\\x80b\"", "a\\x80b", "", false},
    {"Utf8BadContinuation", "\xC3\x41", 1, "", "", "Error with UTF8: C3 41\n", false},
    {"Utf8LoneContinuation", "\x80x", 1, "", "", "", false},
    {"Utf8BeyondSixteenBits", "\xF0\x9F\x98\x80", 1, "\"?\"", "?", "", false},
    {"MacRomanConverts", "\x8E", 3, "\"\\xE9\"", "\\xE9", "", false},
    {"MacRomanWithoutLatin1IsDropped", "a\xF0" "b", 3, "\"ab\"", "ab", "", false},
    {"Latin1PassesUnchanged", "\xE9\xF0", 2, "\"\\xE9\\xF0\"", "\\xE9\\xF0", "", false},
    {"MetaSwitchesToUtf8",
     "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"></HEAD>"
     "<BODY>\xC3\xA9</BODY></HTML>",
     0,
     "HTML(HEAD(META(@4\"\\x22Content-Type\\x22\" @5\"\\x22text/html; charset=utf-8\\x22\")) BODY(\"\\xE9\"))",
     "\\x22Content-Type\\x22\\x22text/html; charset=utf-8\\x22\\xE9", "", false},
};

// Works on escaped text, turning each stored newline, return or tab into one space: a\x0Ab becomes
// "a b". Runs are not merged, so a difference in the number of white space characters still shows.
std::string normalise_white_space(std::string text)
{
    // Each pattern is four characters long, a backslash, an x and two digits, which is the 4 that
    // replace() takes out.
    for (const char *from : {"\\x0A", "\\x0D", "\\x09"}) {
        // The search goes on from the same place. The space just put there cannot begin a new
        // match, so each round leaves one match fewer and the loop ends.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, 4, " ");
    }
    return text;
}

// Holds no state of its own. It only gives the two tests below their row through GetParam().
class ParseTable : public ::testing::TestWithParam<parse_case> {};

TEST_P(ParseTable, WholeInput)
{
    const parse_case &c = GetParam();
    // With no cuts given, the input reaches the parser in a single write.
    html_parse_result result = html_parse(c.input, c.charset);
    EXPECT_EQ(result.tree, c.tree);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.debug_breaks, 0u);
}

// The undivided parse is the reference, so this test shows only that divisions agree with it.
// Whether the reference itself is right is settled by WholeInput.
TEST_P(ParseTable, AnyDivisionGivesTheSameResult)
{
    const parse_case &c = GetParam();
    html_parse_result whole = html_parse(c.input, c.charset);
    std::vector<std::pair<std::string, html_parse_result>> splits;
    // Googletest allows one capture of stdout at a time. The reference parse has ended its own by
    // now, and the divided parses pass false so that this single capture takes in all their
    // output.
    testing::internal::CaptureStdout();
    splits.emplace_back("one byte at a time", html_parse_bytewise(c.input, c.charset, false));
    // Cuts run from 1 to size - 1, since a cut at either end divides nothing. The 5 bytes of
    // "&#65;" give 4 cuts and, with the bytewise run, 5 results.
    for (size_t cut = 1; cut < c.input.size(); cut++)
        splits.emplace_back("cut at " + std::to_string(cut), html_parse(c.input, c.charset, {cut}, false));
    // The divided parses left their output unfiltered, so it gets the same filter here that
    // html_parse applied to the reference.
    std::string output = html_steady_lines(testing::internal::GetCapturedStdout());

    // Compared only after the capture has ended, because a failure message printed during it would
    // be swallowed.
    for (const auto &[how, split] : splits) {
        // Such rows may differ in which white space character was stored, so both sides are
        // normalised before they are compared.
        if (c.white_space_varies) {
            EXPECT_EQ(normalise_white_space(split.tree), normalise_white_space(whole.tree)) << how;
            EXPECT_EQ(normalise_white_space(split.text), normalise_white_space(whole.text)) << how;
        } else {
            EXPECT_EQ(split.tree, whole.tree) << how;
            EXPECT_EQ(split.text, whole.text) << how;
        }
        // Ids and closing order must match exactly even where white space varies, since that
        // changes a stored byte but not the nodes.
        EXPECT_EQ(split.closed, whole.closed) << how;
        EXPECT_EQ(split.debug_breaks, 0u) << how;
    }
    // Every division printed the same lines as the whole input.
    std::string expected;
    // One copy for each divided parse, with the statistics last because they are printed when the
    // parse ends. The stored lengths agree even where white space varies, as a space and a newline
    // each take one byte.
    for (size_t i = 0; i < splits.size(); i++)
        expected += whole.output + whole.stats;
    EXPECT_EQ(output, expected);
}

// The lambda names each test after its row, so a failure shows the row's name instead of its
// index.
INSTANTIATE_TEST_SUITE_P(Html, ParseTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<parse_case> &info) { return info.param.name; });

TEST(HtmlParse, WhiteSpaceStartingAPieceIsStoredAsSpace)
{
    // The pieces are "a" and "\n\nb". The second begins with white space inside a text, so a space
    // is stored and the other newline adds nothing.
    EXPECT_EQ(html_parse("a\n\nb", 0, {1}).text, "a b");
    // The pieces are "a\n" and "\nb". The first newline was already stored as it is, and the one
    // that starts the second piece only continues that run.
    EXPECT_EQ(html_parse("a\n\nb", 0, {2}).text, "a\\x0Ab");
}

// Runs of text, attribute values, comments and SCRIPT content are read
// many bytes at a time; what ends each of them is tried at every position
// of a long stretch, with a long stretch after it, in one piece.
TEST(HtmlParse, LongStretchesEndWhereverTheirEndFalls)
{
    // Starts with a letter and holds single spaces only, so it is stored unchanged after any of
    // the endings below.
    const std::string tail = "and the rest of the text runs on to the end";
    const struct {
        const char *before;  // then the head
        const char *after;   // after the head, then the tail
        uint8_t charset;
        const char *tree;    // {head} and {tail} stand for the two stretches
    } cases[] = {
        {"", " ", 0, "\"{head} {tail}\""},
        {"", "  ", 0, "\"{head} {tail}\""},
        {"", "\t\t", 0, "\"{head}\\x09{tail}\""},
        {"", " \n", 0, "\"{head} {tail}\""},
        {"", "&amp;", 0, "\"{head}&{tail}\""},
        {"", "<B>x</B>", 0, "\"{head}\" B(\"x\") \"{tail}\""},
        {"", "\xC3\xA9", 1, "\"{head}\\xE9{tail}\""},
        {"", "\x8E", 3, "\"{head}\\xE9{tail}\""},
        {"", "\xE9", 2, "\"{head}\\xE9{tail}\""},
        {"<A TITLE=\"", "\">x</A>", 0, "A(@10\"\\x22{head}\\x22\" \"x\") \"{tail}\""},
        {"<!-- ", " -->", 0, "\"{tail}\""},
        {"<SCRIPT>", "</SCRIPT>", 0, "\"{tail}\""},
        {"<STYLE>", "</STYLE>", 0, "STYLE \"{tail}\""},
    };
    // Replaces the first occurrence only and returns the pattern unchanged if the name is not in
    // it, as in the comment and SCRIPT rows, whose head leaves nothing in the tree.
    auto fill = [](std::string pattern, const char *name, const std::string &value) {
        size_t at = pattern.find(name);
        return at == std::string::npos ? pattern : pattern.replace(at, cstr_length(name), value);
    };
    // 44 characters, enough for the longest head of 40. None of them is white space, a quote, a
    // hyphen, & or <, so a head cannot end its own stretch early.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
    std::vector<std::pair<std::string, html_parse_result>> results;
    // A single capture covers all 520 parses, 13 rows at 40 lengths each. The results are kept and
    // compared after it ends.
    testing::internal::CaptureStdout();
    for (const auto &c : cases) {
        // Growing the head by one byte at a time moves the ending through 40 neighbouring
        // positions.
        for (size_t length = 1; length <= 40; length++) {
            std::string head = letters.substr(0, length);
            std::string input = c.before + head + c.after + tail;
            // The head is filled in first. It holds no braces, so it cannot bring in a second
            // {tail}.
            results.emplace_back(fill(fill(c.tree, "{head}", head), "{tail}", tail),
                                 html_parse(input, c.charset, {}, false));
        }
    }
    testing::internal::GetCapturedStdout();
    for (const auto &[tree, result] : results) {
        EXPECT_EQ(result.tree, tree);
        EXPECT_EQ(result.debug_breaks, 0u) << tree;
    }
}

TEST(HtmlParse, NodesCloseInnermostFirstAndRecordsAreReused)
{
    // B takes id 1 and its text id 2. The text is closed first, and 3 is the next free id.
    html_parse_result bold = html_parse("<B>x</B>");
    EXPECT_EQ(bold.closed, (std::vector<std::pair<uint16_t, uint8_t>>{{2, NODE_TEXT}, {1, NODE_ELEMENT}}));
    EXPECT_EQ(bold.next_node_id, 3);

    // The comment's record is given back, so b takes id 2.
    html_parse_result comment = html_parse("a<!-- c -->b");
    // Only the two texts are reported as closed; the comment's own node does not appear in the
    // list.
    EXPECT_EQ(comment.closed, (std::vector<std::pair<uint16_t, uint8_t>>{{1, NODE_TEXT}, {2, NODE_TEXT}}));
    EXPECT_EQ(comment.next_node_id, 3);

    // A SCRIPT element with its attribute leaves no trace in the store.
    EXPECT_EQ(html_parse("<SCRIPT SRC=\"x\"></SCRIPT>").next_node_id, 1);
    // A next id of 1 means that only the document node, id 0, is left.
    EXPECT_EQ(html_parse("<script/ src=x>").next_node_id, 1);
}

TEST(HtmlParse, RecordsOfTheTree)
{
    // TD has no end tag here; the end of the input closes it. The records stay readable
    // afterwards, until the session is closed.
    html_session session = html_session_open("<FOO>bar</FOO><B>x</B><TD NOWRAP>");
    html_node record;
    node_get_record(session.parser, 0, &record);
    EXPECT_EQ(record.node_type, NODE_DOCUMENT);
    EXPECT_EQ(record.offset, 0);
    EXPECT_EQ(record.length, -1);

    // A length of -1 means the node has no stretch of text, while 0 is a stretch that is empty. A
    // parent of 0 is the document node.
    struct expected_record {
        uint16_t id;
        uint8_t node_type, label_type;
        int32_t offset, length;
        uint16_t parent;
    };
    // The stored text is FOObarx, 7 bytes. FOO covers 0 to 2, bar 3 to 5 and x is at 6; B and TD
    // have table names and store none, so NOWRAP's empty value sits at 7.
    const expected_record expected[] = {
        {1, NODE_ELEMENT, 0, 0, 3, 0},    // FOO: its name is its text
        {2, NODE_TEXT, 0, 3, 3, 1},       // bar
        {3, NODE_ELEMENT, 44, 6, -1, 0},  // B
        {4, NODE_TEXT, 0, 6, 1, 3},       // x
        {5, NODE_ELEMENT, 31, 7, -1, 0},  // TD
        {6, NODE_ATTRIBUTE, 30, 7, 0, 5}, // NOWRAP, with no value
    };
    for (const expected_record &e : expected) {
        node_get_record(session.parser, e.id, &record);
        EXPECT_EQ(record.node_type, e.node_type) << e.id;
        EXPECT_EQ(record.label_type, e.label_type) << e.id;
        EXPECT_EQ(record.offset, e.offset) << e.id;
        EXPECT_EQ(record.length, e.length) << e.id;
        EXPECT_EQ(record.parent, e.parent) << e.id;
    }
    // Six nodes and the document node.
    EXPECT_EQ(html_parser_node_count(session.parser), 7);
    html_session_close(session);
}

TEST(HtmlParse, EndOfInputClosesEverythingAndPrintsStatistics)
{
    html_parse_result result = html_parse("<B>text");
    EXPECT_EQ(result.tree, "B(\"text\")");
    EXPECT_EQ(result.closed, (std::vector<std::pair<uint16_t, uint8_t>>{{2, NODE_TEXT}, {1, NODE_ELEMENT}}));
    // The next id of 3 counts the document node, B and the text, and the content length of 4 is
    // the word "text" alone.
    EXPECT_EQ(result.stats, "parser-stats: next_node_id=3, length=48\ncontent-stats: content length=4\n");
}

TEST(HtmlParse, EndDetachesFromTheDocument)
{
    html_session session = html_session_open("<B>x</B>");
    // The handle points to the block, which can move when nodes are added. This pointer stays good
    // because the parse is over and nothing below adds a node.
    html_parser *p = static_cast<html_parser *>(*session.parser);
    EXPECT_EQ(p->document, nullptr);
    EXPECT_EQ(p->store_ops, nullptr);
    EXPECT_EQ(p->current, 0);
    // Ending the parse clears the links to the document and its functions but leaves the tree in
    // place to be read.
    EXPECT_EQ(node_get_first_child(session.parser, 0), 1);
    html_session_close(session);
}

}  // namespace
