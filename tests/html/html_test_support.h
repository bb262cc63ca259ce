// Runs HTML through a real document and its parser, and describes the
// result compactly for table-driven tests.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/mem.h"

struct html_parse_result {
    // The tree below the document node: an element by its name (with "+"
    // when an end tag re-parented into it) and its children in parentheses,
    // a text node as its quoted text, an attribute as @id and its quoted
    // value; siblings separated by a space. Text is escaped as \xHH outside
    // 0x20-0x7E and for the quote and backslash.
    std::string tree;
    std::string text;    // the whole document text, escaped the same way
    std::string output;  // console and trace lines, without the statistics and file lines
    std::string stats;   // the two statistics lines of the end of the parse
    std::vector<std::pair<uint16_t, uint8_t>> closed;  // node_closed calls: id, node type
    uint16_t next_node_id = 0;
    uint32_t debug_breaks = 0;
};

// Feeds input in pieces that end at the given cut positions (ascending;
// the rest follows as the last piece), then ends the parse. Without
// capture, output and stats stay empty and the lines go to standard output
// (for a caller that captures many parses at once: capturing is slow under
// Wine).
html_parse_result html_parse(const std::string &input, uint8_t charset = 0, const std::vector<size_t> &cuts = {},
                             bool capture = true);
// The same, one byte per call.
html_parse_result html_parse_bytewise(const std::string &input, uint8_t charset = 0, bool capture = true);

// Captured lines without those that differ from run to run or depend on
// the text store's paging (document addresses, temporary file writes).
std::string html_steady_lines(const std::string &captured);

std::string html_escape(const std::string &bytes);

// The parser of the last html_parse call's kind, kept open for inspection:
// creates a document and a parser, feeds the input whole, ends the parse.
// The caller releases both with html_session_close.
struct html_session {
    mem_handle doc = nullptr;
    mem_handle parser = nullptr;
};
html_session html_session_open(const std::string &input, uint8_t charset = 0);
void html_session_close(html_session &session);
std::string html_describe_tree(mem_handle parser, mem_handle doc);
