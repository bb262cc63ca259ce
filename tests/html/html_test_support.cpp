/*
 * Runs HTML through a real document and parser and turns the outcome into strings and lists that
 * tests can compare. html_parse does it in one go: it creates the document, writes the input in
 * pieces, ends the parse, reads the tree, text and closed nodes, and only then releases the
 * document. A session stops after the parse has ended and leaves both handles open, so the caller
 * must close it. Closed nodes are gathered in one list shared by the whole file, which html_parse
 * clears at its start, so parses must not overlap.
 */
#include "html_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "doc/document.h"
#include "html/html_parser.h"
#include "platform/debug.h"

namespace {

// Shared by the file because the callback gets no place for the caller's own data. A session adds
// to it too, without clearing it.
std::vector<std::pair<uint16_t, uint8_t>> closed_calls;

// Passes the call on after noting it, so the tree is fixed up just as in a normal parse.
void record_closed(mem_handle parser, uint16_t node, uint8_t node_type)
{
    closed_calls.emplace_back(node, node_type);
    html_node_closed(parser, node, node_type);
}

// The document store and the HTML fix-ups, with the closed nodes recorded.
const text_store_ops recording_ops = {
    .read_text = doc_read_text,
    .write_text = doc_write_text,
    .element_opened = doc_element_opened,
    .node_closed = record_closed,
};

// A length of 0 or -1 gives an empty string without reading from the document, so nodes that have
// no text can be passed as they are.
std::string read_text(mem_handle doc, int32_t offset, int32_t length)
{
    std::string bytes(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        doc_read_text(doc, uint32_t(offset), &bytes[0], uint32_t(length));
    return bytes;
}

// Writes one node without its children; html_describe_tree adds the brackets and spaces.
void describe(std::string &out, mem_handle parser, mem_handle doc, uint16_t id)
{
    html_node record;
    node_get_record(parser, id, &record);
    switch (record.node_type) {
    case NODE_ELEMENT: {
        // A tag not in the table is named by its stretch of the text.
        if (record.label_type == 0) {
            out += read_text(doc, record.offset, record.length);
            break;
        }
        uint8_t name[32];
        node_pin(parser);
        uint32_t length = html_element_label(parser, id, name, sizeof name);
        node_unpin(parser);
        out.append(reinterpret_cast<const char *>(name), length);
        // LABEL_CLOSED is a bit within label_type, so the element still has its name and only
        // gains a +.
        if (record.label_type & LABEL_CLOSED)
            out += '+';
        break;
    }
    case NODE_TEXT:
        out += '"' + html_escape(read_text(doc, record.offset, record.length)) + '"';
        break;
    case NODE_ATTRIBUTE:
        out += '@' + std::to_string(record.label_type) + '"' +
               html_escape(read_text(doc, record.offset, record.length)) + '"';
        break;
    default:
        // A node of another type that is left in the tree shows up as ? and its number, so the
        // comparison fails visibly.
        out += "?" + std::to_string(record.node_type);
        break;
    }
}

// Lines of captured output, split into the statistics and the rest.
void split_output(const std::string &captured, html_parse_result &result)
{
    std::istringstream lines(captured);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only at the start of the line.
        if (line.rfind("parser-stats:", 0) == 0 || line.rfind("content-stats:", 0) == 0)
            result.stats += line + '\n';
        else
            result.output += line + '\n';
    }
}

mem_handle new_document(uint8_t charset)
{
    mem_handle doc = doc_create(nullptr);
    doc_record(doc)->content_kind = CONTENT_TEXT_HTML;
    doc_record(doc)->charset = charset;
    return doc;
}

}  // namespace

