// SPDX-License-Identifier: MIT
// files.sort_folder, files.rename_by_date and files.collect: plans they compute themselves.
#include "FileToolsHarness.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ostrel::testing {
namespace {

class TidyTools : public FileToolsTest {};

TEST_F(TidyTools, SortByKindWithCustomNamesAndAgain)
{
    const std::string box = folder("box");
    make("box/Photo.JPG", "p");
    make("box/notes", "n");
    make("box/sheet.csv", "s");
    make("box/.hidden.png", "h");
    folder("box/Sub");
    auto shown = preview("files.sort_folder", JSONObject{{"folder", box}, {"names", JSONObject{{"Images", "Картинки"}}}});
    ASSERT_TRUE(shown.ok()) << shown.error().description();
    EXPECT_EQ(shown->summary, "Sort 3 items into 3 folders");
    ASSERT_EQ(shown->changes.size(), 3u);
    // Plain byte order of the names: "Photo.JPG" < "notes" < "sheet.csv".
    EXPECT_EQ(shown->changes[0], (Change{Change::Kind::move, at("box/Photo.JPG"), at("box/Картинки/Photo.JPG")}));
    EXPECT_EQ(shown->changes[1].detail, at("box/Other/notes"));
    EXPECT_EQ(shown->changes[2].detail, at("box/Spreadsheets/sheet.csv"));

    auto sorted = run("files.sort_folder", JSONObject{{"folder", box}, {"names", JSONObject{{"Images", "Картинки"}}}});
    ASSERT_TRUE(sorted.ok()) << sorted.error().description();
    EXPECT_EQ(sorted->summary, "Sorted 3 items");
    EXPECT_EQ(names(box), (std::vector<std::string>{".hidden.png", "Other", "Spreadsheets", "Sub", "Картинки"}));

    // A second sort passes over the kind folders and has nothing to do.
    auto again = preview("files.sort_folder", JSONObject{{"folder", box}, {"names", JSONObject{{"Images", "Картинки"}}}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->summary, "Nothing to sort");
    auto nothing = run("files.sort_folder", JSONObject{{"folder", box}}, "task-2");
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing->summary, "Sorted 0 items");
    EXPECT_FALSE(nothing->undo.has_value());

    ASSERT_TRUE(undo().ok());
    EXPECT_EQ(names(box), (std::vector<std::string>{".hidden.png", "Photo.JPG", "Sub", "notes", "sheet.csv"}));
}

TEST_F(TidyTools, SortByDateAndByKindAndDate)
{
    const std::string box = folder("box");
    age(make("box/sheet.xlsx"), 2024, 3, 10);
    age(make("box/song.mp3"), 2023, 12, 31);
    auto both = preview("files.sort_folder", JSONObject{{"folder", box}, {"by", "type_date"}});
    ASSERT_TRUE(both.ok());
    ASSERT_EQ(both->changes.size(), 2u);
    EXPECT_EQ(both->changes[0].detail, at("box/Spreadsheets/2024-03/sheet.xlsx"));
    EXPECT_EQ(both->changes[1].detail, at("box/Audio/2023-12/song.mp3"));
    auto months = preview("files.sort_folder", JSONObject{{"folder", box}, {"by", "date"}});
    ASSERT_TRUE(months.ok());
    EXPECT_EQ(months->changes[0].detail, at("box/2024-03/sheet.xlsx"));

    make("box/Spreadsheets/2024-03/sheet.xlsx", "already there");
    auto sorted = run("files.sort_folder", JSONObject{{"folder", box}, {"by", "type_date"}});
    ASSERT_TRUE(sorted.ok()) << sorted.error().description();
    EXPECT_TRUE(there(at("box/Spreadsheets/2024-03/sheet 2.xlsx")));
    EXPECT_EQ(read(at("box/Spreadsheets/2024-03/sheet.xlsx")), "already there");
    ASSERT_TRUE(undo().ok());
    EXPECT_TRUE(there(at("box/sheet.xlsx")));
    EXPECT_FALSE(there(at("box/Audio"))); // made by the run, empty again
    EXPECT_TRUE(there(at("box/Spreadsheets/2024-03/sheet.xlsx")));
}

TEST_F(TidyTools, SortedNamesCannotLeaveTheFolder)
{
    const std::string box = folder("box");
    make("box/a.png");
    auto sorted = run("files.sort_folder", JSONObject{{"folder", box}, {"names", JSONObject{{"Images", "../../escape"}}}});
    ASSERT_TRUE(sorted.ok());
    EXPECT_TRUE(there(at("box/Images/a.png")));
}

TEST_F(TidyTools, RenameByDate)
{
    const std::string dated = make("2024-01-05 notes.txt");
    const std::string loose = make("2024-1-5 notes.txt");
    const std::string plain = make("report.pdf");
    age(loose, 2022, 6, 1);
    age(plain, 2022, 6, 1);
    const JSONArray paths{dated, loose, plain};

    auto shown = preview("files.rename_by_date", JSONObject{{"paths", paths}, {"use", "modified"}});
    ASSERT_TRUE(shown.ok()) << shown.error().description();
    EXPECT_EQ(shown->summary, "Rename 2 files");
    EXPECT_EQ(shown->changes,
              (std::vector<Change>{{Change::Kind::rename, loose, "2022-06-01 2024-1-5 notes.txt"},
                                   {Change::Kind::rename, plain, "2022-06-01 report.pdf"}}));

    // Without "use", the date the file was made (today, for a file just written).
    struct statx values {};
    ASSERT_EQ(::statx(AT_FDCWD, plain.c_str(), 0, STATX_BTIME | STATX_MTIME, &values), 0);
    const std::time_t made = (values.stx_mask & STATX_BTIME) ? values.stx_btime.tv_sec : values.stx_mtime.tv_sec;
    std::tm parts{};
    ::localtime_r(&made, &parts);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &parts);
    auto created = preview("files.rename_by_date", JSONObject{{"paths", JSONArray{plain}}});
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->changes[0].detail, std::string(day) + " report.pdf");

    auto renamed = run("files.rename_by_date", JSONObject{{"paths", paths}, {"use", "modified"}});
    ASSERT_TRUE(renamed.ok()) << renamed.error().description();
    EXPECT_EQ(renamed->summary, "Renamed 2 items");
    EXPECT_TRUE(there(at("2022-06-01 report.pdf")));
    ASSERT_TRUE(undo().ok());
    EXPECT_TRUE(there(plain));
    EXPECT_TRUE(there(loose));
    EXPECT_TRUE(there(dated));

    auto missing = run("files.rename_by_date", JSONObject{{"paths", JSONArray{at("gone.txt")}}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), at("gone.txt") + ": No such file or directory");
}

