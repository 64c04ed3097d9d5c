// SPDX-License-Identifier: MIT
#include "island/MediaCard.h"

#include "island/Artwork.h"
#include "island/EqualizerBars.h"
#include "island/IslandAnimation.h"

#include "platform/kit/QtText.h"
#include "platform/kit/TextFit.h"
#include "spine/Phrase.h"
#include "spine/Say.h"
#include "island/FeatureHub.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kFindingLyrics{"Finding lyrics…", "Ищу текст…", "Шукаю текст…", "Recherche des paroles…"};
constexpr auto kLyricEvery = std::chrono::milliseconds(250);
constexpr auto kScrubberEvery = std::chrono::milliseconds(500);
constexpr int kBars = 5;
constexpr double kLyricShift = 6;
constexpr double kBarsHeight = 16, kBarsTop = 3, kTitleGap = 2, kMinSpacer = 6;
constexpr int kLyricTop = 4, kScrubberTop = 2, kButtonsTop = 6, kButtonGap = 22, kIcon = 24;


QFont titleFont() { return KitFont::system(14.5, KitFont::Semibold); }
QFont subtitleFont() { return KitFont::system(12.5); }
QFont lyricFont() { return KitFont::system(12.5, KitFont::Semibold); }
QFont nextLyricFont() { return KitFont::system(11); }
QFont noteFont() { return KitFont::system(11.5); }
QFont timeFont() { return KitFont::rounded(10, KitFont::Medium); }

// A soft shadow of a rounded rectangle: rings of fading colour out to the blur radius.
void softShadow(QPainter& p, const QRectF& shape, double radius, const QColor& colour, double blur) {
    p.save();
    p.setPen(Qt::NoPen);
    constexpr int steps = 8;
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps;
        QColor ring = colour;
        ring.setAlphaF(float(colour.alphaF() / steps * 1.6 * (1.0 - double(i - 1) / steps)));
        p.setBrush(ring);
        p.drawRoundedRect(shape.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2,
                          radius + grow / 2);
    }
    p.restore();
}

} // namespace

MediaButton::MediaButton(std::string symbol, double size, std::function<void()> action, QWidget* parent)
    : IslandButton(std::move(action), parent), m_symbol(std::move(symbol)), m_size(size) {
    setFixedSize(sizeHint());
}

QSize MediaButton::sizeHint() const { return {int(std::lround(m_size + 16)), int(std::lround(m_size + 12))}; }

void MediaButton::setSymbol(std::string symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = std::move(symbol);
    update();
}

void MediaButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    const QRectF r = rect();
    if (hovered()) {
        const double d = std::min(r.width(), r.height());
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.10));
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    }
    Symbols::paint(p, m_symbol, r.center(), m_size, Palette::ink());
}

LyricLine::Shown LyricLine::shown(bool lyricsOn, const Lyrics* lyrics, const NowPlayingItem& item, base::WallTime at) {
    const Lyrics::State state = lyrics ? lyrics->state() : Lyrics::State::idle;
    if (lyricsOn && state == Lyrics::State::synced) {
        const Lyrics::Lines lines = lyrics->lines(item.position(at));
        return {Kind::lines, lines.current.value_or("♪"), lines.next};
    }
    if (lyricsOn && state == Lyrics::State::loading)
        return {Kind::finding, std::string(kFindingLyrics.text()), std::nullopt};
    if (!item.album.empty())
        return {Kind::album, item.album, std::nullopt};
    return {};
}

LyricLine::LyricLine(FeatureHub& suite, const NowPlaying& nowPlaying, const Lyrics* lyrics, NowPlayingItem item,
                     QWidget* parent)
    : QWidget(parent), m_suite(suite), m_nowPlaying(nowPlaying), m_lyrics(lyrics), m_item(std::move(item)),
      m_swap(new SpringAnimation(islandQuick(), 1, [this] { update(); }, this)) {
    setFixedHeight(drawnHeight());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_current = now().first;
}

