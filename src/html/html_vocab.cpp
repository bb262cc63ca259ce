// The tag, attribute and entity tables and their lookups.
#include "html/html_vocab.h"

#include "html/html_encoding.h"
#include "platform/cstr.h"
#include "platform/host.h"
#include "platform/trace.h"

// The first five rows name label types rather than tags ("!--" comments, and
// BR, HR, P with LABEL_CLOSED). A label never holds '!' or '/', so a lookup by
// name cannot reach them.
constexpr html_vocab_row html_tag_table[HTML_TAG_ROWS] = {
    {"!--", 126}, {"![[", 127}, {"/BR", 160}, {"/HR", 162}, {"/P", 169}, {"A", 4}, {"ABBR", 59},
    {"ACRONYM", 89}, {"ADDRESS", 62}, {"AREA", 35}, {"B", 44}, {"BASE", 36}, {"BASEFONT", 63},
    {"BDO", 64}, {"BIG", 45}, {"BLOCKQUOTE", 14}, {"BODY", 2}, {"BR", 32}, {"BUTTON", 65},
    {"CAPTION", 66}, {"CENTER", 67}, {"CITE", 68}, {"CODE", 69}, {"COL", 37}, {"COLGROUP", 43},
    {"DD", 51}, {"DEL", 70}, {"DFN", 71}, {"DIR", 72}, {"DL", 49}, {"DT", 50}, {"EM", 54},
    {"EMBED", 60}, {"FIELDSET", 25}, {"FONT", 73}, {"FORM", 24}, {"FRAMESET", 74}, {"H1", 5},
    {"H2", 6}, {"H3", 7}, {"H4", 8}, {"H5", 9}, {"H6", 10}, {"HEAD", 15}, {"HR", 34}, {"HTML", 1},
    {"I", 42}, {"IFRAME", 33}, {"IMG", 23}, {"INPUT", 26}, {"INS", 75}, {"KBD", 76}, {"LABEL", 27},
    {"LEGEND", 77}, {"LI", 11}, {"LINK", 19}, {"MAP", 56}, {"MENU", 78}, {"META", 18},
    {"NOFRAMES", 79}, {"NOEMBED", 61}, {"NOSCRIPT", 57}, {"OBJECT", 58}, {"OL", 12},
    {"OPTGROUP", 80}, {"OPTION", 39}, {"P", 41}, {"PARAM", 40}, {"PRE", 53}, {"S", 81},
    {"SAMP", 52}, {"SCRIPT", 17}, {"SELECT", 55}, {"SMALL", 46}, {"SPAN", 28}, {"STRIKE", 82},
    {"STRONG", 21}, {"STYLE", 16}, {"SUB", 47}, {"SUP", 48}, {"TABLE", 29}, {"TBODY", 83},
    {"TD", 31}, {"TEXTAREA", 84}, {"TFOOT", 85}, {"TH", 54}, {"THEAD", 86}, {"TITLE", 3},
    {"TR", 30}, {"TT", 13}, {"U", 87}, {"UL", 22}, {"VAR", 88},
};

