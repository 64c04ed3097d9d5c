// SPDX-License-Identifier: MIT
// Screenshots and recordings from the panel's capture card: the whole screen shot and a short
// recording, each a file in the person's pictures or videos folder as their user-dirs name it,
// an image or a video of the screen's size; "Capture area" from the radial menu, picked on the
// dimmed screen with its hint, then given up with Escape, with the next shortcut reaching the
// program each time.
#include "JourneyDesktop.h"

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

// The files of a folder with that ending.
std::vector<std::filesystem::path> filesEnding(const std::filesystem::path& folder, const std::string& ending) {
    std::vector<std::filesystem::path> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().string().ends_with(ending))
            out.push_back(entry.path());
    return out;
}

// The width and height a PNG file says it has; none when it is no PNG.
std::optional<std::pair<int, int>> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return std::nullopt;
    static const unsigned char magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(magic, magic + 8, head) || std::string(reinterpret_cast<char*>(head + 12), 4) != "IHDR")
        return std::nullopt;
    const auto big = [&](int at) { return int(head[at]) << 24 | int(head[at + 1]) << 16 | int(head[at + 2]) << 8 | int(head[at + 3]); };
    return std::pair{big(16), big(20)};
}

class CaptureJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "maim", "ffmpeg", "ffprobe"}; }

    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The person's own folder names, as xdg-user-dirs keeps them.
        std::filesystem::create_directories(desktop->home() / ".config");
        std::ofstream(desktop->home() / ".config/user-dirs.dirs")
            << "XDG_PICTURES_DIR=\"$HOME/Shots\"\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n";
        shots = desktop->home() / "Shots/PELMORA";
        films = desktop->home() / "Films/PELMORA";
    }

    // The panel by its hot key on its tools pane (its fifth, key 5), with a button of that name.
    std::optional<JourneyDesktop::Rect> toolsButton(const std::string& word, std::string& why) {
        auto panel = desktop->panelByHotKey(why);
        if (!panel)
            return std::nullopt;
        if (!desktop->key("5")) {
            why = "xdotool could not press 5";
            return std::nullopt;
        }
        // The capture card's row of buttons, under their names; "Selection" is the first.
        std::optional<JourneyDesktop::Rect> first, found;
        if (!eventually([&] { return (first = desktop->findText(panel->frame, "selection")).has_value(); }, 30s)) {
            why = "no capture card on the tools pane; the panel reads \"" + desktop->screenText(panel->frame) + "\"";
            return std::nullopt;
        }
        const JourneyDesktop::Rect row{panel->frame.x, first->y - 6, panel->frame.width, first->height + 12};
        if (!eventually([&] { return (found = desktop->findText(row, word)).has_value(); }, 10s))
            why = "no \"" + word + "\" among the capture buttons; they read \"" + desktop->screenText(row) + "\"";
        return found;
    }
    bool press(const JourneyDesktop::Rect& at) {
        return desktop->hover(at.x + at.width / 2, at.y + at.height / 2) &&
               desktop->click(at.x + at.width / 2, at.y + at.height / 2);
    }

    std::filesystem::path shots, films;
};

TEST_F(CaptureJourney, TheScreenButtonSavesAShotOfTheWholeScreenInThePicturesFolder) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    std::string why;
    const auto screen = toolsButton("screen", why);
    ASSERT_TRUE(screen) << why;
    ASSERT_TRUE(press(*screen));
    std::vector<std::filesystem::path> found;
    ASSERT_TRUE(eventually([&] {
        found = filesEnding(shots, ".png");
        return !found.empty() && pngSize(found[0]).has_value();
    }, 20s)) << "no screenshot in " << shots;
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(pngSize(found[0]), (std::pair{JourneyDesktop::kWidth, JourneyDesktop::kHeight})) << found[0];
}

