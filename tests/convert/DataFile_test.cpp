// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/DataFile.h"

namespace pelmora::testing {
namespace {

using DataFile::Table;

class DataFileTest : public ConvertTest {
protected:
    // Python's own readers, as the independent check of what was written.
    static std::string python(const std::string& code, const fs::path& file)
    {
        return output({"python3", "-c", code, file.string()});
    }
    static constexpr const char* asJSON = "import sys,json;print(json.dumps(json.load(open(sys.argv[1])),sort_keys=True))";
    static constexpr const char* yamlAsJSON =
        "import sys,json,yaml;print(json.dumps(yaml.safe_load(open(sys.argv[1])),sort_keys=True))";
    static constexpr const char* plistAsJSON =
        "import sys,json,plistlib;print(json.dumps(plistlib.load(open(sys.argv[1],'rb')),sort_keys=True))";
};

TEST_F(DataFileTest, DelimitedTextParsesAndWritesByTheRules)
{
    const std::vector<std::pair<std::string, Table>> parsed{
        {"a,\"b,c\",d\n", {{"a", "b,c", "d"}}},
        {"x,\"say \"\"hi\"\"\"\n", {{"x", "say \"hi\""}}},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {"a\n\nb\n,\n", {{"a"}, {"b"}, {"", ""}}},
        {"", {}},
        {"one line", {{"one line"}}},
        {"\"ab\"cd,e", {{"abcd", "e"}}},
        {"\"two\nlines\",x", {{"two\nlines", "x"}}},
        {"\"unclosed, still\nhere", {{"unclosed, still\nhere"}}},
        {"a\"b,c", {{"a\"b", "c"}}},
    };
    for (const auto& [text, expected] : parsed)
        EXPECT_EQ(DataFile::table(text, ','), expected) << text;
    EXPECT_EQ(DataFile::table("a\tb,c\n", '\t'), (Table{{"a", "b,c"}}));

    EXPECT_EQ(DataFile::delimited({{"a", "b,c", "say \"hi\"", "two\nlines"}, {"x"}}, ','),
              "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\"\nx\n");
    EXPECT_EQ(DataFile::delimited({{"a,b", "c\td"}}, '\t'), "a,b\t\"c\td\"\n");
    EXPECT_EQ(DataFile::delimited({}, ','), "\n");

    EXPECT_EQ(DataFile::markdownTable({{"A"}, {"1", "2|3", "4"}}), "| A |  |  |\n| --- | --- | --- |\n| 1 | 2\\|3 | 4 |\n");
    EXPECT_EQ(DataFile::markdownTable({}), "");
    const std::string page = DataFile::htmlTable({{"a<b"}, {"x&y"}}, "R&D \"q\"");
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>R&amp;D &quot;q&quot;</title>\n<style>\n"
                                 "body {"));
    EXPECT_TRUE(page.ends_with("</style></head><body>\n<table>\n<tr><th>a&lt;b</th></tr>\n<tr><td>x&amp;y</td></tr>\n</table>\n</body></html>"));
    EXPECT_TRUE(DataFile::htmlTable({{"h"}}, "t").ends_with("<tr><th>h</th></tr>\n\n</table>\n</body></html>"));
    EXPECT_EQ(DataFile::htmlTable({}, "t"), "");
    EXPECT_EQ(DataFile::style().size(), 926U);
}

