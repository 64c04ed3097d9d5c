// SPDX-License-Identifier: MIT
#include "island/ExpandedIsland.h"

#include "island/IslandFiles.h"
#include "island/IslandHome.h"
#include "island/IslandMascotSlot.h"
#include "island/PandaView.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "island/PandaPhrases.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <map>

namespace pelmora {

namespace {

constexpr double kChipHeight = 22;
constexpr double kChipSpacing = 4;
constexpr double kButton = 22;
constexpr double kClusterSpacing = 8;
constexpr double kEdge = 12;
constexpr double kCompanion = 30;

std::map<IslandTab, ExpandedIsland::TabView>& tabViews() {
    static std::map<IslandTab, ExpandedIsland::TabView> views;
    return views;
}


} // namespace

void ExpandedIsland::addTab(IslandTab tab, TabView view) { tabViews()[tab] = std::move(view); }

ExpandedIsland::ExpandedIsland(FeatureHub& suite, IslandModel& model, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_model(model) {
    setMouseTracking(true);
    std::weak_ptr<int> life = m_life;
    m_observer = m_model.observe([life, this](IslandAnimation) {
        if (life.lock())
            refresh();
    });
    refresh();
}

ExpandedIsland::~ExpandedIsland() { m_model.unobserve(m_observer); }

double ExpandedIsland::headerHeight() const { return m_model.notch().height; }

std::vector<IslandTab> ExpandedIsland::visibleTabs() const {
    const SuiteSettings& s = m_suite.settings;
    std::vector<IslandTab> tabs;
    for (IslandTab tab : kAllIslandTabs) {
        bool shown = false;
        switch (tab) {
        case IslandTab::home: shown = true; break;
        // The call chip only while a call is in progress.
        case IslandTab::call: shown = s.islandCalls && m_suite.calls() && m_suite.calls()->current(); break;
        case IslandTab::agents: shown = s.islandAgents; break;
        case IslandTab::files: shown = s.islandShelf || s.islandDownloads; break;
        case IslandTab::camera: shown = s.islandCamera; break;
        }
        if (shown)
            tabs.push_back(tab);
    }
    return tabs;
}

PandaMood ExpandedIsland::companionMood() const {
    if (!m_suite.agents().working().empty())
        return PandaMood::working;
    if (m_suite.nowPlaying() && m_suite.nowPlaying()->playing())
        return PandaMood::dance;
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(m_suite.loop().now().time_since_epoch()));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    return local.time().hour() < 6 ? PandaMood::sleepy : PandaMood::hello;
}

double ExpandedIsland::chipWidth(IslandTab tab, bool selected) const {
    if (!selected)
        return 8 + 11 + 8;
    const double text = QFontMetricsF(KitFont::system(11.5, KitFont::Semibold)).horizontalAdvance(qs(title(tab).text()));
    return 10 + 11 + 5 + std::ceil(text) + 10;
}

double ExpandedIsland::chipsLeft() const { return m_companion ? kEdge + kCompanion + 6 : kEdge; }

QRectF ExpandedIsland::chipRect(IslandTab tab) const {
    double x = chipsLeft();
    const double y = 2 + (headerHeight() - 2 - kChipHeight) / 2;
    for (IslandTab t : visibleTabs()) {
        const double w = chipWidth(t, t == m_model.tab());
        if (t == tab)
            return {x, y, w, kChipHeight};
        x += w + kChipSpacing;
    }
    return {};
}

QRectF ExpandedIsland::settingsRect() const {
    return {width() - kEdge - kButton, 2 + (headerHeight() - 2 - kButton) / 2, kButton, kButton};
}

QRectF ExpandedIsland::pinRect() const { return settingsRect().translated(-(kButton + kClusterSpacing), 0); }

void ExpandedIsland::refresh() {
    // The companion, only with the mascot on and a mascot view to show it.
    const bool panda = m_suite.settings.islandPanda && IslandMascotSlot::maker();
    const PandaMood mood = companionMood();
    if (!panda || m_companionMood != mood) {
        delete m_companion;
        m_companion = nullptr;
        m_companionMood.reset();
    }
    if (panda && !m_companion) {
        m_companion = IslandMascotSlot::maker()(mood, kCompanion, Palette::accent(), this);
        if (m_companion) {
            m_companion->setToolTip(qs(PandaPhrases::companion.text()));
            m_companion->show();
        }
        m_companionMood = mood;
    }
    // The content follows the tab alone; chips only hide.
    if (m_contentTab != m_model.tab()) {
        delete m_content;
        m_content = nullptr;
        m_contentTab = m_model.tab();
        const auto found = tabViews().find(m_model.tab());
        if (found != tabViews().end() && found->second)
            m_content = found->second(m_suite, m_model, this);
        // The call tab with no call view of its own shows the home content, as it does once the
        // call has ended.
        else if (m_model.tab() == IslandTab::home || m_model.tab() == IslandTab::call)
            m_content = new IslandHome(m_suite, this);
        else if (m_model.tab() == IslandTab::files)
            m_content = new IslandFiles(m_suite, m_model, this);
        if (m_content)
            m_content->show();
    }
    placeContent();
    update();
}

void ExpandedIsland::setSolidGround(const QRegion& solid) {
    if (solid == m_solid)
        return;
    m_solid = solid;
    placeContent();
}

void ExpandedIsland::placeContent() {
    if (m_companion) {
        m_companion->setGeometry(int(kEdge), int(2 + (headerHeight() - 2 - kCompanion) / 2), int(kCompanion),
                                 int(kCompanion));
        // Nothing of this view is drawn under the companion: the chips begin beyond it. What
        // lies above this view's top never shows.
        if (auto* mascot = dynamic_cast<PandaView*>(m_companion)) {
            const bool solid = QRegion(m_companion->geometry()).intersected(rect()).subtracted(m_solid).isEmpty();
            mascot->setGround(solid ? std::optional<QColor>(Qt::black) : std::nullopt);
        }
    }
    if (m_content)
        m_content->setGeometry(0, int(headerHeight()), width(), std::max(0, height() - int(headerHeight())));
}

void ExpandedIsland::resizeEvent(QResizeEvent*) { placeContent(); }

void ExpandedIsland::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (IslandTab tab : visibleTabs()) {
        const bool selected = tab == m_model.tab();
        const QRectF r = chipRect(tab);
        const bool hover = r.contains(m_pointer);
        if (selected || hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? Palette::accent() : Palette::white(0.1));
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        const QColor colour = selected ? Palette::onLight() : hover ? Palette::ink() : Palette::secondary();
        const double left = r.left() + (selected ? 10 : 8);
        Symbols::paint(p, symbol(tab), QPointF(left + 5.5, r.center().y()), 11, colour);
        if (selected) {
            p.setFont(KitFont::system(11.5, KitFont::Semibold));
            p.setPen(colour);
            p.drawText(QRectF(left + 11 + 5, r.top(), r.right() - 10 - (left + 16), r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, qs(title(tab).text()));
        }
    }
    const auto button = [&](const QRectF& r, std::string_view name, bool active) {
        const bool hover = r.contains(m_pointer);
        if (hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::white(0.1));
            p.drawEllipse(r);
        }
        Symbols::paint(p, name, r.center(), 11,
                       active ? Palette::accent() : hover ? Palette::ink() : Palette::tertiary());
    };
    button(pinRect(), m_model.pinned() ? "pin.fill" : "pin", m_model.pinned());
    button(settingsRect(), "gearshape.fill", false);
}

void ExpandedIsland::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position();
    update();
}

void ExpandedIsland::leaveEvent(QEvent*) {
    m_pointer = {-1, -1};
    update();
}

void ExpandedIsland::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    for (IslandTab tab : visibleTabs()) {
        if (chipRect(tab).contains(at)) {
            m_model.setTab(tab);
            return;
        }
    }
    if (pinRect().contains(at)) {
        m_model.setPinned(!m_model.pinned());
        return;
    }
    if (settingsRect().contains(at)) {
        // The model does not collapse a pinned island: the pin goes first.
        m_model.setPinned(false);
        m_model.collapse();
        m_suite.openSettings();
    }
}

} // namespace pelmora
