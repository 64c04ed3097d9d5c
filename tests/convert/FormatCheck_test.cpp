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
    base::ChildProcess child({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--format-check", root().string()});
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

    // This build converts pictures, video, sound and archives; the rest report their error.
    int failures = 0;
    std::size_t conversions = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("QStandardPaths"))
            continue;
        ++conversions;
        const std::string input = line.substr(6, line.find(" → ") - 6);
        const bool ours = input == "badge.png" || input == "photo.heic" || input == "clip.mov" || input == "tone.wav"
                          || input == "kit" || input == "bundle.zip" || input.find(" + ") != std::string::npos;
        if (ours)
            EXPECT_TRUE(line.starts_with("ok    ")) << line;
        else
            EXPECT_TRUE(line.starts_with("FAIL  ")) << line;
        if (!line.starts_with("ok    "))
            ++failures;
    }
    EXPECT_TRUE(lines[lines.size() - 3].starts_with("ok    badge.png + photo.heic → pdf: badge 2.pdf ")) << lines[lines.size() - 3];
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("ok    tone.wav + notes.md → zip: Archive.zip ")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), std::to_string(failures) + " failed");
    EXPECT_EQ(ran->exitCode, 1);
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
