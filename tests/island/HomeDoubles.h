// SPDX-License-Identifier: MIT
#pragma once

// Stand-ins for the features that feed the home tab, holding exactly what the tab reads of
// them; every change tells the observers, as the features do.

#include "island/DownloadWatcher.h"
#include "island/HomeFeeds.h"

#include "host/RunLoop.h"

#include <algorithm>
#include <utility>

namespace pelmora::test {

class FakeNowPlaying final : public NowPlaying {
public:
    explicit FakeNowPlaying(RunLoop& loop) : m_loop(loop) {}

    std::optional<NowPlayingItem> current;
    QImage cover;
    QColor colour = QColor::fromRgbF(0.906f, 0.769f, 0.561f);
    std::optional<std::string> app;
    std::optional<std::string> name;
    bool works = true;
    int opens = 0, toggles = 0, nexts = 0, previouses = 0;
    std::vector<double> seeks;

    void notify() { changed(); }

    std::optional<NowPlayingItem> item() const override { return current; }
    QImage artwork() const override { return cover; }
    QColor tint() const override { return colour; }
    std::optional<std::string> appPath() const override { return app; }
    std::optional<std::string> appName() const override { return app ? name : std::nullopt; }
    bool available() const override { return works; }
    void openPlayer() override {
        if (app)
            ++opens;
    }
    void toggle() override { ++toggles; }
    void next() override { ++nexts; }
    void previous() override { ++previouses; }
    void seek(double fraction) override {
        seeks.push_back(fraction);
        if (!current || !(current->duration > 0))
            return;
        current->elapsed = std::clamp(current->duration * fraction, 0.0, current->duration);
        current->stamp = m_loop.now();
        changed();
    }

private:
    RunLoop& m_loop;
};

class FakeLyrics final : public Lyrics {
public:
    State now = State::idle;
    std::vector<std::pair<double, std::string>> timed; // start, text; in time order

    void notify() { changed(); }
    State state() const override { return now; }
    Lines lines(double position) const override {
        if (timed.empty())
            return {};
        const auto after = std::upper_bound(timed.begin(), timed.end(), position + 0.25,
                                            [](double p, const auto& line) { return p < line.first; });
        if (after == timed.begin())
            return {std::nullopt, timed.front().second, 0};
        const auto at = after - 1;
        const double length = after == timed.end() ? 4 : after->first - at->first;
        Lines out;
        out.current = at->second;
        if (after != timed.end())
            out.next = after->second;
        out.progress = std::clamp((position - at->first) / std::max(0.5, length), 0.0, 1.0);
        return out;
    }
};

class FakeCalendar final : public CalendarFeed {
public:
    Access granted = Access::granted;
    std::vector<Event> list;
    std::vector<std::string> opened;
    int requests = 0;

    void notify() { changed(); }
    Access access() const override { return granted; }
    std::vector<Event> events() const override { return list; }
    void open(const Event& event) override { opened.push_back(event.id); }
    void requestAccess() override { ++requests; }
};

class FakeCalls final : public CallFeed {
public:
    std::optional<CallMonitor::Call> call;
    void set(std::optional<CallMonitor::Call> next) {
        call = std::move(next);
        changed();
    }
    std::optional<CallMonitor::Call> current() const override { return call; }
};

class FakeDownloads final : public DownloadWatcher {
public:
    std::vector<Active> list;
    std::vector<Finished> done;
    void set(std::vector<Active> next) {
        list = std::move(next);
        changed();
    }
    const std::vector<Active>& active() const override { return list; }
    const std::vector<Finished>& finished() const override { return done; }
    void open(const QUrl&) override {}
    void reveal(const QUrl&) override {}
    void openFolder() override {}
};

} // namespace pelmora::test
