// SPDX-License-Identifier: MIT
#include "media/MusicStageView.h"

#include "media/LyricsService.h"
#include "media/LyricsText.h"
#include "media/StageClock.h"
#include "media/WordFlow.h"
#include "media/StagePhrases.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "spine/Say.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/Environment.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTextLayout>
#include <QWheelEvent>
#include <QTimerEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {

QPainterPath stageRounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void stageText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align) {
    p.setFont(font);
    p.setPen(color);
    const QString shown = elideText(text, font, rect.width());
    p.drawText(rect, int(align | Qt::AlignVCenter), shown);
}

double stageLineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

void StageGlass::paint(QPainter& p, const QRectF& rect, double radius, bool withinWindow) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = stageRounded(rect, radius);
    p.setClipPath(shape);
    p.fillRect(rect, QColor(28, 28, 32, 150));
    QLinearGradient sheen(rect.topLeft(), rect.bottomLeft());
    sheen.setColorAt(0, Palette::white(0.1));
    sheen.setColorAt(1, Palette::white(0.02));
    p.fillRect(rect, sheen);
    p.fillRect(rect, Palette::black(withinWindow ? 0.22 : 0.16));
    p.setClipping(false);
    QLinearGradient rim(rect.topLeft(), rect.bottomLeft());
    rim.setColorAt(0, Palette::white(0.26));
    rim.setColorAt(1, Palette::white(0.06));
    p.setPen(QPen(QBrush(rim), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stageRounded(rect.adjusted(0.35, 0.35, -0.35, -0.35), radius - 0.35));
    p.restore();
}

// --- StageButton

StageButton::StageButton(std::string symbol, double size, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_size(size) {
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
}

QSize StageButton::sizeHint() const { return {int(m_size + 22), int(m_size + 18)}; }

void StageButton::setSymbol(std::string symbol) {
    if (symbol != m_symbol) {
        m_symbol = std::move(symbol);
        update();
    }
}

void StageButton::setLit(bool lit) {
    if (lit != m_lit) {
        m_lit = lit;
        update();
    }
}

void StageButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void StageButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void StageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        p.setOpacity(0.86);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(0.94, 0.94);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    if (m_hover && isEnabled()) {
        const double d = std::min(width(), height());
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.12));
        p.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
    }
    Symbols::paint(p, m_symbol, QPointF(width() / 2.0, height() / 2.0), m_size, m_lit ? Palette::accent() : QColor(Qt::white));
}

// --- StagePlayer

StagePlayer::StagePlayer(MusicStage& stage, FeatureHub& suite, StageOutput output, QWidget* parent)
    : QWidget(parent), m_stage(stage), m_suite(suite), m_outputs(std::move(output)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_lyrics = new StageButton("quote.bubble", 15, this);
    m_previous = new StageButton("backward.fill", 17, this);
    m_play = new StageButton("play.fill", 25, this);
    m_next = new StageButton("forward.fill", 17, this);
    m_output = new StageButton("hifispeaker.fill", 15, this);
    connect(m_lyrics, &QAbstractButton::clicked, this, [this] { m_stage.toggleLyrics(); });
    connect(m_previous, &QAbstractButton::clicked, this, [this] {
        if (auto* s = source())
            s->previous();
    });
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (auto* s = source())
            s->toggle();
    });
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        if (auto* s = source())
            s->next();
    });
    connect(m_output, &QAbstractButton::clicked, this, [this] {
        if (m_outputs.cycle)
            m_outputs.cycle();
    });
    m_stageObserver = m_stage.observe([this](MusicStage::Field) { refresh(); });
    setFixedHeight(int(kHeight));
    m_tick = startTimer(500);
    refresh();
}

StagePlayer::~StagePlayer() {
    m_stage.unobserve(m_stageObserver);
    if (m_observed && m_suite.nowPlaying() == m_observed)
        m_observed->unobserve(m_feedObserver);
}

NowPlaying* StagePlayer::source() const { return m_suite.nowPlaying(); }

std::string StagePlayer::subtitle(const NowPlaying* source) {
    const auto item = source ? source->item() : std::nullopt;
    if (!item)
        return std::string(StagePhrases::nothingDetail.text());
    if (!item->artist.empty())
        return item->artist;
    if (auto name = source->appName())
        return *name;
    return item->album;
}

void StagePlayer::setWidth(double width) { setFixedWidth(int(std::lround(width))); }

void StagePlayer::refresh() {
    NowPlaying* s = source();
    if (s != m_observed) {
        if (m_observed)
            m_observed->unobserve(m_feedObserver);
        m_observed = s;
        m_feedObserver = s ? s->observe([this] { refresh(); }) : 0;
    }
    const auto item = s ? s->item() : std::nullopt;
    m_title = item ? QString::fromStdString(item->title) : qs(StagePhrases::nothing.text());
    m_subtitle = QString::fromStdString(subtitle(s));
    m_lyrics->setSymbol(m_stage.lyricsOpen() ? "quote.bubble.fill" : "quote.bubble");
    m_lyrics->setLit(m_stage.lyricsOpen());
    m_lyrics->setToolTip(qs(StagePhrases::lyrics.text()));
    m_previous->setToolTip(qs(StagePhrases::previous.text()));
    m_next->setToolTip(qs(StagePhrases::next.text()));
    m_play->setSymbol(s && s->playing() ? "pause.fill" : "play.fill");
    m_play->setToolTip(qs(StagePhrases::playPause.text()));
    const auto device = m_outputs.current ? m_outputs.current() : std::nullopt;
    m_output->setSymbol(device && !device->symbol.empty() ? device->symbol : "hifispeaker.fill");
    m_output->setToolTip(device ? QString::fromStdString(device->name) : qs(StagePhrases::output.text()));
    // The row is inert and dimmed while nothing plays.
    for (StageButton* button : {m_lyrics, m_previous, m_play, m_next, m_output}) {
        button->setEnabled(item.has_value());
        if (!item && !button->graphicsEffect()) {
            auto* faded = new QGraphicsOpacityEffect(button);
            faded->setOpacity(0.45);
            button->setGraphicsEffect(faded);
        } else if (item && button->graphicsEffect()) {
            button->setGraphicsEffect(nullptr);
        }
    }
    const bool showIcon = m_stage.full() && s && s->appPath();
    if (showIcon) {
        if (!m_icon)
            m_icon = new AppIconView({std::nullopt, s->appPath(), 22, "app.dashed"}, nullptr, this);
        else
            static_cast<AppIconView*>(m_icon)->setOptions({std::nullopt, s->appPath(), 22, "app.dashed"});
        m_icon->move(width() - 18 - 22, 14 + 6);
        m_icon->show();
    } else if (m_icon) {
        m_icon->hide();
    }
    update();
}

QRectF StagePlayer::barRect() const { return {18 + 40 + 10, 58, width() - 36.0 - 40 - 44 - 20, 12}; }

double StagePlayer::shownFraction() const {
    if (m_scrub)
        return *m_scrub;
    NowPlaying* s = source();
    const auto item = s ? s->item() : std::nullopt;
    if (!item || item->duration <= 0)
        return 0;
    return std::clamp(item->position(m_suite.loop().now()) / item->duration, 0.0, 1.0);
}

