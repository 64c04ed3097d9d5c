// SPDX-License-Identifier: MIT
// The catalogue of the file tools and the rules they share: path admission, containment, free
// names, the entry form, the kind table, text decoding and byte counts.
#include "FileToolsHarness.h"

#include <OstrelCore/ToolRegistry.h>

#include <fcntl.h>
#include <unistd.h>

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;

struct Row {
    const char* name;
    const char* title;
    Effect effect;
    Risk risk;
    std::chrono::seconds timeout;
    bool idempotent;
    bool undoable;
};

TEST(FileToolsCatalogue, ThirteenToolsInOrderWithTheirDeclarations)
{
    const std::vector<Row> rows{
        {"files.list", "List a folder", Effect::read, Risk::low, 20s, true, false},
        {"files.info", "File details", Effect::read, Risk::low, 30s, true, false},
        {"files.search", "Find files", Effect::read, Risk::low, 30s, true, false},
        {"files.read_text", "Read a text file", Effect::read, Risk::low, 15s, true, false},
        {"files.large_files", "Largest files", Effect::read, Risk::low, 60s, true, false},
        {"files.make_folder", "New folder", Effect::write, Risk::reversible, 30s, true, true},
        {"files.move", "Move files", Effect::write, Risk::reversible, 120s, false, true},
        {"files.rename", "Rename", Effect::write, Risk::reversible, 30s, false, true},
        {"files.copy", "Copy files", Effect::write, Risk::reversible, 300s, false, true},
        {"files.trash", "Move to Trash", Effect::delete_, Risk::sensitive, 60s, false, true},
        {"files.sort_folder", "Sort a folder", Effect::write, Risk::reversible, 180s, false, true},
        {"files.rename_by_date", "Rename by date", Effect::write, Risk::reversible, 60s, false, true},
        {"files.collect", "Gather files into a folder", Effect::write, Risk::reversible, 120s, false, true},
    };
    const auto& tools = MacFileTools::all();
    ASSERT_EQ(tools.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ToolSpec& spec = tools[i]->spec();
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(spec.name.rawValue(), rows[i].name);
        EXPECT_EQ(spec.title, rows[i].title);
        EXPECT_EQ(spec.effects, Effects{rows[i].effect});
        EXPECT_EQ(spec.risk, rows[i].risk);
        EXPECT_EQ(spec.timeout, rows[i].timeout);
        EXPECT_EQ(spec.idempotent, rows[i].idempotent);
        EXPECT_FALSE(spec.output.has_value());
        EXPECT_FALSE(spec.input.additionalProperties);
        // A tool without an undo answers notUndoable.
        auto undone = tools[i]->undo(UndoRecord{spec.name, JSONObject{}, "x"},
                                     ToolContext{{}, Origin::person(), nullptr, {}, {}});
        EXPECT_EQ(!undone.ok() && undone.error().code() == OstrelError::Code::notUndoable, !rows[i].undoable);
    }
    // The engine registers them in one call.
    auto registry = ToolRegistry::make(tools);
    ASSERT_TRUE(registry.ok()) << registry.error().description();
    EXPECT_EQ((*registry)->names().size(), 13u);
}

TEST(FileToolsCatalogue, SummariesAndSchemasAreExact)
{
    const auto& tools = MacFileTools::all();
    EXPECT_EQ(tools[11]->spec().summary,
              "Puts the date in front of each file's name: \"2026-10-14 report.pdf\". Uses the date it was created "
              "unless told to use modified.");
    EXPECT_EQ(tools[10]->spec().summary,
              "Sorts the files at the top of a folder into subfolders by kind (Images, Documents, Archives\u2026), by "
              "month, or both. Shows every move first; can be undone.");
    auto move = JSONValue::parse(R"({"additionalProperties":false,"properties":{"conflict":{"enum":["rename","skip",)"
                                 R"("fail"],"type":"string"},"items":{"items":{"additionalProperties":false,)"
                                 R"("properties":{"from":{"format":"path","maxLength":4096,"minLength":1,)"
                                 R"("type":"string"},"to":{"format":"path","maxLength":4096,"minLength":1,)"
                                 R"("type":"string"}},"required":["from","to"],"type":"object"},"maxItems":1000,)"
                                 R"("minItems":1,"type":"array"}},"required":["items"],"type":"object"})");
    ASSERT_TRUE(move.ok());
    EXPECT_EQ(tools[6]->spec().input.toJSON(), *move) << tools[6]->spec().input.toJSON().text();
    const JSONValue sort = tools[10]->spec().input.toJSON();
    EXPECT_EQ(sort["properties"]["names"]["description"].stringOr(""),
              "Optional folder names per kind, e.g. {\"Images\": \"Картинки\"}.");
    EXPECT_EQ(sort["properties"]["names"]["additionalProperties"], JSONValue(true));
    EXPECT_EQ(tools[0]->spec().input.toJSON()["properties"]["path"]["description"].stringOr(""), "The folder.");
    const JSONValue search = tools[2]->spec().input.toJSON()["properties"];
    EXPECT_EQ(search["extensions"]["items"]["maxLength"], JSONValue(12));
    EXPECT_EQ(search["extensions"]["maxItems"], JSONValue(30));
    EXPECT_EQ(search["modifiedWithinDays"]["maximum"], JSONValue(36500));
}

