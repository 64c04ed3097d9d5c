// SPDX-License-Identifier: MIT
#include "ProjectFolder.h"

#include <OstrelContext/CodeIndex.h>

#include <gtest/gtest.h>

#include <map>
#include <sys/resource.h>

using ostrel::CodeIndex;
using Terms = std::map<std::string, float>;

namespace {

Terms termsOf(std::string_view text, float weight = 1)
{
    CodeIndex::Words words;
    CodeIndex::addWords(text, weight, words);
    return Terms(words.begin(), words.end());
}

std::vector<std::pair<int, int>> rangesOf(const CodeIndex::Parsed& parsed)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& chunk : parsed.chunks)
        out.emplace_back(chunk.start, chunk.end);
    return out;
}

std::string lines(int count, const std::string& text)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text + "\n";
    return out;
}

} // namespace

TEST(CodeIndexWords, TokensBecomeTerms)
{
    EXPECT_EQ(termsOf("parseXMLNode"), (Terms{{"parse", 1}, {"xml", 1}, {"node", 1}, {"parsexmlnode", 1}}));
    EXPECT_EQ(termsOf("user_id2", 3), (Terms{{"user", 3}, {"id", 3}, {"user_id2", 3}}));
    EXPECT_EQ(termsOf("entries files status analysis"), (Terms{{"entry", 1}, {"file", 1}, {"status", 1}, {"analysis", 1}}));
    EXPECT_EQ(termsOf("class does"), (Terms{{"doe", 1}}));
    EXPECT_EQ(termsOf("i x = y + 1; the and"), Terms{});
    EXPECT_EQ(termsOf("node node-node"), (Terms{{"node", 3}}));
    EXPECT_EQ(termsOf("Привет, мир и ПриветМир"),
              (Terms{{"привет", 2}, {"мир", 2}, {"приветмир", 1}}));
    // A letter with a combining mark stays one token.
    EXPECT_EQ(termsOf("cafe\u0301s"), (Terms{{"cafe\u0301s", 1}}));
    // Malformed bytes end a token and are dropped.
    EXPECT_EQ(termsOf("ab\xFF" "cd\xC3"), (Terms{{"ab", 1}, {"cd", 1}}));
}

TEST(CodeIndexWords, LongTokensIndexOnlyTheirParts)
{
    const std::string long49 = "alpha" + std::string(39, 'x') + "Beta"; // 48 scalars
    EXPECT_TRUE(termsOf(long49).contains("alpha" + std::string(39, 'x') + "beta"));
    const std::string long50 = long49 + "Z";
    const Terms terms = termsOf(long50 + "q");
    EXPECT_EQ(terms, (Terms{{"alpha" + std::string(39, 'x'), 1}, {"beta", 1}, {"zq", 1}}));
}

TEST(CodeIndexWords, SplitsIdentifiers)
{
    using Parts = std::vector<std::string>;
    const std::pair<const char*, Parts> cases[] = {
        {"XMLParser", {"xml", "parser"}},      {"parseJSON2", {"parse", "json", "2"}},
        {"snake_case", {"snake", "case"}},     {"fooBar", {"foo", "bar"}},
        {"utf8", {"utf", "8"}},                {"8bit", {"8", "bit"}},
        {"__init__", {"init"}},                {"a_B", {"a", "b"}},
        {"HTTPServer2Go", {"http", "server", "2", "go"}},
        {"ПриветМир", {"привет", "мир"}},      {"x\u00b2y", {"x", "\u00b2", "y"}},
    };
    for (const auto& [identifier, parts] : cases)
        EXPECT_EQ(CodeIndex::split(identifier), parts) << identifier;
}

TEST(CodeIndexWords, StemsPluralsOfAsciiParts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"entries", "entry"}, {"files", "file"}, {"class", "class"}, {"status", "status"}, {"analysis", "analysis"},
        {"does", "doe"},      {"ies", "ies"},    {"bus", "bus"},     {"caf\u00e9s", "caf\u00e9s"}, {"news", "new"},
    };
    for (const auto& [part, stem] : cases)
        EXPECT_EQ(CodeIndex::stem(part), stem) << part;
}

TEST(CodeIndexWords, RecognisesDeclarations)
{
    const std::pair<const char*, bool> cases[] = {
        {"func run()", true},
        {"\t  func run()", true},
        {"@MainActor final class A", true},
        {"export default function f", true},
        {"pub(crate) fn x", false},
        {"pub fn x()", true},
        {"impl Foo for Bar", true},
        {"Function f()", false},
        {"functional()", false},
        {"class_name = 1", false},
        {"return x", false},
        {"", false},
        {" \t ", false},
        {"@", false},
        {"private static struct S", true},
    };
    for (const auto& [line, declares] : cases)
        EXPECT_EQ(CodeIndex::declares(line), declares) << line;
}

