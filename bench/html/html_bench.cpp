// Throughput of the whole HTML document path against gumbo on the same
// bytes, in one run. Our path is what a load does: a document, its parser
// and its text store with the temporary file, fed in pieces of 4 KB (a
// typical network read), ended and released. gumbo parses the whole buffer
// and frees its tree. The pages are generated: a realistic mix of head,
// navigation lists, headings, paragraphs with inline markup and entities,
// tables, images, forms, comments, SCRIPT and STYLE. Each figure is the
// best of up to 12 short rounds, ours and gumbo's taken in turns; the peak resident set
// is measured over one parse in a fresh process. The rounds run pinned to
// the idlest CPU, where other work disturbs them least, and then again
// unpinned ("free") beside them.
#include <gumbo.h>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cpu_pinning.h"
#include "doc/document.h"
#include "html/html_parser.h"

namespace {

// A round parses about ROUND_BYTES (at least the page once); each parser
// reads about SET_BYTES in a set of rounds, in MIN_ROUNDS to MAX_ROUNDS
// rounds. Many short rounds give the best-of figure more chances to fall in
// a quiet moment of a shared machine than a few long ones.
enum { PIECE = 4096, ROUND_BYTES = 2 << 20, SET_BYTES = 24 << 20, MIN_ROUNDS = 3, MAX_ROUNDS = 12 };

// --- Page generator ----------------------------------------------------------

struct random_source {
    uint64_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    uint32_t below(uint32_t limit) { return next() % limit; }
};

const char *const words[] = {
    "the", "browser", "page", "window", "network", "document", "simple", "quickly", "reading", "server",
    "market", "weather", "report", "people", "city", "music", "history", "science", "open", "letter",
    "about", "under", "between", "without", "library", "project", "system", "small", "large", "version",
    "today", "yesterday", "morning", "evening", "river", "mountain", "garden", "station", "question", "answer",
};

void add_words(std::string &out, random_source &r, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (i)
            out += ' ';
        out += words[r.below(sizeof words / sizeof words[0])];
    }
}

void add_paragraph(std::string &out, random_source &r)
{
    out += r.below(3) ? "<p>" : "<p class=\"body\">";
    uint32_t pieces = 3 + r.below(6);
    for (uint32_t i = 0; i < pieces; i++) {
        add_words(out, r, 4 + r.below(10));
        switch (r.below(8)) {
        case 0:
            out += " <a href=\"/articles/";
            add_words(out, r, 1);
            out += ".html\" title=\"";
            add_words(out, r, 2);
            out += "\">";
            add_words(out, r, 2);
            out += "</a>";
            break;
        case 1: out += " <b>"; add_words(out, r, 2); out += "</b>"; break;
        case 2: out += " <i>"; add_words(out, r, 1); out += "</i>"; break;
        case 3: out += " &amp; "; break;
        case 4: out += "&nbsp;&mdash; "; break;
        case 5: out += " <span style=\"color:red\">"; add_words(out, r, 2); out += "</span>"; break;
        case 6: out += ",\n"; break;
        default: out += ". "; break;
        }
        out += ' ';
    }
    out += "</p>\n";
}

void add_section(std::string &out, random_source &r)
{
    out += "<h2>";
    add_words(out, r, 3 + r.below(4));
    out += "</h2>\n";
    uint32_t paragraphs = 2 + r.below(4);
    for (uint32_t i = 0; i < paragraphs; i++)
        add_paragraph(out, r);
    switch (r.below(5)) {
    case 0:
        out += "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"90%\">\n<tr><th>Name</th><th>Value</th>"
               "<th>Notes</th></tr>\n";
        for (uint32_t row = 0, rows = 3 + r.below(6); row < rows; row++) {
            out += "<tr><td>";
            add_words(out, r, 1);
            out += "</td><td align=\"right\">" + std::to_string(r.below(100000)) + "</td><td>";
            add_words(out, r, 3);
            out += "</td></tr>\n";
        }
        out += "</table>\n";
        break;
    case 1:
        out += "<img src=\"/images/photo" + std::to_string(r.below(1000)) +
               ".gif\" width=\"320\" height=\"240\" alt=\"";
        add_words(out, r, 3);
        out += "\" border=\"0\">\n";
        break;
    case 2:
        out += "<ul>\n";
        for (uint32_t item = 0, items = 3 + r.below(5); item < items; item++) {
            out += "<li>";
            add_words(out, r, 4);
            out += "\n";
        }
        out += "</ul>\n";
        break;
    case 3:
        out += "<!-- section ";
        add_words(out, r, 3);
        out += " -->\n<form action=\"/search\" method=\"get\"><input type=\"text\" name=\"q\" size=\"30\" "
               "value=\"\"> <input type=\"submit\" value=\"Search\"></form>\n";
        break;
    default:
        out += "<script type=\"text/javascript\">if (count < 10 && ready) { show(\"<b>\" + count); }</script>\n";
        break;
    }
}

