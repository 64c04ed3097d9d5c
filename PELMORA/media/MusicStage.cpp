// SPDX-License-Identifier: MIT
#include "media/MusicStage.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "media/LyricsService.h"

#include "platform/PlatformHosts.h"
#include "platform/ScreenSpace.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace pelmora {

namespace {

double stageSecondsBetween(base::WallTime from, base::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

bool stageHasScreens() {
    ScreenHost* screens = platformHosts().screens;
    return screens && !screens->screens().empty();
}

} // namespace

MusicStage::MusicStage(Hosts hosts) : m_hosts(std::move(hosts)) {}

MusicStage::~MusicStage() { releaseHold(); }

StageRules MusicStage::rules(const SuiteSettings& settings) {
    const std::int64_t stored = settings.stageIdleSeconds;
    // A delay of nothing would open the stage over whatever the person does the moment music plays.
    const double delay = stored >= 1 ? double(stored) : double(settings.stageIdleSeconds.defaultValue());
    return {settings.stageOnLock, settings.stageWhenIdle, delay};
}

void MusicStage::start(FeatureHub& suite) {
    m_suite = &suite;
    if (m_running)
        return;
    m_running = true;
    // A lock or an unlock that the session announces is acted on without waiting for the tick.
    if (m_hosts.presence)
        m_hosts.presence->watchLock([this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock() && m_running)
                lockChanged();
        });
    m_timer = Timer(m_hosts.loop, m_hosts.loop.every(kTick, [this, alive = std::weak_ptr<int>(m_alive)] {
                        if (alive.lock())
                            decide();
                    }));
}

void MusicStage::stop() {
    m_running = false;
    m_timer.cancel();
    m_lockTimer.cancel();
    hide();
}

void MusicStage::preview() { show(Place::preview); }

void MusicStage::dismiss() {
    if (full())
        hide();
}

void MusicStage::toggleLyrics() {
    if (!m_suite)
        return;
    if (!m_lyricsOpen && m_suite->settings.islandLyrics) {
        NowPlaying* source = m_suite->nowPlaying();
        if (auto* lyrics = dynamic_cast<LyricsService*>(m_suite->lyrics()); lyrics && source)
            lyrics->load(source->item());
    }
    set(m_lyricsOpen, !m_lyricsOpen, Field::lyricsOpen);
    if (m_lyricsOpen)
        set(m_vinylOut, false, Field::vinylOut);
}

void MusicStage::toggleVinyl() {
    m_vinylOnItsOwn = false;
    set(m_vinylOut, !m_vinylOut, Field::vinylOut);
}

void MusicStage::lockChanged() {
    m_lockTimer = Timer(m_hosts.loop, m_hosts.loop.after(kLockDelay, [this, alive = std::weak_ptr<int>(m_alive)] {
                            if (alive.lock())
                                decide();
                        }));
}

void MusicStage::screensChanged() {
    if (m_place != Place::hidden)
        show(m_place);
}

void MusicStage::decide() {
    if (!m_suite)
        return;
    const base::WallTime now = m_hosts.loop.now();
    NowPlaying* source = m_suite->nowPlaying();
    const bool playing = source && source->playing();
    if (playing)
        m_lastPlayed = now;
    const SuiteSettings& settings = m_suite->settings;
    const StageRules rules = MusicStage::rules(settings);
    StageRules::Facts facts;
    facts.locked = m_hosts.presence ? m_hosts.presence->locked().value_or(false) : false;
    const std::optional<double> idle = m_hosts.presence ? m_hosts.presence->idleSeconds() : std::nullopt;
    facts.idleFor = idle ? *idle : std::numeric_limits<double>::infinity();
    facts.playing = playing;
    // Who else holds the display is read only when the idle stage could open now.
    if (m_place == Place::hidden && !facts.locked && playing && rules.whenIdle && facts.idleFor >= rules.idleDelay) {
        CallFeed* calls = m_suite->calls();
        facts.busy = (calls && calls->current()) || (m_hosts.displayHeldElsewhere && m_hosts.displayHeldElsewhere());
    }
    facts.silentFor = playing ? 0 : stageSecondsBetween(m_lastPlayed, now);
    facts.hasTrack = source && source->item().has_value();
    const Place next = rules.place(facts, m_place);
    if (next != m_place) {
        if (next == Place::hidden)
            hide();
        else
            show(next);
    }

    std::optional<bool> adapter = m_hosts.onAdapter ? m_hosts.onAdapter() : std::nullopt;
    const bool hold = full() && playing && adapter.value_or(true);
    if (hold && !m_awake && m_hosts.displayHold)
        m_awake = m_hosts.displayHold->preventIdleSleep(kHoldName).value_or(0);
    else if (!hold)
        releaseHold();

    // No locker here lets a window above it, so a locked screen hides the stage as a blank one
    // does. The display is asked only while the stage shows.
    const bool covered = m_place != Place::hidden && m_hosts.presence && m_hosts.presence->screenUnseen();
    set(m_screenDark, covered, Field::screenDark);
    refreshBackdrop();
    if (m_place != Place::hidden && settings.stageVinyl && m_vinylOnItsOwn && !m_vinylOut && !m_lyricsOpen && playing &&
        stageSecondsBetween(m_shownAt, now) > kVinylDelay)
        set(m_vinylOut, true, Field::vinylOut);
    if (m_vinylOut && !settings.stageVinyl)
        set(m_vinylOut, false, Field::vinylOut);
}