void StagePlayer::resizeEvent(QResizeEvent*) {
    const double row = 79;
    m_lyrics->move(18, int(row + (43 - m_lyrics->height()) / 2.0));
    m_output->move(width() - 18 - m_output->width(), int(row + (43 - m_output->height()) / 2.0));
    const int middle = m_previous->width() + 14 + m_play->width() + 14 + m_next->width();
    int x = (width() - middle) / 2;
    m_previous->move(x, int(row + (43 - m_previous->height()) / 2.0));
    x += m_previous->width() + 14;
    m_play->move(x, int(row));
    x += m_play->width() + 14;
    m_next->move(x, int(row + (43 - m_next->height()) / 2.0));
    if (m_icon)
        m_icon->move(width() - 18 - 22, 14 + 6);
}

void StagePlayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect());
    StageGlass::paint(p, card, 24, m_stage.full());
    NowPlaying* s = source();
    const auto item = s ? s->item() : std::nullopt;
    const QFont titleFont = KitFont::system(14.5, KitFont::Semibold);
    const QFont subtitleFont = KitFont::system(12.5);
    const double textWidth = width() - 36.0 - (m_icon && m_icon->isVisible() ? 22 + 10 + 6 : 0);
    const double titleHeight = stageLineHeight(titleFont);
    stageText(p, QRectF(18, 14, textWidth, titleHeight), m_title, titleFont, Qt::white, Qt::AlignLeft);
    stageText(p, QRectF(18, 14 + titleHeight + 1, textWidth, stageLineHeight(subtitleFont)), m_subtitle, subtitleFont,
              Palette::white(0.62), Qt::AlignLeft);

    const double duration = item ? item->duration : 0;
    const double shown = duration > 0 || m_scrub ? shownFraction() : 0;
    const QRectF bar = barRect();
    p.save();
    p.setOpacity(duration > 0 ? 1 : 0.35);
    const QFont digits = KitFont::rounded(10.5, KitFont::Medium);
    stageText(p, QRectF(18, bar.y(), 40, bar.height()), qs(Say::clock(shown * duration)), digits, Palette::white(0.6),
              Qt::AlignLeft);
    stageText(p, QRectF(width() - 18 - 44.0, bar.y(), 44, bar.height()),
              qs("-" + Say::clock(std::max(0.0, duration - shown * duration))), digits, Palette::white(0.6),
              Qt::AlignRight);
    const double thickness = m_scrub ? 7 : 4;
    const QRectF track(bar.x(), bar.center().y() - thickness / 2, bar.width(), thickness);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.18));
    p.drawRoundedRect(track, thickness / 2, thickness / 2);
    p.setBrush(Palette::white(0.92));
    p.drawRoundedRect(QRectF(track.x(), track.y(), std::max(track.width() * shown, 4.0), thickness), thickness / 2,
                      thickness / 2);
    p.restore();
}

void StagePlayer::scrubTo(double x) {
    const QRectF bar = barRect();
    m_scrub = bar.width() > 0 ? std::clamp((x - bar.x()) / bar.width(), 0.0, 1.0) : 0.0;
    update();
}

void StagePlayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && barRect().contains(event->position()))
        scrubTo(event->position().x());
}

void StagePlayer::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_scrub)
        scrubTo(event->position().x());
}

void StagePlayer::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!m_scrub)
        return;
    const double fraction = *m_scrub;
    m_scrub.reset();
    if (auto* s = source())
        s->seek(fraction);
    update();
}

// --- MusicStageView

MusicStageView::MusicStageView(MusicStage& stage, FeatureHub& suite, StageOutput output, QWidget* parent)
    : QWidget(parent), m_stage(stage), m_suite(suite) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_player = new StagePlayer(stage, suite, std::move(output), this);
    // The backdrop, the clock and the lyrics stand still while the record slides and the cover
    // rises: a full screen redrawn at every frame of those springs would cost many times more.
    const auto sleeveMoved = [this] { update(sleeveReach().toAlignedRect()); };
    m_out = new SpringAnimation(Spring{1.0, 0.8}, stage.vinylOut() ? 1 : 0, sleeveMoved, this);
    const NowPlaying* source = suite.nowPlaying();
    const bool raised = !source || !source->item() || source->playing();
    m_raise = new SpringAnimation(Spring{0.55, 0.72}, raised ? 1 : 0, sleeveMoved, this);
    // The cover flies into the lyrics card and back on the spring the stage opens the card with.
    m_fly = new SpringAnimation(Spring{0.52, 0.86}, stage.lyricsOpen() ? 1 : 0, [this] { update(); }, this);
    m_stageObserver = m_stage.observe([this](MusicStage::Field) {
        layoutBody();
        updateMotion();
        update();
    });
    m_hubObserver = m_suite.observe([this](FeatureHub::Field field) {
        if (field == FeatureHub::Field::language) {
            m_player->refresh();
            update();
        }
    });
    layoutBody();
}

MusicStageView::~MusicStageView() {
    m_stage.unobserve(m_stageObserver);
    m_suite.unobserve(m_hubObserver);
    if (m_observed && m_suite.nowPlaying() == m_observed)
        m_observed->unobserve(m_feedObserver);
}

double MusicStageView::recordOut() const { return std::clamp(m_out->value(), 0.0, 1.0); }

double MusicStageView::coverRaise() const { return m_raise->value(); }

QRectF MusicStageView::sleeveCoverRect() const {
    const QRectF box = areaRect(false);
    return box.translated(-0.29 * box.width() * m_out->value(), 0);
}

QRectF MusicStageView::recordRect() const {
    const QRectF box = areaRect(false);
    const double d = 0.96 * box.width();
    const QPointF centre = box.center() + QPointF(0.31 * box.width() * m_out->value(), 0);
    return {centre.x() - d / 2, centre.y() - d / 2, d, d};
}

QRectF MusicStageView::sleeveReach() const {
    const QRectF box = areaRect(false);
    const double w = box.width();
    // The cover goes up to 0.29 of its width left, the record's centre 0.31 right (a disc 0.96
    // wide with a shadow 7 % wider, 4 % lower), a little farther while a spring overshoots; the
    // cover's glow spreads 36 points and falls 18.
    return box.adjusted(-0.32 * w - 48, -0.06 * w - 24, 0.38 * w + 48, 0.1 * w + 60);
}

