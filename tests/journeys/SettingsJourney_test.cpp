// SPDX-License-Identifier: MIT
// The settings pane as a person uses it: the panel's language switched by its tile, and an AI
// key typed into the AI card and saved, which lands in the desktop's Secret Service.
#include "JourneyDesktop.h"

#include <utility>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class SettingsJourney : public Journey {
protected:
    JourneyDesktop::Options options() const override { return {.keyring = true}; }
    std::vector<std::string> peers() const override { return {"tesseract"}; }

    // The panel opened by its hot key, its settings pane by Ctrl+, there.
    std::optional<JourneyDesktop::Window> openSettings() {
        if (!desktop->launch({"--background"}) || !desktop->started())
            return std::nullopt;
        std::string why;
        auto panel = desktop->panelByHotKey(why);
        if (!panel) {
            ADD_FAILURE() << why;
            return std::nullopt;
        }
        if (!desktop->key("ctrl+comma"))
            return std::nullopt;
        // The pane is there once its title is.
        const JourneyDesktop::Rect header{panel->frame.x, panel->frame.y, panel->frame.width, 80};
        if (!eventually([&] { return desktop->findText(header, "settings").has_value(); }, 30s)) {
            ADD_FAILURE() << "Ctrl+, showed no settings pane";
            return std::nullopt;
        }
        return panel;
    }
    std::string lastRead; // the pane as it read when a word was not found, for the failure's message
    // The word in the panel, scrolling down with the wheel, as a person looks for it.
    std::optional<JourneyDesktop::Rect> lookFor(const JourneyDesktop::Window& panel, const std::string& word,
                                                const std::string& language = "eng") {
        for (int turn = 0; turn < 12; ++turn) {
            // A scroll still under way on a loaded machine would carry the word past unread: the
            // pane is read once two looks at it agree.
            int light = -1;
            eventually([&] {
                const int now = desktop->lightPixels(panel.frame);
                return std::exchange(light, now) == now;
            }, 10s);
            // The pane may still be drawing what it holds: look again for a moment before moving
            // on, and at least twice, as one reading takes longer than that moment on a loaded
            // machine.
            const auto until = std::chrono::steady_clock::now() + 2s;
            for (int look = 0; look < 2 || std::chrono::steady_clock::now() < until; ++look)
                if (auto found = desktop->findText(panel.frame, word, language))
                    return found;
            // A loaded program may take the wheel's notches late and then all at once: the next
            // notches go only once these moved the pane, or the word is carried past between two
            // readings. At the pane's end nothing moves, and the wait is bounded.
            const int before = desktop->lightPixels(panel.frame);
            desktop->movePointer(panel.frame.x + panel.frame.width / 2, panel.frame.y + panel.frame.height / 2);
            desktop->x11().xdotool({"click", "--repeat", "3", "5"});
            eventually([&] { return desktop->lightPixels(panel.frame) != before; }, 5s);
        }
        lastRead = desktop->screenText(panel.frame, language);
        return std::nullopt;
    }
};

TEST_F(SettingsJourney, TheLanguageTileSwitchesThePanelsTexts) {
    const auto panel = openSettings();
    ASSERT_TRUE(panel) << "the panel did not open with the keyboard";
    // The tile greets in its language.
    const auto french = lookFor(*panel, "bonjour");
    ASSERT_TRUE(french) << "no French tile in the settings; at the end the pane reads \"" << lastRead << "\"";
    const auto title = desktop->findText(panel->frame, "language");
    ASSERT_TRUE(title) << "the language card has no title in English";
    ASSERT_TRUE(desktop->click(french->x + french->width / 2, french->y + french->height / 2));
    std::string read;
    EXPECT_TRUE(eventually([&] {
        read = desktop->screenText(panel->frame, "fra");
        return read.find("langue") != std::string::npos;
    }, 30s)) << "the panel reads \"" << read << "\"";
    EXPECT_TRUE(eventually([&] { return desktop->settings().find("\"fr\"") != std::string::npos; }, 10s))
        << desktop->settings();
}

TEST_F(SettingsJourney, AnAIKeySavedInTheCardIsInTheSecretService) {
    const auto panel = openSettings();
    ASSERT_TRUE(panel) << "the panel did not open with the keyboard";
    const auto placeholder = lookFor(*panel, "paste");
    ASSERT_TRUE(placeholder) << "no key field (\"Paste your key\") in the AI card; at the end the pane reads \""
                             << lastRead << "\"";
    const std::string key = "sk-journey-7d1c93f0a5";
    ASSERT_TRUE(desktop->click(placeholder->x + placeholder->width / 2, placeholder->y + placeholder->height / 2));
    ASSERT_TRUE(desktop->type(key));
    ASSERT_TRUE(desktop->key("Return"));
    // Read back from outside, as any program of the person's would.
    std::string found;
    EXPECT_TRUE(eventually([&] {
        found = desktop->run({"secret-tool", "search", "--all", "service", "com.pelmora.ai"}).output;
        return found.find("secret = " + key) != std::string::npos;
    }, 20s)) << "the Secret Service holds: " << found;
    EXPECT_EQ(desktop->settings().find(key), std::string::npos) << "the key is in the settings file";
    EXPECT_EQ(desktop->programLog().find(key), std::string::npos) << "the key is in the program's log";
}

} // namespace
