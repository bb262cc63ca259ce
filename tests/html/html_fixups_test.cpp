// What an HTML document does as its parser closes nodes, on trees built
// node by node (so each case shows exactly the shape it needs), and once
// through the whole path from HTML bytes.
#include "html/html_parser.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "debug_counter.h"
#include "doc/consumers.h"
#include "doc/document.h"
#include "html/html_internal.h"
#include "html/html_vocab.h"
#include "recording_view.h"

namespace {

enum { TAG_B = 44, TAG_SPAN = 28, TAG_P = 41, ATTRIBUTE_NAME = 9 };

// Gives each test a new document with a recording view and an HTML parser attached. Tests add
// nodes straight to the parser's tree with the helpers below, call close() to run the fix-ups, and
// then look at the tree, the parser's record or the recorded messages.
class FixupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before anything is created, so that TearDown can compare against it.
        live_handles = mem_live_handle_count();
        // The parser has to be registered for this content type, and the document given its kind,
        // before doc_attach_consumer can connect the two.
        doc_register_consumer(CONTENT_TEXT_HTML, html_parser_consumer_create);
        view = recording_view_create();
        doc = doc_create(nullptr);
        document *d = doc_record(doc);
        d->view = view;
        d->content_kind = CONTENT_TEXT_HTML;
        doc_attach_consumer(doc);
        parser = doc_record(doc)->consumer;
        ASSERT_NE(parser, nullptr);
        // The message log is shared by all tests, so anything left from earlier tests or from this
        // setup is dropped.
        recorded_messages().clear();
    }
    void TearDown() override
    {
        // The document goes first because its record still refers to the view.
        doc_release(doc);
        recording_view_release(view);
        // The registration is not part of the document and would carry over into later tests.
        doc_register_consumer(CONTENT_TEXT_HTML, nullptr);
        // Every handle made during the test must be gone by now, so a fix-up that leaks one fails
        // here.
        EXPECT_EQ(mem_live_handle_count(), live_handles);
    }
    // Goes through the handle on each call, so tests do not hold on to a pointer to the record.
    html_parser *record() { return static_cast<html_parser *>(*parser); }
    // Adds a node under `parent` and, if given, appends its text to the document. The node stores
    // only where the text starts and how long it is: "inside" added to a document of 6 bytes gets
    // offset 6 and length 6.
    uint16_t add(uint16_t parent, uint8_t type, uint8_t label, const std::string *text)
    {
        // Read before the write, as the old end of the document is where the new text begins.
        uint32_t offset = doc_record(doc)->length;
        if (text)
            doc_write_text(doc, offset, text->data(), uint32_t(text->size()));
        uint16_t id = node_add(parser, parent, type, int32_t(offset));
        // The pointer from node_at is used only between pin and unpin; afterwards the node is
        // known by its id.
        node_pin(parser);
        node_at(parser, id)->label_type = label;
        if (text)
            node_at(parser, id)->length = int32_t(text->size());
        node_unpin(parser);
        return id;
    }
    uint16_t element(uint16_t parent, uint8_t tag) { return add(parent, NODE_ELEMENT, tag, nullptr); }
    uint16_t text(uint16_t parent, const std::string &s) { return add(parent, NODE_TEXT, 0, &s); }
    uint16_t attribute(uint16_t parent, uint8_t id, const std::string &value)
    {
        return add(parent, NODE_ATTRIBUTE, id, &value);
    }
    // Passes the node's own type, which html_node_closed expects to agree with the tree. One test
    // below calls it directly with a wrong type.
    void close(uint16_t id) { html_node_closed(parser, id, node_get_type(parser, id)); }
    // Lists the direct children in sibling order, attributes included. Id 0 ends the chain.
    std::vector<uint16_t> children(uint16_t id)
    {
        std::vector<uint16_t> ids;
        for (uint16_t c = node_get_first_child(parser, id); c; c = node_get_next(parser, c))
            ids.push_back(c);
        return ids;
    }
    // HTML > HEAD under the document node; returns HEAD.
    uint16_t head() { return element(element(0, TAG_HTML), TAG_HEAD); }

    uint32_t live_handles = 0;
    mem_handle view = nullptr;
    doc_handle doc = nullptr;
    mem_handle parser = nullptr;
};

