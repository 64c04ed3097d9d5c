// SPDX-License-Identifier: MIT
#include "SnapshotProvider.h"

#include "Words.h"

#include <QByteArray>

#include <algorithm>

namespace pelmora::widgets {

namespace {

std::chrono::duration<double> seconds(double count) { return std::chrono::duration<double>(count); }

} // namespace

SnapshotEntry SnapshotEntry::sample(WidgetDate now) {
    WidgetSnapshot snapshot;
    snapshot.language = Words::systemLanguage();
    WidgetSnapshot::Track track;
    track.title = "Paper Lanterns";
    track.artist = "The Quiet Hours";
    track.album = "Harbour Lights";
    track.duration = 214;
    track.elapsed = 74;
    track.at = now;
    track.playing = true;
    track.app = "Music";
    track.tint = {0.42, 0.62, 0.86};
    track.artwork = false;
    snapshot.track = track;
    WidgetSnapshot::Mac mac;
    mac.name = "Workstation";
    mac.battery = 0.82;
    mac.charging = false;
    mac.onAdapter = false;
    mac.minutesLeft = 312;
    mac.cpu = 0.18;
    mac.memory = 0.56;
    mac.memoryUsed = 13'000'000'000;
    mac.memoryTotal = 24'000'000'000;
    mac.diskFree = 312'000'000'000;
    snapshot.mac = mac;
    snapshot.agents = {
        {"claude", "Claude", true, "PELMORA", now - seconds(754), 1'240'000},
        {"codex", "Codex", false, "site", std::nullopt, 380'000},
    };
    return {now, std::move(snapshot), QImage()};
}

SnapshotProvider::SnapshotProvider(std::string kind, Folder folder, Clock clock)
    : m_kind(std::move(kind)), m_folder(std::move(folder)), m_clock(std::move(clock)) {}

WidgetDate SnapshotProvider::systemNow() {
    return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now());
}

SnapshotEntry SnapshotProvider::placeholder() const { return SnapshotEntry::sample(m_clock()); }

SnapshotEntry SnapshotProvider::current() const {
    SnapshotEntry entry;
    const auto folder = m_folder ? m_folder() : std::nullopt;
    if (folder)
        entry.snapshot = WidgetShared::read(*folder);
    // The flag decides, not the playing state: a paused song's cover is read too.
    if (folder && entry.snapshot && entry.snapshot->track && entry.snapshot->track->artwork)
        if (const auto bytes = WidgetShared::readFile(*folder, WidgetShared::artworkName, WidgetShared::artworkLimit))
            entry.artwork = QImage::fromData(QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size())));
    entry.date = m_clock();
    return entry;
}

SnapshotEntry SnapshotProvider::snapshot(bool preview) const {
    SnapshotEntry entry = current();
    if (preview && !entry.snapshot)
        return SnapshotEntry::sample(m_clock());
    return entry;
}

SnapshotProvider::Timeline SnapshotProvider::timeline() const {
    Timeline timeline{current(), {}};
    timeline.reloadAt = m_clock() + seconds(kRefresh);
    const auto& snapshot = timeline.entry.snapshot;
    if (m_kind == WidgetShared::Kind::music && snapshot && snapshot->track && snapshot->track->playing &&
        snapshot->track->duration > 0) {
        const WidgetDate end = snapshot->track->ends() + seconds(kAfterEnd);
        const WidgetDate soon = m_clock() + seconds(kSoonest);
        timeline.reloadAt = std::max(end, soon);
    }
    return timeline;
}

} // namespace pelmora::widgets
