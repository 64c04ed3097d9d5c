// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipItem.h"

#include "host/Pasteboard.h"
#include "host/RunLoop.h"
#include "island/ClipboardFeed.h"
#include "island/IslandNotice.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class HistoryFileQueue;

// The clipboard history: notices each new copy on the clipboard, keeps it as a ClipItem newest
// first with pins and a limit, mirrors the list in "history.json" beside one payload file per
// picture, long text and rich text, and puts any entry back or pastes it. Its own writes carry
// the marker type and are never recorded, nor are concealed copies or copies made while a
// password manager is in front. All file work runs in order on one worker thread. Main thread.
class ClipboardHistory final : public ClipboardFeed {
public:
    struct FrontApp {
        std::optional<std::string> id; // the desktop entry's id
        std::optional<std::string> name;
    };
    struct Hooks {
        // The application in front now; none: nothing is known of it.
        std::function<std::optional<FrontApp>()> frontApp;
        // The application of the program that owns the clipboard; none when it cannot be named.
        // A copy is credited to it, and to the front application only when the owner is unknown.
        std::function<std::optional<FrontApp>(const Pasteboard::Owner&)> ownerApp;
        // Sends Ctrl+V to the front application once no modifier is held (at most 1.2 s), then
        // calls `sent`; none: the platform's keys.
        std::function<void(std::function<void()> sent)> paste;
        // Keeps every type the clipboard offers now and gives what puts them back; none: the
        // plain paste leaves its text on the clipboard.
        std::function<std::function<void()>()> keepClipboard;
        // Tells the person something on the island; none: the hub's island.
        std::function<void(IslandNotice)> notify;
    };

    static constexpr std::string_view marker = "com.pelmora.clipboard";
    static constexpr std::string_view passwordHint = "x-kde-passwordManagerHint";
    static constexpr auto pollInterval = std::chrono::milliseconds(400);
    static constexpr auto saveDelay = std::chrono::milliseconds(800);
    // However often copies come, the index is written at most this long after the first unsaved one.
    static constexpr auto saveLongestWait = std::chrono::seconds(2);
    // The folder is swept of what a crash left at start, and at a save this long after the last sweep.
    static constexpr auto sweepInterval = std::chrono::hours(24);
    static constexpr auto restoreDelay = std::chrono::milliseconds(600);
    static constexpr std::size_t textLimit = 20000;
    static const std::set<std::string, std::less<>>& concealed();
    static const std::set<std::string, std::less<>>& ignoredApps();
    // "Clipboard" in the program's data folder.
    static std::filesystem::path folderIn(const std::filesystem::path& applicationSupport);

    ClipboardHistory(RunLoop& loop, Pasteboard& board, std::filesystem::path folder, Hooks hooks = {});
    ~ClipboardHistory() override;
    ClipboardHistory(const ClipboardHistory&) = delete;
    ClipboardHistory& operator=(const ClipboardHistory&) = delete;

    const std::vector<ClipItem>& items() const { return m_items; }
    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path indexPath() const { return m_folder / "history.json"; }
    // How many entries the index held at its last save and which were pinned (ids only): what a
    // damaged index lost is told from it.
    std::filesystem::path countPath() const { return m_folder / "history.count"; }
    std::filesystem::path file(const std::string& id, std::string_view extension) const;
    // The most unpinned entries kept; lowering it trims at the next new entry.
    int limit = 1000;
    // The most bytes of one copied text (and of its rich form) kept: a larger copy keeps its
    // beginning, and the person is told.
    std::size_t itemLimit = std::size_t(8) << 20;
    // The most bytes the payload files hold together: past it the oldest unpinned entries go.
    std::uintmax_t folderLimit = std::uintmax_t(512) << 20;
    // While true the poll does nothing; set around another feature's own use of the clipboard.
    bool paused = false;
    // Whether a new copy's entry is made on the history's worker thread (the program) or at once
    // on the main thread (tests that step the loop by hand).
    bool prepareAside = false;

    // Reads the stored history once and sweeps the folder of what a crash left (temporaries,
    // payload files no entry names), then polls every 0.4 s; copies made before are not recorded.
    void start();
    void stop();
    bool running() const { return m_poll.active() || m_watch; }
    // Takes the clipboard as it is now as seen.
    void resync();
    // Sample entries for pictures: taken as read, nothing saved.
    void preview(std::vector<ClipItem> items);