// CHECKED appears twice; a lookup by name finds the first.
constexpr html_vocab_row html_attribute_table[HTML_ATTRIBUTE_ROWS] = {
    {"CLASS", 1}, {"HREF", 2}, {"LANG", 3}, {"CONTENT", 5}, {"REL", 6}, {"TYPE", 7}, {"ALIGN", 8},
    {"NAME", 9}, {"TITLE", 10}, {"SRC", 10}, {"ALT", 11}, {"SUMMARY", 12}, {"BORDER", 13},
    {"WIDTH", 14}, {"COLSPAN", 15}, {"XMLNS", 16}, {"MEDIA", 17}, {"DIR", 18}, {"BGCOLOR", 19},
    {"TEXT", 20}, {"LINK", 21}, {"VLINK", 22}, {"CELLSPACING", 23}, {"CELLPADDING", 24},
    {"STYLE", 25}, {"VSPACE", 26}, {"VALIGN", 27}, {"HEIGHT", 28}, {"HSPACE", 29}, {"NOWRAP", 30},
    {"ROWSPAN", 31}, {"METHOD", 32}, {"ACTION", 33}, {"SIZE", 34}, {"MAXLENGTH", 35},
    {"CHECKED", 36}, {"VALUE", 37}, {"CLEAR", 38}, {"TARGET", 39}, {"ID", 40}, {"LANGUAGE", 41},
    {"ACCESSKEY", 42}, {"ONSUBMIT", 43}, {"ONCLICK", 45}, {"ONFOCUS", 48}, {"ONCHANGE", 57},
    {"FOR", 44}, {"CODEBASE", 46}, {"DATA", 47}, {"TOPMARGIN", 49}, {"LEFTMARGIN", 50},
    {"MARGINWIDTH", 51}, {"MARGINHEIGHT", 52}, {"USEMAP", 54}, {"SCROLLING", 55},
    {"FRAMEBORDER", 56}, {"COORDS", 58}, {"SHAPE", 59}, {"COLS", 60}, {"COLOR", 61}, {"ONBLUR", 62},
    {"ONKEYUP", 63}, {"ONMOUSEOVER", 64}, {"ONMOUSEOUT", 65}, {"ONMOUSEDOWN", 66},
    {"ONMOUSEUP", 67}, {"ONDBLCLICK", 68}, {"ONKEYPRESS", 73}, {"CHECKED", 36},
    {"CHECKEDVALUE", 69}, {"ARRAYVALUE", 70}, {"SPACE", 71}, {"AUTOCOMPLETE", 72}, {"FACE", 74},
    {"REV", 75}, {"HREFLANG", 76}, {"CHARSET", 77}, {"ABBR", 78}, {"SELECTED", 79},
    {"BACKGROUND", 80}, {"CLASSID", 81}, {"ALINK", 82}, {"ACCEPT-CHARSET", 53}, {"HTTP-EQUIV", 4},
};

// The empty elements: AREA, BASE, BR, COL, HR, IMG, INPUT, LINK, META,
// OPTION, PARAM, P, DT, DD, LI and EMBED.
static constexpr uint8_t empty_tag_ids[] = {35, 36, 32, 37, 34, 23, 26, 19, 18, 39, 40, 41, 50, 51, 11, 60};

// Built at compile time from the list above.
static constexpr html_empty_tag_table make_empty_tag_table()
{
    html_empty_tag_table table{};
    for (uint8_t id : empty_tag_ids)
        table.is_empty[id] = true;
    return table;
}

constexpr html_empty_tag_table html_empty_tags = make_empty_tag_table();

struct entity_row {
    const char *name;
    const char *replacement;
};

// Single-byte replacements are the document text's ISO-8859-1 codes, except
// BULL, which is 0xBA.
static constexpr entity_row entity_table[HTML_ENTITY_ROWS] = {
    {"AMP", "&"}, {"GT", ">"}, {"LT", "<"}, {"QUOT", "\""},
    {"NBSP", "\xA0"}, {"BULL", "\xBA"}, {"COPY", "\xA9"}, {"DEG", "\xB0"},
    {"HELLIP", "..."}, {"MDASH", "-"}, {"MIDDOT", "\xB7"}, {"POUND", "\xA3"},
};

// Rows grouped into buckets by a hash of their length and first and last
// bytes, in table order within a bucket, so that a lookup compares about one
// name: first[h] is the first row of bucket h (or NO_ROW) and next[i] the row
// after i in its bucket; length[i] is the length of row i's name, compared
// before its bytes. Built at compile time.
enum { NO_ROW = 0xFF, VOCAB_BUCKETS = 256 };
enum { VOCAB_MAX_ROWS = HTML_TAG_ROWS > HTML_ATTRIBUTE_ROWS ? HTML_TAG_ROWS : HTML_ATTRIBUTE_ROWS };

struct vocab_index {
    uint8_t first[VOCAB_BUCKETS];
    uint8_t next[VOCAB_MAX_ROWS];
    uint8_t length[VOCAB_MAX_ROWS];
};