TEST_F(TidyTools, CollectIntoANewFolderAndBack)
{
    const std::string from = folder("downloads");
    make("downloads/a.pdf", "a");
    make("downloads/b.txt", "b");
    make("downloads/sub/c.pdf", "c");
    auto flat = preview("files.collect", JSONObject{{"from", from}, {"into", at("pdfs")}, {"extensions", JSONArray{"pdf"}}});
    ASSERT_TRUE(flat.ok()) << flat.error().description();
    EXPECT_EQ(flat->summary, "Gather 1 items into 1 folders");

    auto collected = run("files.collect",
                         JSONObject{{"from", from}, {"into", at("pdfs")}, {"extensions", JSONArray{"pdf"}}, {"recursive", true}});
    ASSERT_TRUE(collected.ok()) << collected.error().description();
    EXPECT_EQ(collected->summary, "Gathered 2 items");
    EXPECT_EQ(names(at("pdfs")), (std::vector<std::string>{"a.pdf", "c.pdf"}));
    ASSERT_TRUE(undo().ok());
    EXPECT_FALSE(there(at("pdfs")));
    EXPECT_EQ(read(at("downloads/sub/c.pdf")), "c");
    EXPECT_EQ(read(at("downloads/a.pdf")), "a");
}

TEST_F(TidyTools, CollectLeavesWhatIsAlreadyInTheTarget)
{
    const std::string from = folder("all");
    make("all/x.txt");
    make("all/gathered/y.txt");
    auto collected = run("files.collect", JSONObject{{"from", from}, {"into", at("all/gathered")}, {"recursive", true}});
    ASSERT_TRUE(collected.ok()) << collected.error().description();
    EXPECT_EQ(names(at("all/gathered")), (std::vector<std::string>{"x.txt", "y.txt"}));
    EXPECT_EQ(collected->value["moved"].size(), 1u);
}

} // namespace
} // namespace ostrel::testing
