// SPDX-License-Identifier: MIT
#include "island/IslandRoot.h"

#include "island/AgentGlyph.h"
#include "island/DownloadWatcher.h"
#include "island/ExpandedIsland.h"
#include "island/ShelfStore.h"
#include "island/IslandAnimation.h"
#include "island/IslandMascotSlot.h"
#include "island/LiveRow.h"
#include "island/NoticeRow.h"
#include "island/VoiceIslandRow.h"
#include "island/WingsRow.h"
#include "platform/kit/Palette.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/Symbols.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelmora {

namespace {

constexpr double kPanelWidth = 720;
constexpr double kPanelHeight = 300;

// One horizontal then one vertical running box on a row-major alpha field, three times over,
// which comes close to a Gaussian of the radius.
void islandShadowBoxBlur(std::vector<float>& alpha, int w, int h, int radius) {
    if (radius < 1)
        return;
    std::vector<float> line(std::size_t(std::max(w, h)));
    const auto pass = [&](int count, int length, auto at) {
        const float scale = 1.0f / float(2 * radius + 1);
        for (int c = 0; c < count; ++c) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += i >= 0 && i < length ? at(c, i) : 0.0f;
            for (int i = 0; i < length; ++i) {
                line[std::size_t(i)] = sum * scale;
                const int out = i - radius, in = i + radius + 1;
                sum += (in < length ? at(c, in) : 0.0f) - (out >= 0 ? at(c, out) : 0.0f);
            }
            for (int i = 0; i < length; ++i)
                at(c, i) = line[std::size_t(i)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) -> float& { return alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)]; });
        pass(w, h, [&](int x, int y) -> float& { return alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)]; });
    }
}

// The island's outline as a soft black shadow, blur points wide around the rectangle. The last
// one is kept: the island repaints at rest far more often than its shape changes.
void islandShadowPaint(QPainter& p, const NotchShape& shape, const QRectF& rect, double blur) {
    struct Kept {
        QSizeF size;
        double top = -1, bottom = -1, blur = -1, scale = 0;
        QImage image;
    };
    static Kept kept;
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : p.device();
    const double scale = std::max(1.0, target ? target->devicePixelRatioF() : 1.0);
    const double pad = blur * 1.5;
    if (kept.size != rect.size() || kept.top != shape.top || kept.bottom != shape.bottom || kept.blur != blur ||
        kept.scale != scale) {
        const int w = int(std::ceil((rect.width() + 2 * pad) * scale));
        const int h = int(std::ceil((rect.height() + 2 * pad) * scale));
        QImage mask(w, h, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.scale(scale, scale);
            m.fillPath(shape.path(QRectF(pad, pad, rect.width(), rect.height())), Qt::black);
        }
        std::vector<float> alpha(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y) {
            const uchar* row = mask.constScanLine(y);
            for (int x = 0; x < w; ++x)
                alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(row[x]);
        }
        islandShadowBoxBlur(alpha, w, h, int(std::lround(blur * scale / 3)));
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)])), 0, 255));
        }
        image.setDevicePixelRatio(scale);
        kept = {rect.size(), shape.top, shape.bottom, blur, scale, std::move(image)};
    }
    p.drawImage(QPointF(rect.left() - pad, rect.top() - pad), kept.image);
}

// The call glow's widest stroke (9 wide) reaches 4.5 beyond the outline; a pixel more for its soft
// edge.
constexpr double kGlowReach = 6;

bool droppable(const QMimeData* mime) {
    return mime && (mime->hasUrls() || mime->hasImage() || mime->hasText());
}

// The shelf keeps a copy: taken as a move, an editor cuts the dragged text out of its document
// and a file manager takes the file away from where the shelf points.
void takeAsCopy(QDropEvent* event) {
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

} // namespace

