// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/OstrelVersion.h>
#include <OstrelCore/SavedFile.h>
#include <OstrelCore/ToolCall.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

class SavedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("savedfile-" + std::to_string(::getpid()) + "-"
                                                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void write(const fs::path& file, std::string_view text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_folder;
    base::ManualClock m_clock{base::WallTime{std::chrono::seconds{1700000000}}};
};

} // namespace

TEST_F(SavedFileTest, SavesAndLoadsARecord)
{
    const fs::path file = m_folder / "call.json";
    const ToolCall call{"c1", "files.list", JSONObject{{"path", "~"}}};
    ASSERT_TRUE(SavedFile::save(file, call.toJSON()).ok());
    EXPECT_EQ(SavedFile::load<ToolCall>(file, m_clock), call);
    EXPECT_EQ(SavedFile::load<JSONValue>(file, m_clock), call.toJSON());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"call.json"}); // no temporary file left behind
}

TEST_F(SavedFileTest, MissingOrUnreadableFilesAreLeftAlone)
{
    EXPECT_EQ(SavedFile::load<ToolCall>(std::nullopt, m_clock), std::nullopt);
    EXPECT_EQ(SavedFile::load<ToolCall>(m_folder / "none.json", m_clock), std::nullopt);
    fs::create_directory(m_folder / "folder.json");
    EXPECT_EQ(SavedFile::load<ToolCall>(m_folder / "folder.json", m_clock), std::nullopt);
    EXPECT_EQ(names(), std::vector<std::string>{"folder.json"});
}

// A writer killed mid-save leaves its temporary beside the file: the next load removes the file's
// own once old, also when the file itself was never written, and leaves a fresh one and others'.
TEST_F(SavedFileTest, ALoadRemovesTheOldTemporariesAKilledWriterLeft)
{
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".stats.json.tmp-Kil1ed", ".stats.json.tmp-Fresh1", ".flows.json.tmp-Kil1ed"})
        write(m_folder / name, "{");
    fs::last_write_time(m_folder / ".stats.json.tmp-Kil1ed", old);
    fs::last_write_time(m_folder / ".flows.json.tmp-Kil1ed", old);
    EXPECT_EQ(SavedFile::load<JSONValue>(m_folder / "stats.json", m_clock), std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{".flows.json.tmp-Kil1ed", ".stats.json.tmp-Fresh1"}));
}

TEST_F(SavedFileTest, DamagedFilesAreSetAsideUnderADatedName)
{
    const fs::path file = m_folder / "undo.json";
    for (const char* damaged : {"", R"({"id":"c1","tool":)", R"({"id":"c1"})"}) {
        write(file, damaged);
        EXPECT_EQ(SavedFile::load<ToolCall>(file, m_clock), std::nullopt) << damaged;
        EXPECT_FALSE(fs::exists(file));
        m_clock.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"undo.json.damaged-1700000000", "undo.json.damaged-1700000001",
                                                 "undo.json.damaged-1700000002"}));
    EXPECT_EQ(SavedFile::load<ToolCall>(file, m_clock), std::nullopt); // nothing left to move
    EXPECT_EQ(names().size(), 3u);

    write(m_folder / "noextension", "x");
    EXPECT_EQ(SavedFile::setAside(m_folder / "noextension", m_clock), m_folder / "noextension.damaged-1700000003");
}

TEST_F(SavedFileTest, TwoDamagesInOneSecondKeepBothFiles)
{
    const fs::path file = m_folder / "journal.json";
    write(file, "first damage");
    EXPECT_EQ(SavedFile::load<JSONValue>(file, m_clock), std::nullopt);
    write(file, "second damage");
    EXPECT_EQ(SavedFile::load<JSONValue>(file, m_clock), std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"journal.json.damaged-1700000000", "journal.json.damaged-1700000000-2"}));
    std::ifstream second(m_folder / "journal.json.damaged-1700000000-2");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "second damage");
}

TEST_F(SavedFileTest, FailedSaveKeepsTheOldFile)
{
    const fs::path file = m_folder / "state.json";
    ASSERT_TRUE(SavedFile::save(file, JSONObject{{"v", 1}}).ok());
    auto failed = SavedFile::save(m_folder / "missing-folder" / "state.json", JSONObject{{"v", 2}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), OstrelError::Code::storage);
    EXPECT_EQ(SavedFile::load<JSONValue>(file, m_clock), JSONValue(JSONObject{{"v", 1}}));
}

TEST(OstrelVersion, IsTheEngineVersion) { EXPECT_STREQ(OstrelVersion::current, "1.2.0"); }
