// SPDX-License-Identifier: MIT
#pragma once

#include "island/DownloadWatcher.h"
#include "island/HomeFeeds.h"
#include "island/ShelfStore.h"

#include <QImage>

#include <utility>
#include <vector>

namespace pelmora {

class FeatureHub;

// Fixed sample feeds for the island's pictures: a track with its cover and synced lyrics, a
// calendar, a call and downloads. They hold what they are given and do nothing when asked to
// play, open or seek. Main thread only.
struct IslandSamples {
    static constexpr double trackLength = 214, trackAt = 84;

    // The sample cover: a sun over dark waves, 104 points square at scale 2.
    static QImage cover();
    // The cover's light colour, also the sample tint.
    static QColor gold();

    class Track final : public NowPlaying {
    public:
        Track(NowPlayingItem item, QImage cover) : m_item(std::move(item)), m_cover(std::move(cover)) {}
        std::optional<NowPlayingItem> item() const override { return m_item; }
        QImage artwork() const override { return m_cover; }
        QColor tint() const override { return gold(); }
        std::optional<std::string> appPath() const override { return std::nullopt; }
        std::optional<std::string> appName() const override { return std::nullopt; }
        bool available() const override { return true; }
        void openPlayer() override {}
        void toggle() override {}
        void next() override {}
        void previous() override {}
        void seek(double) override {}

    private:
        std::optional<NowPlayingItem> m_item;
        QImage m_cover;
    };

    class Silence final : public NowPlaying {
    public:
        std::optional<NowPlayingItem> item() const override { return std::nullopt; }
        QImage artwork() const override { return {}; }
        QColor tint() const override { return gold(); }
        std::optional<std::string> appPath() const override { return std::nullopt; }
        std::optional<std::string> appName() const override { return std::nullopt; }
        bool available() const override { return true; }
        void openPlayer() override {}
        void toggle() override {}
        void next() override {}
        void previous() override {}
        void seek(double) override {}
    };

    class SyncedLyrics final : public Lyrics {
    public:
        // Six lines spread evenly over the sample track.
        SyncedLyrics();
        State state() const override { return State::synced; }
        Lines lines(double position) const override;

    private:
        std::vector<std::pair<double, std::string>> m_lines;
    };

    class Calendar final : public CalendarFeed {
    public:
        explicit Calendar(std::vector<Event> events) : m_events(std::move(events)) {}
        Access access() const override { return Access::granted; }
        std::vector<Event> events() const override { return m_events; }
        void open(const Event&) override {}
        void requestAccess() override {}

    private:
        std::vector<Event> m_events;
    };

    class Call final : public CallFeed {
    public:
        explicit Call(CallMonitor::Call call) : m_call(std::move(call)) {}
        std::optional<CallMonitor::Call> current() const override { return m_call; }

    private:
        CallMonitor::Call m_call;
    };

    class Downloads final : public DownloadWatcher {
    public:
        Downloads(std::vector<Active> active, std::vector<Finished> finished)
            : m_active(std::move(active)), m_finished(std::move(finished)) {}
        const std::vector<Active>& active() const override { return m_active; }
        const std::vector<Finished>& finished() const override { return m_finished; }
        void open(const QUrl&) override {}
        void reveal(const QUrl&) override {}
        void openFolder() override {}

    private:
        std::vector<Active> m_active;
        std::vector<Finished> m_finished;
    };

    class Shelf final : public ShelfStore {
    public:
        explicit Shelf(std::vector<ShelfItem> items) : m_items(std::move(items)) {}
        const std::vector<ShelfItem>& items() const override { return m_items; }
        void add(const std::vector<QUrl>&) override {}
        void add(const std::string&) override {}
        void add(const QImage&) override {}
        bool accept(const QMimeData&) override { return false; }
        void open(const ShelfItem&) override {}
        void copy(const ShelfItem&) override {}
        void reveal(const std::optional<std::vector<ShelfItem>>&) override {}
        void airDrop(const std::optional<std::vector<ShelfItem>>&) override {}
        void clear() override {}
        void remove(const QUuid&) override {}
        QMimeData* provider(const ShelfItem&) override;

    private:
        std::vector<ShelfItem> m_items;
    };

    // A file with a long name, a right-to-left file, a text and a link.
    static std::vector<ShelfItem> shelf();

    // The sample track at 84 s of 214 s, standing still, its title long enough to be cut.
    static NowPlayingItem track(base::WallTime now);
    // An event starting in 25 minutes and one tomorrow, one of them with an emoji.
    static std::vector<CalendarFeed::Event> events(base::WallTime now);
    // A call of three minutes and a half.
    static CallMonitor::Call call(std::chrono::system_clock::time_point now);
    // Two downloads under way (one with a right-to-left name) and three finished files.
    static std::vector<DownloadWatcher::Active> active(std::chrono::system_clock::time_point now);
    static std::vector<DownloadWatcher::Finished> finished(std::chrono::system_clock::time_point now);

    // Puts feeds into the hub's empty slots for as long as it lives, and takes them out again.
    class InHub {
    public:
        InHub(FeatureHub& hub, NowPlaying* nowPlaying, Lyrics* lyrics, CalendarFeed* calendar, CallFeed* calls,
              DownloadWatcher* downloads, ShelfStore* shelf = nullptr);
        ~InHub();
        InHub(const InHub&) = delete;
        InHub& operator=(const InHub&) = delete;

    private:
        FeatureHub& m_hub;
        bool m_nowPlaying = false, m_lyrics = false, m_calendar = false, m_calls = false, m_downloads = false,
             m_shelf = false;
    };
};

} // namespace pelmora