void MusicStage::show(Place place) {
    m_hiding.cancel();
    if (!stageHasScreens() || !m_suite)
        return;
    // A stage no one can see would hold the display awake with no key or click to close it.
    if (!m_surface && m_hosts.makeSurface)
        m_surface = m_hosts.makeSurface(*this, *m_suite);
    if (!m_surface)
        return;
    const bool wantFull = StageRules::full(place);
    ScreenInfo screen = wantFull ? ScreenSpace::mouseScreen() : platformHosts().screens->screens().front();
    if (!wantFull)
        if (auto notch = ScreenSpace::notchScreen())
            screen = *notch;
    const bool wasFull = full();
    if (m_place == Place::hidden) {
        m_shownAt = m_hosts.loop.now();
        set(m_vinylOut, false, Field::vinylOut);
        m_vinylOnItsOwn = true;
    }
    if (m_screenSize != screen.frame.size) {
        m_screenSize = screen.frame.size;
        m_observers.notify(Field::screenSize);
    }
    Rect frame = screen.frame;
    if (!wantFull) {
        const Size size = metrics().compactPanel();
        const double x = std::round(screen.frame.minX() + (screen.frame.width() - size.width) / 2);
        const double y = std::round(screen.frame.minY() + screen.frame.height() * 0.43 - size.height / 2);
        frame = Rect(x, y, size.width, size.height);
    }
    refreshBackdrop(wantFull);
    if (m_place != place) {
        m_place = place;
        m_observers.notify(Field::place);
    }
    if (wantFull && !wasFull) {
        set(m_lyricsOpen, false, Field::lyricsOpen);
        m_surface->rememberFront();
    }
    m_surface->present(frame, wantFull);
    if (wantFull && !wasFull)
        m_surface->hideCursor();
    // No screen locker here lets a window above it: the card then waits below the lock.
    if (!wantFull)
        (void)m_surface->lift();
}

void MusicStage::hide() {
    if (m_place == Place::hidden && (!m_surface || !m_surface->visible()))
        return;
    const bool wasFull = full();
    if (m_place != Place::hidden) {
        m_place = Place::hidden;
        m_observers.notify(Field::place);
    }
    set(m_pointerAwake, false, Field::pointerAwake);
    m_asleep.cancel();
    releaseHold();
    if (m_surface) {
        m_surface->fadeOut();
        m_hiding = Timer(m_hosts.loop, m_hosts.loop.after(kHideAfterFade, [this, alive = std::weak_ptr<int>(m_alive)] {
                             if (!alive.lock() || m_place != Place::hidden)
                                 return;
                             m_surface->orderOut();
                             set(m_lyricsOpen, false, Field::lyricsOpen);
                             set(m_vinylOut, false, Field::vinylOut);
                         }));
        if (wasFull)
            m_surface->restoreFront();
    } else {
        set(m_lyricsOpen, false, Field::lyricsOpen);
        set(m_vinylOut, false, Field::vinylOut);
    }
}

void MusicStage::showForPicture(Place place, Size screen, bool pointerAwake, bool lyricsOpen) {
    m_screenSize = screen;
    m_place = place;
    m_pointerAwake = pointerAwake;
    m_lyricsOpen = lyricsOpen;
    m_backdropKey.reset();
    refreshBackdrop(full());
    for (Field field : {Field::screenSize, Field::place, Field::pointerAwake, Field::lyricsOpen})
        m_observers.notify(field);
}

