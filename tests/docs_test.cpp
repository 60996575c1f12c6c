// What the README and the pages in docs/ show, held to the tree: every
// example with a prompt is run and must print what the page shows, and
// every relative link must lead to a file, and to a heading, that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path tree()
{
    return fs::path(README_FILE).parent_path();
}

// README.md and every page in docs/, relative to the top of the tree.
std::vector<std::string> pages()
{
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(DOCS_DIR))
        if (e.path().extension() == ".md")
            out.push_back("docs/" + e.path().filename().string());
    std::sort(out.begin(), out.end());
    out.insert(out.begin(), "README.md");
    return out;
}

// A page's name in test names: README, bench, linux_port, ...
std::string page_name(const std::string& page)
{
    std::string name = fs::path(page).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

struct Line {
    int number;  // 1-based, for messages
    std::string text;
};

// A fenced block: its opening line and its lines, with the fence's own
// indentation taken off (a block inside a list item is indented).
struct Block {
    int line;
    std::vector<std::string> lines;
};

// The page split into its fenced blocks and the prose outside them.
struct Page {
    std::vector<Block> blocks;
    std::vector<Line> prose;
};

Page parse(const std::string& page)
{
    Page out;
    std::vector<std::string> lines = split_lines(read_file((tree() / page).string()));
    bool in_block = false;
    std::size_t indent = 0;
    for (std::size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        std::size_t first = l.find_first_not_of(' ');
        bool fence = first != std::string::npos && l.compare(first, 3, "```") == 0;
        if (fence) {
            if (!in_block) {
                out.blocks.push_back({static_cast<int>(i + 1), {}});
                indent = first;
            }
            in_block = !in_block;
        } else if (in_block) {
            std::size_t strip = 0;
            while (strip < indent && strip < l.size() && l[strip] == ' ')
                strip++;
            out.blocks.back().lines.push_back(l.substr(strip));
        } else {
            out.prose.push_back({static_cast<int>(i + 1), l});
        }
    }
    return out;
}

// --- the examples ---------------------------------------------------------

// The programs an example may run, as a page names them.
const std::map<std::string, std::string>& programs()
{
    static const std::map<std::string, std::string> known = {
        {"build/ds2782-sim", DS2782_SIM},
        {"build/ds2782-probe-sim", DS2782_PROBE_SIM},
        {"build/ds2782-wiring-table", DS2782_WIRING_TABLE},
        // The program as the README shows it: here on the bench's port.
        {"ds2782-test", DS2782_TEST_BENCH},
    };
    return known;
}

const char STDERR_DROPPED[] = "2>/dev/null";

struct Example {
    std::string page;
    int line;
    std::vector<std::string> words;  // the command, after the prompt
    std::vector<std::string> shown;  // what the page shows it print
    std::string name;
};

std::ostream& operator<<(std::ostream& os, const Example& e)
{
    return os << e.page << ":" << e.line;
}

// Every fenced block whose first line is "$ command".
std::vector<Example> examples()
{
    std::vector<Example> out;
    std::set<std::string> names;
    for (const std::string& page : pages()) {
        for (const Block& b : parse(page).blocks) {
            if (b.lines.empty() || b.lines[0].rfind("$ ", 0) != 0)
                continue;
            Example e{page, b.line, {}, {b.lines.begin() + 1, b.lines.end()}, page_name(page)};
            std::istringstream command(b.lines[0].substr(2));
            for (std::string w; command >> w;) {
                e.words.push_back(w);
                std::string part = w == STDERR_DROPPED ? "stdoutonly" : fs::path(w).filename().string();
                if (part.rfind("ds2782-", 0) == 0)
                    part = part.substr(7);
                part.erase(std::remove_if(part.begin(), part.end(),
                                          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                           part.end());
                e.name += "_" + part;
            }
            for (std::string base = e.name; !names.insert(e.name).second;)
                e.name = base + "_" + std::to_string(names.size());
            out.push_back(e);
        }
    }
    return out;
}

// Whether got is what the page shows, where a line "..." stands for any
// number of lines.
bool shows(const std::vector<std::string>& shown, std::size_t i, const std::vector<std::string>& got, std::size_t j)
{
    if (i == shown.size())
        return j == got.size();
    if (shown[i] == "...") {
        for (std::size_t k = j; k <= got.size(); k++)
            if (shows(shown, i + 1, got, k))
                return true;
        return false;
    }
    return j < got.size() && shown[i] == got[j] && shows(shown, i + 1, got, j + 1);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

class DocExample : public testing::TestWithParam<Example> {};

// The lines after the command are its standard output and then its
// standard error, or only its standard output when the command drops the
// other with 2>/dev/null.
TEST_P(DocExample, PrintsWhatThePageShows)
{
    const Example& e = GetParam();
    auto program = programs().find(e.words.at(0));
    ASSERT_NE(program, programs().end())
        << e << ": no test runs " << e.words[0] << "; show its output without the \"$ \" prompt";
    std::vector<std::string> argv = {program->second};
    bool with_stderr = true;
    for (std::size_t i = 1; i < e.words.size(); i++) {
        if (e.words[i] == STDERR_DROPPED && i + 1 == e.words.size()) {
            with_stderr = false;
            break;
        }
        ASSERT_EQ(e.words[i].find_first_of("'\"\\|;&<>$`*?"), std::string::npos)
            << e << ": the command is more than a program and its arguments: " << e.words[i];
        argv.push_back(e.words[i]);
    }
    ProcessResult r = run_process(argv);
    std::string printed = with_stderr ? r.out + r.err : r.out;
    std::vector<std::string> got = split_lines(printed);
    EXPECT_TRUE(shows(e.shown, 0, got, 0)) << e << " shows\n"
                                           << joined(e.shown) << "but the program printed\n"
                                           << printed;
}

INSTANTIATE_TEST_SUITE_P(Pages, DocExample, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<Example>& info) { return info.param.name; });

// The pages that show the programs' output show it with a prompt, so that
// the test above finds it; a page whose examples it no longer finds (a
// prompt dropped, a fence it cannot read) is caught here.
TEST(DocExamples, AreFoundOnEveryPageThatShowsOutput)
{
    std::map<std::string, int> found;
    for (const Example& e : examples())
        found[e.page]++;
    for (const char* page : {"README.md", "docs/bench.md", "docs/electrical.md", "docs/probe.md"})
        EXPECT_GE(found[page], 1) << page << ": no example with a prompt found";
}

// The matching itself, on cases worked out by hand.
TEST(DocExamples, DotsStandForAnyNumberOfLines)
{
    struct Case {
        std::vector<std::string> shown, got;
        bool match;
    };
    const Case cases[] = {
        {{"a", "b"}, {"a", "b"}, true},
        {{"a", "b"}, {"a", "b", "c"}, false},
        {{"a", "b"}, {"a"}, false},
        {{"...", "c"}, {"a", "b", "c"}, true},
        {{"...", "c"}, {"c"}, true},
        {{"...", "c"}, {"c", "d"}, false},
        {{"a", "...", "c", "...", "e"}, {"a", "b", "c", "d", "e"}, true},
        {{"a", "...", "e"}, {"a", "b", "c", "d"}, false},
        {{"..."}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shows(c.shown, 0, c.got, 0), c.match) << joined(c.shown) << "against\n" << joined(c.got);
}

// --- the links ------------------------------------------------------------

// A heading's anchor as GitHub makes it: lower case, spaces to hyphens,
// punctuation dropped.
std::string anchor(const std::string& heading)
{
    std::string slug;
    for (char c : heading) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
            slug += static_cast<char>(std::tolower(u));
        else if (c == ' ')
            slug += '-';
    }
    return slug;
}

// The anchors of a page's headings; a repeated heading gets -1, -2, ...
std::set<std::string> anchors(const std::string& page)
{
    std::set<std::string> out;
    std::map<std::string, int> seen;
    for (const Line& l : parse(page).prose) {
        std::size_t hashes = l.text.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || l.text[hashes] != ' ')
            continue;
        std::string slug = anchor(l.text.substr(hashes + 1));
        int n = seen[slug]++;
        out.insert(n == 0 ? slug : slug + "-" + std::to_string(n));
    }
    return out;
}

struct Link {
    int line;
    std::string target;
};

// The links and pictures in the page's prose, outside code spans.
std::vector<Link> links(const std::string& page)
{
    static const std::regex code_span("`[^`]*`");
    static const std::regex link(R"(\]\(([^)\s]+)(\s+"[^"]*")?\))");
    std::vector<Link> out;
    for (const Line& l : parse(page).prose) {
        std::string text = std::regex_replace(l.text, code_span, "``");
        for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m)
            out.push_back({l.number, (*m)[1]});
    }
    return out;
}