static constexpr uint32_t vocab_bucket(uint32_t length, uint8_t first, uint8_t last)
{
    return (length * 31u + first * 7u + last) % VOCAB_BUCKETS;
}

static constexpr uint32_t name_length(const char *name)
{
    uint32_t length = 0;
    while (name[length])
        length++;
    return length;
}

static constexpr vocab_index build_index(const html_vocab_row *rows, uint32_t count)
{
    vocab_index index{};
    uint8_t last[VOCAB_BUCKETS] = {};
    for (uint32_t h = 0; h < VOCAB_BUCKETS; h++)
        index.first[h] = last[h] = NO_ROW;
    for (uint32_t i = 0; i < VOCAB_MAX_ROWS; i++)
        index.next[i] = NO_ROW;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = name_length(rows[i].name);
        index.length[i] = uint8_t(length);
        uint32_t h = vocab_bucket(length, uint8_t(rows[i].name[0]), uint8_t(rows[i].name[length - 1]));
        if (last[h] == NO_ROW)
            index.first[h] = uint8_t(i);
        else
            index.next[last[h]] = uint8_t(i);
        last[h] = uint8_t(i);
    }
    return index;
}

static constexpr vocab_index tag_index = build_index(html_tag_table, HTML_TAG_ROWS);
static constexpr vocab_index attribute_index = build_index(html_attribute_table, HTML_ATTRIBUTE_ROWS);

static const html_vocab_row *vocab_search(const html_vocab_row *rows, const vocab_index &index,
                                          const uint8_t *label, uint32_t length)
{
    if (length == 0)
        return nullptr;
    for (uint8_t i = index.first[vocab_bucket(length, label[0], label[length - 1])]; i != NO_ROW; i = index.next[i]) {
        if (index.length[i] != length)
            continue;
        const uint8_t *name = reinterpret_cast<const uint8_t *>(rows[i].name);
        uint32_t k = 0;
        while (k < length && name[k] == label[k])
            k++;
        if (k == length)
            return &rows[i];
    }
    return nullptr;
}

struct entity_name_lengths {
    uint32_t of[HTML_ENTITY_ROWS];
};

static constexpr entity_name_lengths make_entity_name_lengths()
{
    entity_name_lengths lengths{};
    for (uint32_t i = 0; i < HTML_ENTITY_ROWS; i++)
        lengths.of[i] = name_length(entity_table[i].name);
    return lengths;
}

static constexpr entity_name_lengths entity_lengths = make_entity_name_lengths();

const html_vocab_row *tag_lookup(const uint8_t *label, uint32_t length)
{
    return vocab_search(html_tag_table, tag_index, label, length);
}

const html_vocab_row *attribute_lookup(const uint8_t *label, uint32_t length)
{
    return vocab_search(html_attribute_table, attribute_index, label, length);
}

const char *entity_lookup(const uint8_t *name, uint32_t length)
{
    // Holds the result of the last numeric reference.
    static char numeric[4];

    if (length == 0)
        return nullptr;
    // The names are upper case: the length and the first byte rule out most
    // rows at once.
    uint8_t first = ascii_upper(name[0]);
    for (uint32_t i = 0; i < HTML_ENTITY_ROWS; i++) {
        const entity_row &row = entity_table[i];
        if (entity_lengths.of[i] != length || uint8_t(row.name[0]) != first)
            continue;
        uint32_t k = 1;
        while (k < length && uint8_t(row.name[k]) == ascii_upper(name[k]))
            k++;
        if (k == length)
            return row.replacement;
    }
    if (length >= 2 && name[0] == '#' && char_is_digit(name[1])) {
        uint16_t unit = uint16_t(parse_decimal(name + 1, length - 1));
        if (unit != 0) {
            int written = host_utf16_to_ansi(unit, numeric, 3);
            if (written > 0) {
                numeric[written] = 0;
                return numeric;
            }
        }
    }
    char shown[64];
    uint32_t kept = length < sizeof shown ? length : uint32_t(sizeof shown - 1);
    bytes_move(shown, name, kept);
    shown[kept] = 0;
    trace_printf("### missing escape mapping \"%s\" ####\n", shown);
    return nullptr;
}
