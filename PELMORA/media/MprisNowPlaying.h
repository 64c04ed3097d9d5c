// SPDX-License-Identifier: MIT
#pragma once

#include "island/HomeFeeds.h"

#include "host/RunLoop.h"

#include <OstrelCore/JSONValue.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class HelperProcess;

// The application's one source of the current track: it keeps the now-playing helper running
// (perl with libPELMORAMedia loaded, which follows the MPRIS players of the session bus), turns
// its JSON lines into the item, the cover, the cover's tint and the player's desktop entry, and
// writes playback commands back to it. A helper that ends while wanted is started again after
// 3, 6, 9, 12, 15 and 15 s; the seventh end without a ready line in between gives up until the
// next start(). Main thread only; the helper's output comes back through the loop.
class MprisNowPlaying final : public NowPlaying {
public:
    static constexpr int kRestartLimit = 7;
    // A line longer than this is no line of the helper's (a cover is at most 6 MiB, 8 in base64).
    static constexpr std::size_t kLineLimit = 12u << 20;
    static constexpr std::string_view kLibraryName = "libPELMORAMedia.so";

    // The desktop entry of the application behind a process.
    struct App {
        std::string entry; // the .desktop file
        std::string name;  // its name for people
    };

    struct Hosts {
        RunLoop& loop;
        // The helper library; none: the source is unavailable.
        std::optional<std::filesystem::path> library = MprisNowPlaying::library();
        std::filesystem::path perl = "/usr/bin/perl";
        // The desktop entry of a running process, or none.
        std::function<std::optional<App>(std::int32_t pid)> appOf = nullptr;
        // Starts the application of a desktop entry.
        std::function<void(const std::string& entry)> launch = nullptr;
    };

    explicit MprisNowPlaying(Hosts hosts);
    ~MprisNowPlaying() override;

    // The three lines perl runs: load the library named by the first argument (status 3 when it
    // does not load), find its export (status 4 when missing) and call it.
    static std::string script();
    // The library in the program's library folder (next to bin/, in lib/), when it is there.
    static std::optional<std::filesystem::path> library();
    // The accent colour of a cover, from a 12 × 12 rendering of it.
    static QColor tint(const QImage& image);
    static QColor initialTint();

    // --- the NowPlaying feed
    std::optional<NowPlayingItem> item() const override { return m_item; }
    QImage artwork() const override { return m_artwork; }
    QColor tint() const override { return m_tint; }
    std::optional<std::string> appPath() const override;
    std::optional<std::string> appName() const override;
    bool available() const override { return m_available; }
    void openPlayer() override;
    void toggle() override { send("toggle"); }
    void next() override { send("next"); }
    void previous() override { send("previous"); }
    void seek(double fraction) override;

    // Wanted from now on: starts the helper unless one runs. Any number of calls start one helper.
    void start();
    // Not wanted: ends the helper without a restart and forgets the item.
    void stop();
    // Sample content for the rendered panels; the helper is left alone.
    void preview(std::optional<NowPlayingItem> item, QImage artwork, QColor tint, std::optional<App> app);

    // Called once per change of track, after the source shows it.
    std::function<void(const NowPlayingItem&)> onTrackChange = nullptr;

    // --- read by tests
    bool running() const { return m_helper != nullptr; }
    bool wanted() const { return m_wanted; }
    int restarts() const { return m_restarts; }
    std::optional<std::int32_t> helperPid() const;
    std::size_t buffered() const { return m_buffer.size(); }
    // Takes output as if the helper had written it (lines split anyhow).
    void received(std::string_view bytes);

private:
    void launch();
    void ended(std::uint64_t generation);
    void apply(const ostrel::JSONValue& line);
    void send(std::string_view command);
    void setAvailable(bool available);

    Hosts m_hosts;
    std::optional<NowPlayingItem> m_item;
    QImage m_artwork;
    QColor m_tint;
    std::optional<App> m_app;
    bool m_available = true;

    std::unique_ptr<HelperProcess> m_helper;
    std::uint64_t m_generation = 0; // of the helper now running; output of earlier ones is dropped
    std::string m_buffer;
    bool m_skipping = false; // inside a line over the limit, dropped up to its line feed
    int m_restarts = 0;
    bool m_wanted = false;
    Timer m_restart;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
