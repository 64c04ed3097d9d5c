// SPDX-License-Identifier: MIT
#pragma once

#include "island/Observers.h"

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What the island reads of the downloads feature: the downloads running now and the files
// finished lately, and three ways to open them. The feature itself is not in this program, so
// the hub has none; the island's views and activity take any object that answers this.
class DownloadWatcher {
public:
    using Date = std::chrono::system_clock::time_point;

    // One download in progress.
    struct Active {
        std::string id;
        std::string name;            // the file name
        std::int64_t bytes = 0;      // received so far
        std::optional<std::int64_t> total; // the expected size
        double speed = 0;            // bytes per second
        std::string source;
        Date started;

        // bytes ÷ total, held to 0…1; none without a positive total.
        std::optional<double> progress() const;
        // Seconds still to go at the current speed; none without a total or above 1 byte/s.
        std::optional<double> remaining() const;
    };

    // One finished file.
    struct Finished {
        QUrl url; // a file URL
        std::string name;
        std::int64_t size = 0;
        Date date;

        std::string id() const { return url.path().toStdString(); }
    };

    virtual ~DownloadWatcher() = default;

    // In the watcher's order.
    virtual const std::vector<Active>& active() const = 0;
    // Newest first.
    virtual const std::vector<Finished>& finished() const = 0;
    // Opens the file with its default application.
    virtual void open(const QUrl& url) = 0;
    // Shows the file selected in the file manager.
    virtual void reveal(const QUrl& url) = 0;
    // Opens the folder the watcher observes.
    virtual void openFolder() = 0;

    // Told after active or finished changed.
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

protected:
    void changed() const { m_observers.notify(); }

private:
    Observers<> m_observers;
};

} // namespace pelmora
