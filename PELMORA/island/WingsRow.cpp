// SPDX-License-Identifier: MIT
#include "island/WingsRow.h"

#include "island/AgentGlyph.h"
#include "island/Artwork.h"
#include "island/EqualizerBars.h"
#include "island/HomeFeeds.h"
#include "island/Breathing.h"
#include "island/CallBadge.h"
#include "island/DownloadRing.h"
#include "island/DownloadWatcher.h"
#include "island/IslandMascotSlot.h"
#include "island/LiveRow.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"
#include "island/FeatureHub.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

using Kind = IslandActivity::Kind;

constexpr auto kCountdownEvery = std::chrono::milliseconds(500);
constexpr auto kClockEvery = std::chrono::seconds(1);
constexpr double kMascot = 26, kGlyph = 20, kWingRing = 20;
constexpr double kCover = 22, kCoverRadius = 6, kWingBarsHeight = 13;
constexpr int kWingBars = 4;

std::optional<CallMonitor::Call> currentCall(FeatureHub& suite) {
    const CallFeed* calls = suite.calls();
    return calls ? calls->current() : std::nullopt;
}

// What tells one call from another in the wings: its application and its start.
QString callKey(const std::optional<CallMonitor::Call>& call) {
    if (!call)
        return {};
    return QString::fromStdString(call->bundle + "|" + call->appPath.value_or("") + "|") +
           QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(call->since.time_since_epoch()).count());
}

const DownloadWatcher::Active* firstDownload(FeatureHub& suite) {
    const DownloadWatcher* downloads = suite.downloads();
    return downloads && !downloads->active().empty() ? &downloads->active().front() : nullptr;
}

// The old sides, softened: drawn small and scaled back up.
QImage blurred(const QImage& image) {
    if (image.isNull())
        return image;
    const QSize small(std::max(1, image.width() / 6), std::max(1, image.height() / 6));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// Above the sides' own views: the busy badge and the old sides giving way.
class WingsRow::Front : public QWidget {
public:
    explicit Front(WingsRow& row) : QWidget(&row), m_row(row) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (const auto count = m_row.busyBadge()) {
            const QColor tint = AgentGlyph::tint(m_row.m_activity.agent);
            const double picture = dynamic_cast<AgentGlyph*>(m_row.m_left) ? kGlyph : kMascot;
            const QPointF c = m_row.leftCell().center();
            // Top-trailing on the picture, 5 right and 2 down.
            const QPointF centre(c.x() + picture / 2 - 6 + 5, c.y() - picture / 2 + 6 + 2);
            const QString text = QString::fromStdString(Say::number(*count));
            QFont font = KitFont::rounded(8.5, KitFont::Bold);
            font.setWeight(QFont::ExtraBold);
            const double w = std::max(12.0, QFontMetricsF(font).horizontalAdvance(text) + 4);
            const QRectF badge(centre.x() - w / 2, centre.y() - 6, w, 12);
            p.setOpacity(m_row.entering());
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(badge, 6, 6);
            p.setFont(font);
            p.setPen(Palette::onLight());
            p.drawText(badge, Qt::AlignCenter, text);
            p.setOpacity(1);
        }
        if (!m_row.swapping() || m_row.m_outgoing.isNull())
            return;
        const double t = std::clamp(m_row.m_swap->currentValue().toDouble(), 0.0, 1.0);
        const double dpr = m_row.m_outgoing.devicePixelRatio();
        for (const QRectF& cell : {m_row.leftCell(), m_row.rightCell()}) {
            // Each side shrinks about its own centre while it softens and fades.
            const double scale = 1 - 0.4 * t;
            const QRectF to(cell.center().x() - cell.width() * scale / 2, cell.center().y() - cell.height() * scale / 2,
                            cell.width() * scale, cell.height() * scale);
            const QRectF from(cell.left() * dpr, cell.top() * dpr, cell.width() * dpr, cell.height() * dpr);
            p.setOpacity((1 - t) * (1 - t));
            p.drawImage(to, m_row.m_outgoing, from);
            p.setOpacity((1 - t) * t);
            p.drawImage(to, m_softened, from);
        }
        p.setOpacity(1);
    }

public:
    QImage m_softened;

private:
    WingsRow& m_row;
};