void MusicStageView::updateMotion() {
    NowPlaying* source = m_suite.nowPlaying();
    if (source != m_observed) {
        if (m_observed)
            m_observed->unobserve(m_feedObserver);
        m_observed = source;
        m_feedObserver = source ? source->observe([this] {
            updateMotion();
            update();
        })
                                : 0;
    }
    const bool playing = source && source->playing();
    const bool raised = !source || !source->item() || playing;
    m_raise->setTarget(raised ? 1 : 0, isVisible());
    m_out->setTarget(m_stage.vinylOut() ? 1 : 0, isVisible());
    m_fly->setTarget(m_stage.lyricsOpen() ? 1 : 0, isVisible());
    const bool turning = m_stage.vinylOut() && playing;
    const base::WallTime now = m_suite.loop().now();
    if (turning) {
        m_moving = true;
        m_coastUntil.reset();
    } else if (m_moving && !m_coastUntil) {
        // The record coasts almost to rest before the frames stop.
        m_coastUntil = now + std::chrono::duration_cast<base::WallTime::duration>(
                                 std::chrono::duration<double>(VinylSpin::kCoastSeconds));
    } else if (m_moving && now >= *m_coastUntil) {
        m_moving = false;
        m_coastUntil.reset();
    }
    const bool frames = m_moving && isVisible() && !m_stage.lyricsOpen() && !m_stage.screenDark() && !m_covered;
    if (frames && !m_frame.active())
        armFrame();
    else if (!frames)
        m_frame.cancel();
}

void MusicStageView::setCovered(bool covered) {
    if (covered == m_covered)
        return;
    m_covered = covered;
    layoutBody();
    updateMotion();
}

QRectF MusicStageView::labelRect() const {
    const QRectF disc = recordRect();
    const double side = 0.36 * disc.width();
    return {disc.center().x() - side / 2, disc.center().y() - side / 2, side, side};
}

std::chrono::microseconds MusicStageView::frameInterval() const {
    const double edge = std::abs(m_spin.speed()) * std::numbers::pi / 180 * labelRect().width() / 2;
    const double seconds = std::clamp(edge > 0 ? kLabelStepPixels / edge : VinylSpin::kLongestStep, 1.0 / 60,
                                      VinylSpin::kLongestStep);
    return std::chrono::microseconds(std::lround(seconds * 1e6));
}

void MusicStageView::armFrame() {
    RunLoop& loop = m_suite.loop();
    m_frame = Timer(loop, loop.after(frameInterval(), [this] { turnFrame(); }));
}

void MusicStageView::turnFrame() {
    m_frame = Timer();
    if (m_moving) {
        NowPlaying* source = m_suite.nowPlaying();
        const bool turning = m_stage.vinylOut() && source && source->playing();
        const double angle = m_spin.advance(m_suite.loop().now(), turning);
        double turned = std::fmod(std::abs(angle - m_shownAngle), 360.0);
        turned = std::min(turned, 360 - turned);
        // Only the label shows the turn; a step too small to see waits for the next frame.
        if (turned * std::numbers::pi / 180 * labelRect().width() / 2 >= kLeastVisiblePixels) {
            m_shownAngle = angle;
            if (recordOut() > 0.001)
                update(labelRect().toAlignedRect().adjusted(-2, -2, 2, 2));
        }
    }
    updateMotion();
}

std::pair<std::string, std::string> MusicStageView::clockTexts(base::WallTime at) {
    const std::string locale = MacClock::locale();
    return {MacClock::day(at, locale), MacClock::time(at, locale)};
}

QRectF MusicStageView::coverRect() const { return areaRect(m_stage.lyricsOpen()); }

QRectF MusicStageView::areaRect(bool lyrics) const {
    const StageMetrics metrics = m_stage.metrics();
    const bool big = m_stage.lyricsOpen() && m_stage.full();
    const double area = big ? metrics.cover() * 1.5 : metrics.cover();
    const double bodyHeight = area + metrics.gap() + StagePlayer::kHeight;
    const double top = (height() - bodyHeight) / 2 + (m_stage.full() ? height() * 0.07 : 0);
    const double width = lyrics ? metrics.lyricsWidth() : metrics.cover();
    const double side = lyrics ? area : metrics.cover();
    // The sleeve's cover stays centred in the area the card takes.
    const double down = lyrics ? 0 : (area - side) / 2;
    return {(this->width() - width) / 2, top + down, width, side};
}

QRectF MusicStageView::closeRect() const { return {width() - 28.0 - 34, 28, 34, 34}; }

QRectF MusicStageView::clockRect() const {
    const double top = height() * 0.075;
    const double day = stageLineHeight(KitFont::system(21, KitFont::Semibold));
    const double time = stageLineHeight(KitFont::rounded(108, KitFont::Bold));
    return {0, top, double(width()), day + 2 + time};
}

QRectF MusicStageView::hintRect() const {
    const QFont font = KitFont::system(12.5, KitFont::Medium);
    const double w = QFontMetricsF(font).horizontalAdvance(qs(StagePhrases::leave.text())) + 28;
    const double h = stageLineHeight(font) + 14;
    return {(width() - w) / 2, height() - 34 - h, w, h};
}

void MusicStageView::layoutBody() {
    const StageMetrics metrics = m_stage.metrics();
    const QRectF cover = coverRect();
    m_player->setWidth(metrics.player());
    m_player->move(int(std::lround((width() - metrics.player()) / 2)), int(std::lround(cover.bottom() + metrics.gap())));
    runDrift(m_stage.full() && isVisible() && !m_stage.screenDark() && !m_covered);
    tuneLyricsTimer();
}

void MusicStageView::tuneLyricsTimer() {
    // The open lyrics pick their line ten times a second; the sung line lights its words on
    // every frame while the music plays, and the rows have frames while they move.
    int interval = 0;
    if (m_stage.lyricsOpen() && isVisible() && !m_stage.screenDark() && !m_covered) {
        NowPlaying* source = m_suite.nowPlaying();
        const bool playing = source && source->playing() && !Environment::motionPaused(this);
        const bool moving = m_motion.moving(std::chrono::duration<double>(m_suite.loop().now().time_since_epoch()).count());
        interval = playing || moving ? 16 : 100;
    }
    if (interval == m_lyricsInterval)
        return;
    if (m_lyricsTimer)
        killTimer(m_lyricsTimer);
    m_lyricsTimer = interval ? startTimer(interval, Qt::PreciseTimer) : 0;
    m_lyricsInterval = interval;
}

void MusicStageView::resizeEvent(QResizeEvent*) { layoutBody(); }

void MusicStageView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_lyricsTimer) {
        update(coverRect().toAlignedRect().adjusted(-30, -30, 30, 30));
        tuneLyricsTimer();
    } else
        update();
}

void MusicStageView::showEvent(QShowEvent*) {
    if (!m_minuteTimer)
        m_minuteTimer = startTimer(std::chrono::seconds(60));
    layoutBody();
    updateMotion();
}

void MusicStageView::hideEvent(QHideEvent*) {
    for (int* timer : {&m_minuteTimer, &m_lyricsTimer}) {
        if (*timer)
            killTimer(*timer);
        *timer = 0;
    }
    m_frame.cancel();
    m_lyricsInterval = 0;
    runDrift(false);
}

void MusicStageView::runDrift(bool on) {
    if (on == m_driftTimer.active())
        return;
    RunLoop& loop = m_suite.loop();
    if (on) {
        m_driftFrom = loop.now();
        m_driftTimer = Timer(loop, loop.every(kDriftStep, [this] { stepDrift(); }));
    } else {
        m_driftSeconds += std::chrono::duration<double>(loop.now() - m_driftFrom).count();
        m_driftTimer.cancel();
    }
}