IslandRoot::IslandRoot(FeatureHub& suite, IslandModel& model, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_model(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
    resize(int(kPanelWidth), int(kPanelHeight));
    m_wings = new WingsRow(suite, this);
    m_wings->hide();
    m_expanded = new ExpandedIsland(suite, model, this);
    m_expanded->hide();
    m_look = look();
    const auto make = [this](double value) {
        return std::make_unique<SpringAnimation>(islandSpring(), value, [this] { frame(); }, nullptr);
    };
    m_width = make(m_look.size.width);
    m_height = make(m_look.size.height);
    m_ear = make(m_look.shape.top);
    m_radius = make(m_look.shape.bottom);
    m_shadow = make(m_model.mode() == IslandModel::Mode::collapsed ? 0 : 1);
    m_bubble = make(m_look.companion ? 1 : 0);

    std::weak_ptr<int> life = m_life;
    m_modelObserver = m_model.observe([life, this](IslandAnimation animation) {
        if (life.lock())
            refresh(animation != IslandAnimation::none);
    });
    m_liveObserver = m_suite.live().observe([life, this](IslandAnimation) {
        if (life.lock())
            refresh(true);
    });
    m_timersObserver = m_suite.timers().observe([life, this] {
        if (life.lock())
            refresh(true);
    });
    m_suiteObserver = m_suite.observe([life, this](FeatureHub::Field field) {
        if (!life.lock())
            return;
        // The spectrum moves the equalizer's bars alone; the wings pass it on.
        if (field == FeatureHub::Field::spectrumLevels)
            return;
        if (field == FeatureHub::Field::feeds)
            followFeeds();
        refresh(true);
    });
    m_agentsObserver = m_suite.agents().observe([life, this] {
        if (life.lock())
            refresh(true);
    });
    followFeeds();
    // A switch turned off takes its activity out of the wings at once, not at the next change.
    for (Setting<bool>* s : activitySwitches())
        m_switchObservers.push_back(s->observe([life, this] {
            if (life.lock())
                refresh(true);
        }));
    m_wings->setActivity(m_look.activity, m_model.notch());
    updateRow();
    placeRow();
}

void IslandRoot::followFeeds() {
    // A feed that left its slot may be gone: it is not told, and its word reaches nobody.
    std::weak_ptr<int> life = m_life;
    const auto again = [life, this] {
        if (life.lock())
            refresh(true);
    };
    if (m_downloads != m_suite.downloads()) {
        m_downloads = m_suite.downloads();
        m_downloadsObserver = m_downloads ? m_downloads->observe(again) : 0;
    }
    // The track, its cover and whether it plays choose the media activity and draw its wings.
    if (m_nowPlaying != m_suite.nowPlaying()) {
        m_nowPlaying = m_suite.nowPlaying();
        m_nowPlayingObserver = m_nowPlaying ? m_nowPlaying->observe(again) : 0;
    }
    // A call's start and end bring and take its activity.
    if (m_calls != m_suite.calls()) {
        m_calls = m_suite.calls();
        m_callsObserver = m_calls ? m_calls->observe(again) : 0;
    }
}

IslandRoot::~IslandRoot() {
    m_model.unobserve(m_modelObserver);
    m_suite.live().unobserve(m_liveObserver);
    m_suite.timers().unobserve(m_timersObserver);
    m_suite.unobserve(m_suiteObserver);
    m_suite.agents().unobserve(m_agentsObserver);
    // A feed that left its slot may be gone: only one still in it is told.
    if (m_downloads && m_suite.downloads() == m_downloads)
        m_downloads->unobserve(m_downloadsObserver);
    if (m_nowPlaying && m_suite.nowPlaying() == m_nowPlaying)
        m_nowPlaying->unobserve(m_nowPlayingObserver);
    if (m_calls && m_suite.calls() == m_calls)
        m_calls->unobserve(m_callsObserver);
    std::size_t i = 0;
    for (Setting<bool>* s : activitySwitches())
        s->unobserve(m_switchObservers.at(i++));
}

std::vector<Setting<bool>*> IslandRoot::activitySwitches() const {
    SuiteSettings& s = m_suite.settings;
    return {&s.islandTimers, &s.islandMusic, &s.islandAgents, &s.islandDownloads};
}

IslandRoot::Look IslandRoot::look() const {
    Look l;
    l.activity = IslandActivity::current(m_suite);
    if (m_model.mode() == IslandModel::Mode::collapsed)
        l.companion = IslandActivity::companion(m_suite, l.activity);
    l.size = IslandLayout::size(m_model, l.activity);
    if (m_model.mode() == IslandModel::Mode::collapsed && l.activity.kind == IslandActivity::Kind::none)
        l.shape = {0, 8};
    else
        l.shape = {IslandLayout::ear(m_model.mode()), IslandLayout::radius(m_model.mode())};
    return l;
}

void IslandRoot::refresh(bool animate) {
    m_look = look();
    const bool moving = animate && isVisible();
    m_width->setTarget(m_look.size.width, moving);
    m_height->setTarget(m_look.size.height, moving);
    m_ear->setTarget(m_look.shape.top, moving);
    m_radius->setTarget(m_look.shape.bottom, moving);
    m_shadow->setTarget(m_model.mode() == IslandModel::Mode::collapsed ? 0 : 1, moving);
    m_bubble->setTarget(m_look.companion ? 1 : 0, moving);
    m_wings->setActivity(m_look.activity, m_model.notch());
    updateRow();
    frame();
}

std::shared_ptr<LiveActivity> IslandRoot::liveActivity(const std::optional<QUuid>& id) const {
    if (!id)
        return nullptr;
    for (const auto& item : m_suite.live().items())
        if (item->id() == *id)
            return item;
    return nullptr;
}

// The peek's one row: the voice first, then the level, then the notice, then the live activity
// peeked (while it is still in the list); each notice and activity gets a row of its own.
void IslandRoot::updateRow() {
    const bool peek = m_model.mode() == IslandModel::Mode::peek;
    const auto drop = [this] {
        if (!m_row)
            return;
        // Later: the row may be the one whose press ended it.
        m_row->hide();
        m_row->deleteLater();
        m_row = nullptr;
        m_rowNotice = QUuid();
    };
    if (peek && m_model.voice()) {
        auto* voice = dynamic_cast<VoiceIslandRow*>(m_row);
        if (voice && voice->panda() == (m_suite.settings.islandPanda && IslandMascotSlot::maker())) {
            voice->setVoice(*m_model.voice());
        } else {
            drop();
            m_row = new VoiceIslandRow(*m_model.voice(), m_suite.settings.islandPanda, m_suite.loop(), this);
        }
    } else if (peek && m_model.hud()) {
        if (auto* hud = dynamic_cast<HUDRow*>(m_row)) {
            hud->setHUD(*m_model.hud());
        } else {
            drop();
            m_row = new HUDRow(*m_model.hud(), this);
        }
    } else if (peek && m_model.notice()) {
        if (!m_row || m_rowNotice != m_model.notice()->id) {
            drop();
            std::weak_ptr<int> life = m_life;
            auto* row = new NoticeRow(*m_model.notice(), [life, this] {
                if (life.lock())
                    m_model.dismissNotice();
            }, m_suite.loop(), this);
            m_rowNotice = m_model.notice()->id;
            if (m_placedNotice == m_rowNotice) {
                row->placedAt(m_placedAt);
            } else {
                m_placedNotice = m_rowNotice;
                m_placedAt = m_suite.loop().now();
            }
            m_row = row;
        }
    } else if (const auto live = peek ? liveActivity(*m_model.livePeek()) : nullptr) {
        auto* row = dynamic_cast<LiveRow*>(m_row);
        if (!row || row->activity() != live) {
            drop();
            m_row = new LiveRow(live, m_suite.loop(), this);
        }
    } else {
        drop();
        return;
    }
    placeRow();
    m_row->show();
}

void IslandRoot::placeRow() {
    const QRectF island = islandRect();
    const double ear = m_ear->value();
    const IslandModel::Mode mode = m_model.mode();
    const bool wings = mode == IslandModel::Mode::peek ||
                       (mode == IslandModel::Mode::collapsed && m_look.activity.kind != IslandActivity::Kind::none);
    if (wings && island.width() > 1) {
        // 2 wider than the room inside the outline on each side; the flaring corners cut it.
        const double pad = WingsRow::padding;
        m_wings->setGeometry(QRectF(island.left() + ear - pad, 0, std::max(0.0, island.width() - 2 * ear + 2 * pad),
                                    m_model.notch().height).toRect());
        m_wings->setSolidGround(NotchShape{ear, m_radius->value()}.solid(island).translated(-m_wings->pos()));
        m_wings->show();
    } else {
        m_wings->hide();
    }
    if (mode == IslandModel::Mode::expanded && island.width() > 1) {
        m_expanded->setGeometry(QRectF(island.left() + ear, 0, std::max(0.0, island.width() - 2 * ear),
                                       island.height()).toRect());
        const NotchShape shape{ear, m_radius->value()};
        // The pen drawn along the outline while something is dragged over it reaches the top row.
        QRegion solid = shape.solid(island);
        if (!m_model.dropTargeted())
            solid += shape.topEdge(island);
        m_expanded->setSolidGround(solid.translated(-m_expanded->pos()));
        m_expanded->show();
    } else {
        m_expanded->hide();
    }
    if (!m_row)
        return;
    const double top = m_model.notch().height;
    const double rowWidth = std::max(0.0, island.width() - 2 * ear);
    double rowHeight = IslandModel::peekContent;
    if (auto* notice = dynamic_cast<NoticeRow*>(m_row)) {
        // Laid out at the width the peek settles at, whatever the spring shows now.
        const double settled = m_look.size.width - 2 * IslandLayout::ear(IslandModel::Mode::peek);
        notice->setSettledWidth(settled);
        rowHeight = NoticeRow::heightFor(notice->notice(), settled);
    }
    m_row->setGeometry(QRectF(island.left() + ear, top, rowWidth, rowHeight).toRect());
}

void IslandRoot::settle() {
    for (auto* a : {m_width.get(), m_height.get(), m_ear.get(), m_radius.get(), m_shadow.get(), m_bubble.get()}) {
        const double target = a->target();
        a->stop();
        // Retarget through a different value so the animation takes the target at once.
        a->setTarget(target + 1, false);
        a->setTarget(target, false);
    }
    m_wings->settle();
    update();
}

void IslandRoot::placeBubble() {
    const double bubble = std::clamp(m_bubble->value(), 0.0, 1.0);
    if (!m_look.companion || bubble < 0.01) {
        delete m_bubbleGlyph;
        m_bubbleGlyph = nullptr;
        return;
    }
    const double h = m_model.notch().height;
    if (!m_bubbleGlyph || m_bubbleGlyph->kind() != *m_look.companion) {
        delete m_bubbleGlyph;
        m_bubbleGlyph = new AgentGlyph(*m_look.companion, 0.62 * h, true, this);
        m_bubbleGlyph->show();
    }
    // The glyph fades itself: an opacity effect would leave it out of a picture of the island
    // drawn by render(), the bubble then an empty black block.
    m_bubbleGlyph->setOpacity(bubble);
    const QPointF c = bubbleRect().center();
    m_bubbleGlyph->move(int(std::lround(c.x() - m_bubbleGlyph->width() / 2.0)),
                        int(std::lround(c.y() - m_bubbleGlyph->height() / 2.0)));
}

QRectF IslandRoot::bubbleRect() const {
    // Grows from 0.2 anchored at its leading edge, its top at the screen edge.
    const double h = m_model.notch().height;
    const double s = 0.2 + 0.8 * std::clamp(m_bubble->value(), 0.0, 1.0);
    return {islandRect().right() + bubbleGap, 0, CompanionBubble::width(h) * s, h * s};
}

void IslandRoot::frame() {
    placeRow();
    placeBubble();
    // A change elsewhere in the hub that leaves the outline as it is costs no repaint.
    Face now = face();
    if (m_face == now)
        return;
    m_face = std::move(now);
    update();
    if (onShapeChange)
        onShapeChange();
}

IslandRoot::Face IslandRoot::face() const {
    const IslandModel::Mode mode = m_model.mode();
    return {islandRect(),
            m_ear->value(),
            m_radius->value(),
            std::clamp(m_shadow->value(), 0.0, 1.0),
            std::clamp(m_bubble->value(), 0.0, 1.0),
            mode,
            m_look.activity.kind == IslandActivity::Kind::call && mode != IslandModel::Mode::expanded,
            m_model.dropTargeted(),
            m_look.companion};
}

double IslandRoot::shadowBlur() const { return m_model.mode() == IslandModel::Mode::expanded ? 26 : 14; }

std::optional<QRectF> IslandRoot::shadowRect() const {
    if (m_shadow->value() <= 0.01)
        return std::nullopt;
    // As far as islandShadowPaint's picture stands out around the outline.
    const double pad = shadowBlur() * 1.5;
    return islandRect().translated(0, 10).adjusted(-pad, -pad, pad, pad);
}

bool IslandRoot::glows() const {
    return m_look.activity.kind == IslandActivity::Kind::call && m_model.mode() != IslandModel::Mode::expanded;
}

QRectF IslandRoot::islandRect() const {
    const double w = std::max(0.0, m_width ? m_width->value() : 0.0);
    const double h = std::max(0.0, m_height ? m_height->value() : 0.0);
    return {(width() - w) / 2, 0, w, h};
}

QRegion IslandRoot::paintedRegion(bool blended) const {
    // The outlines themselves, not their bounds: a bounding square would show black corners.
    // Each pixel the outline touches is in, or the ears' thin tips would be lost; never more
    // than the bounds.
    const auto filled = [](const QPainterPath& path, const QRectF& bounds) {
        QPainterPathStroker edge;
        edge.setWidth(2);
        const QRegion inside(path.toFillPolygon().toPolygon(), Qt::WindingFill);
        const QRegion rim(edge.createStroke(path).toFillPolygon().toPolygon(), Qt::WindingFill);
        return (inside + rim) & bounds.toAlignedRect();
    };
    const QRectF island = islandRect();
    if (island.width() < 0.5 || island.height() < 0.5)
        return {};
    QRegion region = filled(NotchShape{m_ear->value(), m_radius->value()}.path(island), island);
    if (m_look.companion && m_bubble->value() > 0.01)
        region += filled(NotchShape{6, 10}.path(bubbleRect()), bubbleRect());
    if (blended) {
        if (const auto shadow = shadowRect())
            region += shadow->toAlignedRect();
        if (glows())
            region += island.adjusted(-kGlowReach, -kGlowReach, kGlowReach, kGlowReach).toAlignedRect();
        region &= rect();
    }
    return region;
}

bool IslandRoot::overIsland(QPointF point) const {
    const QRectF island = islandRect();
    return !island.isEmpty() && NotchShape{m_ear->value(), m_radius->value()}.path(island).contains(point);
}

void IslandRoot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF island = islandRect();
    if (island.width() < 0.5 || island.height() < 0.5)
        return;
    const NotchShape shape{m_ear->value(), m_radius->value()};
    const QPainterPath outline = shape.path(island);

    // Shadow: the outline blurred, 10 down.
    if (shadowRect()) {
        p.save();
        p.setOpacity(0.55 * std::clamp(m_shadow->value(), 0.0, 1.0));
        islandShadowPaint(p, shape, island.translated(0, 10), shadowBlur());
        p.restore();
    }

    // Call glow.
    if (glows()) {
        for (int i = 3; i >= 0; --i) {
            // Round joins: mitred ones would spike out along the screen edge from the ears' tips.
            const QPen pen(Palette::withOpacity(Palette::positive(), 0.75 / (1 + i)), 1.5 + 2.5 * i, Qt::SolidLine,
                           Qt::FlatCap, Qt::RoundJoin);
            p.strokePath(outline, pen);
        }
    }

    p.fillPath(outline, Qt::black);

    if (m_model.dropTargeted()) {
        QPen pen(Palette::withOpacity(Palette::accent(), 0.9), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.strokePath(outline, pen);
    }

    // The companion bubble: its left edge 7 right of the outline, its top at the screen edge.
    const double bubble = std::clamp(m_bubble->value(), 0.0, 1.0);
    if (m_look.companion && bubble > 0.01) {
        // The agent's glyph stands on the black bubble as a view of its own.
        p.setOpacity(bubble);
        p.fillPath(NotchShape{6, 10}.path(bubbleRect()), Qt::black);
        p.setOpacity(1);
    }
}

void IslandRoot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !overIsland(event->position()))
        return;
    // A notice with buttons is answered only through its buttons.
    if (m_model.mode() == IslandModel::Mode::expanded || m_model.noticeHasButtons())
        return;
    m_model.expand(IslandActivity::openingTab(m_suite));
}

void IslandRoot::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppable(event->mimeData()) || !overIsland(event->position()))
        return;
    m_model.setDropTargeted(true);
    takeAsCopy(event);
}

void IslandRoot::dragMoveEvent(QDragMoveEvent* event) {
    const bool over = droppable(event->mimeData()) && overIsland(event->position());
    m_model.setDropTargeted(over);
    if (over)
        takeAsCopy(event);
    else
        event->ignore();
}

void IslandRoot::dragLeaveEvent(QDragLeaveEvent*) { m_model.setDropTargeted(false); }

void IslandRoot::dropEvent(QDropEvent* event) {
    m_model.setDropTargeted(false);
    if (!m_suite.settings.islandShelf || !droppable(event->mimeData())) {
        event->ignore();
        return;
    }
    m_model.setTab(IslandTab::files);
    // Without a shelf in the hub nothing takes what is dropped.
    ShelfStore* shelf = m_suite.shelf();
    if (shelf && shelf->accept(*event->mimeData()))
        takeAsCopy(event);
    else
        event->ignore();
}

} // namespace pelmora
