// SPDX-License-Identifier: MIT
#pragma once

#include "host/Beep.h"
#include "host/EventTapHost.h"
#include "host/FileManagerHost.h"
#include "host/Pasteboard.h"
#include "host/RunLoop.h"
#include "island/IslandNotice.h"

#include <Base/Clock.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class InputTap;
class SuiteSettings;

// Three keys for the file manager in front, each behind its switch: Ctrl+X marks the selected
// files and the next Ctrl+V in another folder moves them ("finderCut"), F2 acts as Return, which
// renames ("finderRename"), and Ctrl+V with a picture and no files on the clipboard saves it as a
// PNG file in the folder shown ("finderImages"). One client "finder" of the shared input tap
// watches key-downs; nothing changes while a text field has the focus or in other applications.
// Main thread.
class FinderTweaks {
public:
    static constexpr const char* client = "finder";
    static constexpr int priority = 30;
    static constexpr auto cutDelay = std::chrono::milliseconds(200);
    // How often the clipboard's change count is compared with the types last read.
    static constexpr auto typesInterval = std::chrono::milliseconds(400);
    static constexpr std::uint16_t keyX = 7, keyC = 8, keyV = 9, keyReturn = 36, keyF2 = 120;
    static constexpr std::uint64_t modifierMask = 0x1E0000;

    struct Cut {
        int count = 0;
        std::int64_t change = 0; // the clipboard's change count right after the files were copied
        bool operator==(const Cut&) const = default;
    };
    struct Hooks {
        // The desktop id of the application in front; none when nothing is in front.
        std::function<std::optional<std::string>()> frontApp;
        // Whether the focused element of the application in front takes text.
        std::function<bool()> typing;
        // One synthetic key press with exactly these flags.
        std::function<void(std::uint16_t key, std::uint64_t flags)> tap;
        std::function<void(IslandNotice)> notify;
        // Selects the new file in a file manager's window.
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<QImage(const std::filesystem::path&)> icon;
    };

    FinderTweaks(RunLoop& loop, InputTap& tap, Pasteboard& board, FileManagerHost& files,
                 Beep& beep, Hooks hooks);
    ~FinderTweaks();
    FinderTweaks(const FinderTweaks&) = delete;
    FinderTweaks& operator=(const FinderTweaks&) = delete;

    // Takes the three switches; registers the tap client while any is on, removes it and forgets
    // a pending cut when all are off.
    void apply(const SuiteSettings& settings);
    // The event to let through, or none to swallow it.
    std::optional<InputEvent> key(const InputEvent& event);
    // The delayed halves of the cut and of the picture paste.
    void markCut();
    void pasteAsFile();

    const std::optional<Cut>& cut() const { return m_cut; }
    bool cutOn = false;
    bool renameOn = false;
    bool imagesOn = false;

    // Ctrl only: the masked flags are Command, or Command with Control (Ctrl carries both here).
    static bool commandOnly(std::uint64_t flags);
    // No file URLs, and a PNG or TIFF picture.
    static bool hasPastableContent(const std::vector<std::string>& types);
    // "yyyy-MM-dd HH.mm.ss" in the local time zone.
    static std::string stamp(base::WallTime time);
    // The URL itself when nothing is there, else the first free "name 2.ext", "name 3.ext", …
    static std::filesystem::path free(const std::filesystem::path& file);
    // The file URLs of a "text/uri-list" (comments and other schemes skipped).
    static std::vector<std::filesystem::path> filesIn(std::string_view uriList);

private:
    void refreshTypes();
    void noticeCount(const char* symbol, const QColor& tint, std::string title, int count,
                     IslandNotice::Style style, double duration);

    RunLoop& m_loop;
    InputTap& m_tap;
    Pasteboard& m_board;
    FileManagerHost& m_files;
    Beep& m_beep;
    Hooks m_hooks;
    std::optional<Cut> m_cut;
    // The types the clipboard offered at change count m_typesChange.
    std::vector<std::string> m_types;
    std::int64_t m_typesChange = -1;
    bool m_reading = false;
    Timer m_typesPoll;
    std::shared_ptr<void> m_typesWatch; // while the clipboard tells of changes, in place of the poll
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