void LyricLine::setItem(NowPlayingItem item) {
    m_item = std::move(item);
    tick();
}

void LyricLine::tick() {
    const Shown s = now();
    const std::string first = s.kind == Kind::lines ? s.first : std::string();
    if (first != m_current) {
        // Every new line is a new view: it rises in from below while the old one leaves upwards.
        m_previous = m_current;
        m_current = first;
        m_swap->setTarget(0, false);
        m_swap->setTarget(1, true);
    }
    update();
}

std::optional<std::string> LyricLine::leaving() const {
    if (m_swap->value() >= 1 || m_previous.empty())
        return std::nullopt;
    return m_previous;
}

LyricLine::Shown LyricLine::now() const {
    return shown(m_suite.settings.islandLyrics, m_lyrics, m_item, m_suite.loop().now());
}

void LyricLine::follow() {
    const bool synced = m_suite.settings.islandLyrics && m_lyrics && m_lyrics->state() == Lyrics::State::synced;
    if (synced && isVisible()) {
        if (!m_timeline.active())
            m_timeline = Timer(m_suite.loop(), m_suite.loop().every(kLyricEvery, [this] { tick(); }));
    } else {
        m_timeline.cancel();
    }
    tick();
}

void LyricLine::showEvent(QShowEvent*) { follow(); }

void LyricLine::hideEvent(QHideEvent*) { m_timeline.cancel(); }

int LyricLine::drawnHeight() {
    return std::max(height, int(std::ceil(lineHeight(lyricFont()) + 1 + lineHeight(nextLyricFont()))));
}

void LyricLine::paintEvent(QPaintEvent*) {
    const Shown s = now();
    if (s.kind == Kind::nothing)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // The checks read the line of the moment as this view's text, against what lies beside it.
    TextFit::paintsText(*this, qs(s.first));
    if (s.kind == Kind::lines) {
        p.setFont(lyricFont());
        p.setPen(m_nowPlaying.tint());
        const double h1 = lineHeight(lyricFont());
        const double t = clamped(m_swap->value(), 0.0, 1.0);
        if (auto old = leaving()) {
            p.setOpacity(1 - t);
            p.drawText(QRectF(0, -kLyricShift * t, w, h1), Qt::AlignLeft | Qt::AlignVCenter,
                       elideText(qs(*old), lyricFont(), w));
        }
        p.setOpacity(t);
        p.drawText(QRectF(0, kLyricShift * (1 - t), w, h1), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(s.first), lyricFont(), w));
        p.setOpacity(1);
        if (s.next) {
            p.setFont(nextLyricFont());
            p.setPen(Palette::tertiary());
            p.drawText(QRectF(0, h1 + 1, w, lineHeight(nextLyricFont())), Qt::AlignLeft | Qt::AlignVCenter,
                       elideText(qs(*s.next), nextLyricFont(), w));
        }
        return;
    }
    p.setFont(noteFont());
    p.setPen(Palette::tertiary());
    if (s.kind == Kind::finding) {
        // No line limit: a long translation wraps within the frame.
        drawLines(p, wrapText(qs(s.first), noteFont(), w, 0), noteFont(), Palette::tertiary(), QRectF(0, 0, w, height),
                  Qt::AlignLeft);
    } else {
        p.drawText(QRectF(0, 0, w, lineHeight(noteFont())), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(s.first), noteFont(), w));
    }
}