TEST(FileToolsCatalogue, KindTable)
{
    const auto& kinds = MacFileTools::kinds();
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"Images", 16}, {"Documents", 9}, {"Spreadsheets", 6}, {"Presentations", 4},
        {"Archives", 11}, {"Audio", 8}, {"Video", 6}, {"Code", 24}};
    ASSERT_EQ(kinds.size(), expected.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i].name, expected[i].first);
        EXPECT_EQ(kinds[i].extensions.size(), expected[i].second);
        for (const auto& extension : kinds[i].extensions)
            EXPECT_TRUE(seen.insert(extension).second) << extension;
    }
    EXPECT_EQ(MacFileTools::typeOf("/x/photo.JPG"), "Images");
    EXPECT_EQ(MacFileTools::typeOf("/x/notes"), "Other");
    EXPECT_EQ(MacFileTools::typeOf("/x/.bashrc"), "Other");
    EXPECT_EQ(MacFileTools::typeOf("/x/data.tar.gz"), "Archives");
}

TEST(FileToolsCatalogue, TextDecoding)
{
    using namespace std::string_literals;
    EXPECT_EQ(MacFileTools::text(""), "");
    EXPECT_EQ(MacFileTools::text("plain ü"), "plain ü");
    EXPECT_EQ(MacFileTools::text("\xFF\xFEh\0i\0"s), "hi");
    EXPECT_EQ(MacFileTools::text("\xFE\xFF\0h\0i"s), "hi");
    EXPECT_EQ(MacFileTools::text("\xFF\xFE\x3D\xD8\x00\xDE"s), "\U0001F600"); // a surrogate pair
    EXPECT_EQ(MacFileTools::text("\xFF\xFE\x3D\xD8"s), std::nullopt);        // a lone high surrogate
    EXPECT_EQ(MacFileTools::text("\xFF\xFEh"s), std::nullopt);               // an odd length
    EXPECT_EQ(MacFileTools::text("h\0i\0"s), std::nullopt);                  // UTF-16 without its mark
    EXPECT_EQ(MacFileTools::text("caf\xE9"s), std::nullopt);                 // Latin-1
}

TEST(FileToolsCatalogue, ByteCounts)
{
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "Zero KB"},       {1, "1 byte"},          {999, "999 bytes"},     {1000, "1 KB"},
        {1499, "1 KB"},       {999'499, "999 KB"},    {999'999, "1 MB"},      {1'200'000, "1.2 MB"},
        {2'000'000, "2 MB"},  {1'234'567'890, "1.23 GB"}, {5'000'000'000'000, "5 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(MacFileTools::byteCount(bytes), text) << bytes;
}

class SharedRules : public FileToolsTest {};

TEST_F(SharedRules, PathsAreAdmittedThroughTheGuard)
{
    const auto context = this->context();
    const URL& home = environment.home;
    auto desktop = MacFileTools::readable(JSONValue("~/work/Desktop"), context, home);
    ASSERT_TRUE(desktop.ok());
    EXPECT_EQ(desktop->path(), at("Desktop"));
    EXPECT_EQ(problem(MacFileTools::readable(JSONValue("Desktop"), context, home)), "Desktop is not an absolute path");
    EXPECT_EQ(problem(MacFileTools::readable(JSONValue("  \n"), context, home)), "an empty or invalid path");
    EXPECT_EQ(problem(MacFileTools::readable(JSONValue(5), context, home)), "an empty or invalid path");
    EXPECT_EQ(problem(MacFileTools::readable(JSONValue(), context, home)), "an empty or invalid path");
    EXPECT_EQ(problem(MacFileTools::readable(JSONValue(std::string("/a\0b", 4)), context, home)),
              "an empty or invalid path");
    // Outside every grant, and in the engine's own storage.
    auto outside = MacFileTools::readable(JSONValue(home.path() + "/elsewhere"), context, home);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().code(), OstrelError::Code::outOfScope);
    auto storage = MacFileTools::writable(JSONValue((this->storage / "undo.json").string()), context, home);
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.error().code(), OstrelError::Code::forbidden);
    // A link out of the grant is followed before the guard decides.
    fs::create_symlink(this->storage, work / "escape");
    auto escape = MacFileTools::readable(JSONValue(at("escape/undo.json")), context, home);
    ASSERT_FALSE(escape.ok());
    EXPECT_EQ(escape.error().code(), OstrelError::Code::forbidden);
}

