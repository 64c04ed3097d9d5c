// SPDX-License-Identifier: MIT
#pragma once

#include "host/PhotoLibrary.h"
#include "host/RunLoop.h"
#include "host/ThreadRunLoop.h"
#include "photos/PhotoHit.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QMimeData;

namespace pelmora {

class ShelfStore;

// What can be done with a found picture: its thumbnail, a file for it (a library picture is
// exported into the caches folder first and kept there), opening it, showing it in the file
// manager, copying it, shelving it and dragging it. Main thread; files and thumbnails are made
// one after the other on a worker thread of its own and come back through the run loop.
class PhotoActions {
public:
    struct Hosts {
        RunLoop& loop;
        // The program's caches folder; library copies go under its "Photos".
        std::filesystem::path caches;
        // None: library pictures have no file and no thumbnail.
        const PhotoLibrary* library = nullptr;
        // Opens a file or a folder with the desktop's default application.
        std::function<void(const std::filesystem::path&)> open = nullptr;
        // Shows the file selected in the file manager.
        std::function<void(const std::filesystem::path&)> reveal = nullptr;
        // The drop shelf, looked up at each use; none (or no function): nothing is shelved.
        std::function<ShelfStore*()> shelf = nullptr;
    };

    static constexpr int tileSize = 140; // points; thumbnails are twice that in pixels
    static constexpr std::string_view folder = "Photos";

    explicit PhotoActions(Hosts hosts);
    ~PhotoActions();
    PhotoActions(const PhotoActions&) = delete;
    PhotoActions& operator=(const PhotoActions&) = delete;

    // The desktop's: xdg-open, the file manager over D-Bus (else its folder opened), the hub's
    // shelf, the program's caches folder and the photo search's library.
    static Hosts desktop(RunLoop& loop);
    // The file manager's ShowItems on the session bus; when nobody answers, `fallback` gets the
    // file's folder.
    static void showItem(const std::filesystem::path& file, std::function<void(const std::filesystem::path&)> fallback);

    // The text as one safe file name: every "/" a "-", NUL characters dropped; none when that
    // leaves "", "." or "..", or more than 255 bytes.
    static std::optional<std::string> component(std::string_view text);
    // Where the copy of a library picture goes: "Photos/<identifier>/<file name>" under the
    // caches folder, each made one safe component; none when either gives none.
    static std::optional<std::filesystem::path> exportPath(const std::filesystem::path& caches,
                                                           std::string_view identifier, std::string_view fileName);
    // The resource a library picture is exported from: the first photo or full-size photo, else
    // the first; none without resources.
    static std::optional<std::size_t> exported(const std::vector<PhotoLibrary::Resource>& resources);
    // What the clipboard and a drag carry for files: their URLs (text/uri-list) and the file
    // managers' copied-files list. The caller owns it.
    static QMimeData* filesData(const std::vector<std::filesystem::path>& files);

    // A thumbnail at most twice `size` pixels on its longer side; null when none can be made.
    // Blocks; any thread.
    QImage thumbnail(const PhotoHit& hit, int size) const;
    // The picture's file: a folder picture's own path (absolute paths only), a library
    // picture's exported copy (made once, 0600, under the caches folder's "Photos"). Blocks;
    // any thread.
    std::optional<std::filesystem::path> file(const PhotoHit& hit) const;

    // The thumbnail on the worker, handed to `then` unless `owner` has gone by then (a job whose
    // owner went before it started is skipped). Kept for later tiles of the same picture.
    void thumbnail(const PhotoHit& hit, int size, std::weak_ptr<void> owner, std::function<void(QImage)> then);
    void file(const PhotoHit& hit, std::function<void(std::optional<std::filesystem::path>)> then);
    // Each does nothing, silently, when the picture has no file.
    void open(const PhotoHit& hit);
    void reveal(const PhotoHit& hit);
    void copy(const PhotoHit& hit);
    // The files of the pictures, in their order, onto the shelf in one addition; pictures without
    // a file are left out, and nothing is added when none has one.
    void shelve(std::vector<PhotoHit> hits);
    bool canShelve() const;
    // What dragging the picture carries. Qt has no file promise that is filled only when dropped,
    // so a library picture is exported here, before the drag starts (this blocks). None without
    // a file.
    QMimeData* dragData(const PhotoHit& hit) const;

    // A thumbnail made before; none when it was never made.
    std::optional<QImage> remembered(const std::string& id) const;
    void remember(const std::string& id, QImage image);
    RunLoop& loop() const { return m_hosts.loop; }

private:
    void work(std::function<void()> job);

    Hosts m_hosts;
    std::map<std::string, QImage> m_thumbnails; // main thread
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    ThreadRunLoop m_worker{"photo-actions"}; // last: joined first, its queue dropped
};

} // namespace pelmora