void MusicStageView::stepDrift() {
    // One endless ease there and back: the cover slowly zooms and turns.
    constexpr double kLeg = 26;
    const double seconds = m_driftSeconds + std::chrono::duration<double>(m_suite.loop().now() - m_driftFrom).count();
    const double along = std::fmod(seconds, 2 * kLeg) / kLeg;
    const double x = along <= 1 ? along : 2 - along;
    m_drift = (1 - std::cos(std::numbers::pi * x)) / 2;
    // A backdrop without artwork is a still gradient: nothing to redraw. The screen's corner
    // moves farthest: by the zoom's growth and the turn.
    if (m_stage.backdrop().isNull())
        return;
    const double reach = std::hypot(double(width()), double(height())) / 2;
    const double moved = reach * std::abs(m_drift - m_drawnDrift) * (0.12 / 1.06 + 6 * std::numbers::pi / 180);
    if (moved >= kDriftVisiblePixels) {
        m_drawnDrift = m_drift;
        update();
    }
}

void MusicStageView::mouseReleaseEvent(QMouseEvent* event) {
    // The end of a drag through plain lyrics is no click.
    const bool dragged = m_plain.drag && m_plain.dragged;
    m_plain.drag.reset();
    m_plain.dragged = false;
    if (event->button() != Qt::LeftButton || !m_stage.full() || dragged)
        return;
    const QPointF at = event->position();
    if (closeRect().contains(at) && m_stage.pointerAwake()) {
        m_stage.dismiss();
        return;
    }
    if (!m_stage.lyricsOpen() && sleeveCoverRect().contains(at)) {
        m_stage.toggleVinyl();
        return;
    }
    if (m_stage.lyricsOpen() && m_turnOn.contains(at)) {
        // Lyrics switched back on are looked up for what plays now.
        m_suite.settings.islandLyrics = true;
        NowPlaying* source = m_suite.nowPlaying();
        if (auto* lyrics = dynamic_cast<LyricsService*>(m_suite.lyrics()))
            lyrics->load(source ? source->item() : std::nullopt);
        update();
        return;
    }
    if (m_stage.lyricsOpen() && lyricsArea().contains(at)) {
        // A click on a line seeks there; nothing without a length.
        NowPlaying* source = m_suite.nowPlaying();
        const auto item = source ? source->item() : std::nullopt;
        for (const auto& [place, time] : m_lineHits)
            if (place.contains(at) && item && item->duration > 0)
                source->seek(std::clamp(time / item->duration, 0.0, 1.0));
        return;
    }
    if (coverRect().contains(at))
        return;
    m_stage.dismiss();
}

void MusicStageView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A turning frame asks for the label alone: what lies elsewhere is not even walked through.
    const QRect asked = event->rect();
    if (m_stage.full()) {
        paintBackdrop(p, asked);
        if (clockRect().adjusted(0, 0, 0, 8).intersects(asked))
            paintClock(p);
        if (m_stage.pointerAwake()) {
            if (hintRect().intersects(asked))
                paintHint(p);
            if (closeRect().intersects(asked))
                paintClose(p);
        }
    }
    // The card fades and grows in while the sleeve fades out; the cover flies between the two.
    const double shown = lyricsShown();
    const bool flying = shown > 0 && shown < 1;
    if (shown < 1) {
        p.save();
        p.setOpacity(1 - shown);
        paintRecord(p);
        paintCover(p, !flying);
        p.restore();
    }
    if (shown > 0) {
        const QRectF card = areaRect(true);
        p.save();
        p.setOpacity(shown);
        const double grow = 0.97 + 0.03 * shown;
        p.translate(card.center());
        p.scale(grow, grow);
        p.translate(-card.center());
        paintCard(p, card);
        p.restore();
    }
    if (flying) {
        const QRectF from = sleeveCoverRect();
        const QRectF to = headerCoverRect();
        const auto mix = [&](double a, double b) { return a + (b - a) * shown; };
        const QRectF box(mix(from.left(), to.left()), mix(from.top(), to.top()), mix(from.width(), to.width()),
                         mix(from.height(), to.height()));
        paintArtwork(p, box, mix(0.075 * from.width(), 9));
    }
}

void MusicStageView::paintBackdrop(QPainter& p, const QRect& asked) {
    // Drawn into a layer once per drift step; the frames between only copy it.
    NowPlaying* source = m_suite.nowPlaying();
    const QImage& image = m_stage.backdrop();
    const double dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    const std::tuple<QSize, qint64, QRgb, double> key{pixels, image.cacheKey(),
                                                      image.isNull() && source ? source->tint().rgba() : 0,
                                                      image.isNull() ? 0.0 : m_drawnDrift};
    if (m_backdropLayer.isNull() || key != m_backdropLayerKey) {
        m_backdropLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_backdropLayer.setDevicePixelRatio(dpr);
        QPainter layer(&m_backdropLayer);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setRenderHint(QPainter::SmoothPixmapTransform);
        drawBackdrop(layer);
        m_backdropLayerKey = key;
    }
    const QRect part = asked & rect();
    p.drawImage(QRectF(part), m_backdropLayer,
                QRectF(part.x() * dpr, part.y() * dpr, part.width() * dpr, part.height() * dpr));
}

void MusicStageView::drawBackdrop(QPainter& p) {
    const QRectF all = QRectF(rect());
    const double w = all.width();
    const double h = all.height();
    p.fillRect(all, Qt::black);
    const QImage& image = m_stage.backdrop();
    NowPlaying* source = m_suite.nowPlaying();
    if (!image.isNull()) {
        p.save();
        p.setClipRect(all);
        p.setOpacity(0.9);
        p.translate(all.center());
        p.rotate(-3 + 6 * m_drawnDrift);
        const double zoom = 1.06 + 0.12 * m_drawnDrift;
        p.scale(zoom, zoom);
        const double fill = std::max(w / image.width(), h / image.height());
        const QSizeF size(image.width() * fill, image.height() * fill);
        p.drawImage(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), image);
        p.restore();
    } else {
        QColor tint = source ? source->tint() : QColor(Qt::gray);
        tint.setAlphaF(0.35);
        QRadialGradient glow(all.center(), 0.7 * w);
        glow.setColorAt(0, tint);
        glow.setColorAt(1, Qt::black);
        p.fillRect(all, glow);
    }
    const double outer = 0.8 * w;
    QRadialGradient vignette(all.center(), outer);
    vignette.setColorAt(std::clamp(0.25 * h / outer, 0.0, 1.0), Qt::transparent);
    vignette.setColorAt(1, Palette::black(0.5));
    p.fillRect(all, vignette);
    p.fillRect(all, Palette::black(0.12));
}