bool MusicStage::key(Key key, bool repeat) {
    if (!full())
        return false;
    NowPlaying* source = m_suite ? m_suite->nowPlaying() : nullptr;
    // A held key repeats: the player hears it once, and closing twice changes nothing.
    if (repeat && key != Key::other)
        return true;
    switch (key) {
    case Key::space:
        if (source)
            source->toggle();
        return true;
    case Key::left:
        if (source)
            source->previous();
        return true;
    case Key::right:
        if (source)
            source->next();
        return true;
    case Key::other:
        hide();
        return true;
    }
    return true;
}

void MusicStage::keyElsewhere() {
    if (full())
        hide();
}

void MusicStage::pointerMoved() {
    if (!full())
        return;
    set(m_pointerAwake, true, Field::pointerAwake);
    m_asleep = Timer(m_hosts.loop, m_hosts.loop.after(kPointerSleep, [this, alive = std::weak_ptr<int>(m_alive)] {
                         if (!alive.lock())
                             return;
                         set(m_pointerAwake, false, Field::pointerAwake);
                         if (m_surface && full())
                             m_surface->hideCursor();
                     }));
}

void MusicStage::refreshBackdrop() { refreshBackdrop(full()); }

void MusicStage::refreshBackdrop(bool forFull) {
    if (!forFull || !m_suite)
        return;
    NowPlaying* source = m_suite->nowPlaying();
    const QImage artwork = source ? source->artwork() : QImage();
    if (artwork.isNull()) {
        if (!m_backdrop.isNull() || m_backdropKey) {
            m_backdrop = QImage();
            m_backdropKey.reset();
            m_observers.notify(Field::backdrop);
        }
        return;
    }
    if (m_backdropKey == artwork.cacheKey())
        return;
    m_backdropKey = artwork.cacheKey();
    m_backdrop = stageBlurred(artwork);
    m_observers.notify(Field::backdrop);
}

void MusicStage::releaseHold() {
    if (m_awake && m_hosts.displayHold)
        m_hosts.displayHold->release(m_awake);
    m_awake = 0;
}

void MusicStage::set(bool& field, bool value, Field which) {
    if (field == value)
        return;
    field = value;
    m_observers.notify(which);
}

namespace {

// One pass of a Gaussian blur along rows (or columns) of premultiplied pixels, edges clamped.
void stageBlurPass(const QImage& from, QImage& to, const std::vector<double>& kernel, bool rows) {
    const int w = from.width();
    const int h = from.height();
    const int r = int(kernel.size() / 2);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double a = 0, red = 0, green = 0, blue = 0;
            for (int k = -r; k <= r; ++k) {
                const int sx = rows ? std::clamp(x + k, 0, w - 1) : x;
                const int sy = rows ? y : std::clamp(y + k, 0, h - 1);
                const QRgb p = reinterpret_cast<const QRgb*>(from.constScanLine(sy))[sx];
                const double weight = kernel[std::size_t(k + r)];
                a += qAlpha(p) * weight;
                red += qRed(p) * weight;
                green += qGreen(p) * weight;
                blue += qBlue(p) * weight;
            }
            const auto c = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            out[x] = qRgba(c(red), c(green), c(blue), c(a));
        }
    }
}

} // namespace

QImage stageBlurred(const QImage& image) {
    if (image.isNull())
        return {};
    QImage small(96, 96, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter p(&small);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 96, 96), image);
    }
    // Radius 14 as a blur radius: the deviation is the radius itself, cut at three deviations.
    const double sigma = 14;
    const int r = int(std::ceil(sigma * 3));
    std::vector<double> kernel(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += kernel[std::size_t(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double& k : kernel)
        k /= sum;
    QImage across(small.size(), small.format());
    QImage blurred(small.size(), small.format());
    stageBlurPass(small, across, kernel, true);
    stageBlurPass(across, blurred, kernel, false);
    // Saturation 1.4 about the luma, as colour controls do.
    for (int y = 0; y < blurred.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        for (int x = 0; x < blurred.width(); ++x) {
            const QRgb p = line[x];
            const double luma = 0.2125 * qRed(p) + 0.7154 * qGreen(p) + 0.0721 * qBlue(p);
            const auto s = [&](int v) { return std::clamp(int(std::lround(luma + (v - luma) * 1.4)), 0, qAlpha(p)); };
            line[x] = qRgba(s(qRed(p)), s(qGreen(p)), s(qBlue(p)), qAlpha(p));
        }
    }
    return blurred;
}

} // namespace pelmora
