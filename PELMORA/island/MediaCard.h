// SPDX-License-Identifier: MIT
#pragma once

#include "island/HomeFeeds.h"
#include "island/IdleMedia.h"
#include "island/IslandTiles.h"

#include "host/RunLoop.h"

#include "platform/kit/SpringAnimation.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

class AppIconView;
class EqualizerBars;
class FeatureHub;

// A round media button: the symbol on a circle that shows only while hovered.
class MediaButton : public IslandButton {
public:
    MediaButton(std::string symbol, double size, std::function<void()> action, QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    const std::string& symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    double m_size;
};

// The card's lyric line: the synced line of the moment (or "♪" before the first) with the next
// under it, redrawn every 0.25 s while shown; else "Finding lyrics…" while they load, else the
// album, else nothing.
class LyricLine : public QWidget {
public:
    static constexpr int height = 30;
    // The room the line of the moment and the next one take in this font: at least height.
    static int drawnHeight();
    enum class Kind { lines, finding, album, nothing };
    struct Shown {
        Kind kind = Kind::nothing;
        std::string first;               // the line of the moment, the searching text or the album
        std::optional<std::string> next; // the line after, for synced lyrics
    };
    static Shown shown(bool lyricsOn, const Lyrics* lyrics, const NowPlayingItem& item, base::WallTime at);

    LyricLine(FeatureHub& suite, const NowPlaying& nowPlaying, const Lyrics* lyrics, NowPlayingItem item,
              QWidget* parent = nullptr);
    void setItem(NowPlayingItem item);
    // Starts or stops the timeline when the lyrics' state or the switch changed.
    void follow();
    Shown now() const;
    bool ticking() const { return m_timeline.active(); }
    // The line that is leaving while a new one comes in; none at rest.
    std::optional<std::string> leaving() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Starts the change of lines when the line of the moment is a new one.
    void tick();

    FeatureHub& m_suite;
    const NowPlaying& m_nowPlaying;
    const Lyrics* m_lyrics;
    NowPlayingItem m_item;
    Timer m_timeline;
    std::string m_current;
    std::string m_previous;
    SpringAnimation* m_swap;
};

// The position bar with the elapsed and remaining times, redrawn every 0.5 s while shown. A drag
// (a plain click too) moves the shown position; only the release seeks, once.
class Scrubber : public QWidget {
public:
    static constexpr int bar = 10, gap = 3;

    Scrubber(NowPlayingItem item, QColor tint, std::optional<double>& scrub, std::function<void(double)> seek,
             RunLoop& loop, QWidget* parent = nullptr);
    void setItem(NowPlayingItem item);
    void setTint(QColor tint);
    // The fraction drawn now: the drag's while one is under way, else the played one.
    double shown() const;
    // The seconds the shown position stands for.
    double elapsed() const;
    std::string elapsedText() const;
    std::string remainingText() const;
    bool timesShown() const { return m_item.duration > 0; }
    bool ticking() const { return m_timeline.active(); }
    static int totalHeight();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drag(double x);

    NowPlayingItem m_item;
    QColor m_tint;
    std::optional<double>& m_scrub;
    std::function<void(double)> m_seek;
    RunLoop& m_loop;
    Timer m_timeline;
    bool m_dragging = false;
};

// How the idle card finds and starts players: the XDG data folders (none: the system's) and
// the launch.
struct MediaIdleOptions {
    LaunchChip::Launch launch = gioLaunch;
    std::optional<std::vector<QString>> dataDirs = std::nullopt;
};

// The left half of the home tab: the cover with the player's icon, title and artist, the
// equalizer, the lyric line, the scrubber and the transport buttons; the idle card while
// nothing plays. It follows the now-playing feed, the lyrics and the switches.
class MediaCard : public QWidget {
public:
    static constexpr int cardWidth = 340, cover = 104, gap = 14, top = 4;

    using Idle = MediaIdleOptions;

    MediaCard(FeatureHub& suite, NowPlaying& nowPlaying, Lyrics* lyrics, Idle idle = {}, QWidget* parent = nullptr);
    ~MediaCard() override;

    // Set while nothing plays.
    IdleMedia* idle() const { return m_idle; }
    EqualizerBars* equalizer() const { return m_equalizer; }
    LyricLine* lyricLine() const { return m_lyric; }
    Scrubber* scrubber() const { return m_scrubber; }
    MediaButton* previousButton() const { return m_previous; }
    MediaButton* playButton() const { return m_play; }
    MediaButton* nextButton() const { return m_next; }
    AppIconView* appIcon() const { return m_appIcon; }
    std::string subtitle() const;
    const std::optional<double>& scrub() const { return m_scrub; }
    QRect coverRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void refresh();
    void place();
    int playingHeight() const;
    QRectF infoRect() const;

    FeatureHub& m_suite;
    NowPlaying& m_nowPlaying;
    Lyrics* m_lyrics;
    Idle m_idleOptions;
    std::optional<NowPlayingItem> m_item;
    std::optional<double> m_scrub;
    IdleMedia* m_idle = nullptr;
    QWidget* m_body = nullptr;
    EqualizerBars* m_equalizer = nullptr;
    LyricLine* m_lyric = nullptr;
    Scrubber* m_scrubber = nullptr;
    MediaButton* m_previous = nullptr;
    MediaButton* m_play = nullptr;
    MediaButton* m_next = nullptr;
    AppIconView* m_appIcon = nullptr;
    bool m_coverPressed = false;
    int m_nowPlayingObserver = 0, m_lyricsObserver = 0, m_suiteObserver = 0;
    int m_equalizerSwitch = 0, m_lyricsSwitch = 0;
};

} // namespace pelmora