void MusicStageView::paintClock(QPainter& p) {
    const auto [day, time] = clockTexts(clockDate.value_or(m_suite.loop().now()));
    const QRectF area = clockRect();
    const QFont dayFont = KitFont::system(21, KitFont::Semibold);
    const QFont timeFont = KitFont::rounded(108, KitFont::Bold);
    const double dayHeight = stageLineHeight(dayFont);
    const QRectF dayRect(area.x(), area.y(), area.width(), dayHeight);
    const QRectF timeRect(area.x(), area.y() + dayHeight + 2, area.width(), area.height() - dayHeight - 2);
    // A soft shadow under both lines.
    p.setPen(Palette::black(0.25));
    p.setFont(dayFont);
    p.drawText(dayRect.translated(0, 6), Qt::AlignCenter, QString::fromStdString(day));
    p.setFont(timeFont);
    p.drawText(timeRect.translated(0, 6), Qt::AlignCenter, QString::fromStdString(time));
    p.setPen(Palette::white(0.82));
    p.setFont(dayFont);
    p.drawText(dayRect, Qt::AlignCenter, QString::fromStdString(day));
    p.setPen(Palette::white(0.9));
    p.setFont(timeFont);
    p.drawText(timeRect, Qt::AlignCenter, QString::fromStdString(time));
}

void MusicStageView::paintHint(QPainter& p) {
    const QRectF box = hintRect();
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::black(0.25));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(KitFont::system(12.5, KitFont::Medium));
    p.setPen(Palette::white(0.55));
    p.drawText(box, Qt::AlignCenter, qs(StagePhrases::leave.text()));
}

void MusicStageView::paintClose(QPainter& p) {
    const QRectF box = closeRect();
    p.setPen(QPen(Palette::white(0.14), 0.6));
    p.setBrush(Palette::black(0.3));
    p.drawEllipse(box.adjusted(0.3, 0.3, -0.3, -0.3));
    Symbols::paint(p, "xmark", box.center(), 13, Palette::white(0.85));
}

void MusicStageView::paintRecord(QPainter& p) {
    const double out = recordOut();
    if (out <= 0.001)
        return;
    NowPlaying* source = m_suite.nowPlaying();
    const QImage art = source ? source->artwork() : QImage();
    const QColor tint = source ? source->tint() : QColor(Qt::gray);
    const QRectF disc = recordRect();
    const double dpr = devicePixelRatioF();
    // The disc is drawn once per cover, tint and size, then only turned.
    const std::tuple<qint64, QRgb, int> key{art.cacheKey(), tint.rgba(), int(std::lround(disc.width() * dpr))};
    if (m_disc.isNull() || key != m_discKey) {
        m_disc = StageDisc::render(art, tint, disc.width(), dpr);
        m_discKey = key;
    }
    const int sheenPixels = int(std::lround(disc.width() * dpr));
    if (m_sheen.isNull() || std::tuple{tint.rgba(), sheenPixels} != m_sheenKey) {
        // The sheen stands still: drawn once, then laid over each frame's disc the same way.
        m_sheen = QImage(sheenPixels, sheenPixels, QImage::Format_ARGB32_Premultiplied);
        m_sheen.setDevicePixelRatio(dpr);
        m_sheen.fill(Qt::transparent);
        QPainter sheen(&m_sheen);
        sheen.setRenderHint(QPainter::Antialiasing);
        StageDisc::paintSheen(sheen, QRectF(0, 0, disc.width(), disc.width()), tint);
        m_sheenKey = {tint.rgba(), sheenPixels};
    }
    p.save();
    p.setOpacity(out);
    // Its shadow, then the turning disc and the still sheen.
    p.setPen(Qt::NoPen);
    for (int i = 4; i >= 1; --i) {
        p.setBrush(Palette::black(0.5 / 6));
        const double grow = 0.07 * disc.width() * i / 4;
        p.drawEllipse(disc.adjusted(-grow, -grow, grow, grow).translated(0, 0.04 * disc.width()));
    }
    p.translate(disc.center());
    p.rotate(m_shownAngle);
    p.drawImage(QRectF(-disc.width() / 2, -disc.height() / 2, disc.width(), disc.height()), m_disc);
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.drawImage(disc, m_sheen);
    p.restore();
}

void MusicStageView::paintCover(QPainter& p, bool withArt) {
    const QRectF place = sleeveCoverRect();
    const double raise = coverRaise();
    const double scale = 0.88 + 0.12 * raise;
    const QRectF box(place.center().x() - place.width() * scale / 2, place.center().y() - place.height() * scale / 2,
                     place.width() * scale, place.height() * scale);
    NowPlaying* source = m_suite.nowPlaying();
    const double radius = 0.075 * box.width();
    // A coloured glow under the cover, stronger while it stands raised, and a dark contact shadow.
    QColor glow = source ? source->tint() : QColor(Qt::gray);
    const double glowOpacity = 0.2 + 0.22 * raise;
    const double glowRadius = 22 + 14 * raise;
    const double glowOffset = 10 + 8 * raise;
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        glow.setAlphaF(float(glowOpacity / 6));
        p.setBrush(glow);
        const double grow = glowRadius * i / 6;
        p.drawRoundedRect(box.adjusted(-grow, -grow, grow, grow).translated(0, glowOffset), radius + grow, radius + grow);
    }
    p.setBrush(Palette::black(0.35 / 3));
    for (int i = 3; i >= 1; --i) {
        const double grow = 14.0 * i / 3;
        p.drawRoundedRect(box.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2).translated(0, 8), radius + grow / 2,
                          radius + grow / 2);
    }
    if (withArt)
        paintArtwork(p, box, radius);
    p.setPen(QPen(Palette::white(0.1), 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stageRounded(box.adjusted(0.3, 0.3, -0.3, -0.3), radius - 0.3));
    p.restore();
}

namespace {

// Sizes of the synced and plain lyrics on the full stage and on the lock-screen card.
struct LyricSizes {
    double plain, plainSpacing, padding, synced, rowSpacing;
};
LyricSizes lyricSizes(bool full) { return full ? LyricSizes{22, 9, 24, 27, 20} : LyricSizes{18, 7, 20, 22, 15}; }

QFont lyricFont(double size) {
    QFont font = KitFont::system(size, KitFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return font;
}

bool instrumental(const LyricsLine& line) { return line.text == "\u266A"; }

bool dotsOnly(const std::vector<LyricsWord>& words) {
    return words.empty() || (words.size() == 1 && words[0].text == "\u266A");
}

// A picture of white shapes blurred by radius points, still white.
void blurWhite(QImage& image, double radius) {
    const double dpr = image.devicePixelRatioF();
    blurAlpha(image, radius);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, image.width() / dpr, image.height() / dpr), Qt::white);
}

// The lyrics fade out over the top 24 % and the bottom 20 % of their area.
void fadeEdges(QImage& layer) {
    const double dpr = layer.devicePixelRatioF();
    const double h = layer.height() / dpr;
    QPainter p(&layer);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(0, 0, 0, h);
    fade.setColorAt(0, Qt::transparent);
    fade.setColorAt(0.24, Qt::black);
    fade.setColorAt(0.8, Qt::black);
    fade.setColorAt(1, Qt::transparent);
    p.fillRect(QRectF(0, 0, layer.width() / dpr, h), fade);
}