Scrubber::Scrubber(NowPlayingItem item, QColor tint, std::optional<double>& scrub, std::function<void(double)> seek,
                   RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_tint(std::move(tint)), m_scrub(scrub), m_seek(std::move(seek)),
      m_loop(loop) {
    setFixedHeight(sizeHint().height());
}

int Scrubber::totalHeight() { return bar + gap + int(std::ceil(lineHeight(timeFont()))); }

QSize Scrubber::sizeHint() const { return {200, totalHeight()}; }

void Scrubber::setItem(NowPlayingItem item) {
    m_item = std::move(item);
    update();
}

void Scrubber::setTint(QColor tint) {
    m_tint = std::move(tint);
    update();
}

double Scrubber::shown() const {
    if (m_scrub)
        return *m_scrub;
    if (!(m_item.duration > 0))
        return 0;
    return clamped(m_item.position(m_loop.now()) / m_item.duration, 0.0, 1.0);
}

double Scrubber::elapsed() const {
    if (!(m_item.duration > 0))
        return 0;
    // The played position itself while no drag is under way, so that no rounding of the
    // fraction takes a second off either time.
    return m_scrub ? m_item.duration * *m_scrub : clamped(m_item.position(m_loop.now()), 0.0, m_item.duration);
}

std::string Scrubber::elapsedText() const { return Say::clock(elapsed()); }

std::string Scrubber::remainingText() const {
    const double left = m_item.duration - elapsed();
    return "-" + Say::clock(left > 0 ? left : 0);
}

void Scrubber::drag(double x) {
    const double w = std::max(1, width());
    m_scrub = clamped(x / w, 0.0, 1.0);
    update();
}

void Scrubber::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() >= bar)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    drag(event->position().x());
    event->accept();
}

void Scrubber::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    drag(event->position().x());
    event->accept();
}

void Scrubber::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    event->accept();
    const std::optional<double> chosen = m_scrub;
    m_scrub.reset();
    update();
    if (chosen && m_seek)
        m_seek(*chosen);
}

void Scrubber::showEvent(QShowEvent*) {
    if (!m_timeline.active())
        m_timeline = Timer(m_loop, m_loop.every(kScrubberEvery, [this] { update(); }));
}

void Scrubber::hideEvent(QHideEvent*) { m_timeline.cancel(); }

void Scrubber::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double thick = m_scrub ? 6 : 4;
    const QRectF track(0, (bar - thick) / 2, w, thick);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.14));
    p.drawRoundedRect(track, thick / 2, thick / 2);
    p.setBrush(m_tint);
    p.drawRoundedRect(QRectF(0, track.y(), std::max(w * shown(), 4.0), thick), thick / 2, thick / 2);
    if (!timesShown())
        return; // invisible, but the row keeps its height
    p.setFont(timeFont());
    p.setPen(Palette::tertiary());
    const QRectF row(0, bar + gap, w, lineHeight(timeFont()));
    p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, qs(elapsedText()));
    p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, qs(remainingText()));
}

