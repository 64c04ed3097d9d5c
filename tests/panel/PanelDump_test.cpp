// SPDX-License-Identifier: MIT
// The panel pictures through the real program, with no display at all.
#include <Base/ChildProcess.h>

#include "updates/ReleaseNotes.h"
#include "updates/Updater.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path scratch(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() / ("pelmora-dump-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

base::ChildProcessResult runDump(const std::filesystem::path& home, const std::string& folder) {
    base::ChildProcess child({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--dump-panels", folder});
    child.environment = std::vector<std::string>{"PELMORA_HOME=" + home.string(), "HOME=" + home.string(),
                                                 "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
    child.timeLimit = std::chrono::seconds(240);
    auto result = child.run();
    EXPECT_TRUE(result);
    return result ? result.value() : base::ChildProcessResult{};
}

// One dump serves every check: it draws every picture of the program, which takes a while.
TEST(PanelDump, WritesThePicturesOfBuiltPanesAtThePanelsSizeAndQuits) {
    const auto home = scratch("home");
    const auto folder = home / "new" / "pictures";
    const auto result = runDump(home, folder.string());
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // The program names every symbol it had to draw as the dashed square.
    EXPECT_EQ(result.standardError.find("generic glyph"), std::string::npos) << result.standardError;
    // ... and every text it found cut without an ellipsis: none in any pane, at its top or its
    // end, in any language (French runs long, Russian longer).
    EXPECT_EQ(result.standardError.find("text cut:"), std::string::npos) << result.standardError;
    // ... and every text another item covers (a menu's arrow on its title), and every text too
    // faint on what it is drawn on to read (below 4.5 : 1 for body text).
    EXPECT_EQ(result.standardError.find("overlap:"), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardError.find("low contrast:"), std::string::npos) << result.standardError;
    std::vector<std::string> names;
    int contextPictures = 0;
    int phonePictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The context-actions panel: six stages (a text and a files result among them) in four
        // languages.
        if (name.starts_with("context-actions-"))
            ++contextPictures;
        // The phone link: eight faces of its card (the two relay choices among them) and seven of
        // the pairing window.
        else if (name.starts_with("phone-link-") || name.starts_with("pair-"))
            ++phonePictures;
        else
            names.push_back(name);
    }
    EXPECT_EQ(contextPictures, 24);
    EXPECT_EQ(phonePictures, 15);
    // Panes of features not in this program are absent, not drawn empty.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"panels-assistant.png", "panels-assistant-ru.png", "panels-assistant-uk.png",
                                      "panels-assistant-fr.png", "panels-assistant-health.png",
                                      "panels-assistant-consent.png", "panels-assistant-photos.png",
                                      "panels-assistant-settings.png", "panels-assistant-photo-search-missing.png",
                                      "panels-assistant-photo-search-downloading.png",
                                      "panels-assistant-photo-search-failed.png", "panels-assistant-photo-search-ready.png",
                                      "panels-clipboard.png", "panels-command-bar.png",
                                      "panels-clipboard-no-compositor.png", "panels-command-bar-no-compositor.png",
                                      "panels-radial-menu.png", "panels-quick-panel.png", "panels-settings.png", "panels-features.png",
                                      "panels-settings-end.png", "panels-automations.png", "panels-automations-edit.png",
                                      "panels-automations-edit-end.png", "panels-about.png", "panels-acknowledgements.png",
                                      "panels-format-wheel-lit.png",
                                      "panels-format-wheel-video.png", "panels-format-wheel.png",
                                      "panels-island-agents.png", "panels-island-home.png", "panels-mascot.png",
                                      "panels-shelf.png", "panels-shelf-empty.png", "panels-switcher.png", "panels-snap-preview.png", "panels-quit-hud.png", "panels-dock-preview.png", "panels-energy.png", "panels-energy-states.png",
                                      "panels-menu.png", "panels-sound.png", "panels-sound-end.png", "panels-system.png", "panels-system-end.png",
                                      "panels-fans.png", "panels-system-bare.png", "panels-system-bare-ru.png",
                                      "panels-system-bare-uk.png", "panels-system-bare-fr.png", "panels-energy-bare.png",
                                      "panels-energy-bare-ru.png", "panels-energy-bare-uk.png", "panels-energy-bare-fr.png", "panels-work.png", "panels-work-end.png",
                                      "panels-work-states.png", "panels-music-stage.png",
                                      "panels-music-stage-lyrics.png", "panels-music-stage-lock.png",
                                      "panels-music-stage-ru.png", "panels-music-stage-uk.png", "panels-music-stage-fr.png",
                                      "panels-tools.png", "panels-tools-states.png", "panels-tools-cards.png",
                                      "panels-wallpaper.png", "panels-wallpaper-scene.png", "panels-voice.png",
                                      "panels-face-setup.png", "panels-lock-island.png",
                                      "panels-island-camera.png", "panels-island-camera-ru.png",
                                      "panels-island-camera-uk.png", "panels-island-camera-fr.png",
                                      "panels-island-call-busy.png", "panels-island-notices.png"};
    // Every pane in the other three languages too.
    for (const char* pane : {"energy", "sound", "system", "work", "tools", "features", "automations", "settings",
                             "sound-end", "system-end", "work-end", "settings-end", "automations-edit",
                             "automations-edit-end", "clipboard", "command-bar"})
        for (const char* language : {"ru", "uk", "fr"})
            expected.push_back(std::string("panels-") + pane + "-" + language + ".png");
    for (const char* state : {"call", "call-muted", "call-start", "volume", "airpods", "call-tab", "call-tab-muted",
                              "home-call", "voice-listening", "voice-speaking", "agent-start"})
        expected.push_back(std::string("panels-island-") + state + ".png");
    // The island's and Beam's views, each from its samples.
    const std::vector<std::string> views{"media-card",       "idle-media",   "artwork",         "home-calendar",
                                         "call-block",       "download-block", "island-files",  "downloads-column",
                                         "live-rows",        "beam-stage",   "beam-landing-sequence",
                                         "beam-landing",     "beam-burst",   "beam-dock",       "beam-ready",
                                         "beam-card-faces",  "agent-composer", "toasts",      "pin-window"};
    for (const std::string& view : views)
        expected.push_back("panels-" + view + ".png");
    // What's New: the newest notes up to this version, which its own notes describe.
    ASSERT_FALSE(pelmora::ReleaseNotes::since(std::nullopt, pelmora::Updater::current()).empty());
    expected.push_back("panels-whats-new.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The automations editor's pictures show a sample: no automations file is made for it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        EXPECT_NE(entry.path().filename(), "automations.json") << entry.path();
    EXPECT_NE(QImage(QString::fromStdString((folder / "panels-automations.png").string())),
              QImage(QString::fromStdString((folder / "panels-automations-edit.png").string())));
    // None of them is blank: each draws well more than a few lit pixels on its black.
    for (const std::string& view : views) {
        const QImage picture(QString::fromStdString((folder / ("panels-" + view + ".png")).string()));
        ASSERT_FALSE(picture.isNull()) << view;
        int lit = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) {
                const QRgb c = picture.pixel(x, y);
                lit += qRed(c) + qGreen(c) + qBlue(c) > 150 ? 1 : 0;
            }
        EXPECT_GT(lit, 100) << view;
    }
    // The island's agents tab from its samples: 640 × 248 points at twice the pixels.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-island-agents.png").string())).size(), QSize(1280, 496));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-clipboard.png").string())).size(), QSize(1560, 1000));
    // The About window and the acknowledgements at their windows' sizes; the settings pane in
    // each language at the panel's.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-about.png").string())).size(), QSize(1200, 664));
    // The voice settings at the panel's width: the live row, which on this system (no model runner
    // for the own voice) says the own voice is not available, with none of its install rows.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-voice.png").string())).width(), 400);
    EXPECT_GT(QImage(QString::fromStdString((folder / "panels-voice.png").string())).height(), 300);
    // The face set-up window's ten states, five across, and the settings row below them.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-face-setup.png").string())).width(), 2 * (5 * (440 + 12) + 12));
    // What's New as tall as its two notes, no more than its window's most.
    const QImage whatsNew(QString::fromStdString((folder / "panels-whats-new.png").string()));
    EXPECT_EQ(whatsNew.width(), 1080);
    EXPECT_GT(whatsNew.height(), 640);
    EXPECT_LT(whatsNew.height(), 1320);
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-acknowledgements.png").string())).size(), QSize(1040, 1200));
    // The wallpaper card in four columns (one per language) and the scene behind a pane at the
    // panel's width, at least its height and as tall as the card needs, whose last row is not cut
    // by the picture's lower edge (the text check above says so); the settings it draws are never
    // stored.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-wallpaper.png").string())).width(), 2 * (4 * (372 + 12) + 12));
    const QImage scene(QString::fromStdString((folder / "panels-wallpaper-scene.png").string()));
    EXPECT_EQ(scene.width(), 800);
    EXPECT_GE(scene.height(), 1312);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        EXPECT_NE(entry.path().filename(), "Wallpapers") << entry.path();
    for (const char* language : {"ru", "uk", "fr"})
        EXPECT_EQ(QImage(QString::fromStdString((folder / ("panels-settings-" + std::string(language) + ".png")).string())).size(),
                  QSize(800, 1312));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-command-bar.png").string())).size(), QSize(1400, 940));
    // The music stage over a 1512 × 982 screen, and its lock-screen card.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-music-stage.png").string())).size(), QSize(1512, 982));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-music-stage-lock.png").string())).size(), QSize(625, 587));
    // The main panel's panes at twice the pixels, as every other picture.
    QImage image(QString::fromStdString((folder / "panels-features.png").string()));
    EXPECT_EQ(image.size(), QSize(800, 1312));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(400, 600)), 255);
    // The mascots come from a renderer prepared before the pictures: the first one's body is
    // drawn, not left out.
    QImage mascots(QString::fromStdString((folder / "panels-mascot.png").string()));
    EXPECT_EQ(mascots.size(), QSize(2 * (5 * 64 + 12), 2 * (2 * 64 + 12)));
    const QRgb body = mascots.pixel(2 * (12 + 26), 2 * (12 + 30));
    EXPECT_GT(qRed(body) + qGreen(body) + qBlue(body), 300) << std::hex << body;
    // The island's states at scale 2: the expanded call tab is a wide black island at the top
    // centre with clear corners; a level peek is narrower than the expanded island.
    QImage tab(QString::fromStdString((folder / "panels-island-call-tab.png").string()));
    EXPECT_EQ(tab.size(), QSize(1440, 600));
    EXPECT_EQ(qAlpha(tab.pixel(0, 599)), 0);
    EXPECT_EQ(qAlpha(tab.pixel(720, 40)), 255);
    EXPECT_LT(qRed(tab.pixel(720, 40)), 40);
    // The expanded island's companion is the mascot: its white head left of the tab chips.
    const QRgb companion = tab.pixel(134, 36);
    EXPECT_GT(qRed(companion) + qGreen(companion) + qBlue(companion), 500) << std::hex << companion;
    // The call page's red hang-up button at the trailing edge of its button row.
    const QRgb hangUp = tab.pixel(1252, 244);
    EXPECT_GT(qRed(hangUp), 200) << std::hex << hangUp;
    EXPECT_LT(qGreen(hangUp), 150) << std::hex << hangUp;
    // The camera tab's five states (no camera at all the last), one column per language.
    for (const char* suffix : {"", "-ru", "-uk", "-fr"})
        EXPECT_EQ(QImage(QString::fromStdString((folder / ("panels-island-camera" + std::string(suffix) + ".png")).string())).size(),
                  QSize(1336, 2 * (5 * 206 + 4 * 12)));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-island-home.png").string())).size(), QSize(1280, 464));
    QImage volume(QString::fromStdString((folder / "panels-island-volume.png").string()));
    EXPECT_EQ(volume.size(), QSize(1440, 600));
    EXPECT_EQ(qAlpha(volume.pixel(720, 20)), 255);
    EXPECT_EQ(qAlpha(volume.pixel(60, 20)), 0);
    std::filesystem::remove_all(home);
}

TEST(PanelDump, AFolderThatCannotBeWrittenIsReportedWithAFailingStatus) {
    const auto home = scratch("bad");
    std::ofstream(home / "taken") << "a file";
    for (const std::string& folder : {(home / "taken").string(), (home / "taken" / "below").string()}) {
        const auto result = runDump(home, folder);
        EXPECT_NE(result.exitCode, 0) << folder;
        EXPECT_NE(result.standardError.find("cannot write the panel pictures"), std::string::npos) << result.standardError;
    }
    std::filesystem::remove_all(home);
}

} // namespace