void paintDots(QPainter& p, QPointF at, double size, std::optional<double> lit, std::optional<double> seconds) {
    const double d = size * 0.34;
    const double gap = size * 0.3;
    const double mid = at.y() + size * 0.6;
    p.save();
    p.translate(at.x(), mid);
    const double g = LyricsLook::breath(seconds);
    p.scale(g, g);
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 3; ++k) {
        const LyricsLook::Dot dot = LyricsLook::dot(lit, k);
        const double r = d * dot.scale / 2;
        p.setBrush(Palette::white(dot.opacity));
        p.drawEllipse(QPointF(k * (d + gap) + d / 2, 0), r, r);
    }
    p.restore();
}

double secondsOf(base::WallTime at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }

} // namespace

QRectF MusicStageView::headerCoverRect() const {
    const QRectF card = areaRect(true);
    return {card.left() + 18, card.top() + 16, 46, 46};
}

QRectF MusicStageView::lyricsArea() const {
    const QRectF card = areaRect(true);
    return card.adjusted(0, 16 + 46 + 4, 0, 0);
}

double MusicStageView::lyricsShown() const { return std::clamp(m_fly->value(), 0.0, 1.0); }

void MusicStageView::paintArtwork(QPainter& p, const QRectF& box, double radius) {
    NowPlaying* source = m_suite.nowPlaying();
    const QImage art = source ? source->artwork() : QImage();
    p.save();
    p.setClipPath(stageRounded(box, radius), Qt::IntersectClip);
    if (!art.isNull()) {
        const double fill = std::max(box.width() / art.width(), box.height() / art.height());
        const QSizeF size(art.width() * fill, art.height() * fill);
        p.drawImage(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                           size.height()),
                    art);
    } else {
        p.fillRect(box, QColor(24, 24, 28));
        QLinearGradient plain(box.topLeft(), box.bottomRight());
        plain.setColorAt(0, Palette::white(0.14));
        plain.setColorAt(1, Palette::white(0.05));
        p.fillRect(box, plain);
        Symbols::paint(p, "music.note", box.center(), box.width() * 0.42, Palette::tertiary());
    }
    p.restore();
}

void MusicStageView::paintCard(QPainter& p, const QRectF& box) {
    const double radius = m_stage.metrics().cover() * 0.075;
    // The card's shadow, then its glass.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::black(0.3 / 5));
    for (int i = 5; i >= 1; --i) {
        const double grow = 28.0 * i / 5;
        p.drawRoundedRect(box.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2).translated(0, 14), radius + grow / 2,
                          radius + grow / 2);
    }
    p.restore();
    StageGlass::paint(p, box, radius, m_stage.full());

    // The header: the small cover (where the large one flies to), the title and the artist.
    NowPlaying* source = m_suite.nowPlaying();
    const auto item = source ? source->item() : std::nullopt;
    const QRectF cover = headerCoverRect();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::black(0.1));
    for (int i = 3; i >= 1; --i)
        p.drawRoundedRect(cover.adjusted(-i * 2, -i * 2, i * 2, i * 2).translated(0, 3), 9 + i * 2, 9 + i * 2);
    p.restore();
    if (lyricsShown() >= 1)
        paintArtwork(p, cover, 9);
    const double textLeft = cover.right() + 12;
    const double textWidth = std::max(0.0, box.right() - 18 - textLeft);
    const QFont titleFont = KitFont::system(14, KitFont::Semibold);
    const QFont artistFont = KitFont::system(12);
    const double titleHeight = stageLineHeight(titleFont);
    const double artistHeight = stageLineHeight(artistFont);
    const double textTop = cover.center().y() - (titleHeight + 1 + artistHeight) / 2;
    p.setFont(titleFont);
    p.setPen(Qt::white);
    const QString title = item ? QString::fromStdString(item->title) : QString();
    const QString artist = item ? QString::fromStdString(item->artist) : QString();
    p.drawText(QRectF(textLeft, textTop, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(title, titleFont, textWidth));
    p.setFont(artistFont);
    p.setPen(Palette::white(0.6));
    p.drawText(QRectF(textLeft, textTop + titleHeight + 1, textWidth, artistHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(artist, artistFont, textWidth));

    // The lyrics: the first state that holds.
    m_lineHits.clear();
    m_drawn.clear();
    m_message.clear();
    m_turnOn = {};
    const QRectF area = lyricsArea();
    Lyrics* lyrics = m_suite.lyrics();
    auto* service = dynamic_cast<LyricsService*>(lyrics);
    const Lyrics::State state = lyrics ? lyrics->state() : Lyrics::State::missing;
    const bool plainText = state == Lyrics::State::plain && service && service->plain() && !service->plain()->empty();
    if (!m_suite.settings.islandLyrics)
        return paintMessage(p, area, StagePhrases::lyricsOff, true);
    if (item && state == Lyrics::State::synced && service && !service->syncedLines().empty())
        return paintSynced(p, area, service->syncedLines());
    if (plainText)
        return paintPlain(p, area, *service->plain());
    if (state != Lyrics::State::missing && item)
        return paintFinding(p, area);
    paintMessage(p, area, service && service->unreached() ? StagePhrases::lyricsUnreached : StagePhrases::noLyrics, false);
}

const std::string* MusicStageView::shownPlain() const {
    if (!m_suite.settings.islandLyrics || !m_stage.lyricsOpen())
        return nullptr;
    const auto* service = dynamic_cast<const LyricsService*>(m_suite.lyrics());
    if (!service || service->state() != Lyrics::State::plain || !service->plain() || service->plain()->empty())
        return nullptr;
    return &*service->plain();
}

void MusicStageView::layoutPlain(const std::string& text) {
    const LyricSizes sizes = lyricSizes(m_stage.full());
    const double width = std::max(1.0, lyricsArea().width() - 2 * sizes.padding);
    NowPlaying* source = m_suite.nowPlaying();
    const auto item = source ? source->item() : std::nullopt;
    std::string track = item ? LyricsService::trackKey(*item) : std::string();
    if (m_plain.layout && text == m_plain.text && track == m_plain.track && width == m_plain.width &&
        m_stage.full() == m_plain.full)
        return;
    if (text != m_plain.text || track != m_plain.track)
        m_plain.scroll = 0;
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QChar('\n'), QChar::LineSeparator);
    m_plain.layout = std::make_unique<QTextLayout>(shown, lyricFont(sizes.plain));
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_plain.layout->setTextOption(option);
    m_plain.layout->beginLayout();
    double y = 0;
    for (QTextLine line = m_plain.layout->createLine(); line.isValid(); line = m_plain.layout->createLine()) {
        line.setLineWidth(width);
        if (y > 0)
            y += sizes.plainSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_plain.layout->endLayout();
    m_plain.text = text;
    m_plain.track = std::move(track);
    m_plain.width = width;
    m_plain.full = m_stage.full();
    m_plain.height = 18 + y + 18;
    m_plain.scroll = std::clamp(m_plain.scroll, 0.0, plainScrollLimit());
}

double MusicStageView::plainScrollLimit() const {
    return m_plain.layout ? std::max(0.0, m_plain.height - lyricsArea().height()) : 0.0;
}

void MusicStageView::scrollPlain(double to) {
    const double scroll = std::clamp(to, 0.0, plainScrollLimit());
    if (scroll == m_plain.scroll)
        return;
    m_plain.scroll = scroll;
    update(coverRect().toAlignedRect().adjusted(-30, -30, 30, 30));
}

void MusicStageView::paintPlain(QPainter& p, const QRectF& area, const std::string& text) {
    layoutPlain(text);
    const LyricSizes sizes = lyricSizes(m_stage.full());
    const double dpr = devicePixelRatioF();
    QImage layer((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setPen(Palette::white(0.82));
        const QPointF origin(sizes.padding, 18 - m_plain.scroll);
        // Only the lines within the area are drawn: long lyrics cost no more than a card full.
        m_plain.layout->draw(&lp, origin, {}, QRectF(0, m_plain.scroll - 18, area.width(), area.height()));
    }
    fadeEdges(layer);
    p.drawImage(area.topLeft(), layer);
}

void MusicStageView::mousePressEvent(QMouseEvent* event) {
    m_plain.drag.reset();
    m_plain.dragged = false;
    const std::string* text = shownPlain();
    if (event->button() != Qt::LeftButton || !text || !lyricsArea().contains(event->position()))
        return;
    layoutPlain(*text);
    m_plain.drag = {event->position().y(), m_plain.scroll};
}

void MusicStageView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_plain.drag || !(event->buttons() & Qt::LeftButton) || !shownPlain())
        return;
    const double moved = event->position().y() - m_plain.drag->first;
    // A small jitter of a click is no drag.
    if (std::abs(moved) > 3)
        m_plain.dragged = true;
    if (m_plain.dragged)
        scrollPlain(m_plain.drag->second - moved);
}