TEST(CodeIndexParse, ChunksFollowLengthBlanksAndDeclarations)
{
    ProjectFolder project;
    project.write("plain.txt", lines(199, "word") + "word");
    EXPECT_EQ(rangesOf(*CodeIndex::parse(project.path(), "plain.txt")),
              (std::vector<std::pair<int, int>>{{1, 80}, {81, 160}, {161, 200}}));

    // Line 26 blank: it opens the second chunk, which runs to the empty line after the last
    // line feed. A blank line 20 closes nothing.
    project.write("blank.txt", lines(19, "word") + "\n" + lines(5, "word") + "\n" + lines(10, "word"));
    EXPECT_EQ(rangesOf(*CodeIndex::parse(project.path(), "blank.txt")),
              (std::vector<std::pair<int, int>>{{1, 25}, {26, 37}}));

    // After 15 lines an unindented declaration opens a chunk; an indented one does not.
    project.write("decl.txt", lines(15, "word") + "  func inner()\n" + lines(2, "word") + "func run()\nword");
    EXPECT_EQ(rangesOf(*CodeIndex::parse(project.path(), "decl.txt")),
              (std::vector<std::pair<int, int>>{{1, 18}, {19, 20}}));

    // Lines end at every line feed, with or without a carriage return before it.
    std::string crlf;
    for (int i = 0; i < 200; ++i)
        crlf += "word\r\n";
    EXPECT_EQ(rangesOf(*CodeIndex::parse(project.path(), "plain.txt")), rangesOf([&] {
                  project.write("crlf.txt", crlf.substr(0, crlf.size() - 2));
                  return *CodeIndex::parse(project.path(), "crlf.txt");
              }()));
}

TEST(CodeIndexParse, WeightsLinesAndAddsPathTermsToEveryChunk)
{
    ProjectFolder project;
    project.write("Sources/Model/UserStore.ts", "func loadUsers()\nusers\n" + lines(79, "store") + "tail");
    const auto parsed = CodeIndex::parse(project.path(), "Sources/Model/UserStore.ts");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->path, "Sources/Model/UserStore.ts");
    ASSERT_EQ(parsed->chunks.size(), 2u);
    const Terms first(parsed->chunks[0].words.begin(), parsed->chunks[0].words.end());
    EXPECT_EQ(first, (Terms{{"load", 3}, {"loadusers", 3}, {"user", 3 + 1 + 2}, {"store", 78 + 2}, {"source", 2},
                            {"model", 2}, {"userstore", 2}, {"ts", 2}}));
    const Terms second(parsed->chunks[1].words.begin(), parsed->chunks[1].words.end());
    EXPECT_EQ(second, (Terms{{"store", 1 + 2}, {"tail", 1}, {"user", 2}, {"source", 2}, {"model", 2}, {"userstore", 2},
                             {"ts", 2}}));
    EXPECT_EQ(rangesOf(*parsed), (std::vector<std::pair<int, int>>{{1, 80}, {81, 82}}));
}

TEST(CodeIndexParse, ChunksWithoutWordsAreLeftOut)
{
    ProjectFolder project;
    // Single letters give no terms, and neither does this path.
    project.write("a", lines(30, "x") + "\n" + lines(3, "y"));
    EXPECT_EQ(CodeIndex::parse(project.path(), "a")->chunks.size(), 0u);
}

TEST(CodeIndexParse, RefusesWhatIsNotAnIndexableFile)
{
    ProjectFolder project;
    ProjectFolder outside;
    outside.write("secret.c", "int secretValue;");
    std::string zeroAtEnd(8192, 'a');
    zeroAtEnd[8191] = '\0';
    project.write("zero8191.c", zeroAtEnd);
    std::string zeroAfter(9000, 'a');
    zeroAfter[8192] = '\0';
    project.write("zero8192.c", zeroAfter);
    project.write("exact.c", std::string(CodeIndex::fileLimit - 4, 'b') + " abc");
    project.write("over.c", std::string(CodeIndex::fileLimit + 1, 'b'));
    project.write("empty.c", "");
    project.write("bad.c", "caf\xC3 value \xFF\xFE more");
    project.fifo("pipe.c");
    project.write("folder.c/inner.c", "x");
    project.link("out.c", outside / "secret.c");
    project.link("up.c", "../" + outside.path().filename().string() + "/secret.c");
    project.write("src/real.c", "int realValue;");
    project.link("in.c", "src/real.c");

    auto parses = [&](const char* path) { return CodeIndex::parse(project.path(), path).has_value(); };
    EXPECT_FALSE(parses("zero8191.c"));
    EXPECT_TRUE(parses("zero8192.c"));
    EXPECT_TRUE(parses("exact.c"));
    EXPECT_FALSE(parses("over.c"));
    EXPECT_FALSE(parses("empty.c"));
    EXPECT_FALSE(parses("missing.c"));
    EXPECT_FALSE(parses("pipe.c"));
    EXPECT_FALSE(parses("folder.c"));
    EXPECT_FALSE(parses("out.c"));
    EXPECT_FALSE(parses("up.c"));
    EXPECT_FALSE(parses((outside / "secret.c").c_str()));
    EXPECT_FALSE(parses(("../" + outside.path().filename().string() + "/secret.c").c_str()));
    EXPECT_FALSE(parses("src/../../x.c"));
    EXPECT_FALSE(parses(""));
    EXPECT_TRUE(parses("in.c"));
    const auto bad = CodeIndex::parse(project.path(), "bad.c");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->chunks[0].words.contains("value"));
    EXPECT_TRUE(bad->chunks[0].words.contains("more"));
}

