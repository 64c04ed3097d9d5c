// SPDX-License-Identifier: MIT
// The command bar over the program in front: a calculation copied, and an installed application
// launched by the name of its desktop entry.
#include "JourneyDesktop.h"

#include <fstream>
#include <sys/stat.h>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class CommandBarJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"xclip", "gio"}; }
    // The bar: 700 wide, with the keyboard. Stock openbox holds Alt+Space for its window menu,
    // so the program takes Ctrl+Alt+Space.
    std::optional<JourneyDesktop::Window> openBar() {
        if (!desktop->key("ctrl+alt+space"))
            return std::nullopt;
        return desktop->focusedProgramWindow(600, 300);
    }
};

TEST_F(CommandBarJourney, ACalculationIsCopiedWithReturn) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(openBar()) << "Ctrl+Alt+Space showed no command bar with the keyboard";
    ASSERT_TRUE(desktop->type("2+2*3"));
    ASSERT_TRUE(desktop->key("Return"));
    // 2 + (2 * 3), multiplication first.
    ASSERT_TRUE(eventually([&] { return desktop->clipboard() == "8"; }, 20s))
        << "the clipboard holds \"" << desktop->clipboard() << "\"";
}

// The bar lists what the person installed without being told to look: the program fills its
// application index itself.
TEST_F(CommandBarJourney, AnInstalledApplicationStartsByItsName) {
    // A person's own application: a desktop entry in their data folder starting a small program.
    const auto marker = desktop->home() / "journey-marker-ran";
    const auto program = desktop->home() / "bin/journey-marker";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho ran > \"$HOME/journey-marker-ran\"\n";
    ::chmod(program.c_str(), 0755);
    const auto entries = desktop->home() / ".local/share/applications";
    std::filesystem::create_directories(entries);
    std::ofstream(entries / "journey-marker.desktop") << "[Desktop Entry]\nType=Application\nName=Journey Marker\n"
                                                       << "Exec=" << program.string() << "\nTerminal=false\n";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_TRUE(openBar()) << "Ctrl+Alt+Space showed no command bar with the keyboard";
    ASSERT_TRUE(desktop->type("Journey Marker"));
    ASSERT_TRUE(desktop->key("Return"));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }, 30s))
        << "the application never ran";
}

} // namespace

namespace {

// The bar is drawn whether or not a compositor runs: the answer can be read on screen.
class CommandBarDrawnJourney : public Journey, public ::testing::WithParamInterface<bool> {
protected:
    JourneyDesktop::Options options() const override { return {.compositor = GetParam()}; }
    std::vector<std::string> peers() const override { return {"tesseract"}; }
};

TEST_P(CommandBarDrawnJourney, TheAnswerIsOnScreen) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_TRUE(desktop->key("ctrl+alt+space"));
    const auto bar = desktop->focusedProgramWindow(600, 300);
    ASSERT_TRUE(bar) << "Ctrl+Alt+Space showed no command bar with the keyboard";
    ASSERT_TRUE(desktop->type("1234+1111"));
    std::string read;
    EXPECT_TRUE(eventually([&] {
        read = desktop->screenText(bar->frame);
        return read.find("2345") != std::string::npos || read.find("2 345") != std::string::npos;
    }, 30s)) << "the bar reads \"" << read << "\"";
}

INSTANTIATE_TEST_SUITE_P(Compositor, CommandBarDrawnJourney, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithCompositor") : std::string("WithoutCompositor");
                         });

} // namespace