WingsRow::WingsRow(FeatureHub& suite, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_front(new Front(*this)), m_swap(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The spectrum reaches the music's bars here, not through the island's whole refresh.
    m_suiteObserver = suite.observe([this](FeatureHub::Field field) {
        if (field == FeatureHub::Field::spectrumLevels && m_right)
            m_right->setLevels(m_suite.spectrumLevels());
    });
    m_swap->setStartValue(0.0);
    m_swap->setEndValue(1.0);
    m_swap->setDuration(swapMs);
    m_swap->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_swap, &QVariantAnimation::valueChanged, this, [this] {
        update();
        m_front->update();
        if (auto* fade = m_left ? dynamic_cast<QGraphicsOpacityEffect*>(m_left->graphicsEffect()) : nullptr)
            fade->setOpacity(entering());
    });
    connect(m_swap, &QVariantAnimation::finished, this, [this] {
        if (m_left)
            m_left->setGraphicsEffect(nullptr);
        m_outgoing = QImage();
        m_front->m_softened = QImage();
        update();
        followFront();
    });
}

WingsRow::~WingsRow() { m_suite.unobserve(m_suiteObserver); }

QImage WingsRow::sidesPicture() {
    // Only what the sides draw, on nothing: a grab would lay them on the window's light ground,
    // which then shows as squares on the black island while they give way.
    const double dpr = devicePixelRatioF();
    QImage image(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void WingsRow::settle() {
    if (m_swap->state() == QAbstractAnimation::Running)
        m_swap->setCurrentTime(m_swap->totalDuration());
}

void WingsRow::setActivity(const IslandActivity& activity, IslandModel::Size notch) {
    const bool changed = !(activity == m_activity);
    if (changed && isVisible() && !size().isEmpty() && m_activity.kind != Kind::none) {
        // What shows now gives way to the new sides.
        m_swap->stop();
        m_front->hide();
        m_outgoing = sidesPicture();
        m_front->show();
        m_front->m_softened = blurred(m_outgoing);
        m_swap->start();
    }
    m_activity = activity;
    m_notch = notch;
    // Another cover of the same media activity is drawn anew; the bars follow the track.
    const NowPlaying* media = m_activity.kind == Kind::media ? m_suite.nowPlaying() : nullptr;
    const bool newCover = media && m_left && m_left->property("cover").toLongLong() != media->artwork().cacheKey();
    // Another call (another application's icon) under the same activity.
    const bool newCall = m_activity.kind == Kind::call && m_left && m_left->property("call").toString() != callKey(currentCall(m_suite));
    const bool rebuilt = changed || newCover || newCall ||
                         (m_activity.kind == Kind::agent && m_left && m_left->property("waits").toBool() != agentWaits());
    if (rebuilt) {
        rebuildSides();
        // A new countdown or clock keeps its own pace; the same one keeps ticking undisturbed.
        m_timeline.cancel();
    }
    followDownload();
    if (m_right && media) {
        m_right->setPlaying(media->playing());
        m_right->setTint(media->tint());
        m_right->setLevels(m_suite.spectrumLevels());
    }
    placeSides();
    tick(isVisible());
    followFront();
    // The same activity told again (another field of the hub changed) draws as before.
    if (rebuilt || redraw())
        m_front->update();
}

void WingsRow::setSolidGround(const QRegion& solid) {
    if (solid == m_solid)
        return;
    m_solid = solid;
    placeSides();
}

void WingsRow::followFront() {
    const bool drawn = busyBadge().has_value() || (swapping() && !m_outgoing.isNull());
    if (drawn == m_front->isVisibleTo(this))
        return;
    m_front->setVisible(drawn);
    // The front lies over the bars' place: they draw in the island's window while it shows.
    if (m_right)
        m_right->restack();
}

std::string WingsRow::face() const {
    std::string key = std::to_string(int(m_activity.kind)) + '|' + valueText() + '|' + leftSymbol() + '|' +
                      rightSymbol() + '|' + std::to_string(busyBadge().value_or(-1));
    if (const IslandTimer* t = timer())
        key += t->pausedRemaining ? "|paused" : "|running", key += t->ringing ? "|ringing" : "";
    if (const auto item = m_activity.kind == Kind::live ? live() : nullptr)
        key += '|' + item->tint().name(QColor::HexArgb).toStdString();
    if (m_activity.kind == Kind::agent)
        key += '|' + AgentGlyph::tint(m_activity.agent).name(QColor::HexArgb).toStdString();
    return key;
}

bool WingsRow::redraw() {
    std::string now = face();
    if (now == m_face)
        return false;
    m_face = std::move(now);
    update();
    return true;
}

void WingsRow::rebuildSides() {
    delete m_left;
    m_left = nullptr;
    delete m_pulse;
    m_pulse = nullptr;
    delete m_right;
    m_right = nullptr;
    switch (m_activity.kind) {
    case Kind::media:
        if (const NowPlaying* media = m_suite.nowPlaying()) {
            const QImage cover = media->artwork();
            m_left = new Artwork(cover, kCover, kCoverRadius, this);
            m_left->setProperty("cover", static_cast<qlonglong>(cover.cacheKey()));
            m_right = new EqualizerBars(media->playing(), media->tint(), m_suite.spectrumLevels(), kWingBars, kWingBarsHeight,
                                        m_suite.loop(), this);
            m_right->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_right->setPresence(m_suite.presence());
            m_right->show();
        }
        break;
    case Kind::live:
        if (const auto item = live())
            m_left = new LiveRing(item, kWingRing, this);
        break;
    case Kind::agent: {
        const bool waits = agentWaits();
        const QColor tint = AgentGlyph::tint(m_activity.agent);
        if (m_suite.settings.islandPanda && IslandMascotSlot::maker())
            m_left = IslandMascotSlot::maker()(waits ? PandaMood::ask : PandaMood::working, kMascot, tint, this);
        if (!m_left)
            m_left = new AgentGlyph(m_activity.agent, kGlyph, true, this);
        m_left->setProperty("waits", waits);
        if (waits)
            m_pulse = new Breathing(this);
        break;
    }
    case Kind::call: {
        const auto call = currentCall(m_suite);
        m_left = new CallBadge(call, kWingRing, this);
        m_left->setProperty("call", callKey(call));
        break;
    }
    case Kind::download: {
        const DownloadWatcher::Active* first = firstDownload(m_suite);
        m_left = new DownloadRing(first ? first->progress() : std::nullopt, kWingRing, this);
        break;
    }
    case Kind::ringing:
        m_pulse = new Breathing(this);
        break;
    default:
        break;
    }
    if (m_left) {
        m_left->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (swapping()) {
            auto* fade = new QGraphicsOpacityEffect(m_left);
            fade->setOpacity(entering());
            m_left->setGraphicsEffect(fade);
        }
        m_left->show();
    }
    m_front->raise();
}

void WingsRow::followDownload() {
    if (m_activity.kind != Kind::download)
        return;
    const DownloadWatcher::Active* first = firstDownload(m_suite);
    if (auto* ring = dynamic_cast<DownloadRing*>(m_left))
        ring->setProgress(first ? first->progress() : std::nullopt);
    // The arrow pulses only while there is no percentage to show.
    const bool pulse = !first || !first->progress();
    if (pulse && !m_pulse)
        m_pulse = new Breathing(this);
    else if (!pulse && m_pulse) {
        delete m_pulse;
        m_pulse = nullptr;
    }
}

const IslandTimer* WingsRow::timer() const {
    if (m_activity.kind != Kind::timer && m_activity.kind != Kind::ringing)
        return nullptr;
    for (const IslandTimer& t : m_suite.timers().timers())
        if (t.id == m_activity.id)
            return &t;
    return nullptr;
}

std::shared_ptr<LiveActivity> WingsRow::live() const {
    if (m_activity.kind != Kind::live)
        return nullptr;
    for (const auto& item : m_suite.live().items())
        if (item->id() == m_activity.id)
            return item;
    return nullptr;
}

bool WingsRow::agentWaits() const {
    return m_activity.kind == Kind::agent && m_suite.agents().status(m_activity.agent).waiting;
}

std::optional<std::int64_t> WingsRow::busyBadge() const {
    if (m_activity.kind != Kind::agent)
        return std::nullopt;
    const std::int64_t busy = m_suite.agents().busyChats();
    return busy >= 2 ? std::optional(busy) : std::nullopt;
}

std::string WingsRow::valueText() const {
    const base::WallTime now = m_suite.loop().now();
    switch (m_activity.kind) {
    case Kind::live:
        if (const auto item = live())
            return LiveValue::text(*item, now);
        return {};
    case Kind::ringing:
    case Kind::timer: {
        const IslandTimer* t = timer();
        if (!t)
            return {};
        if (t->ringing)
            return "0:00";
        const double left = t->pausedRemaining ? *t->pausedRemaining : t->remaining(now);
        // Rounded up: 59.2 s left reads 1:00, 0.4 s reads 0:01.
        return Say::clock(std::ceil(std::max(0.0, left) - 1e-9));
    }
    case Kind::agent: {
        if (agentWaits())
            return {};
        const AgentStatus status = m_suite.agents().status(m_activity.agent);
        // Without a start the clock reads 0:00.
        return Say::clock(status.since ? secondsBetween(agentDate(now), *status.since) : 0);
    }
    case Kind::recording: {
        const auto since = m_suite.recordingSince();
        return Say::clock(since ? std::max(0.0, std::floor(std::chrono::duration<double>(now - *since).count())) : 0);
    }
    case Kind::call: {
        // The crossed microphone takes the time's place while the call's microphone is off.
        const auto call = currentCall(m_suite);
        if (!call || m_suite.callMicOff())
            return {};
        const double seconds = std::chrono::duration<double>(now - call->since).count();
        return Say::clock(std::max(0.0, std::floor(seconds)));
    }
    case Kind::download:
        if (const DownloadWatcher::Active* first = firstDownload(m_suite); first && first->progress())
            return Say::percent(*first->progress() * 100);
        return {};
    default:
        return {};
    }
}

std::string WingsRow::leftSymbol() const {
    switch (m_activity.kind) {
    case Kind::ringing:
    case Kind::timer: return "timer";
    case Kind::micMuted: return "mic.slash.fill";
    case Kind::recording: return "record.circle";
    default: return {};
    }
}

std::string WingsRow::rightSymbol() const {
    if (agentWaits())
        return "hand.raised.fill";
    if (m_activity.kind == Kind::call && currentCall(m_suite) && m_suite.callMicOff())
        return "mic.slash.fill";
    if (m_activity.kind == Kind::download && valueText().empty())
        return "arrow.down";
    return {};
}

bool WingsRow::swapping() const { return m_swap->state() == QAbstractAnimation::Running; }

double WingsRow::entering() const { return swapping() ? std::clamp(m_swap->currentValue().toDouble(), 0.0, 1.0) : 1.0; }

QRectF WingsRow::leftCell() const { return {padding, 0, IslandModel::wing, double(height())}; }

QRectF WingsRow::rightCell() const {
    return {width() - padding - IslandModel::wing, 0, IslandModel::wing, double(height())};
}

void WingsRow::tick(bool on) {
    // Countdowns redraw twice a second; running times and a live activity's value once.
    const bool countdown = timer() != nullptr;
    const bool clock =
        live() || (m_activity.kind == Kind::agent && !agentWaits()) || m_activity.kind == Kind::recording ||
        m_activity.kind == Kind::call;
    if (on && (countdown || clock)) {
        if (!m_timeline.active())
            m_timeline = Timer(m_suite.loop(), m_suite.loop().every(countdown ? kCountdownEvery : kClockEvery,
                                                                     [this] { redraw(); }));
    } else {
        m_timeline.cancel();
    }
}

void WingsRow::placeSides() {
    m_front->setGeometry(rect());
    if (m_right) {
        const QPointF r = rightCell().center();
        m_right->move(int(std::lround(r.x() - m_right->width() / 2.0)), int(std::lround(r.y() - m_right->height() / 2.0)));
        // The row draws nothing of its own in the music's cell, the island only its black.
        const bool solid = m_activity.kind == Kind::media && QRegion(m_right->geometry()).subtracted(m_solid).isEmpty();
        m_right->setGround(solid ? std::optional<QColor>(Qt::black) : std::nullopt);
    }
    if (!m_left)
        return;
    const QPointF c = leftCell().center();
    m_left->move(int(std::lround(c.x() - m_left->width() / 2.0)), int(std::lround(c.y() - m_left->height() / 2.0)));
}

void WingsRow::resizeEvent(QResizeEvent*) { placeSides(); }
void WingsRow::showEvent(QShowEvent*) { tick(true); }
void WingsRow::hideEvent(QHideEvent*) {
    tick(false);
    if (swapping()) {
        m_swap->stop();
        if (m_left)
            m_left->setGraphicsEffect(nullptr);
        m_outgoing = QImage();
    }
    followFront();
}

void WingsRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF left = leftCell(), right = rightCell();
    const double in = entering();
    const double pulse = m_pulse ? m_pulse->opacity() : 1;
    p.setOpacity(in);
    switch (m_activity.kind) {
    case Kind::ringing:
    case Kind::timer: {
        p.setOpacity(in * (m_activity.kind == Kind::ringing ? pulse : 1));
        Symbols::paint(p, "timer", left.center(), 14, Palette::accent());
        const IslandTimer* t = timer();
        if (!t)
            break;
        p.setOpacity(in * (t->pausedRemaining ? 0.55 : 1));
        p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
        p.setPen(t->ringing ? Palette::danger() : Palette::ink());
        p.drawText(right, Qt::AlignCenter, QString::fromStdString(valueText()));
        break;
    }
    case Kind::live:
        if (const auto item = live()) {
            p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
            p.setPen(item->tint());
            p.drawText(right, Qt::AlignCenter, QString::fromStdString(valueText()));
        }
        break;
    case Kind::agent:
        if (agentWaits()) {
            p.setOpacity(in * pulse);
            Symbols::paint(p, "hand.raised.fill", right.center(), 13, Palette::accent());
        } else {
            p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
            p.setPen(AgentGlyph::tint(m_activity.agent));
            p.drawText(right, Qt::AlignCenter, QString::fromStdString(valueText()));
        }
        break;
    case Kind::download: {
        const std::string value = valueText();
        if (!value.empty()) {
            p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
            p.setPen(Palette::ink());
            p.drawText(right, Qt::AlignCenter, QString::fromStdString(value));
        } else {
            p.setOpacity(in * pulse);
            Symbols::paint(p, "arrow.down", right.center(), 12, Palette::positive());
        }
        break;
    }
    case Kind::call:
        if (rightSymbol() == "mic.slash.fill") {
            Symbols::paint(p, "mic.slash.fill", right.center(), 12.5, Palette::danger());
        } else if (const std::string value = valueText(); !value.empty()) {
            p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
            p.setPen(Palette::positive());
            p.drawText(right, Qt::AlignCenter, QString::fromStdString(value));
        }
        break;
    case Kind::micMuted:
        Symbols::paint(p, "mic.slash.fill", left.center(), 13, Palette::danger());
        break;
    case Kind::recording:
        Symbols::paint(p, "record.circle", left.center(), 14, Palette::danger());
        p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
        p.setPen(Palette::danger());
        p.drawText(right, Qt::AlignCenter, QString::fromStdString(valueText()));
        break;
    default:
        break;
    }
}

} // namespace pelmora