TEST(CodeIndexParse, PathologicalLinesCostBoundedTime)
{
    ProjectFolder project;
    // One long line that starts like a declaration and a megabyte-sized line of one token.
    project.write("long.swift", "public " + std::string(100'000, ' ') + "x\n" + std::string(800'000, 'q') + "\n");
    const auto parsed = CodeIndex::parse(project.path(), "long.swift");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(rangesOf(*parsed), (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_TRUE(parsed->chunks[0].words.contains(std::string(800'000, 'q')));
}

TEST(CodeIndexWalk, ListsRegularFilesDepthFirst)
{
    ProjectFolder project;
    ProjectFolder outside;
    outside.write("o.c", "outside");
    project.write("b.c", "b");
    project.write("a/z.c", "z");
    project.write("a/b/c.c", "c");
    project.write(".git/config", "hidden");
    project.write(".env", "hidden");
    project.write("node_modules/x/index.js", "skipped");
    project.write("src/deep/build/out.o", "skipped");
    project.write("src/build", "a file named build is skipped too");
    project.write("src/Build/kept.c", "case matters");
    project.link("link.c", "b.c");
    project.link("linkdir", outside.path());
    project.fifo("pipe");
    EXPECT_EQ(CodeIndex::walk(project.path()),
              (std::vector<std::string>{"a/b/c.c", "a/z.c", "b.c", "src/Build/kept.c"}));
    EXPECT_EQ(CodeIndex::walk(project / "missing"), std::vector<std::string>{});
}

TEST(CodeIndexWalk, DeepNestingNeedsNoDescriptorPerLevel)
{
    ProjectFolder project;
    std::string relative;
    for (int depth = 0; depth < 150; ++depth)
        relative += "d/";
    project.write(relative + "deep.c", "deep");
    project.write("top.c", "top");
    // Far fewer descriptors than levels.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit tight = saved;
    tight.rlim_cur = 48;
    ::setrlimit(RLIMIT_NOFILE, &tight);
    const auto files = CodeIndex::walk(project.path());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(files, (std::vector<std::string>{relative + "deep.c", "top.c"}));
}

TEST(CodeIndexText, CutsLinesFromTheFileAsItIsNow)
{
    const std::string data = "one\ntwo\r\nthree\n";
    EXPECT_EQ(CodeIndex::text(data, 1, 1), "one");
    EXPECT_EQ(CodeIndex::text(data, 2, 3), "two\nthree");
    EXPECT_EQ(CodeIndex::text(data, 2, 9), "two\nthree\n");
    EXPECT_EQ(CodeIndex::text(data, 4, 6), "");
    EXPECT_EQ(CodeIndex::text(data, 5, 6), std::nullopt);
    EXPECT_EQ(CodeIndex::text(data, 0, 1), std::nullopt);
    EXPECT_EQ(CodeIndex::text("bad \xFF\r", 1, 1), "bad \uFFFD");

    const std::string longLine(3000, 'x');
    EXPECT_EQ(CodeIndex::text(longLine, 1, 1), std::string(2400, 'x') + "\n\u2026");
    std::string accented;
    for (int i = 0; i < 2401; ++i)
        accented += "e\u0301";
    std::string expected;
    for (int i = 0; i < 2400; ++i)
        expected += "e\u0301";
    EXPECT_EQ(CodeIndex::text(accented, 1, 1), expected + "\n\u2026");
    EXPECT_EQ(CodeIndex::text(std::string(2400, 'y'), 1, 1), std::string(2400, 'y'));
}