MediaCard::MediaCard(FeatureHub& suite, NowPlaying& nowPlaying, Lyrics* lyrics, Idle idle, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_nowPlaying(nowPlaying), m_lyrics(lyrics), m_idleOptions(std::move(idle)) {
    setFixedWidth(cardWidth);
    m_nowPlayingObserver = nowPlaying.observe([this] { refresh(); });
    if (lyrics)
        m_lyricsObserver = lyrics->observe([this] {
            if (m_lyric)
                m_lyric->follow();
        });
    m_suiteObserver = suite.observe([this](FeatureHub::Field field) {
        if (field == FeatureHub::Field::spectrumLevels && m_equalizer)
            m_equalizer->setLevels(m_suite.spectrumLevels());
    });
    m_equalizerSwitch = suite.settings.islandEqualizer.observe([this] { rebuild(); });
    m_lyricsSwitch = suite.settings.islandLyrics.observe([this] {
        if (m_lyric)
            m_lyric->follow();
    });
    m_item = nowPlaying.item();
    rebuild();
}

MediaCard::~MediaCard() {
    m_nowPlaying.unobserve(m_nowPlayingObserver);
    if (m_lyrics)
        m_lyrics->unobserve(m_lyricsObserver);
    m_suite.unobserve(m_suiteObserver);
    m_suite.settings.islandEqualizer.unobserve(m_equalizerSwitch);
    m_suite.settings.islandLyrics.unobserve(m_lyricsSwitch);
}

std::string MediaCard::subtitle() const {
    if (!m_item)
        return {};
    if (!m_item->artist.empty())
        return m_item->artist;
    return m_nowPlaying.appName().value_or("");
}

QRect MediaCard::coverRect() const { return {0, top, cover, cover}; }

QRectF MediaCard::infoRect() const { return {double(cover + gap), double(top), double(cardWidth - cover - gap), 0}; }

int MediaCard::playingHeight() const {
    const double titles = lineHeight(titleFont()) + kTitleGap + lineHeight(subtitleFont());
    const double info = std::max(titles, kBarsTop + kBarsHeight) + kLyricTop + LyricLine::drawnHeight() + kScrubberTop +
                        Scrubber::totalHeight() +
                        kButtonsTop + 21 + 12;
    return top + int(std::ceil(std::max(double(cover), info)));
}

QSize MediaCard::sizeHint() const {
    if (m_idle)
        return {cardWidth, m_idle->sizeHint().height()};
    return {cardWidth, playingHeight()};
}

void MediaCard::rebuild() {
    // A button of the old body may be running the change that brought us here.
    auto retire = [](QWidget* w) {
        if (!w)
            return;
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    retire(m_idle);
    retire(m_body);
    m_idle = nullptr;
    m_body = nullptr;
    m_equalizer = nullptr;
    m_lyric = nullptr;
    m_scrubber = nullptr;
    m_previous = m_play = m_next = nullptr;
    m_appIcon = nullptr;
    m_scrub.reset();
    if (!m_item) {
        m_idle = new IdleMedia(m_nowPlaying.available(), m_idleOptions.launch, m_idleOptions.dataDirs, this);
        setFixedHeight(m_idle->sizeHint().height());
        m_idle->setGeometry(rect());
        if (isVisible())
            m_idle->show();
        updateGeometry();
        update();
        return;
    }
    m_body = new QWidget(this);
    const NowPlayingItem& item = *m_item;
    if (m_suite.settings.islandEqualizer) {
        m_equalizer = new EqualizerBars(item.playing, m_nowPlaying.tint(), m_suite.spectrumLevels(), kBars, kBarsHeight,
                                        m_suite.loop(), m_body);
        m_equalizer->setPresence(m_suite.presence());
    }
    m_lyric = new LyricLine(m_suite, m_nowPlaying, m_lyrics, item, m_body);
    NowPlaying* source = &m_nowPlaying;
    m_scrubber = new Scrubber(item, m_nowPlaying.tint(), m_scrub, [source](double f) { source->seek(f); },
                              m_suite.loop(), m_body);
    m_previous = new MediaButton("backward.fill", 15, [source] { source->previous(); }, m_body);
    m_play = new MediaButton(item.playing ? "pause.fill" : "play.fill", 21, [source] { source->toggle(); }, m_body);
    m_next = new MediaButton("forward.fill", 15, [source] { source->next(); }, m_body);
    if (auto path = m_nowPlaying.appPath()) {
        m_appIcon = new AppIconView({.bundleID = std::nullopt, .path = *path, .size = kIcon}, nullptr, m_body);
        m_appIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setFixedHeight(playingHeight());
    place();
    if (isVisible())
        m_body->show();
    updateGeometry();
    update();
}

void MediaCard::refresh() {
    const std::optional<NowPlayingItem> item = m_nowPlaying.item();
    const bool wasPlaying = m_item.has_value();
    const std::optional<std::string> oldApp = m_appIcon ? m_appIcon->options().path : std::nullopt;
    m_item = item;
    if (item.has_value() != wasPlaying || (item && m_nowPlaying.appPath() != oldApp) ||
        (!item && m_idle && m_idle->available() != m_nowPlaying.available())) {
        rebuild();
        return;
    }
    if (!item)
        return;
    if (m_equalizer) {
        m_equalizer->setPlaying(item->playing);
        m_equalizer->setTint(m_nowPlaying.tint());
    }
    m_lyric->setItem(*item);
    m_scrubber->setItem(*item);
    m_scrubber->setTint(m_nowPlaying.tint());
    m_play->setSymbol(item->playing ? "pause.fill" : "play.fill");
    update();
}

void MediaCard::place() {
    if (m_idle)
        m_idle->setGeometry(rect());
    if (!m_body)
        return;
    m_body->setGeometry(rect());
    const QRectF info = infoRect();
    const double x = info.x(), w = info.width();
    double y = top;
    if (m_equalizer)
        m_equalizer->move(int(std::lround(x + w - m_equalizer->width())), int(std::lround(y + kBarsTop)));
    y += std::max(lineHeight(titleFont()) + kTitleGap + lineHeight(subtitleFont()),
                  m_equalizer ? kBarsTop + kBarsHeight : 0.0);
    y += kLyricTop;
    // The scrubber starts below both lines, so the next line's letters keep clear of its bar.
    m_lyric->setGeometry(int(x), int(std::lround(y)), int(w), LyricLine::drawnHeight());
    y += LyricLine::drawnHeight() + kScrubberTop;
    m_scrubber->setGeometry(int(x), int(std::lround(y)), int(w), m_scrubber->sizeHint().height());
    y += m_scrubber->height() + kButtonsTop;
    const double row = m_play->height();
    const double buttons = m_previous->width() + m_play->width() + m_next->width() + 2 * kButtonGap;
    double bx = x + (w - buttons) / 2;
    for (MediaButton* b : {m_previous, m_play, m_next}) {
        b->move(int(std::lround(bx)), int(std::lround(y + (row - b->height()) / 2)));
        bx += b->width() + kButtonGap;
    }
    if (m_appIcon)
        m_appIcon->move(cover - kIcon + 6, top + cover - kIcon + 6);
}

void MediaCard::resizeEvent(QResizeEvent*) { place(); }

void MediaCard::paintEvent(QPaintEvent*) {
    if (!m_item)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square = coverRect();
    // A shadow follows what it is cast by: the faint placeholder casts a faint one.
    const QImage artwork = m_nowPlaying.artwork();
    QColor glow = m_nowPlaying.tint();
    glow.setAlphaF(float(0.45 * (artwork.isNull() ? 0.1 : 1.0)));
    softShadow(p, square.translated(0, 6), 18, glow, 18);
    Artwork::paint(p, square, artwork, 18);
    if (m_appIcon)
        softShadow(p, QRectF(m_appIcon->geometry()).translated(0, 1), 5, Palette::black(0.5), 3);
    const QRectF info = infoRect();
    const double textWidth =
        std::max(0.0, info.width() - (m_equalizer ? m_equalizer->width() + kMinSpacer : 0.0));
    double y = top;
    p.setFont(titleFont());
    p.setPen(Palette::ink());
    p.drawText(QRectF(info.x(), y, textWidth, lineHeight(titleFont())), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(m_item->title), titleFont(), textWidth));
    y += lineHeight(titleFont()) + kTitleGap;
    p.setFont(subtitleFont());
    p.setPen(Palette::secondary());
    p.drawText(QRectF(info.x(), y, textWidth, lineHeight(subtitleFont())), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(subtitle()), subtitleFont(), textWidth));
}

void MediaCard::mousePressEvent(QMouseEvent* event) {
    m_coverPressed = event->button() == Qt::LeftButton && m_item && coverRect().contains(event->position().toPoint());
    if (m_coverPressed)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void MediaCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = m_coverPressed && coverRect().contains(event->position().toPoint());
    m_coverPressed = false;
    if (!tap)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    m_nowPlaying.openPlayer();
}

} // namespace pelmora
