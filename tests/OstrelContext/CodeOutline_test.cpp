// SPDX-License-Identifier: MIT
#include <OstrelContext/CodeOutline.h>

#include <gtest/gtest.h>

using ostrel::CodeOutline;
using ostrel::JSONValue;
using Kind = CodeOutline::Kind;
using Symbol = CodeOutline::Symbol;
using Symbols = std::vector<Symbol>;

TEST(CodeOutline, KnowsLanguagesByExtension)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Sources/App/Main.SWIFT", "swift"}, {"Makefile", "make"},          {"GNUmakefile", "make"},
        {"notes.txt", std::nullopt},         {"header.h", "c"},             {"a/b.tsx", "typescript"},
        {"x.mjs", "javascript"},             {"lib.rs", "rust"},            {"k.kts", "kotlin"},
        {"App.cs", "csharp"},                {"run.command", "shell"},      {"doc.mdx", "markdown"},
        {"View.mm", "objc"},                 {"a.hxx", "cpp"},              {"types.pyi", "python"},
        {"main.dart", "dart"},               {"x.scala", "scala"},          {"noextension", std::nullopt},
        {"dir.c/file", std::nullopt},        {"src/makefile", "make"},      {".bashrc", std::nullopt},
    };
    for (const auto& [path, language] : cases)
        EXPECT_EQ(CodeOutline::language(path), language) << path;
}

TEST(CodeOutline, ChoosesRulesByLanguageName)
{
    EXPECT_EQ(CodeOutline::symbols("type Point = { x: number }", "TypeScript"),
              (Symbols{{"Point", Kind::alias, 1, 0, std::nullopt}}));
    EXPECT_EQ(CodeOutline::symbols("type Point = { x: number }", "lua"), Symbols{});
    EXPECT_EQ(CodeOutline::symbols("extension Foo {\n}", "Swift"), (Symbols{{"Foo", Kind::extension, 1, 0, std::nullopt}}));
    EXPECT_EQ(CodeOutline::symbols("function foo()\nlocal function bar()\nend", "lua"),
              (Symbols{{"foo", Kind::function, 1, 0, std::nullopt}}));
    EXPECT_EQ(CodeOutline::symbols("all: x\n", "Makefile"), (Symbols{{"all", Kind::function, 1, 0, std::nullopt}}));
    EXPECT_EQ(CodeOutline::symbols("# Title", "MD"), (Symbols{{"Title", Kind::heading, 1, 0, std::nullopt}}));
}

TEST(CodeOutline, CountsLinesAtEveryLineFeed)
{
    EXPECT_EQ(CodeOutline::symbols("", "python"), Symbols{});
    EXPECT_EQ(CodeOutline::symbols("\n\n", "go"), Symbols{});
    EXPECT_EQ(CodeOutline::symbols("class A:\r\n    def f(self):\r\n        pass\r\n", "python"),
              (Symbols{{"A", Kind::type, 1, 0, std::nullopt}, {"f", Kind::method, 2, 1, std::nullopt}}));
}

TEST(CodeOutline, MalformedTextStillOutlines)
{
    EXPECT_EQ(CodeOutline::symbols("struct Caf\xC3 {\n  var \xFF\xFE x = 1\n}\nfunc ok() {}\n", "swift"),
              (Symbols{{"Caf", Kind::type, 1, 0, std::nullopt}, {"ok", Kind::function, 4, 0, std::nullopt}}));
    EXPECT_EQ(CodeOutline::symbols("# T\xE2\x82itle\n", "markdown").size(), 1u);
}

TEST(CodeOutline, OutlinesMakeTargets)
{
    const Symbols symbols = CodeOutline::symbols("CC := clang\n"
                                                 "all: build test\n"
                                                 ".PHONY: all\n"
                                                 "\tcc -o x main.c\n"
                                                 "%.o: %.c\n"
                                                 "build test: deps\n"
                                                 "VAR = a:b\n",
                                                 "make");
    EXPECT_EQ(symbols, (Symbols{{"all", Kind::function, 2, 0, std::nullopt},
                                {"%.o", Kind::function, 5, 0, std::nullopt},
                                {"build test", Kind::function, 6, 0, std::nullopt}}));
}

TEST(CodeOutline, SymbolsHaveAJSONForm)
{
    const Symbol method{"Start", Kind::method, 12, 0, "Server"};
    const JSONValue json = method.toJSON();
    EXPECT_EQ(json.text(), R"({"depth":0,"detail":"Server","kind":"method","line":12,"name":"Start"})");
    EXPECT_EQ(Symbol::fromJSON(json).value(), method);
    const Symbol plain{"x", Kind::macro, 1, 2, std::nullopt};
    EXPECT_EQ(plain.toJSON().text(), R"({"depth":2,"kind":"macro","line":1,"name":"x"})");
    EXPECT_EQ(Symbol::fromJSON(plain.toJSON()).value(), plain);

    for (const char* bad : {R"({"name":"x","kind":"Method","line":1,"depth":0})", R"({"name":"x","kind":"method","depth":0})",
                            R"({"name":"x","kind":"method","line":1.5,"depth":0})", R"({"kind":"method","line":1,"depth":0})",
                            R"({"name":"x","kind":"method","line":1,"depth":0,"detail":3})", R"(["x"])"}) {
        EXPECT_FALSE(Symbol::fromJSON(JSONValue::parse(bad).value()).ok()) << bad;
    }
    EXPECT_NE(method, (Symbol{"Start", Kind::method, 12, 0, std::nullopt}));
    EXPECT_NE(std::hash<Symbol>{}(method), std::hash<Symbol>{}(Symbol{"Start", Kind::method, 12, 0, std::nullopt}));
}

TEST(CodeOutline, KindsHaveTheirNamesAsRawValues)
{
    std::vector<std::string> names;
    for (Kind kind : CodeOutline::allKinds) {
        names.emplace_back(CodeOutline::rawValue(kind));
        EXPECT_EQ(CodeOutline::kindNamed(CodeOutline::rawValue(kind)), kind);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"type", "interface", "enumeration", "extension", "function", "method",
                                               "initializer", "property", "constant", "alias", "module", "heading",
                                               "macro"}));
    EXPECT_EQ(CodeOutline::kindNamed("Type"), std::nullopt);
    EXPECT_EQ(CodeOutline::kindNamed(""), std::nullopt);
}
