// SPDX-License-Identifier: MIT
#pragma once

#include "updates/WidgetShared.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelmora::widgets {

// One timeline entry: what a widget draws until the next.
struct SnapshotEntry {
    WidgetDate date{};
    std::optional<WidgetSnapshot> snapshot;
    // Only when the track says a cover was written and the file is a picture; null otherwise.
    QImage artwork;

    // The made-up song, computer and agents of the gallery and the placeholder, dated `now`.
    static SnapshotEntry sample(WidgetDate now);
};

// The timeline of one widget kind, read afresh from the container on every request; it keeps
// nothing between requests and never writes.
class SnapshotProvider {
public:
    using Folder = std::function<std::optional<std::filesystem::path>()>;
    using Clock = std::function<WidgetDate()>;

    struct Timeline {
        SnapshotEntry entry;
        WidgetDate reloadAt{};
    };

    static constexpr double kRefresh = 900;
    static constexpr double kAfterEnd = 2;
    static constexpr double kSoonest = 20;

    explicit SnapshotProvider(std::string kind, Folder folder = WidgetShared::folder, Clock clock = systemNow);

    const std::string& kind() const { return m_kind; }
    SnapshotEntry placeholder() const;
    // For a transient display: the gallery (preview) shows the sample while there is no snapshot.
    SnapshotEntry snapshot(bool preview) const;
    // One entry and when to ask again: 900 s, except for a playing song of the music widget,
    // 2 s after its end but never sooner than 20 s from now.
    Timeline timeline() const;
    SnapshotEntry current() const;

    static WidgetDate systemNow();

private:
    std::string m_kind;
    Folder m_folder;
    Clock m_clock;
};

} // namespace pelmora::widgets