void MusicStageView::wheelEvent(QWheelEvent* event) {
    const std::string* text = shownPlain();
    if (!text || !lyricsArea().contains(event->position())) {
        event->ignore();
        return;
    }
    layoutPlain(*text);
    const LyricSizes sizes = lyricSizes(m_stage.full());
    const double line = QFontMetricsF(lyricFont(sizes.plain)).height() + sizes.plainSpacing;
    const double step = !event->pixelDelta().isNull()
                            ? event->pixelDelta().y()
                            : event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * line;
    scrollPlain(m_plain.scroll - step);
    event->accept();
}

void MusicStageView::paintMessage(QPainter& p, const QRectF& area, const Phrase& text, bool button) {
    m_message = std::string(text.text());
    const QRectF inner = area.adjusted(24, 0, -24, 0);
    const QFont font = KitFont::system(13.5, KitFont::Medium);
    const QRectF textBox = QFontMetricsF(font).boundingRect(QRectF(0, 0, inner.width(), 1e6),
                                                           Qt::AlignHCenter | Qt::TextWordWrap, qs(text.text()));
    const QFont buttonFont = KitFont::system(12.5, KitFont::Semibold);
    const QString title = qs(StagePhrases::turnOn.text());
    const QSizeF buttonSize(QFontMetricsF(buttonFont).horizontalAdvance(title) + 28, stageLineHeight(buttonFont) + 12);
    const double symbol = 26;
    const double height = symbol + 12 + textBox.height() + (button ? 12 + buttonSize.height() : 0);
    double y = area.center().y() - height / 2;
    Symbols::paint(p, "quote.bubble", QPointF(area.center().x(), y + symbol / 2), symbol, Palette::white(0.45));
    y += symbol + 12;
    p.setFont(font);
    p.setPen(Palette::white(0.66));
    p.drawText(QRectF(inner.left(), y, inner.width(), textBox.height()), Qt::AlignHCenter | Qt::TextWordWrap,
               qs(text.text()));
    y += textBox.height() + 12;
    if (!button)
        return;
    m_turnOn = QRectF(area.center().x() - buttonSize.width() / 2, y, buttonSize.width(), buttonSize.height());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::accent());
    p.drawRoundedRect(m_turnOn, m_turnOn.height() / 2, m_turnOn.height() / 2);
    p.setFont(buttonFont);
    p.setPen(Palette::onLight());
    p.drawText(m_turnOn, Qt::AlignCenter, title);
    p.restore();
}

void MusicStageView::paintFinding(QPainter& p, const QRectF& area) {
    const QFont font = KitFont::system(13, KitFont::Medium);
    const double spinner = 16;
    const double height = spinner + 10 + stageLineHeight(font);
    const double top = area.center().y() - height / 2;
    // A small spinner: twelve spokes fading round, turned by the clock.
    const int lead = int(std::floor(secondsOf(m_suite.loop().now()) * 12)) % 12;
    p.save();
    p.translate(area.center().x(), top + spinner / 2);
    for (int k = 0; k < 12; ++k) {
        p.save();
        p.rotate(k * 30.0);
        p.setPen(QPen(Palette::white(0.15 + 0.55 * (((k - lead + 12) % 12) / 11.0)), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -spinner / 2), QPointF(0, -spinner / 4));
        p.restore();
    }
    p.restore();
    p.setFont(font);
    p.setPen(Palette::white(0.6));
    p.drawText(QRectF(area.left(), top + spinner + 10, area.width(), stageLineHeight(font)), Qt::AlignCenter,
               qs(StagePhrases::finding.text()));
}

void MusicStageView::measureRows(const std::vector<LyricsLine>& lines, double width) {
    if (m_rows.width == width && m_rows.full == m_stage.full() && m_rows.lines == lines)
        return;
    const LyricSizes sizes = lyricSizes(m_stage.full());
    const QFontMetricsF metrics(lyricFont(sizes.synced));
    m_rows = Measured{lines, width, m_stage.full(), {}, {}, {}};
    m_blurred.clear();
    double top = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<LyricsWord> words = LyricsText::words(lines[i], i + 1 < lines.size() ? &lines[i + 1] : nullptr);
        double height = sizes.synced * 1.2;
        if (!instrumental(lines[i]) && !dotsOnly(words)) {
            std::vector<double> widths;
            for (const LyricsWord& word : words)
                widths.push_back(metrics.horizontalAdvance(QString::fromStdString(word.text)));
            const std::size_t rows = WordFlow::rows(widths, sizes.synced * 0.27, width).size();
            height = rows * metrics.height() + double(rows - 1) * sizes.synced * 0.16;
        }
        m_rows.words.push_back(std::move(words));
        m_rows.heights.push_back(height);
        m_rows.tops.push_back(top);
        top += height + sizes.rowSpacing;
    }
}