TEST_F(DataFileTest, YamlQuotesOnlyWhatWouldReadOtherwise)
{
    const std::vector<std::pair<JSONValue, std::string>> scalars{
        {"hello", "hello"},       {"yes", "\"yes\""},     {"No", "\"No\""},       {"ON", "\"ON\""},
        {"~", "\"~\""},           {"", "\"\""},           {"42", "\"42\""},       {"3.14", "\"3.14\""},
        {"1e5", "\"1e5\""},       {"nan", "\"nan\""},     {"-7", "\"-7\""},       {42, "42"},
        {3.14, "3.14"},           {"-dash", "\"-dash\""}, {"@at", "\"@at\""},     {"`tick", "\"`tick\""},
        {"a-b", "a-b"},           {"a: b", "\"a: b\""},   {"x #y", "\"x #y\""},   {" lead", "\" lead\""},
        {"two\nlines", "\"two\\nlines\""}, {"back\\slash \"q\"", "\"back\\\\slash \\\"q\\\"\""},
        {"tab\there", "tab\there"}, {nullptr, "null"},   {true, "true"},
    };
    for (const auto& [value, expected] : scalars)
        EXPECT_EQ(DataFile::scalar(value), expected) << value.text();

    EXPECT_EQ(DataFile::yaml("hello"), "hello\n");
    EXPECT_EQ(DataFile::yaml(JSONArray{}), "[]\n");
    EXPECT_EQ(DataFile::yaml(JSONArray{JSONObject{{"a", 1}, {"b", JSONArray{"x", "y"}}}}), "- a: 1\n  b:\n    - x\n    - y\n");
    EXPECT_EQ(DataFile::yaml(JSONArray{JSONArray{1, 2}, JSONArray{3}}), "- - 1\n  - 2\n- - 3\n");
    EXPECT_EQ(DataFile::yaml(JSONObject{{"c", JSONObject{}}, {"d", JSONArray{}}}), "c: {}\nd: []\n");
    EXPECT_EQ(DataFile::yaml(JSONObject{{"Z", 1}, {"a", 2}, {"B", 3}, {"a: b", 4}}), "B: 3\nZ: 1\na: 2\n\"a: b\": 4\n");
}

TEST_F(DataFileTest, TablesRecordsAndValuesConvertBothWays)
{
    write(work() / "sales.csv", "month,total,note,flag,,month\nOct,120,\"good, steady\",TRUE,x,Nov\n");
    auto json = FileConvert::convert(work() / "sales.csv", FileFormat::json);
    ASSERT_TRUE(json.ok()) << json.error().description();
    EXPECT_EQ(python(asJSON, json->front()), "[{\"flag\": true, \"month\": \"Nov\", \"note\": \"good, steady\", \"total\": 120}]\n");
    auto yaml = FileConvert::convert(work() / "sales.csv", FileFormat::yaml);
    ASSERT_TRUE(yaml.ok());
    EXPECT_EQ(python(yamlAsJSON, yaml->front()), "[{\"flag\": true, \"month\": \"Nov\", \"note\": \"good, steady\", \"total\": 120}]\n");
    auto tsv = FileConvert::convert(work() / "sales.csv", FileFormat::tsv);
    ASSERT_TRUE(tsv.ok());
    EXPECT_EQ(read(tsv->front()), "month\ttotal\tnote\tflag\t\tmonth\nOct\t120\tgood, steady\tTRUE\tx\tNov\n");
    auto plist = FileConvert::convert(work() / "sales.csv", FileFormat::plist);
    ASSERT_FALSE(plist.ok());
    EXPECT_EQ(plist.error().description(), "Couldn’t make PLIST from it");
    EXPECT_FALSE(fs::exists(work() / "sales.plist"));

    const JSONValue cells = DataFile::records({{"a", "b", "c", "d", "e", "f", "g", "h"},
                                               {"7", "-3", "2.50", ".5", "1e3", "nan", "007x", "99999999999999999999"}});
    EXPECT_EQ(cells.text(), R"([{"a":7,"b":-3,"c":2.5,"d":0.5,"e":"1e3","f":"nan","g":"007x","h":"99999999999999999999"}])");
    EXPECT_EQ(DataFile::records({{"a"}}).text(), "[]");
    EXPECT_EQ(DataFile::yaml(DataFile::records({})), "[]\n");

    // Values into tables: columns in the order first seen.
    write(work() / "people.json", R"([{"b": 1, "a": 2, "n": [1,2], "u": "a/b"}, {"c": true}])");
    auto csv = FileConvert::convert(work() / "people.json", FileFormat::csv);
    ASSERT_TRUE(csv.ok()) << csv.error().description();
    EXPECT_EQ(read(csv->front()), "a,b,n,u,c\n2,1,\"[1,2]\",a/b,\n,,,,true\n");
    write(work() / "lists.json", "[[1, \"x\"], [2]]");
    auto lists = FileConvert::convert(work() / "lists.json", FileFormat::tsv);
    ASSERT_TRUE(lists.ok());
    EXPECT_EQ(read(lists->front()), "1\tx\n2\n");
    for (const char* shape : {"{\"a\": 1}", "[]", "[1, 2]"}) {
        write(work() / "shape.json", shape);
        auto refused = FileConvert::convert(work() / "shape.json", FileFormat::csv);
        ASSERT_FALSE(refused.ok()) << shape;
        EXPECT_EQ(refused.error(), ConvertError::of(FormatPhrases::notATable));
    }
    EXPECT_EQ(DataFile::rows(JSONArray{JSONObject{{"n", JSONArray{"a/b"}}}})->at(1).at(0), "[\"a\\/b\"]");

    // Nulls never reach a property list; a null document is an empty dictionary.
    write(work() / "nulls.json", R"({"a": null, "b": [1, null], "c": -5, "d": 1.5, "e": "x<y"})");
    auto xml = FileConvert::convert(work() / "nulls.json", FileFormat::plist);
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(python(plistAsJSON, xml->front()), "{\"b\": [1], \"c\": -5, \"d\": 1.5, \"e\": \"x<y\"}\n");
    write(work() / "null.json", "null");
    auto empty = FileConvert::convert(work() / "null.json", FileFormat::plist);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(python(plistAsJSON, empty->front()), "{}\n");
}

