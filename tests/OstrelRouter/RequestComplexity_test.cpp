// SPDX-License-Identifier: MIT
#include <OstrelRouter/NeuralRouter.h>

#include <gtest/gtest.h>

using namespace ostrel;

TEST(RequestComplexity, WorkedExamples)
{
    struct Case {
        std::string prompt;
        std::int64_t attached, tools;
        double expected;
    };
    const std::vector<Case> cases{
        {"fix the crash in main.py", 0, 0, 0.492},
        {"what is the time", 0, 0, 0.108},
        {"", 0, 0, 0.2},
        {"Refactor Parser.py and parser.py, then add tests step by step.", 0, 0, 0.911},
        {std::string(5000, 'x'), 100'000, 30, 0.75},
        {"Почини баг: ошибка: падает при запуске", 0, 0, 0.679},
        // A stem counts once however often it occurs, and only at the start of a word.
        {"debug debug debugging", 0, 0, 0.2 + 0.12 + 21.0 / 2000},
        {"a debug", 0, 0, 0.2 + 0.12 + 7.0 / 2000},
        {"rebug", 0, 0, 0.2 + 5.0 / 2000},
        // "и ещё" with "е" in place of "ё" is another phrase.
        {"и еще", 0, 0, 0.2 + 5.0 / 2000},
        {"и ещё", 0, 0, 0.2 + 0.12 + 5.0 / 2000},
        // Digits separate words: "3fix" holds the word "fix".
        {"3fix", 0, 0, 0.2 + 0.12 + 4.0 / 2000},
        // Pasted code or error output.
        {"```x```", 0, 0, 0.2 + 0.1 + 7.0 / 2000},
        {"Traceback here", 0, 0, 0.2 + 0.1 + 14.0 / 2000},
        // Simple work counts down, to no less than 0.05.
        {"translate", 0, 0, 0.2 - 0.1 + 9.0 / 2000},
        {"typo", 0, -5, 0.2 - 0.1 + 4.0 / 2000},
        {"что такое", 0, 0, 0.2 - 0.1 + 9.0 / 2000},
        // Attachments and tools, each capped; negative counts count as none.
        {"", 8000, 4, 0.2 + 0.2 + 0.04},
        {"", -40'000, -10, 0.2},
        // Four characters a person sees, whatever their bytes.
        {"e\xCC\x81t\xC3\xA9\xF0\x9F\x98\x80", 0, 0, 0.2 + 4.0 / 2000},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NeuralRouter::complexity(c.prompt, c.attached, c.tools), c.expected, 5e-7)
            << c.prompt.substr(0, 60);
}

TEST(RequestComplexity, StaysWithinBounds)
{
    std::string everything;
    for (const char* word : {"then step plan organize sort compare analyze refactor fix bug debug implement migrate ",
                             "optimize architect deadlock crash test after that and also write code explain why ",
                             "race condition memory leak step by step error: a.py b.py c.py d.py e.py ```"})
        everything += word;
    EXPECT_EQ(NeuralRouter::complexity(everything, 1'000'000, 1000), 0.95);
    EXPECT_NEAR(NeuralRouter::complexity("translate what is", 0, 0), 0.2 - 0.1 + 17.0 / 2000, 1e-12);
    EXPECT_GE(NeuralRouter::complexity("typo", -1'000'000'000, 0), 0.05);
    // Bytes that are not UTF-8 are read, not trusted.
    EXPECT_GE(NeuralRouter::complexity("\xFF\xFE fix \xC3", 0, 0), 0.05);
}

TEST(RequestComplexity, FileMentions)
{
    struct Case {
        const char* text;
        std::int64_t files;
    };
    for (const Case& c : {Case{"see (main.py).", 1}, Case{".gitignore notes.txt", 0}, Case{"a.PY", 1},
                          Case{"main.py main.py", 1}, Case{"main.py.", 1}, Case{"report.txt", 0},
                          Case{"Main.py main.py", 2}, Case{"src/app.tsx,lib/x.rs;`y.go`", 3},
                          Case{"archive.tar.gz", 0}, Case{"v1.2", 0}, Case{"a.b.c", 1}, Case{".py", 0},
                          Case{"x.\xE2\x84\xAAt", 1}, Case{"line\nbreak.sh\ttab.c", 2}, Case{"", 0}, Case{"..", 0}})
        EXPECT_EQ(NeuralRouter::files(c.text), c.files) << c.text;
}
