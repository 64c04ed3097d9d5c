// SPDX-License-Identifier: MIT
#include <OstrelContext/CodeOutline.h>

#include "OutlineScanners.h"

#include <gtest/gtest.h>

using ostrel::CodeOutline;
using ostrel::OutlineRules;
using ostrel::outline::Scanner;
using Kind = CodeOutline::Kind;
using Symbols = std::vector<CodeOutline::Symbol>;

namespace {

CodeOutline::Symbol at(const char* name, Kind kind, int line, int depth, std::optional<std::string> detail = std::nullopt)
{
    return {name, kind, line, depth, std::move(detail)};
}

std::vector<std::string> cleaned(const OutlineRules& rules, std::initializer_list<const char*> lines)
{
    Scanner scanner(rules.flags);
    std::vector<std::string> out;
    for (const char* line : lines)
        out.push_back(scanner.clean(line));
    return out;
}

} // namespace

TEST(OutlineScanner, BlanksStringsAndComments)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(cleaned(OutlineRules::swift(), {R"(let s = "{" // {)"}), Lines{R"(let s = "" )"});
    EXPECT_EQ(cleaned(OutlineRules::swift(), {R"(let t = """)", "class X {", "", R"(  """ + "x")"}),
              (Lines{"let t = ", "", "", R"("" + "")"}));
    EXPECT_EQ(cleaned(OutlineRules::shell(), {"echo $# args", "echo hi # note", "# whole"}),
              (Lines{"echo $# args", "echo hi ", ""}));
    EXPECT_EQ(cleaned(OutlineRules::generic(), {"a /* x {", "still } */ b", "/*/ c */d"}), (Lines{"a ", " b", "d"}));
    EXPECT_EQ(cleaned(OutlineRules::script(), {R"(x = `a\`b {` + 1)", "y = `multi {", "line }` + z"}),
              (Lines{R"(x = "" + 1)", "y = ", R"("" + z)"}));
    EXPECT_EQ(cleaned(OutlineRules::generic(), {R"(say "hello { \" still)", R"(s = 'it\'s {')"}),
              (Lines{R"(say "")", R"(s = "")"}));
    EXPECT_EQ(cleaned(OutlineRules::rust(), {"let c = '{';", R"(let s = "}"; // {)"}),
              (Lines{"let c = '{';", R"(let s = ""; )"}));
    EXPECT_EQ(cleaned(OutlineRules::php(), {"$x = 1; # note {", "$y = $#z;"}), (Lines{"$x = 1; ", "$y = $#z;"}));
}

TEST(OutlineScanner, Python)
{
    const Symbols symbols = CodeOutline::symbols("MAX_SIZE: int = 10\n"
                                                 "x == 1\n"
                                                 "lower = 2\n"
                                                 "class A:\n"
                                                 "    \"\"\"\n"
                                                 "    class Hidden:\n"
                                                 "    \"\"\"\n"
                                                 "    def __init__(self):\n"
                                                 "        def inner():\n"
                                                 "            pass\n"
                                                 "    # def commented():\n"
                                                 "    async def run(self):\n"
                                                 "        COUNT = 1\n"
                                                 "def top():\n"
                                                 "    '''doc'''\n"
                                                 "class B:\n"
                                                 "\tdef m(self):\n"
                                                 "\t\tpass\n"
                                                 "    def n(self):\n"
                                                 "        pass\n"
                                                 "LIMIT = 3\n"
                                                 "EQUAL == 3\n",
                                                 "python");
    EXPECT_EQ(symbols, (Symbols{at("MAX_SIZE", Kind::constant, 1, 0), at("A", Kind::type, 4, 0),
                                at("__init__", Kind::initializer, 8, 1), at("run", Kind::method, 12, 1),
                                at("top", Kind::function, 14, 0), at("B", Kind::type, 16, 0), at("m", Kind::method, 17, 1),
                                at("n", Kind::method, 19, 1), at("LIMIT", Kind::constant, 21, 0)}));
}

TEST(OutlineScanner, Markdown)
{
    const Symbols symbols = CodeOutline::symbols("# Guide\n"
                                                 "## Setup ##\n"
                                                 "#hashtag\n"
                                                 "####### seven\n"
                                                 "###\n"
                                                 "```sh\n"
                                                 "# not a heading\n"
                                                 "```\n"
                                                 "~~~\n"
                                                 "## also not\n"
                                                 "~~~\n"
                                                 "  ### Indented  \n"
                                                 "# C#\n"
                                                 "#\tTabbed\n"
                                                 "## ##\n",
                                                 "markdown");
    EXPECT_EQ(symbols, (Symbols{at("Guide", Kind::heading, 1, 0), at("Setup", Kind::heading, 2, 1),
                                at("Indented", Kind::heading, 12, 2), at("C", Kind::heading, 13, 0)}));
}

TEST(OutlineScanner, Ruby)
{
    EXPECT_EQ(CodeOutline::symbols("module Foo\n  class Bar\n  end\nend\n", "ruby"),
              (Symbols{at("Foo", Kind::module, 1, 0), at("Bar", Kind::type, 2, 1)}));
    const Symbols symbols = CodeOutline::symbols("class Bar # a comment\n"
                                                 "  def self.create\n"
                                                 "  end\n"
                                                 "  def x; end\n"
                                                 "  def later\n"
                                                 "    def inner\n"
                                                 "    end\n"
                                                 "    if cond then x end\n"
                                                 "    items.each do |item|\n"
                                                 "    end\n"
                                                 "  end\n"
                                                 "  def valid?\n"
                                                 "  end\n"
                                                 "end\n"
                                                 "def top\n"
                                                 "end\n",
                                                 "ruby");
    EXPECT_EQ(symbols, (Symbols{at("Bar", Kind::type, 1, 0), at("self.create", Kind::method, 2, 1), at("x", Kind::method, 4, 1),
                                at("later", Kind::method, 5, 1), at("valid?", Kind::method, 12, 1),
                                at("top", Kind::function, 15, 0)}));
}

TEST(OutlineScanner, BracesFollowNesting)
{
    EXPECT_EQ(CodeOutline::symbols("struct A {\n"
                                   "    let s = \"{\" // {\n"
                                   "    var x = 1\n"
                                   "    func go() {\n"
                                   "        let local = 2\n"
                                   "    }\n"
                                   "}\n"
                                   "let text = \"\"\"\n"
                                   "class Hidden {\n"
                                   "\"\"\"\n"
                                   "func after() {}\n",
                                   "swift"),
              (Symbols{at("A", Kind::type, 1, 0), at("s", Kind::property, 2, 1), at("x", Kind::property, 3, 1),
                       at("go", Kind::method, 4, 1), at("text", Kind::property, 8, 0), at("after", Kind::function, 11, 0)}));

    // A brace on the next line still opens the type.
    EXPECT_EQ(CodeOutline::symbols("public class Foo\n"
                                   "{\n"
                                   "    public void run() {\n"
                                   "        int x = compute(1);\n"
                                   "    }\n"
                                   "}\n"
                                   "class Circle {\n"
                                   "}\n",
                                   "java"),
              (Symbols{at("Foo", Kind::type, 1, 0), at("run", Kind::method, 3, 1), at("Circle", Kind::type, 7, 0)}));

    // Requirements ending in ";" open nothing, even when written over several lines.
    EXPECT_EQ(CodeOutline::symbols("interface Shape {\n"
                                   "    area(): number;\n"
                                   "    perimeter(\n"
                                   "        scale: number): number;\n"
                                   "}\n"
                                   "class Circle {\n"
                                   "}\n",
                                   "typescript"),
              (Symbols{at("Shape", Kind::interface, 1, 0), at("area", Kind::method, 2, 1), at("perimeter", Kind::method, 3, 1),
                       at("Circle", Kind::type, 6, 0)}));
}

TEST(OutlineScanner, MethodsOutsideTypesOnlyWhereTheLanguageHasThem)
{
    EXPECT_EQ(CodeOutline::symbols("package main\n"
                                   "type Server struct {\n"
                                   "    addr string\n"
                                   "}\n"
                                   "type Handler interface {\n"
                                   "}\n"
                                   "type ID string\n"
                                   "const Max = 3\n"
                                   "func (s *Server) Start() {\n"
                                   "    var x = 1\n"
                                   "}\n"
                                   "func main() {\n"
                                   "}\n",
                                   "go"),
              (Symbols{at("Server", Kind::type, 2, 0), at("Handler", Kind::interface, 5, 0), at("ID", Kind::alias, 7, 0),
                       at("Max", Kind::constant, 8, 0), at("Start", Kind::method, 9, 0, "Server"),
                       at("main", Kind::function, 12, 0)}));

    EXPECT_EQ(CodeOutline::symbols("class Widget {\n"
                                   "  render(props) {\n"
                                   "    const inner = 1;\n"
                                   "  }\n"
                                   "}\n"
                                   "doSomething(1, 2);\n"
                                   "export const handler = async (event) => {\n"
                                   "};\n"
                                   "function helper() {}\n",
                                   "javascript"),
              (Symbols{at("Widget", Kind::type, 1, 0), at("render", Kind::method, 2, 1), at("handler", Kind::function, 7, 0),
                       at("helper", Kind::function, 9, 0)}));
}

TEST(OutlineScanner, ConstantsInTypesArePropertiesAndLocalsAreLeftOut)
{
    EXPECT_EQ(CodeOutline::symbols("pub struct Point {\n"
                                   "    x: i32,\n"
                                   "}\n"
                                   "impl Point {\n"
                                   "    const ORIGIN: i32 = 0;\n"
                                   "    pub fn new() -> Self {\n"
                                   "        const LOCAL: i32 = 1;\n"
                                   "        Point { x: 0 }\n"
                                   "    }\n"
                                   "}\n"
                                   "macro_rules! square {\n"
                                   "    ($x:expr) => { $x * $x };\n"
                                   "}\n"
                                   "const LIMIT: usize = 10;\n"
                                   "mod tests {\n"
                                   "    fn helper() {}\n"
                                   "}\n",
                                   "rust"),
              (Symbols{at("Point", Kind::type, 1, 0), at("Point", Kind::extension, 4, 0), at("ORIGIN", Kind::property, 5, 1),
                       at("new", Kind::method, 6, 1), at("square", Kind::macro, 11, 0), at("LIMIT", Kind::constant, 14, 0),
                       at("tests", Kind::module, 15, 0), at("helper", Kind::method, 16, 1)}));

    EXPECT_EQ(CodeOutline::symbols("#define MAX 10\n"
                                   "namespace app {\n"
                                   "class Engine : public Base {\n"
                                   "public:\n"
                                   "    Engine();\n"
                                   "};\n"
                                   "int Engine::start(int argc, char** argv) {\n"
                                   "    if (argc > 1) {\n"
                                   "        return 1;\n"
                                   "    }\n"
                                   "    return 0;\n"
                                   "}\n"
                                   "}\n"
                                   "enum class Color { Red };\n",
                                   "cpp"),
              (Symbols{at("MAX", Kind::macro, 1, 0), at("app", Kind::module, 2, 0), at("Engine", Kind::type, 3, 1),
                       at("Engine::start", Kind::method, 7, 1), at("Color", Kind::enumeration, 14, 0)}));

    EXPECT_EQ(CodeOutline::symbols("fun main() {\n    val x = 1\n}\nval top = 2\n", "kotlin"),
              (Symbols{at("main", Kind::function, 1, 0), at("top", Kind::property, 4, 0)}));
}

TEST(OutlineScanner, PathologicalLinesEndWithoutAMatch)
{
    // Modifiers and type words can share each "public": a backtracking search would never end.
    std::string line;
    for (int i = 0; i < 60; ++i)
        line += "public ";
    line += "x";
    const Symbols symbols = CodeOutline::symbols("class A {\n" + line + "\n  void run() {\n  }\n}\n", "java");
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[1], at("run", Kind::method, 3, 1));
}
