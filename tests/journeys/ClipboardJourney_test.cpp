// SPDX-License-Identifier: MIT
// The clipboard history: copies made in other programs, the clipboard panel opened by its key,
// an entry chosen there and pasted into the program in front, plain and rich.
#include "JourneyDesktop.h"

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class ClipboardJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"xclip"}; }
    // The history as the program keeps it on disk, in the person's data folder.
    std::string history() {
        std::ifstream in(desktop->home() / ".local/share/PELMORA/Clipboard/history.json");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    bool recorded(const std::string& text) {
        return eventually([&] { return history().find(text) != std::string::npos; }, 20s);
    }
    // The clipboard panel: opened by Ctrl+Alt+V over the editor, with the keyboard.
    std::optional<JourneyDesktop::Window> openPanel() {
        if (!desktop->key("ctrl+alt+v"))
            return std::nullopt;
        return desktop->focusedProgramWindow(200, 200);
    }
};

TEST_F(ClipboardJourney, AnOlderCopyChosenInThePanelIsPastedIntoTheProgramInFront) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor) << "the editor did not come to the front";
    ASSERT_TRUE(desktop->copy("alpha journey text"));
    ASSERT_TRUE(recorded("alpha journey text")) << "the first copy never reached the history";
    ASSERT_TRUE(desktop->copy("beta journey text"));
    ASSERT_TRUE(recorded("beta journey text")) << "the second copy never reached the history";

    ASSERT_TRUE(openPanel()) << "Ctrl+Alt+V showed no clipboard panel with the keyboard";
    // The newest is first; the one under it is the older copy.
    ASSERT_TRUE(desktop->key("Down"));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(eventually([&] {
        editor->pump();
        return editor->text == "alpha journey text";
    }, 20s)) << "the editor holds \"" << editor->text << "\"";
    EXPECT_EQ(desktop->clipboard(), "alpha journey text") << "the chosen entry is on the clipboard";
}

TEST_F(ClipboardJourney, ARichCopyIsPastedWithItsFormatting) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    // Copied in one editor as a person does (everything selected, Ctrl+C): the copy offers HTML.
    auto source = desktop->openTextWindow("Journey letter", "<p><b>bold journey</b> plain words</p>");
    ASSERT_TRUE(source);
    ASSERT_TRUE(desktop->key("ctrl+a"));
    ASSERT_TRUE(desktop->key("ctrl+c"));
    ASSERT_TRUE(recorded("plain words")) << "the rich copy never reached the history";
    // Something else copied since, so the rich one comes from the history, not the clipboard.
    ASSERT_TRUE(desktop->copy("something else"));
    ASSERT_TRUE(recorded("something else"));

    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(openPanel()) << "Ctrl+Alt+V showed no clipboard panel with the keyboard";
    ASSERT_TRUE(desktop->key("Down"));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(eventually([&] {
        editor->pump();
        return editor->text == "bold journey plain words";
    }, 20s)) << "the editor holds \"" << editor->text << "\"";
    EXPECT_EQ(editor->bold, int(std::string("bold journey").size())) << "the formatting was lost";
    EXPECT_NE(desktop->clipboard("text/html").find("bold journey"), std::string::npos);
}