    // Puts the entry on the clipboard with the marker and moves it to the front.
    void write(const ClipItem& item, bool plain);
    // write(), then Ctrl+V into the front application.
    void paste(const ClipItem& item, bool plain);
    // Pastes the clipboard's text without formatting, then puts every type back 0.6 s later.
    void pastePlain();

    void togglePin(const std::string& id);
    void remove(const std::string& id);
    // Every unpinned entry goes, with its files, every payload file no pinned entry names and
    // every copy of a damaged index set aside.
    void clear();

    // The picture of an image entry, decoded once and cached; none when its file is missing or bad.
    std::optional<QImage> image(const ClipItem& item);
    // The whole text: a long text from its "txt" file, else the entry's text.
    std::string fullText(const ClipItem& item) const;

    // Observers hear of every change of items.
    int observe(std::function<void()> observer);
    void unobserve(int id);

    // Writes a save still waiting for its delay now, then waits for every file write queued.
    void flushFiles();
    // How many times the index was written (tests).
    int saves() const;

    // --- ClipboardFeed
    std::vector<Entry> newest(std::size_t count) const override;
    std::string fullText(const std::string& id) const override;
    void pasteEntry(const std::string& id) override;
    void pauseRecording(bool pause) override;

    // The content signature's sample hash: FNV-1a over at most 8,191 evenly spaced bytes.
    static std::uint64_t sample(std::string_view bytes);
    // The types whose bytes a poll reads from what the clipboard offers.
    static std::vector<std::string> wanted(const std::vector<std::string>& types);
    // An entry from what was read, or none (blank text, nothing usable).
    static std::optional<ClipItem> entryFrom(const Pasteboard::Contents& contents, ClipItem::Date now);
    // Whether a copy must not be kept: the marker, a concealed type or a password hint.
    static bool skipped(const Pasteboard::Contents& contents);
    // The running application of that process, else its desktop entry (by window class or
    // program), else its window class or process name; none when nothing names it.
    static std::optional<FrontApp> appOf(const Pasteboard::Owner& owner);

private:
    void poll();
    void received(std::optional<Pasteboard::Contents> contents);
    // A new copy's entry with what goes into its files, made from what was read.
    struct PreparedCopy {
        ClipItem item;
        std::string longText; // the whole text of a long one
        std::string rich;     // the rtf or html beside a text
        std::string png;      // a picture's PNG bytes as copied
        QImage picture;
        std::size_t pictureBytes = 0; // a picture copied in another format
    };
    // Runs on any thread.
    static std::optional<PreparedCopy> prepare(const Pasteboard::Contents& contents, ClipItem::Date now);
    void commit(PreparedCopy prepared, const std::optional<FrontApp>& front, bool cut);
    void insert(PreparedCopy prepared);
    void trim();
    void capFolder();
    void load();
    void scheduleSave();
    void saveNow();
    // Removes, after the file work queued before, the temporaries of killed writes, the old copies
    // of a damaged index set aside (every one with `allCopies`) and, unless `kept` is none, every
    // payload file whose entry is not among it.
    void sweep(std::optional<std::set<std::string>> kept, bool allCopies = false);
    void removeFiles(const ClipItem& item);
    void writePayload(const std::string& id, std::string_view extension, std::string bytes);
    void moveToFront(std::size_t index, ClipItem::Date date);
    void changed();
    void restoreSoon(std::function<void()> restore);

    RunLoop& m_loop;
    Pasteboard& m_board;
    std::filesystem::path m_folder;
    Hooks m_hooks;
    std::vector<ClipItem> m_items;
    std::int64_t m_lastChange = 0;
    // Grows with every write of our own, so a read that was under way when it happened is dropped.
    std::uint64_t m_generation = 0;
    bool m_reading = false;
    bool m_loaded = false;
    Timer m_poll;
    std::shared_ptr<void> m_watch; // while the clipboard tells of changes, in place of m_poll
    Timer m_save;
    std::optional<base::WallTime> m_unsavedSince;
    std::optional<base::WallTime> m_lastSweep;
    Timer m_restore;
    std::map<std::string, QImage> m_images;
    // The bytes of each entry's payload files, by id.
    std::map<std::string, std::uintmax_t> m_payloadBytes;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    std::unique_ptr<HistoryFileQueue> m_files;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