TEST_F(SharedRules, FreeNames)
{
    const std::string report = make("x/report.pdf");
    make("x/report 2.pdf");
    const std::string photos = folder("x/Photos");
    const std::string notes = make("x/notes");
    EXPECT_EQ(MacFileTools::free(URL::fileURL(report)).path(), at("x/report 3.pdf"));
    EXPECT_EQ(MacFileTools::free(URL::fileURL(photos)).path(), at("x/Photos 2"));
    EXPECT_EQ(MacFileTools::free(URL::fileURL(notes)).path(), at("x/notes 2"));
    EXPECT_EQ(MacFileTools::free(URL::fileURL(at("x/new.txt"))).path(), at("x/new.txt"));
    // A link to nothing still takes its name.
    fs::create_symlink(work / "nowhere", work / "x/dangling.txt");
    EXPECT_EQ(MacFileTools::free(URL::fileURL(at("x/dangling.txt"))).path(), at("x/dangling 2.txt"));
}

TEST_F(SharedRules, ContainmentByIdentity)
{
    const std::string a = folder("a");
    folder("a/b");
    const std::string file = make("a/file.txt");
    fs::create_symlink(work / "a", work / "link");
    const URL folderA = URL::fileURL(a);
    EXPECT_TRUE(MacFileTools::isWithin(folderA, folderA));
    EXPECT_TRUE(MacFileTools::isWithin(URL::fileURL(at("a/b")), folderA));
    EXPECT_TRUE(MacFileTools::isWithin(URL::fileURL(at("a/missing/deeper")), folderA));
    EXPECT_TRUE(MacFileTools::isWithin(URL::fileURL(at("link/b")), folderA)); // through the link
    EXPECT_TRUE(MacFileTools::isWithin(URL::fileURL(at("a/b/../b")), folderA));
    EXPECT_FALSE(MacFileTools::isWithin(URL::fileURL(at("a/../elsewhere")), folderA));
    EXPECT_FALSE(MacFileTools::isWithin(URL::fileURL(work.string()), folderA));
    EXPECT_FALSE(MacFileTools::isWithin(folderA, URL::fileURL(file)));
    EXPECT_FALSE(MacFileTools::isWithin(folderA, URL::fileURL(at("missing"))));
}

TEST_F(SharedRules, EntryForms)
{
    const std::string photo = make("photo.JPG", "12345");
    age(photo, 2024, 3, 15);
    const JSONValue file = MacFileTools::Entry{URL::fileURL(photo)}.json();
    EXPECT_EQ(file["name"], JSONValue("photo.JPG"));
    EXPECT_EQ(file["path"], JSONValue(photo));
    EXPECT_EQ(file["kind"], JSONValue("file"));
    EXPECT_EQ(file["bytes"], JSONValue(5));
    EXPECT_EQ(file["type"], JSONValue("Images"));
    ASSERT_TRUE(file["modified"].asString());
    EXPECT_TRUE(file["modified"].asString()->starts_with("2024-03-15T"));
    EXPECT_TRUE(file["modified"].asString()->ends_with(":00:00Z"));

    const JSONValue folder = MacFileTools::Entry{URL::fileURL(this->folder("Stuff.app"))}.json();
    EXPECT_EQ(folder["kind"], JSONValue("folder"));
    EXPECT_EQ(folder.find("bytes"), nullptr);
    EXPECT_EQ(folder.find("type"), nullptr);

    const JSONValue missing = MacFileTools::Entry{URL::fileURL(at("gone.txt"))}.json();
    EXPECT_EQ(missing["kind"], JSONValue("file"));
    EXPECT_EQ(missing["bytes"], JSONValue(0));
    EXPECT_EQ(missing["type"], JSONValue("Documents"));
    EXPECT_EQ(missing.find("modified"), nullptr);
}

} // namespace
} // namespace ostrel::testing