TEST_F(CaptureJourney, CaptureAreaFromTheRadialMenuShowsItsPickerAndTheNextShortcutStillWorks) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const JourneyDesktop::Rect screen{0, 0, JourneyDesktop::kWidth, JourneyDesktop::kHeight};
    // The radial menu held open by its key at the pointer; its first slice, "Capture area", is
    // straight above the centre; letting the keys go runs it.
    const auto captureArea = [&] {
        return desktop->hover(800, 500) && desktop->x11().xdotool({"keydown", "ctrl+alt+r"}) == 0 &&
               desktop->settledWindow("PELMORA Radial Menu", 300, 300, 10s).has_value() && desktop->hover(800, 382) &&
               desktop->x11().xdotool({"sleep", "0.3", "keyup", "r", "keyup", "alt", "keyup", "ctrl"}) == 0;
    };
    ASSERT_TRUE(captureArea()) << "the radial menu did not open; " << desktop->describeWindows();
    EXPECT_TRUE(eventually([&] { return desktop->findText(screen, "drag over the area").has_value(); }, 20s))
        << "no picker over the screen; it reads \"" << desktop->screenText(screen) << "\"";
    ASSERT_EQ(desktop->x11().xdotool({"mousemove", "300", "300", "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mousemove",
                                      "400", "380", "sleep", "0.2", "mousemove", "500", "450", "sleep", "0.2", "mouseup", "1"}),
              0);
    std::vector<std::filesystem::path> found;
    ASSERT_TRUE(eventually([&] {
        found = filesEnding(shots, ".png");
        return !found.empty() && pngSize(found[0]).has_value();
    }, 20s)) << "no screenshot in " << shots;
    EXPECT_EQ(pngSize(found[0]), (std::pair{200, 150})) << found[0];
    std::string why;
    auto panel = desktop->panelByHotKey(why);
    ASSERT_TRUE(panel) << "the shortcut after the shot: " << why;
    ASSERT_TRUE(desktop->key("Escape"));
    ASSERT_TRUE(eventually([&] { return !desktop->programWindow("PELMORA", 400, 500).has_value(); }, 10s));

    // Given up with Escape: no file, and the next shortcut works.
    ASSERT_TRUE(captureArea()) << "the radial menu did not open again; " << desktop->describeWindows();
    ASSERT_TRUE(eventually([&] { return desktop->findText(screen, "drag over the area").has_value(); }, 20s));
    ASSERT_TRUE(desktop->key("Escape"));
    EXPECT_TRUE(eventually([&] { return !desktop->findText(screen, "drag over the area").has_value(); }, 10s));
    panel = desktop->panelByHotKey(why);
    EXPECT_TRUE(panel) << "the shortcut after Escape: " << why;
    EXPECT_EQ(filesEnding(shots, ".png").size(), 1u);
}

TEST_F(CaptureJourney, RecordThenStopSavesAVideoOfTheScreenInTheVideosFolder) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    std::string why;
    const auto record = toolsButton("record", why);
    ASSERT_TRUE(record) << why;
    ASSERT_TRUE(press(*record));
    // Recording: the file grows.
    ASSERT_TRUE(eventually([&] {
        const auto files = filesEnding(films, ".mov");
        std::error_code error;
        return !files.empty() && std::filesystem::file_size(files[0], error) > 0;
    }, 20s)) << "no recording grows in " << films << "; " << desktop->describeWindows();

    // Stopped from the same card, shown again by the hot key when it went away.
    std::optional<JourneyDesktop::Rect> stop;
    if (!desktop->programWindow("PELMORA", 400, 500))
        stop = toolsButton("stop", why);
    else
        eventually([&] { return (stop = desktop->findText({0, 0, JourneyDesktop::kWidth, JourneyDesktop::kHeight}, "stop")).has_value(); }, 20s);
    ASSERT_TRUE(stop) << why;
    ASSERT_TRUE(press(*stop));

    std::string probe;
    EXPECT_TRUE(eventually([&] {
        const auto files = filesEnding(films, ".mov");
        if (files.size() != 1)
            return false;
        probe = desktop->run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=width,height", "-of", "csv=p=0", files[0].string()}, 20s).output;
        return probe == std::to_string(JourneyDesktop::kWidth) + "," + std::to_string(JourneyDesktop::kHeight) + "\n";
    }, 30s)) << "the recording is not a video of the screen: ffprobe says \"" << probe << "\"";
}

} // namespace