std::string make_page(size_t target, uint64_t seed)
{
    random_source r{seed};
    std::string out =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
        "\"http://www.w3.org/TR/html4/loose.dtd\">\n<html>\n<head>\n<title>Daily ";
    add_words(out, r, 4);
    out += "</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
           "<link rel=\"stylesheet\" type=\"text/css\" href=\"/style.css\">\n"
           "<style type=\"text/css\">\nbody { font-family: Verdana, sans-serif; margin: 0 }\n"
           "td.nav a { color: #336; text-decoration: none }\n</style>\n"
           "<script type=\"text/javascript\">\nfunction show(text) { if (text.length > 0 && window.status) "
           "{ document.write(\"<p>\" + text + \"</p>\"); } }\n</script>\n</head>\n"
           "<body bgcolor=\"#ffffff\" text=\"#000000\" link=\"#0000cc\">\n"
           "<table width=\"100%\" border=\"0\" cellpadding=\"4\" cellspacing=\"0\">\n<tr><td class=\"nav\" "
           "valign=\"top\" width=\"150\">\n<ul>\n";
    for (int i = 0; i < 12; i++) {
        out += "<li><a href=\"/section" + std::to_string(i) + ".html\">";
        add_words(out, r, 2);
        out += "</a></li>\n";
    }
    out += "</ul>\n</td>\n<td valign=\"top\">\n<h1>";
    add_words(out, r, 5);
    out += "</h1>\n";
    const char *end = "</td></tr>\n</table>\n<hr>\n<p align=\"center\">&copy; 2003 Daily News</p>\n</body>\n</html>\n";
    while (out.size() + strlen(end) < target)
        add_section(out, r);
    out += end;
    return out;
}

// --- Measuring -----------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long status_kb(const char *field)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, status))
        if (strncmp(line, field, length) == 0)
            value = atol(line + length);
    fclose(status);
    return value;
}