double MusicStageView::paintRow(QPainter& p, std::size_t i, const std::vector<LyricsLine>& lines, QPointF at,
                                std::optional<double> position, base::WallTime now) {
    const LyricSizes sizes = lyricSizes(m_stage.full());
    const double size = sizes.synced;
    const std::vector<LyricsWord>& words = m_rows.words[i];
    if (instrumental(lines[i]) || dotsOnly(words)) {
        std::optional<double> lit;
        std::optional<double> seconds;
        if (position && instrumental(lines[i])) {
            const std::optional<double> next = i + 1 < lines.size() ? std::optional(lines[i + 1].time) : std::nullopt;
            lit = LyricsLook::gapProgress(*position, lines[i].time, next);
            // The breath counts from the first day of 2001, so every stage breathes in step.
            seconds = secondsOf(now) - 978307200.0;
        }
        paintDots(p, at, size, lit, seconds);
        return m_rows.heights[i];
    }
    const QFont font = lyricFont(size);
    const QFontMetricsF metrics(font);
    std::vector<double> widths;
    std::vector<QString> texts;
    for (const LyricsWord& word : words) {
        texts.push_back(QString::fromStdString(word.text));
        widths.push_back(metrics.horizontalAdvance(texts.back()));
    }
    const double spacing = size * 0.27;
    const std::vector<std::size_t> starts = WordFlow::rows(widths, spacing, m_rows.width);
    p.setFont(font);
    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::size_t last = r + 1 < starts.size() ? starts[r + 1] : words.size();
        double x = at.x();
        const double y = at.y() + double(r) * (metrics.height() + size * 0.16);
        for (std::size_t w = starts[r]; w < last; ++w) {
            const QRectF place(x, y, widths[w] + 1, metrics.height());
            if (!position) {
                p.setPen(Qt::white);
                p.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, texts[w]);
            } else {
                const double f = LyricsLook::fill(*position, words[w].start, words[w].end);
                const QRectF raised = place.translated(0, -LyricsLook::raise(f));
                p.setPen(Palette::white(0.45));
                p.drawText(raised, Qt::AlignLeft | Qt::AlignVCenter, texts[w]);
                if (f > 0) {
                    // The lit part: white up to a soft edge that sweeps across the word.
                    const LyricsLook::Sweep sweep = LyricsLook::sweep(f);
                    QLinearGradient light(raised.left(), 0, raised.left() + widths[w], 0);
                    light.setColorAt(0, Qt::white);
                    light.setColorAt(sweep.a, Qt::white);
                    light.setColorAt(sweep.b, f >= 1 ? QColor(Qt::white) : QColor(Qt::transparent));
                    light.setColorAt(1, f >= 1 ? QColor(Qt::white) : QColor(Qt::transparent));
                    const double glow = LyricsLook::glow(f);
                    if (glow > 0.01) {
                        // Its glow: the lit part blurred on a layer of its own.
                        const double radius = size * 0.32;
                        const double pad = std::ceil(radius * 2);
                        const double dpr = devicePixelRatioF();
                        QImage layer((QSizeF(widths[w] + 2 * pad, metrics.height() + 2 * pad) * dpr).toSize(),
                                     QImage::Format_ARGB32_Premultiplied);
                        layer.setDevicePixelRatio(dpr);
                        layer.fill(Qt::transparent);
                        {
                            QPainter lp(&layer);
                            lp.setFont(font);
                            QLinearGradient shifted = light;
                            shifted.setStart(pad, 0);
                            shifted.setFinalStop(pad + widths[w], 0);
                            lp.setPen(QPen(QBrush(shifted), 1));
                            lp.drawText(QRectF(pad, pad, widths[w] + 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                        texts[w]);
                        }
                        blurWhite(layer, radius);
                        const double before = p.opacity();
                        p.setOpacity(before * glow);
                        p.drawImage(raised.topLeft() - QPointF(pad, pad), layer);
                        p.setOpacity(before);
                    }
                    p.setPen(QPen(QBrush(light), 1));
                    p.drawText(raised, Qt::AlignLeft | Qt::AlignVCenter, texts[w]);
                }
            }
            x += widths[w] + spacing;
        }
    }
    return m_rows.heights[i];
}

void MusicStageView::paintSynced(QPainter& p, const QRectF& area, const std::vector<LyricsLine>& lines) {
    const LyricSizes sizes = lyricSizes(m_stage.full());
    const double width = std::max(1.0, area.width() - 2 * sizes.padding);
    // New lyrics, another size or a resized card take their place at once.
    const bool fresh = m_rows.width != width || m_rows.full != m_stage.full() || m_rows.lines != lines;
    measureRows(lines, width);
    NowPlaying* source = m_suite.nowPlaying();
    const auto item = source ? source->item() : std::nullopt;
    const base::WallTime now = m_suite.loop().now();
    const double position = item ? item->position(now) : 0;
    const double clock = secondsOf(now);
    const std::optional<std::size_t> at = LyricsText::index(lines, position);
    const int current = at ? int(*at) : -1;
    // The sung line's top stands at 32 % of the area; with none sung yet, the first line's.
    const double target = area.height() * 0.32 - (at ? m_rows.tops[*at] : 0.0);
    m_motion.set(current, target, lines.size(), clock, !fresh);

    const double dpr = devicePixelRatioF();
    QImage layer((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only the rows that can show are drawn; the list's top row is found by its place.
        const auto first = std::upper_bound(m_rows.tops.begin(), m_rows.tops.end(),
                                            -m_motion.offset(0, clock) - area.height());
        std::size_t i = first == m_rows.tops.begin() ? 0 : std::size_t(first - m_rows.tops.begin() - 1);
        for (; i < lines.size(); ++i) {
            const double y = m_rows.tops[i] + m_motion.offset(int(i), clock);
            const double h = m_rows.heights[i];
            if (y > area.height() + 40)
                break;
            if (y + h < -40)
                continue;
            const LyricsLook::Row look = m_motion.look(int(i), clock);
            const QPointF origin(sizes.padding, y);
            m_drawn.push_back({int(i), QRectF(area.left() + origin.x(), area.top() + y, width * look.scale, h * look.scale), look});
            m_lineHits.push_back({QRectF(area.left(), area.top() + y, area.width(), h), lines[i].time});
            lp.save();
            lp.setOpacity(look.opacity);
            const bool sung = int(i) == current;
            const int blurKey = int(std::lround(look.blur * 8));
            if (sung) {
                lp.translate(origin);
                lp.scale(look.scale, look.scale);
                paintRow(lp, i, lines, QPointF(0, 0), position, now);
            } else {
                // A row not sung is drawn once on a layer of its own, blurred by its distance.
                auto found = m_blurred.find({i, blurKey});
                if (found == m_blurred.end()) {
                    if (m_blurred.size() > 96)
                        m_blurred.clear();
                    const double pad = std::ceil(blurKey / 8.0 * 2) + 1;
                    QImage row((QSizeF(width + 2 * pad, h + 2 * pad) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                    row.setDevicePixelRatio(dpr);
                    row.fill(Qt::transparent);
                    {
                        QPainter rp(&row);
                        rp.setRenderHint(QPainter::Antialiasing);
                        paintRow(rp, i, lines, QPointF(pad, pad), std::nullopt, now);
                    }
                    if (blurKey > 0)
                        blurWhite(row, blurKey / 8.0);
                    found = m_blurred.emplace(std::pair(i, blurKey), std::move(row)).first;
                }
                const double pad = std::ceil(blurKey / 8.0 * 2) + 1;
                lp.translate(origin);
                lp.scale(look.scale, look.scale);
                lp.drawImage(QPointF(-pad, -pad), found->second);
            }
            lp.restore();
        }
    }
    fadeEdges(layer);
    p.save();
    p.setClipRect(area);
    p.drawImage(area.topLeft(), layer);
    p.restore();
}

} // namespace pelmora