TEST_F(FixupTest, TitleIsTrimmedAndCollapsed)
{
    // This is 155 bytes long. The first 127 are 2 spaces, 100 a's, 3 spaces and 22 b's; trimming
    // and collapsing then leave 123.
    const std::string long_words = "  " + std::string(100, 'a') + "   " + std::string(50, 'b');
    const struct {
        std::string text;
        std::string title;
    } cases[] = {
        {"  two   words  ", "two words"},
        {"     ", "untitled"},
        {"\t\r\nA\n\tB\r\n", "A B"},
        {"plain", "plain"},
        {std::string(130, 'x'), std::string(127, 'x')},
        // Cut to 127 bytes first, then collapsed.
        {long_words, std::string(100, 'a') + " " + std::string(22, 'b')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        recorded_messages().clear();
        uint16_t title = element(head(), TAG_TITLE);
        text(title, c.text);
        close(title);
        // Comparing the whole list also proves that closing the title sent exactly one title.
        EXPECT_EQ(recorded_titles(), std::vector<std::string>{c.title});
        EXPECT_EQ(recorded_messages().at(0).target, view);
    }
}

TEST_F(FixupTest, TitleCountsOnlyInTheHead)
{
    {
        SCOPED_TRACE("in the body");
        // A title counts only when its parent is a HEAD, that HEAD is in an HTML element, and the
        // HTML element is directly under the document node. This case and the next two each break
        // one link of that chain.
        uint16_t body = element(element(0, TAG_HTML), TAG_BODY);
        uint16_t title = element(body, TAG_TITLE);
        text(title, "no");
        close(title);
    }
    {
        SCOPED_TRACE("head without html");
        uint16_t title = element(element(0, TAG_HEAD), TAG_TITLE);
        text(title, "no");
        close(title);
    }
    {
        SCOPED_TRACE("html inside another element");
        uint16_t title = element(element(element(element(0, TAG_SPAN), TAG_HTML), TAG_HEAD), TAG_TITLE);
        text(title, "no");
        close(title);
    }
    {
        SCOPED_TRACE("empty title");
        // A title with no text child sends nothing, unlike one holding only spaces, which sends
        // "untitled".
        close(element(head(), TAG_TITLE));
    }
    EXPECT_TRUE(recorded_titles().empty());
    {
        SCOPED_TRACE("the first text child gives the title");
        uint16_t title = element(head(), TAG_TITLE);
        // Text inside the nested B is not a direct child of the title, so it is passed over
        // although it comes first. Later text children are not joined on.
        text(element(title, TAG_B), "inner");
        text(title, "first");
        text(title, "second");
        close(title);
        EXPECT_EQ(recorded_titles(), std::vector<std::string>{"first"});
    }
    recorded_messages().clear();
    {
        SCOPED_TRACE("no view to tell");
        // With no view, closing the title must do nothing. The view is put back before the check,
        // so TearDown finds the document as usual.
        doc_record(doc)->view = nullptr;
        uint16_t title = element(head(), TAG_TITLE);
        text(title, "unseen");
        close(title);
        doc_record(doc)->view = view;
        EXPECT_TRUE(recorded_messages().empty());
    }
}

TEST_F(FixupTest, MetaNamesTheCharacterSet)
{
    // Both values may stand in quotes, and the HTTP-EQUIV name is matched without regard to case
    // but over its full length. An unknown character set, or either attribute left out, leaves the
    // charset unset.
    const struct {
        const char *equiv;    // null: no HTTP-EQUIV attribute
        const char *content;  // null: no CONTENT attribute
        uint8_t charset;
    } cases[] = {
        {"content-type", "text/html; charset=utf-8", CHARSET_UTF8},
        {"Content-Type", "text/html; charset=ISO-8859-1", CHARSET_ISO_8859_1},
        {"\"Content-Type\"", "\"text/html; charset=x-mac-roman\"", CHARSET_MAC_ROMAN},
        {"Content-Type ", "text/html; charset=utf-8", CHARSET_NONE},  // 13 bytes
        {"Content-Typo", "text/html; charset=utf-8", CHARSET_NONE},
        {"Content-Type", "text/html", CHARSET_NONE},
        {"Content-Type", "text/html; charset=koi8-r", CHARSET_NONE},
        {"Content-Type", nullptr, CHARSET_NONE},
        {nullptr, "text/html; charset=utf-8", CHARSET_NONE},
        // CONTENT is read up to 64 bytes: a charset beyond them is not seen.
        {"Content-Type", "text/html;                                                charset=utf-8", CHARSET_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.equiv ? c.equiv : "-") + " / " + (c.content ? c.content : "-"));
        // Reset for each case, or a charset found by an earlier one could make this one pass.
        record()->charset = CHARSET_NONE;
        uint16_t meta = element(head(), TAG_META);
        // An unrelated attribute comes first, so the lookup has to go by attribute id and not by
        // position.
        attribute(meta, ATTRIBUTE_NAME, "x");
        if (c.equiv)
            attribute(meta, ATTRIBUTE_HTTP_EQUIV, c.equiv);
        if (c.content)
            attribute(meta, ATTRIBUTE_CONTENT, c.content);
        close(meta);
        EXPECT_EQ(record()->charset, c.charset);
    }
}