TEST_F(DataFileTest, PropertyListsAndJSON5AreRead)
{
    // A binary property list with a date and data, written by Python.
    output({"python3", "-c",
            "import sys,plistlib,datetime;plistlib.dump({'since':datetime.datetime(2026,9,21,14,13,20),"
            "'blob':b'\\x00\\x01hi','n':-2,'ok':True},open(sys.argv[1],'wb'),fmt=plistlib.FMT_BINARY)",
            (work() / "settings.plist").string()});
    auto json = FileConvert::convert(work() / "settings.plist", FileFormat::json);
    ASSERT_TRUE(json.ok()) << json.error().description();
    EXPECT_EQ(python(asJSON, json->front()),
              "{\"blob\": \"AAFoaQ==\", \"n\": -2, \"ok\": true, \"since\": \"2026-09-21T14:13:20Z\"}\n");
    EXPECT_TRUE(read(json->front()).ends_with("}\n"));

    write(work() / "old.plist", "// settings\n{ name = \"PEL MORA\"; list = ( a, \"b c\", ); data = <0001 6869>; }");
    auto old = DataFile::read(work() / "old.plist");
    ASSERT_TRUE(old.ok()) << old.error().description();
    EXPECT_EQ(old->text(), R"({"data":"AAFoaQ==","list":["a","b c"],"name":"PEL MORA"})");

    auto relaxed = DataFile::json5("// note\n{unquoted: 'it\\'s', \"q\": \"say \\\"x\\\"\", hex: 0x1F, pos: +3, half: .5, "
                                   "whole: 5., list: [1, 2,], inf: -Infinity, /* c */ nan: NaN,}");
    ASSERT_TRUE(relaxed);
    EXPECT_EQ(relaxed->text(), R"({"half":0.5,"hex":31,"inf":null,"list":[1,2],"nan":null,"pos":3,"q":"say \"x\"","unquoted":"it's","whole":5})");
    for (const char* broken : {"{a: }", "[1, 2", "{'a': undefined}", "'open"})
        EXPECT_FALSE(DataFile::json5(broken)) << broken;

    write(work() / "bad.json", "{\"a\": ");
    auto bad = FileConvert::convert(work() / "bad.json", FileFormat::yaml);
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error().description().empty());
    EXPECT_FALSE(fs::exists(work() / "bad.yaml"));
    write(work() / "bad.plist", "{ a = ");
    EXPECT_FALSE(FileConvert::convert(work() / "bad.plist", FileFormat::json).ok());
    EXPECT_EQ(names(work()), (std::vector<std::string>{"bad.json", "bad.plist", "old.plist", "settings.json", "settings.plist"}));
}

// libplist's copying getter stops the program at an assertion on a text holding a NUL (found by
// fuzzing); the text is read up to the NUL, as libplist's XML reader keeps nothing past it.
TEST_F(DataFileTest, PropertyListTextsMayHoldANul)
{
    const std::string xml = std::string("<plist version=\"1.0\"><dict><key>s</key><string>a") + '\0' +
                            "b</string></dict></plist>";
    auto fromXML = DataFile::plist(xml);
    ASSERT_TRUE(fromXML);
    EXPECT_EQ(fromXML->text(), R"({"s":"a"})");
}

} // namespace
} // namespace pelmora::testing