// The document path writes trace and file lines to standard output; they
// go to /dev/null while it runs.
struct quiet_output {
    int saved;
    quiet_output()
    {
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null_output = open("/dev/null", O_WRONLY);
        dup2(null_output, STDOUT_FILENO);
        close(null_output);
    }
    ~quiet_output()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

struct our_figures {
    uint32_t nodes = 0;
    uint32_t parser_bytes = 0;
    uint32_t parser_spare = 0;  // room the parser block keeps for growing
    uint32_t document_bytes = 0;
    uint32_t file_buffer = 0;   // the temporary file's batch and read buffer
    uint32_t text_bytes = 0;
};

our_figures parse_ours(const std::string &page)
{
    our_figures figures;
    doc_handle doc = doc_create(nullptr);
    doc_record(doc)->content_kind = CONTENT_TEXT_HTML;
    mem_handle parser = html_parser_create(doc, &html_text_store_ops);
    doc_record(doc)->consumer = parser;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(page.data());
    // Delivered as the loader delivers: through the document, which hands
    // each piece to its parser and ends it with the data, and whose
    // temporary file then takes the pages still held.
    for (size_t at = 0; at < page.size(); at += PIECE)
        content_sink_write(doc, bytes + at, uint32_t(std::min<size_t>(PIECE, page.size() - at)));
    content_sink_end(doc);
    figures.nodes = html_parser_node_count(parser);
    figures.parser_bytes = mem_handle_size(parser);
    figures.parser_spare = reinterpret_cast<const mem_entry *>(parser)->spare;
    figures.document_bytes = mem_handle_size(doc);
    figures.file_buffer = doc_record(doc)->temp_file.batch ? uint32_t(TEMPFILE_BATCH_SIZE) : 0;
    figures.text_bytes = doc_record(doc)->length;
    doc_release(doc);
    return figures;
}

void parse_gumbo(const std::string &page)
{
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// Throughput in MB/s of one round: enough parses to take a measurable
// while.
template <typename Parse>
double round_rate(const std::string &page, Parse parse)
{
    size_t repeats = std::max<size_t>(1, ROUND_BYTES / page.size());
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < repeats; i++)
        parse(page);
    return double(page.size()) * double(repeats) / seconds_since(start) / 1e6;
}

struct rates {
    double ours = 0;
    double gumbo = 0;
};

int rounds_for(const std::string &page)
{
    size_t round_bytes = std::max<size_t>(1, ROUND_BYTES / page.size()) * page.size();
    return int(std::min<size_t>(MAX_ROUNDS, std::max<size_t>(MIN_ROUNDS, SET_BYTES / round_bytes)));
}

// The best of rounds_for(page) rounds of each parser. The rounds alternate,
// so that on a busy machine both parsers meet the same conditions and the
// ratio stays fair.
rates best_rates(const std::string &page)
{
    rates best;
    for (int round = 0, rounds = rounds_for(page); round < rounds; round++) {
        best.ours = std::max(best.ours, round_rate(page, [](const std::string &p) { parse_ours(p); }));
        best.gumbo = std::max(best.gumbo, round_rate(page, parse_gumbo));
    }
    return best;
}

// --- Goals ---------------------------------------------------------------------

// Pinned runs must keep at least this ratio to gumbo, so that a run on a
// loaded machine stays above the free one.
const double PINNED_GOAL = 12.0, FREE_GOAL = 10.0;

// A document's memory may take 2 KB (the record with its pages), 16 bytes
// per node and 64 KB for what the heap and the file keep in reserve.
uint32_t memory_bound(uint32_t nodes)
{
    return 2048 + 16 * nodes + 65536;
}

const char *verdict(bool met)
{
    return met ? "met" : "missed";
}

// Extra resident memory at the peak of one parse, in KB, measured in a
// fresh process so that memory kept by the heap from earlier rounds does
// not hide it: this program run again as "--peak ours|gumbo SIZE".
long peak_kb(const char *parser_name, size_t size)
{
    char command[256];
    snprintf(command, sizeof command, "/proc/%ld/exe --peak %s %zu", long(getpid()), parser_name, size);
    FILE *child = popen(command, "r");
    if (!child)
        return -1;
    long value = -1;
    if (fscanf(child, "%ld", &value) != 1)
        value = -1;
    pclose(child);
    return value;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void reset_peak(void)
{
    FILE *file = fopen("/proc/self/clear_refs", "w");
    if (file) {
        fputs("5", file);
        fclose(file);
    }
}

int measure_peak(const char *parser_name, size_t size)
{
    std::string page = make_page(size, 0x9E3779B97F4A7C15ull + size);
    reset_peak();
    long before = status_kb("VmRSS:");
    bool ours = strcmp(parser_name, "ours") == 0;
    {
        quiet_output quiet;
        if (ours)
            parse_ours(page);
        else
            parse_gumbo(page);
    }
    printf("%ld\n", status_kb("VmHWM:") - before);
    return 0;
}

// Our path alone on one page, parsed again and again for the given number
// of seconds, for a profiler to watch: "--profile SIZE SECONDS".
int profile_ours(size_t size, double seconds)
{
    std::string page = make_page(size, 0x9E3779B97F4A7C15ull + size);
    size_t parses = 0;
    double elapsed;
    auto start = std::chrono::steady_clock::now();
    {
        quiet_output quiet;
        do {
            parse_ours(page);
            parses++;
        } while ((elapsed = seconds_since(start)) < seconds);
    }
    printf("%zu parses of %zu bytes, %.1f MB/s\n", parses, page.size(), double(page.size()) * double(parses) / elapsed / 1e6);
    return 0;
}

// The generated page of the given size on standard output, so that other
// tools can be run on exactly what the benchmark parses: "--page SIZE".
int write_page(size_t size)
{
    std::string page = make_page(size, 0x9E3779B97F4A7C15ull + size);
    return fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--page") == 0)
        return write_page(size_t(strtoull(argv[2], nullptr, 10)));
    if (argc == 4 && strcmp(argv[1], "--peak") == 0)
        return measure_peak(argv[2], size_t(strtoull(argv[3], nullptr, 10)));
    if (argc == 4 && strcmp(argv[1], "--profile") == 0)
        return profile_ours(size_t(strtoull(argv[2], nullptr, 10)), strtod(argv[3], nullptr));

    const struct {
        const char *name;
        size_t size;
    } corpora[] = {{"100 KB", 100u << 10}, {"1 MB", 1u << 20}, {"10 MB", 10u << 20}};

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cpu = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? bench::idlest_cpu(allowed) : -1;

    printf("HTML document path (pieces of %d bytes) vs gumbo %s, best of %d to %d rounds of about %d MB in turns\n",
           PIECE, "(whole buffer)", int(MIN_ROUNDS), int(MAX_ROUNDS), ROUND_BYTES >> 20);
    if (cpu >= 0)
        printf("pinned to CPU %d, the idlest over 1 s; \"free\": the same rounds unpinned\n", cpu);
    else
        printf("no CPU to pin to: both sets of rounds run unpinned\n");
    printf("%-7s %10s %10s %7s %10s %10s %7s %10s %10s %8s %10s\n", "page", "ours MB/s", "gumbo MB/s", "ratio",
           "free ours", "free gumbo", "ratio", "ours RSS", "gumbo RSS", "nodes", "tree+doc");
    for (const auto &corpus : corpora) {
        std::string page = make_page(corpus.size, 0x9E3779B97F4A7C15ull + corpus.size);
        our_figures figures;
        rates pinned, free;
        long our_peak, their_peak;
        {
            quiet_output quiet;
            figures = parse_ours(page);
            if (cpu >= 0) {
                bench::pin_to(cpu);
            }
            pinned = best_rates(page);
            sched_setaffinity(0, sizeof allowed, &allowed);
            free = best_rates(page);
        }
        our_peak = peak_kb("ours", corpus.size);
        their_peak = peak_kb("gumbo", corpus.size);
        printf("%-7s %10.1f %10.1f %6.1fx %10.1f %10.1f %6.1fx %7ld KB %7ld KB %8u %7u KB\n", corpus.name,
               pinned.ours, pinned.gumbo, pinned.ours / pinned.gumbo, free.ours, free.gumbo, free.ours / free.gumbo,
               our_peak, their_peak, figures.nodes, (figures.parser_bytes + figures.document_bytes + 1023) / 1024);
        printf("        %zu bytes, text %u bytes; parser block %u bytes (%u nodes x 16 + %u), document %u bytes\n",
               page.size(), figures.text_bytes, figures.parser_bytes, figures.nodes,
               figures.parser_bytes - figures.nodes * 16u, figures.document_bytes);
        uint32_t held = figures.parser_bytes + figures.parser_spare + figures.document_bytes + figures.file_buffer;
        uint32_t bound = memory_bound(figures.nodes);
        printf("        memory: + %u spare in the parser block, + %u file buffer = %u bytes; bound 2 KB + 16 x nodes"
               " + 64 KB = %u bytes (%u KB, beside ours RSS): %s\n",
               figures.parser_spare, figures.file_buffer, held, bound, (bound + 1023) / 1024, verdict(held <= bound));
        if (figures.nodes < HTML_FIRST_SCRATCH_ID)
            printf("        goal: pinned ratio >= %.0fx %s, free ratio >= %.0fx %s\n", PINNED_GOAL,
                   verdict(pinned.ours / pinned.gumbo >= PINNED_GOAL), FREE_GOAL,
                   verdict(free.ours / free.gumbo >= FREE_GOAL));
        if (figures.nodes >= HTML_FIRST_SCRATCH_ID)
            printf("        the node store is full: the nodes after the first %u are read but not kept,\n"
                   "        so this row does not compare like with like\n",
                   unsigned(HTML_FIRST_SCRATCH_ID));
    }
    return 0;
}
