// html-dump: feeds HTML from a file or standard input to a document's parser
// and prints, after whatever the parse wrote to the console and the trace,
// one line per node in document order and then the whole document text.
//
//   html-dump [--chunk N] [--charset N] [file]
//
// --chunk N feeds the input in pieces of N bytes (default: all at once);
// --charset N sets the document's initial character set id (0 none, 1 UTF-8,
// 2 ISO-8859-1, 3 Mac Roman). The output is deterministic, so the tool also
// serves to reproduce fuzzing finds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "doc/document.h"
#include "html/html_parser.h"
#include "html/html_vocab.h"

namespace {

const char *type_name(uint8_t node_type)
{
    switch (node_type) {
    case NODE_DOCUMENT: return "DOCUMENT";
    case NODE_ELEMENT: return "ELEMENT";
    case NODE_TEXT: return "TEXT";
    case NODE_ATTRIBUTE: return "ATTRIBUTE";
    case NODE_COMMENT: return "COMMENT";
    default: return "UNKNOWN";
    }
}

// Bytes outside 0x20-0x7E, the quote and the backslash become \xHH.
void append_escaped(std::string &out, const uint8_t *bytes, uint32_t count)
{
    static const char hex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count; i++) {
        uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
            out += char(byte);
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
}

void append_text(std::string &out, doc_handle doc, uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    if (length)
        doc_read_text(doc, offset, bytes.data(), length);
    append_escaped(out, bytes.data(), length);
}

void append_node(std::string &out, mem_handle parser, doc_handle doc, uint16_t id, uint32_t depth)
{
    html_node record;
    node_get_record(parser, id, &record);
    char line[160];
    snprintf(line, sizeof line, "%s id=%u label=%u offset=%ld length=%ld", type_name(record.node_type), unsigned(id),
             unsigned(record.label_type), long(record.offset), long(record.length));
    out.append(2 * depth, ' ');
    out += line;
    if (record.node_type == NODE_ELEMENT && record.label_type != 0) {
        uint8_t name[32];
        node_pin(parser);
        uint32_t length = html_element_label(parser, id, name, sizeof name);
        node_unpin(parser);
        if (length) {
            out += " tag=";
            out.append(reinterpret_cast<const char *>(name), length);
        }
    }
    if ((record.node_type == NODE_TEXT || record.node_type == NODE_ATTRIBUTE) && record.length > 0) {
        out += " text=\"";
        append_text(out, doc, uint32_t(record.offset), uint32_t(record.length));
        out += '"';
    } else if (record.node_type == NODE_TEXT || record.node_type == NODE_ATTRIBUTE) {
        out += " text=\"\"";
    }
    out += '\n';
}

// Document order without recursion: down to the first child, else along to
// the next sibling, else back up until an ancestor has one.
void dump_tree(std::string &out, mem_handle parser, doc_handle doc)
{
    uint32_t limit = 2u * html_parser_node_count(parser) + 2;
    uint16_t id = 0;
    uint32_t depth = 0;
    append_node(out, parser, doc, 0, 0);
    for (uint32_t steps = 0; steps < limit; steps++) {
        uint16_t child = node_get_first_child(parser, id);
        if (child) {
            id = child;
            depth++;
            append_node(out, parser, doc, id, depth);
            continue;
        }
        while (id != 0 && !node_get_next(parser, id)) {
            id = node_get_parent(parser, id);
            depth--;
        }
        if (id == 0)
            return;
        id = node_get_next(parser, id);
        append_node(out, parser, doc, id, depth);
    }
}

bool read_all(FILE *file, std::vector<uint8_t> &bytes)
{
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return !ferror(file);
}

int usage(void)
{
    fprintf(stderr, "usage: html-dump [--chunk N] [--charset N] [file]\n");
    return 2;
}

bool parse_number(const char *text, unsigned long maximum, unsigned long *value)
{
    char *end = nullptr;
    unsigned long number = strtoul(text, &end, 10);
    if (!*text || *end || number > maximum)
        return false;
    *value = number;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    unsigned long chunk = 0, charset = 0;
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            if (!parse_number(argv[++i], 0xFFFFFFFFul, &chunk))
                return usage();
        } else if (strcmp(argv[i], "--charset") == 0 && i + 1 < argc) {
            if (!parse_number(argv[++i], 255, &charset))
                return usage();
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else if (!path) {
            path = argv[i];
        } else {
            return usage();
        }
    }

    std::vector<uint8_t> input;
    FILE *file = path && strcmp(path, "-") != 0 ? fopen(path, "rb") : stdin;
    if (!file) {
        fprintf(stderr, "html-dump: cannot open %s\n", path);
        return 1;
    }
    bool read_ok = read_all(file, input);
    if (file != stdin)
        fclose(file);
    if (!read_ok) {
        fprintf(stderr, "html-dump: cannot read %s\n", path ? path : "standard input");
        return 1;
    }

    doc_handle doc = doc_create(nullptr);
    if (!doc) {
        fprintf(stderr, "html-dump: out of memory\n");
        return 1;
    }
    doc_record(doc)->content_kind = CONTENT_TEXT_HTML;
    doc_record(doc)->charset = uint8_t(charset);
    mem_handle parser = html_parser_create(doc, &html_text_store_ops);
    if (!parser) {
        fprintf(stderr, "html-dump: out of memory\n");
        return 1;
    }
    doc_record(doc)->consumer = parser;

    size_t piece = chunk ? chunk : input.size();
    for (size_t at = 0; at < input.size(); at += piece) {
        size_t count = input.size() - at < piece ? input.size() - at : piece;
        content_sink_write(parser, input.data() + at, uint32_t(count));
    }
    content_sink_end(parser);

    std::string out;
    dump_tree(out, parser, doc);
    uint32_t length = doc_record(doc)->length;
    char head[64];
    snprintf(head, sizeof head, "document-text length=%lu \"", static_cast<unsigned long>(length));
    out += head;
    append_text(out, doc, 0, length);
    out += "\"\n";
    fflush(stdout);
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);

    // Deletes the temporary file and frees the parser. The document itself
    // is left to the end of the process: releasing it traces its address,
    // which would make the output differ from run to run.
    doc_reset(doc);
    return 0;
}
