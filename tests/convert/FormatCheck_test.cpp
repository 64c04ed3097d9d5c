// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include <sstream>

namespace pelmora::testing {
namespace {

class FormatCheckTest : public ConvertTest {};

// The program's own mode: samples, one line per offered conversion, the two group lines and
// the summary.
TEST_F(FormatCheckTest, TheProgramConvertsEverySampleIntoEveryOfferedFormat)
{
    // The office program takes seconds a document: this run goes without it (its conversions
    // fail, naming it), so the rest is checked quickly. A PATH of every program but it:
    const fs::path bin = root() / "bin";
    fs::create_directories(bin);
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
        const std::string name = entry.path().filename().string();
        if (name != "soffice" && name != "libreoffice" && name != "loffice")
            fs::create_symlink(entry.path(), bin / name);
    }
    const fs::path run = root() / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    base::ChildProcess child({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--format-check", root().string()});
    child.environment = std::vector<std::string>{"PATH=" + bin.string(), "HOME=" + root().string(),
                                                 "TMPDIR=" + temporary().string(), "QT_QPA_PLATFORM=offscreen",
                                                 "XDG_RUNTIME_DIR=" + run.string()};
    child.timeLimit = std::chrono::minutes(5);
    auto ran = child.run();
    ASSERT_TRUE(ran.ok());
    std::vector<std::string> lines;
    std::istringstream text(ran->standardOutput);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3U);

    const std::vector<std::string> samples{"badge.png", "photo.heic", "clip.mov", "tone.wav", "report.pdf", "letter.docx",
                                           "page.html", "notes.md", "people.json", "settings.plist", "sales.csv", "kit",
                                           "bundle.zip"};
    EXPECT_EQ(names(root() / "samples").size() >= samples.size(), true);
    for (const auto& sample : samples)
        EXPECT_TRUE(fs::exists(root() / "samples" / sample)) << sample;

    // Pictures, video, sound, archives and data all convert here; no conversion is ever EMPTY.
    int failures = 0;
    std::size_t conversions = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("QStandardPaths"))
            continue;
        ++conversions;
        const std::string input = line.substr(6, line.find(" → ") - 6);
        const bool ours = input == "badge.png" || input == "photo.heic" || input == "clip.mov" || input == "tone.wav"
                          || input == "kit" || input == "bundle.zip" || input == "people.json" || input == "settings.plist"
                          || input == "sales.csv" || input.find(" + ") != std::string::npos;
        if (ours)
            EXPECT_TRUE(line.starts_with("ok    ")) << line;
        else if (line.starts_with("FAIL  ")) // only what needs the office program
            EXPECT_TRUE(line.ends_with("Needs the program LibreOffice, which isn’t installed")) << line;
        else
            EXPECT_TRUE(line.starts_with("ok    ")) << line;
        // Markdown and books of what Qt reads need no office program.
        if ((input == "page.html" || input == "notes.md" || input == "report.pdf")
            && (line.find(" → md: ") != std::string::npos || line.find(" → epub: ") != std::string::npos)) {
            EXPECT_TRUE(line.starts_with("ok    ")) << line;
        }
        if (!line.starts_with("ok    "))
            ++failures;
    }
    EXPECT_TRUE(lines[lines.size() - 3].starts_with("ok    badge.png + photo.heic → pdf: badge 2.pdf ")) << lines[lines.size() - 3];
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("ok    tone.wav + notes.md → zip: Archive.zip ")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), std::to_string(failures) + " failed");
    EXPECT_EQ(ran->exitCode, 1);
    // Every temporary folder of the run is gone.
    EXPECT_EQ(names(temporary()), std::vector<std::string>{});
    // Every wheel offer of the thirteen samples and the two groups.
    std::size_t offered = 2;
    for (const auto& sample : samples)
        offered += FileFormat::choices({root() / "samples" / sample}).size();
    EXPECT_EQ(conversions, offered);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ok    kit → zip: kit.zip " + std::to_string(FileConvert::size(root() / "samples" / "kit.zip")) + " B (0.0 s)"),
              lines.end());
}

} // namespace
} // namespace pelmora::testing