// Quotes and backslashes are escaped too, so a bare quote in a described tree is a delimiter and
// not content.
std::string html_escape(const std::string &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned, or a byte such as 0xE9 could be negative and index outside the table. Here it
    // gives 14 and 9, written \xE9.
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
            out += char(byte);
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string html_describe_tree(mem_handle parser, mem_handle doc)
{
    // Document order without recursion, opening "(" on the way down and
    // closing ")" on the way up.
    std::string out;
    uint16_t id = node_get_first_child(parser, 0);
    // A sound tree needs one step per node. The limit is well above that and ends the loop if
    // links run in a ring.
    uint32_t limit = 4u * html_parser_node_count(parser) + 4;
    bool first = true;
    for (uint32_t steps = 0; id && steps < limit; steps++) {
        if (!first)
            out += ' ';
        first = false;
        describe(out, parser, doc, id);
        if (uint16_t child = node_get_first_child(parser, id)) {
            out += '(';
            first = true;
            id = child;
            continue;
        }
        while (id && !node_get_next(parser, id)) {
            id = node_get_parent(parser, id);
            if (id)
                out += ')';
        }
        if (id)
            id = node_get_next(parser, id);
    }
    return out;
}

html_session html_session_open(const std::string &input, uint8_t charset)
{
    html_session session;
    session.doc = new_document(charset);
    session.parser = html_parser_create(session.doc, &recording_ops);
    doc_record(session.doc)->consumer = session.parser;
    // Empty input makes no write at all, only the end.
    if (!input.empty())
        content_sink_write(session.parser, reinterpret_cast<const uint8_t *>(input.data()), uint32_t(input.size()));
    content_sink_end(session.parser);
    return session;
}

void html_session_close(html_session &session)
{
    testing::internal::CaptureStdout();
    doc_release(session.doc);  // releases the parser too
    testing::internal::GetCapturedStdout();
    // Clears the caller's handles, which are no longer valid.
    session = html_session{};
}

// Drops the temporary file and document lines, so that only the parser's output and the statistics
// are compared.
std::string html_steady_lines(const std::string &captured)
{
    std::istringstream lines(captured);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("tempfile_write(", 0) != 0 && line.rfind("document ", 0) != 0)
            kept += line + '\n';
    return kept;
}

// Cuts must be in rising order. For 200 bytes, cuts at 97 and 194 give pieces of 97, 97 and 6.
// Without capture, output and stats stay empty and the lines go to stdout for the caller to
// capture.
html_parse_result html_parse(const std::string &input, uint8_t charset, const std::vector<size_t> &cuts,
                             bool capture)
{
    html_parse_result result;
    closed_calls.clear();
    uint32_t breaks_before = debug_break_count();
    mem_handle doc = new_document(charset);
    if (capture)
        testing::internal::CaptureStdout();
    mem_handle parser = html_parser_create(doc, &recording_ops);
    doc_record(doc)->consumer = parser;
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (size_t end : ends) {
        // Skips a cut that does not move forward or lies past the end, so no empty piece is
        // written.
        if (end > at && end <= input.size()) {
            content_sink_write(parser, reinterpret_cast<const uint8_t *>(input.data() + at), uint32_t(end - at));
            at = end;
        }
    }
    content_sink_end(parser);
    if (capture)
        split_output(html_steady_lines(testing::internal::GetCapturedStdout()), result);
    result.tree = html_describe_tree(parser, doc);
    result.text = html_escape(read_text(doc, 0, int32_t(doc_record(doc)->length)));
    result.closed = closed_calls;
    result.next_node_id = html_parser_node_count(parser);
    // Taken before the release, so it counts only what was reported during the parse and the
    // reading of its result.
    result.debug_breaks = debug_break_count() - breaks_before;
    if (capture)
        testing::internal::CaptureStdout();
    doc_release(doc);
    if (capture)
        testing::internal::GetCapturedStdout();
    return result;
}

html_parse_result html_parse_bytewise(const std::string &input, uint8_t charset, bool capture)
{
    // "abc" gives cuts at 1 and 2; html_parse adds the end itself.
    std::vector<size_t> cuts;
    for (size_t i = 1; i < input.size(); i++)
        cuts.push_back(i);
    return html_parse(input, charset, cuts, capture);
}
