// SPDX-License-Identifier: MIT
#pragma once

#include "island/Observers.h"

#include <Base/Clock.h>

#include <QUrl>
#include <QUuid>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;
class QMimeData;

namespace pelmora {

// One thing parked on the shelf: a file, a text or a link.
struct ShelfItem {
    enum class Kind { file, text, link };

    QUuid id;
    Kind kind = Kind::file;
    std::optional<std::string> path; // files
    std::optional<std::string> text; // texts and links: a link's whole address
    base::WallTime added = std::chrono::system_clock::now();

    // A file's last path component; a text's first line that is not blank, trimmed; a link's
    // host, else its text; empty when the field is missing.
    std::string title() const;
    // A file URL for a file, the link parsed for a link; none for a text or a link that is no URL.
    std::optional<QUrl> url() const;

    // A text, trimmed: a link when it is a web address (http or https, any case) without a
    // space, a text otherwise; never a file.
    static Kind kindFor(std::string_view text);
    // A file for a file URL, a link for any other.
    static Kind kindFor(const QUrl& url);
};

// The drop shelf as the island, its panel and the features that put things on it see it; the
// hub's slot holds the program's one shelf. Main thread only.
class ShelfStore {
public:
    virtual ~ShelfStore() = default;

    // Newest first.
    virtual const std::vector<ShelfItem>& items() const = 0;
    // Files (by path, where they lie) and links, each once; a text; a picture saved as a PNG in
    // the shelf's own folder. New items go in front.
    virtual void add(const std::vector<QUrl>& urls) = 0;
    virtual void add(const std::string& text) = 0;
    virtual void add(const QImage& image) = 0;
    // Takes what was dropped (file URLs or URLs, else an image, else text); whether any was taken.
    virtual bool accept(const QMimeData& dropped) = 0;
    // A file or link in its default application; a text is copied instead.
    virtual void open(const ShelfItem& item) = 0;
    // Onto the clipboard: a file as its URL, a text or link as plain text.
    virtual void copy(const ShelfItem& item) = 0;
    // The file items of the list (none: of the whole shelf) selected in the file manager.
    virtual void reveal(const std::optional<std::vector<ShelfItem>>& items) = 0;
    // Sends the files and links of the list (none: of the whole shelf) to nearby devices.
    virtual void airDrop(const std::optional<std::vector<ShelfItem>>& items) = 0;
    // Whether anything can send to nearby devices; without it the shelf offers no share button.
    virtual bool canShareNearby() const { return false; }
    // What sharing nearby lacks now, in the panel's language (no service, no device in reach);
    // empty while a device takes what is sent. The share button says it.
    virtual std::string shareNearbyMissing() const { return {}; }
    virtual void clear() = 0;
    virtual void remove(const QUuid& id) = 0;
    // What dragging the item out carries; the caller owns it.
    virtual QMimeData* provider(const ShelfItem& item) = 0;

    // Told after items changed.
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

protected:
    void changed() const { m_observers.notify(); }

private:
    Observers<> m_observers;
};

} // namespace pelmora
