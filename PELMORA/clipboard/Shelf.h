// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipItem.h"

#include "host/NearbyShare.h"
#include "host/RunLoop.h"
#include "island/IslandNotice.h"
#include "island/ShelfStore.h"

#include <OstrelCore/JSONValue.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The drop shelf: files kept where they lie (by path), links and texts, and pictures saved as
// PNG files into the shelf's own folder, newest first, at most 60. Mirrored whole and atomically
// in "shelf.json" after every change; files that have gone are dropped when it is read. Only
// files inside the shelf's folder belong to it: removing their item deletes them. What a kill
// left half-done is swept when the shelf is made. Main thread.
class Shelf final : public ShelfStore {
public:
    static constexpr std::size_t limit = 60;
    // Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the epoch of the stored dates.
    static constexpr double referenceEpoch = 978307200;

    struct Hooks {
        // Opens a file or a web address in the desktop's default application; none: xdg-open.
        std::function<void(const QUrl&)> open;
        // Shows the files selected in the file manager; none: the file manager's D-Bus service.
        std::function<void(const std::vector<std::filesystem::path>&)> reveal;
        // Puts an entry on the clipboard, as the clipboard history writes its own; none: nothing.
        std::function<void(const ClipItem&)> write;
        // Sends to devices nearby; none: the shelf offers no sharing.
        std::shared_ptr<NearbyShare> nearby;
        // Tells how a share went; none: nothing is told.
        std::function<void(IslandNotice)> notify;
    };

    // Reads "shelf.json" in `directory`; pictures go into `drops`.
    Shelf(RunLoop& loop, std::filesystem::path directory, std::filesystem::path drops, Hooks hooks = {});
    ~Shelf() override;
    Shelf(const Shelf&) = delete;
    Shelf& operator=(const Shelf&) = delete;

    // "Shelf" in the program's data folder, where features put the files they make for the shelf.
    static std::filesystem::path dropsIn(const std::filesystem::path& applicationSupport);
    // Makes the program's shelf when the hub starts and puts it in the hub's slot; its additions
    // are told as a notice while the island is not open.
    static void install();
    // The notices a share ends with, in the current language: no service to send, no device in
    // reach, sent to the device and refused by it (the panel pictures show them).
    static std::vector<IslandNotice> shareNotices(const std::string& device);

    const std::filesystem::path& directory() const { return m_directory; }
    const std::filesystem::path& drops() const { return m_drops; }
    std::filesystem::path indexPath() const { return m_directory / "shelf.json"; }
    // The file URLs of the file items, in shelf order.
    std::vector<QUrl> files() const;
    // Called with the number of items each addition put on the shelf.
    std::function<void(int count)> onAdd;

    // Whether the path names a file inside the shelf's folder: by path components, both as written
    // and once links are resolved.
    bool owns(const std::string& path) const;

    // --- ShelfStore
    const std::vector<ShelfItem>& items() const override { return m_items; }
    void add(const std::vector<QUrl>& urls) override;
    void add(const std::string& text) override;
    void add(const QImage& image) override;
    // Takes file URLs or URLs, else a picture, else text; the items arrive after the loop's turn.
    bool accept(const QMimeData& dropped) override;
    void open(const ShelfItem& item) override;
    void copy(const ShelfItem& item) override;
    void reveal(const std::optional<std::vector<ShelfItem>>& items) override;
    // No service sends to nearby devices on this desktop: nothing is sent.
    void airDrop(const std::optional<std::vector<ShelfItem>>& items) override;
    bool canShareNearby() const override { return m_hooks.nearby != nullptr; }
    std::string shareNearbyMissing() const override;
    void clear() override;
    void remove(const QUuid& id) override;
    QMimeData* provider(const ShelfItem& item) override;

    // One item as stored, and back; none for a missing key, a wrong type or an unknown kind.
    static ostrel::JSONValue json(const ShelfItem& item);
    static std::optional<ShelfItem> fromJSON(const ostrel::JSONValue& value);
    // "Image 2025-03-07T09.41.05.png": the time in UTC, colons as dots.
    static std::string imageName(base::WallTime time);

private:
    void load();
    void save();
    // Removes what a kill left: temporaries of the index, pictures caught before they had their name.
    void sweep();
    void finish(int count);
    void deleteOwned(const ShelfItem& item);

    RunLoop& m_loop;
    std::filesystem::path m_directory;
    std::filesystem::path m_drops;
    Hooks m_hooks;
    std::vector<ShelfItem> m_items;
    base::WallTime m_lastSweep;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