class DocLinks : public testing::TestWithParam<std::string> {};

TEST_P(DocLinks, LeadToFilesAndHeadingsInTheTree)
{
    const std::string& page = GetParam();
    const fs::path root = fs::canonical(tree());
    std::vector<Link> found = links(page);
    EXPECT_FALSE(found.empty()) << page << ": no links found";
    for (const Link& l : found) {
        if (std::regex_search(l.target, std::regex("^[a-z]+:")))
            continue;  // a web address: not this tree's to check
        std::string where = page + ":" + std::to_string(l.line) + ": " + l.target;
        std::size_t hash = l.target.find('#');
        std::string file = l.target.substr(0, hash);
        fs::path target = file.empty() ? root / page : fs::path(root / page).parent_path() / file;
        ASSERT_TRUE(fs::is_regular_file(target)) << where << ": no such file";
        std::string relative = fs::relative(fs::canonical(target), root).string();
        ASSERT_NE(relative.rfind("..", 0), 0u) << where << ": outside the tree";
        if (hash == std::string::npos)
            continue;
        ASSERT_EQ(target.extension(), ".md") << where << ": a fragment of a file that is not a page";
        std::set<std::string> headings = anchors(relative);
        EXPECT_TRUE(headings.count(l.target.substr(hash + 1))) << where << ": no such heading";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DocLinks, testing::ValuesIn(pages()),
                         [](const testing::TestParamInfo<std::string>& info) { return page_name(info.param); });

// A reader at the bench finds every page from the README.
TEST(DocLinks, TheReadmeLinksEveryPage)
{
    std::set<std::string> linked;
    for (const Link& l : links("README.md"))
        linked.insert(l.target.substr(0, l.target.find('#')));
    for (const std::string& page : pages())
        EXPECT_TRUE(page == "README.md" || linked.count(page)) << "README.md does not link " << page;
}

// Anchors worked out by hand as GitHub shows them for such headings.
TEST(DocLinks, AnchorsAreMadeAsGitHubMakesThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Quick start (Debian 12)", "quick-start-debian-12"},
        {"The bench in one screen: `ds2782-sim`", "the-bench-in-one-screen-ds2782-sim"},
        {"The direct-I/O lock", "the-direct-io-lock"},
        {"The device's options", "the-devices-options"},
        {"tr & tf", "tr--tf"},
        {"snake_case", "snake_case"},
    };
    for (const auto& [heading, slug] : cases)
        EXPECT_EQ(anchor(heading), slug) << heading;
}

}  // namespace
