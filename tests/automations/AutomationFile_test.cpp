// SPDX-License-Identifier: MIT
#include "automations/AutomationFile.h"

#include "Base/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <chrono>

// The values below name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

QUuid fixedId(const char* text) { return QUuid::fromString(QLatin1String(text)); }

// Two automations touching every field: one never run, one run with a fraction of a second.
std::vector<Automation> sampleAutomations() {
    Automation sort{.id = fixedId("6F1C2A44-0B7E-4C1D-9A3B-2E5F6D7C8B90"),
                    .name = "Sort PDFs \"inbox\" / ünïcode",
                    .trigger = {.kind = AutomationTrigger::Kind::fileAdded,
                                .text = "/home/pat/Downloads",
                                .extensions = "pdf, jpg"},
                    .conditions = {{.id = fixedId("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9"),
                                    .kind = AutomationCondition::Kind::timeBetween,
                                    .number = 540,
                                    .number2 = 1080},
                                   {.id = fixedId("11111111-2222-4333-8444-555555555555"),
                                    .kind = AutomationCondition::Kind::weekdays,
                                    .weekdays = {5, 1, 3}}},
                    .steps = {{.id = fixedId("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
                               .kind = AutomationStep::Kind::moveFile,
                               .text = "~/Documents/PDF"},
                              {.id = fixedId("12345678-9ABC-4DEF-8123-456789ABCDEF"),
                               .kind = AutomationStep::Kind::feature,
                               .text = "clipboardEnabled",
                               .number = 0,
                               .flag = true}},
                    .showInIsland = false};
    Automation morning{.id = fixedId("FEDCBA98-7654-4321-8FED-CBA987654321"),
                       .name = "Morning",
                       .enabled = false,
                       .trigger = {.kind = AutomationTrigger::Kind::schedule, .number = 545, .weekdays = {1, 2, 3, 4, 5}},
                       .steps = {{.id = fixedId("0F0F0F0F-0F0F-4F0F-8F0F-0F0F0F0F0F0F"),
                                  .kind = AutomationStep::Kind::notice,
                                  .text = "Hello {app}"}},
                       // 2026-12-18 06:00:00.25 UTC
                       .lastRun = std::chrono::system_clock::time_point(std::chrono::microseconds(1'797'573'600'250'000)),
                       .runs = 12};
    return {sort, morning};
}

std::string goldenText() {
    std::ifstream in(fs::path(PELMORA_TEST_DATA) / "automations" / "automations.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AutomationFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-automations-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ::setenv("PELMORA_HOME", m_root.c_str(), 1);
    }
    void TearDown() override {
        std::error_code error;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, error);
        for (const auto& entry : fs::recursive_directory_iterator(m_root, error))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(m_root, error);
        ::unsetenv("PELMORA_HOME");
    }
    static void put(const fs::path& file, std::string_view text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string contents(const fs::path& file) { return base::readRegularFile(file).value_or("<none>"); }

    fs::path m_root;
    base::ManualClock m_clock;
};

TEST_F(AutomationFileTest, WritesTheGoldenFormAndReadsItBackEqual) {
    const fs::path file = AutomationFile::standardLocation();
    EXPECT_EQ(file.filename(), "automations.json");
    EXPECT_EQ(file.string().rfind(m_root.string(), 0), 0u);

    AutomationFile store(file, m_clock);
    const auto list = sampleAutomations();
    ASSERT_TRUE(store.write(list));
    EXPECT_EQ(contents(file), goldenText()) << contents(file);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    AutomationFile again(file, m_clock);
    EXPECT_EQ(again.read(), list);
    EXPECT_EQ(AutomationCoding::encoded(std::vector<Automation>{}), "[]");
}

TEST_F(AutomationFileTest, StandardLocationFollowsTheDataFolder) {
    ::unsetenv("PELMORA_HOME");
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", (m_root / "share").c_str(), 1);
    EXPECT_EQ(AutomationFile::standardLocation(), m_root / "share" / "PELMORA" / "automations.json");
    if (previous)
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(AutomationFileTest, NeverRunLeavesLastRunOutAndKeysComeSorted) {
    const std::string text = AutomationCoding::encoded(sampleAutomations());
    const std::size_t split = text.find("\n  },\n  {");
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(text.substr(0, split).find("lastRun"), std::string::npos);
    const std::string second = text.substr(split);
    EXPECT_NE(second.find("\"lastRun\": 819266400.25"), std::string::npos) << text;
    const char* order[] = {"\"conditions\"", "\"enabled\"", "\"id\"", "\"lastRun\"", "\"name\"", "\"runs\"",
                           "\"showInIsland\"", "\"steps\"", "\"trigger\""};
    std::size_t at = 0;
    for (const char* key : order) {
        const std::size_t found = second.find(std::string("\n    ") + key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
}

TEST_F(AutomationFileTest, ReaderAcceptsOrRefusesTheWholeFile) {
    const std::string golden = goldenText();
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = golden;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string name;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"golden", golden, true},
        {"empty array", "[]", true},
        {"empty text", "", false},
        {"not JSON", "automations", false},
        {"object at the top", "{\"automations\": []}", false},
        {"two values", "[] []", false},
        {"trigger kind wrongly cased", replaced("\"schedule\"", "\"Schedule\""), false},
        {"unknown trigger kind", replaced("\"schedule\"", "\"timer\""), false},
        {"unknown step kind", replaced("\"moveFile\"", "\"move\""), false},
        {"fraction in an integer", replaced("\"number\": 545", "\"number\": 20.5"), false},
        {"zero fraction in an integer", replaced("\"number\": 545", "\"number\": 545.0"), true},
        {"integer beyond 64 bits", replaced("\"runs\": 12", "\"runs\": 9223372036854775808"), false},
        {"string for an integer", replaced("\"runs\": 12", "\"runs\": \"12\""), false},
        {"number for a flag", replaced("\"flag\": true", "\"flag\": 1"), false},
        {"fraction in a weekday", replaced("5,\n", "5.5,\n"), false},
        {"null name", replaced("\"name\": \"Morning\"", "\"name\": null"), false},
        {"null weekdays", replaced("\"weekdays\": [\n          5", "\"weekdays\": null, \"x\": [\n          5"), false},
        {"missing runs", replaced("\"runs\": 12,\n", ""), false},
        {"missing showInIsland", replaced("\"showInIsland\": false,\n", ""), false},
        {"missing step flag", replaced("\"flag\": true,\n", ""), false},
        {"lastRun absent", replaced("\"lastRun\": 819266400.25,\n", ""), true},
        {"lastRun null", replaced("\"lastRun\": 819266400.25", "\"lastRun\": null"), true},
        {"lastRun a string", replaced("\"lastRun\": 819266400.25", "\"lastRun\": \"yesterday\""), false},
        {"lastRun far out of range", replaced("\"lastRun\": 819266400.25", "\"lastRun\": 1e300"), false},
        {"lastRun beyond the clock", replaced("\"lastRun\": 819266400.25", "\"lastRun\": 8.5e9"), false},
        {"lastRun in 2200", replaced("\"lastRun\": 819266400.25", "\"lastRun\": 6.3e9"), true},
        {"extra key", replaced("\"runs\": 12", "\"colour\": \"red\", \"runs\": 12"), true},
        {"lower-case UUID", replaced("FEDCBA98-7654-4321-8FED-CBA987654321", "fedcba98-7654-4321-8fed-cba987654321"), true},
        {"UUID in braces", replaced("\"FEDCBA98-7654-4321-8FED-CBA987654321\"",
                                    "\"{FEDCBA98-7654-4321-8FED-CBA987654321}\""), false},
        {"UUID not hexadecimal", replaced("FEDCBA98-7654-4321-8FED-CBA987654321", "FEDCBA98-7654-4321-8FED-CBA98765432G"), false},
        {"escaped NUL in a name", replaced("\"Morning\"", "\"Mor\\u0000ning\""), true},
        {"invalid UTF-8 in a name", replaced("\"Morning\"", "\"Mor\xC3\x28ning\""), false},
    };
    for (const Case& c : cases) {
        const auto list = AutomationCoding::decoded(c.text);
        EXPECT_EQ(list.has_value(), c.loads) << c.name;
        if (c.name == "golden" || c.name == "lower-case UUID" || c.name == "extra key") {
            EXPECT_EQ(list, sampleAutomations()) << c.name;
        }
        if (c.name == "lastRun null" && list) {
            EXPECT_FALSE(list->at(1).lastRun);
        }
        if (c.name == "invalid UTF-8 in a name") {
            // Broken text made in the program is still written as a file that reads back.
            std::vector<Automation> broken = sampleAutomations();
            broken[1].name = "Mor\xC3\x28ning";
            const auto reread = AutomationCoding::decoded(AutomationCoding::encoded(broken));
            ASSERT_TRUE(reread);
            EXPECT_EQ(reread->at(1).id, broken[1].id);
        }
        if (c.name == "escaped NUL in a name" && list) {
            EXPECT_EQ(list->at(1).name, std::string("Mor\0ning", 8));
            EXPECT_EQ(AutomationCoding::decoded(AutomationCoding::encoded(*list)), list);
        }
    }
}

TEST_F(AutomationFileTest, AMissingFileIsAnEmptyList) {
    AutomationFile store(m_root / "nowhere" / "automations.json", m_clock);
    EXPECT_EQ(store.read(), std::vector<Automation>{});
    ASSERT_TRUE(store.write(sampleAutomations()));
    EXPECT_EQ(store.read(), sampleAutomations());
}

TEST_F(AutomationFileTest, AnUnreadableFileIsSetAsideWhenRead) {
    const fs::path file = m_root / "data" / "automations.json";
    // As written by a version without `runs`: not a single automation decodes.
    std::string old = goldenText();
    old.erase(old.find("\"runs\": 12,\n"), std::string("\"runs\": 12,\n").size());
    put(file, old);

    AutomationFile store(file, m_clock);
    EXPECT_FALSE(store.read());
    // Kept beside at once, so the person can be told where it is before anything is written.
    ASSERT_TRUE(store.setAside());
    EXPECT_EQ(store.setAside()->filename().string().rfind("automations.json.damaged-", 0), 0u);
    EXPECT_EQ(contents(*store.setAside()), old);
    EXPECT_FALSE(fs::exists(file));

    const std::vector<Automation> fresh{sampleAutomations().front()};
    ASSERT_TRUE(store.write(fresh));
    EXPECT_EQ(AutomationFile(file).read(), fresh);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path() != file)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(contents(aside[0]), old);

    // Once set aside, later writes just replace the file.
    ASSERT_TRUE(store.write(sampleAutomations()));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path()))
        ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(AutomationFileTest, AFailingWriteLeavesThePreviousFileWhole) {
    // A name so long that no temporary file can stand beside it: the write fails even for root.
    const fs::path longFile = m_root / std::string(250, 'a');
    put(longFile, "[]");
    AutomationFile longStore(longFile, m_clock);
    EXPECT_FALSE(longStore.write(sampleAutomations()));
    EXPECT_EQ(contents(longFile), "[]");

    // A folder that cannot be made.
    put(m_root / "plain", "not a folder");
    AutomationFile underFile(m_root / "plain" / "automations.json", m_clock);
    EXPECT_FALSE(underFile.write(sampleAutomations()));
    EXPECT_EQ(contents(m_root / "plain"), "not a folder");

    if (::geteuid() == 0)
        return; // folder permissions do not hold for root
    const fs::path folder = m_root / "data";
    const fs::path file = folder / "automations.json";
    AutomationFile store(file, m_clock);
    ASSERT_TRUE(store.write(sampleAutomations()));
    const std::string before = contents(file);

    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(store.write({}));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(contents(file), before);

    AutomationFile nowhere(m_root / "locked" / "inner" / "automations.json", m_clock);
    fs::create_directories(m_root / "locked");
    fs::permissions(m_root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(nowhere.write(sampleAutomations()));
    fs::permissions(m_root / "locked", fs::perms::owner_all);
}

// A file a killed writer left, last changed `ago` before now.
void automationLeftBehind(const std::filesystem::path& file, std::chrono::seconds ago) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "half";
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}


TEST_F(AutomationFileTest, ReadingSweepsOnlyItsOwnOldTemporaries) {
    const fs::path file = AutomationFile::standardLocation();
    automationLeftBehind(file.parent_path() / ".automations.json.tmp-Ab12Cd", std::chrono::seconds(120));
    automationLeftBehind(file.parent_path() / ".automations.json.tmp-NEW123", std::chrono::seconds(5));
    automationLeftBehind(file.parent_path() / ".shelf.json.tmp-Ab12Cd", std::chrono::seconds(120));
    AutomationFile store(file, m_clock);
    ASSERT_TRUE(store.read());
    EXPECT_FALSE(fs::exists(file.parent_path() / ".automations.json.tmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(file.parent_path() / ".automations.json.tmp-NEW123"));
    EXPECT_TRUE(fs::exists(file.parent_path() / ".shelf.json.tmp-Ab12Cd"));
}

} // namespace
} // namespace pelmora