// A history file damaged while the program was away (its last entry has a wrong type): the start
// writes back what reads, the island says so, and a clean quit and a second start find the
// entries and the 8 MB payload of the long one still there.
TEST_F(ClipboardJourney, ADamagedHistoryIsMendedAtOnceAndKeepsWhatReadOverARestart) {
    namespace fs = std::filesystem;
    const fs::path folder = desktop->home() / ".local/share/PELMORA/Clipboard";
    fs::create_directories(folder);
    const std::string longID = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
    const std::string shortID = "1B2C3D4E-5F6A-4B7C-9D8E-9FA0B1C2D3E4";
    const std::string lostID = "2C3D4E5F-6A7B-4C8D-AE9F-A0B1C2D3E4F5";
    const std::string whole = std::string(8u << 20, 'w') + " end of the long journey copy";
    std::ofstream(folder / (longID + ".txt"), std::ios::binary) << whole;
    std::ofstream(folder / "history.json", std::ios::binary)
        << "[{\"id\":\"" << longID << "\",\"kind\":\"text\",\"text\":\"" << std::string(20000, 'w')
        << "\",\"longText\":true,\"date\":1798000000.5,\"pinned\":false,\"signature\":\"t:long\"},"
        << "{\"id\":\"" << shortID << "\",\"kind\":\"text\",\"text\":\"mended journey text\",\"longText\":false,"
        << "\"date\":1797999000.25,\"pinned\":true,\"signature\":\"t:short\"},"
        << "{\"id\":\"" << lostID << "\",\"kind\":\"text\",\"text\":\"lost journey text\",\"longText\":false,"
        << "\"date\":1797998000,\"pinned\":\"no\",\"signature\":\"t:lost\"}]";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const JourneyDesktop::Rect notice{JourneyDesktop::kWidth / 2 - 360, 0, 720, 200};
    std::string said;
    EXPECT_TRUE(eventually([&] {
        said = desktop->screenText(notice);
        return said.find("history was mended") != std::string::npos && said.find("read: 1") != std::string::npos;
    }, 30s)) << "the island reads \"" << said << "\"";
    ASSERT_TRUE(eventually([&] {
        const std::string text = history();
        return text.find(longID) != std::string::npos && text.find(shortID) != std::string::npos &&
               text.find(lostID) == std::string::npos;
    }, 20s)) << "the history was not written back from what read: " << history().substr(0, 300);
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(folder))
        setAside = setAside || entry.path().filename().string().starts_with("history.json.damaged-");
    EXPECT_TRUE(setAside) << "the damaged file is not kept beside it";

    // A clean quit, and the program started again.
    ASSERT_TRUE(desktop->program()->terminate(20s)) << "the program did not quit";
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    // A copy recorded now comes after the start's sweep of the folder.
    ASSERT_TRUE(desktop->copy("after the restart"));
    ASSERT_TRUE(recorded("after the restart"));
    const std::string text = history();
    EXPECT_NE(text.find(longID), std::string::npos) << "the long entry is gone after the restart";
    EXPECT_NE(text.find(shortID), std::string::npos) << "the pinned entry is gone after the restart";
    std::error_code error;
    EXPECT_EQ(fs::file_size(folder / (longID + ".txt"), error), whole.size()) << "the 8 MB payload was deleted";
}

// A mended history keeps the damaged file aside with every text it held; Clear in the panel takes
// that copy away too, so nothing cleared stays on disk.
TEST_F(ClipboardJourney, ClearInThePanelAlsoRemovesTheDamagedCopySetAside) {
    namespace fs = std::filesystem;
    const fs::path folder = desktop->home() / ".local/share/PELMORA/Clipboard";
    fs::create_directories(folder);
    std::ofstream(folder / "history.json", std::ios::binary)
        << "[{\"id\":\"1B2C3D4E-5F6A-4B7C-9D8E-9FA0B1C2D3E4\",\"kind\":\"text\",\"text\":\"kept journey text\","
        << "\"longText\":false,\"date\":1797999000.25,\"pinned\":false,\"signature\":\"t:kept\"},"
        << "{\"id\":\"2C3D4E5F-6A7B-4C8D-AE9F-A0B1C2D3E4F5\",\"kind\":\"text\",\"text\":\"secret journey text\","
        << "\"longText\":false,\"date\":1797998000,\"pinned\":\"no\",\"signature\":\"t:secret\"}]";
    auto copies = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("history.json.damaged-"))
                found.push_back(entry.path().filename().string());
        return found;
    };

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_TRUE(eventually([&] { return !copies().empty() && history().find("kept journey text") != std::string::npos; },
                           30s))
        << "the damaged history was not mended";
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    auto panel = openPanel();
    ASSERT_TRUE(panel) << "Ctrl+Alt+V showed no clipboard panel with the keyboard";
    // Clear stands in the search bar, left of the count: 24 points square, its centre 12 + the
    // count's width + 6 + 12 from the bar's right end (the bar is 14 in from the column's edges).
    const int clearX = 14 + (340 - 28) - 12 - 8 - 6 - 12;
    const int clearY = 14 + 20;
    ASSERT_TRUE(desktop->clickWindow(panel->id, clearX, clearY)) << desktop->describeWindows();
    EXPECT_TRUE(eventually([&] { return copies().empty(); }, 20s))
        << "the copy set aside is still there: " << (copies().empty() ? "" : copies().front());
    EXPECT_TRUE(eventually([&] { return history().find("kept journey text") == std::string::npos; }, 20s))
        << "the history was not cleared: " << history();
}

} // namespace