TEST_F(FixupTest, MetaOutsideTheHeadOrWithEmptyValues)
{
    // Starting from a real character set shows that a META in the body neither sets a new value
    // nor clears the old one.
    record()->charset = CHARSET_ISO_8859_1;
    uint16_t body = element(element(0, TAG_HTML), TAG_BODY);
    uint16_t meta = element(body, TAG_META);
    attribute(meta, ATTRIBUTE_HTTP_EQUIV, "Content-Type");
    attribute(meta, ATTRIBUTE_CONTENT, "text/html; charset=utf-8");
    close(meta);
    EXPECT_EQ(record()->charset, CHARSET_ISO_8859_1);

    // An attribute without a value is passed over for a later one with the
    // same name.
    meta = element(head(), TAG_META);
    // The empty string still adds the attribute node, with length 0, which differs from leaving
    // the attribute out.
    attribute(meta, ATTRIBUTE_HTTP_EQUIV, "");
    attribute(meta, ATTRIBUTE_HTTP_EQUIV, "Content-Type");
    attribute(meta, ATTRIBUTE_CONTENT, "text/html; charset=utf-8");
    close(meta);
    EXPECT_EQ(record()->charset, CHARSET_UTF8);
}

TEST_F(FixupTest, StrayListContentMovesIntoTheItems)
{
    // On close, each child that is not an item moves to the end of the item before it. "stray" and
    // the B therefore follow "inside" in the first item and "last" goes into the second, while the
    // attribute and the text before the first item stay in the list.
    uint16_t ul = element(0, TAG_UL);
    uint16_t attr = attribute(ul, ATTRIBUTE_NAME, "menu");
    uint16_t before = text(ul, "before");
    uint16_t first = element(ul, TAG_LI);
    uint16_t inside = text(first, "inside");
    uint16_t stray = text(ul, "stray");
    uint16_t bold = element(ul, TAG_B);
    // The closed flag shares the label byte with the tag, so the item has to be recognised with
    // the flag set.
    uint16_t second = element(ul, TAG_LI | LABEL_CLOSED);
    uint16_t last = text(ul, "last");
    close(ul);
    EXPECT_EQ(children(ul), (std::vector<uint16_t>{attr, before, first, second}));
    EXPECT_EQ(children(first), (std::vector<uint16_t>{inside, stray, bold}));
    EXPECT_EQ(children(second), (std::vector<uint16_t>{last}));
    // The parent link must change along with the sibling chain.
    EXPECT_EQ(node_get_parent(parser, stray), first);

    // In a DL the items are DT and DD. An LI there is ordinary content and moves into the DD
    // before it.
    uint16_t dl = element(0, TAG_DL);
    uint16_t term = element(dl, TAG_DT);
    uint16_t term_text = text(dl, "term");
    uint16_t definition = element(dl, TAG_DD);
    uint16_t definition_text = text(dl, "definition");
    uint16_t item = element(dl, TAG_LI);  // not an item of a DL
    close(dl);
    EXPECT_EQ(children(dl), (std::vector<uint16_t>{term, definition}));
    EXPECT_EQ(children(term), (std::vector<uint16_t>{term_text}));
    EXPECT_EQ(children(definition), (std::vector<uint16_t>{definition_text, item}));

    // With no item to receive it, the text stays where it is.
    uint16_t ol = element(0, TAG_OL);
    uint16_t only_text = text(ol, "no items");
    close(ol);
    EXPECT_EQ(children(ol), (std::vector<uint16_t>{only_text}));
}

TEST_F(FixupTest, CompleteBodyAsksTheViewForADump)
{
    // The recorder stands in for the parser's html_view while the BODY
    // cases run.
    html_parser_set_view(parser, view);
    // Only a BODY directly inside a top-level HTML element asks for a dump. The one below a SPAN
    // and the one with no HTML parent must not, so three closes give one message.
    uint16_t html = element(0, TAG_HTML);
    uint16_t body = element(html, TAG_BODY);
    text(body, "words");
    close(body);
    uint16_t nested = element(element(html, TAG_SPAN), TAG_BODY);
    close(nested);
    uint16_t bare = element(0, TAG_BODY);
    close(bare);
    // Taken away again so that the parser no longer refers to the recorder when TearDown releases
    // both.
    html_parser_set_view(parser, nullptr);

    std::vector<recorded_message> dumps;
    // Other messages may be in the log too, so only those with number 40 are counted.
    for (const recorded_message &m : recorded_messages())
        if (m.message == 40)
            dumps.push_back(m);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].target, view);
}

TEST_F(FixupTest, OnlyElementsOfALiveParseAreLookedAt)
{
    uint16_t title = element(head(), TAG_TITLE);
    uint16_t words = text(title, "title");
    {
        debug_break_counter breaks;
        // The type passed in disagrees with the node's own, which must be reported once.
        html_node_closed(parser, title, NODE_TEXT);  // the wrong type
        EXPECT_EQ(breaks.reports(), 1u);
    }
    // Cleared here so that the final check covers only the two closes that follow.
    recorded_messages().clear();
    close(words);  // a text node: nothing to do
    // Kept aside and restored after the close, so that the parser has its document back when
    // TearDown releases everything.
    doc_handle own_document = record()->document;
    record()->document = nullptr;  // as after the end of the parse
    close(title);
    record()->document = own_document;
    EXPECT_TRUE(recorded_titles().empty());
}

TEST_F(FixupTest, WholePathFromHtmlBytes)
{
    // The page closes its title, META and list through the real parser. The list has text before
    // its only item, and that item has no end tag.
    const std::string page =
        "<html><head><title>Hello   there</title>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
        "<body><ul>first<li>item</ul></body></html>";
    // One byte per call: the fix-ups see the same tree as with one piece.
    for (char byte : page)
        content_sink_write(parser, reinterpret_cast<const uint8_t *>(&byte), 1);
    // Ends the parse after the last byte; the title and the character set are checked only then.
    content_sink_end(parser);
    EXPECT_EQ(recorded_titles(), std::vector<std::string>{"Hello there"});
    EXPECT_EQ(record()->charset, CHARSET_UTF8);
}

}  // namespace
