// SPDX-License-Identifier: MIT
#include "panel/RootView.h"

#include "panel/MoreMenu.h"
#include "panel/PaneViews.h"
#include "panel/PanelBackdrop.h"
#include "panel/PanelHeader.h"

#include "platform/kit/QtText.h"
#include "panel/AppModel.h"

#include "platform/kit/Environment.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/ToastView.h"
#include "panel/RegionFade.h"
#include "tools/LiveWallpaper.h"
#include "tools/WallpaperView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace pelmora {

namespace {

// The pane's scrolling: Tab moves the keyboard and scrolls only as far as brings the control
// that gets it into view. When the control that had the keyboard goes (its card rebuilt after a
// click on Test or a switch), the keyboard moves on but the pane stays where the person left it,
// so the next click lands where they aim.
class PaneScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Brings a control reached by Tab into the part of the view the fades leave clear.
    std::function<void(QWidget*)> reveal;

protected:
    bool focusNextPrevChild(bool next) override {
        QWidget* before = QApplication::focusWidget();
        // A control that is switched off while it has the keyboard (Test while its test runs,
        // Save once the field is emptied) lets the keyboard go where it is: handing it on would
        // scroll the pane to the next control, away from under the pointer.
        if (before && !before->isEnabled() && widget() && widget()->isAncestorOf(before))
            return false;
        const bool gone = before && !before->isVisible();
        if (!QWidget::focusNextPrevChild(next))
            return false;
        QWidget* now = focusWidget();
        if (!gone && now && widget() && widget()->isAncestorOf(now)) {
            if (reveal)
                reveal(now);
            else
                ensureWidgetVisible(now, 0, 0);
        }
        return true;
    }
};


// One tab of the capsule, or the round settings button.
class TabButton : public QAbstractButton {
public:
    TabButton(AppModel& model, Pane pane, bool round, QWidget* parent)
        : QAbstractButton(parent), m_model(model), m_pane(pane), m_round(round) {
        setFixedSize(48, round ? 48 : 40);
        const QString title = qs(model.text(pelmora::title(pane)));
        setToolTip(title);
        setAccessibleName(title);
        connect(this, &QAbstractButton::clicked, this, [this] { m_model.select(m_pane); });
    }
    bool selected() const { return PaneViews::shown(m_model.pane()) == m_pane && m_model.pane() == m_pane; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(rect());
        const bool on = selected();
        if (m_round)
            FloatingGlass{GlassShape::circle(), false, 1}.paintLayers(p, frame);
        if (on) {
            const GlassShape shape = m_round ? GlassShape::circle() : GlassShape::capsule();
            const QRectF plate = m_round ? frame.adjusted(4, 4, -4, -4) : frame;
            p.fillPath(shape.path(plate), Palette::white(0.17));
            strokeInside(p, shape, plate, 0.6, {Palette::white(0.24), Palette::white(0.24)});
        }
        Symbols::paint(p, on ? selectedSymbol(m_pane) : symbol(m_pane), frame.center(), m_round ? 17 : 15.5,
                       on ? Palette::ink() : Palette::secondary());
    }

private:
    AppModel& m_model;
    Pane m_pane;
    bool m_round;
};

// The capsule of tabs on floating glass.
class TabCapsule : public QWidget {
public:
    explicit TabCapsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        FloatingGlass{GlassShape::capsule(), false, 1}.paintLayers(p, QRectF(rect()));
    }
};

// The dimmed panel under the open menu; a tap closes the menu.
class Dimmer : public QWidget {
public:
    Dimmer(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Palette::black(0.22));
    }
    void mousePressEvent(QMouseEvent*) override { m_model.closeMenu(); }

private:
    AppModel& m_model;
};

} // namespace

RootView::RootView(AppModel& model, bool backdrop, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), m_model(model), m_backdrop(backdrop), m_quit(std::move(quit)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_header = new PanelHeader(model, this);
    auto* scroll = new PaneScroll(this);
    // After the scroll area's own move: the least scroll that takes the control out of the fades.
    scroll->reveal = [this](QWidget* control) {
        QTimer::singleShot(0, this, [this, control = QPointer<QWidget>(control)] {
            if (control && control->hasFocus())
                reveal(control);
        });
    };
    m_scroll = scroll;
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncFade(); });
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette clear = m_scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    m_scroll->setPalette(clear);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    buildTabs();
    buildPane();
    Environment::setWallpaperBehind(this, false);
    Environment::setMotionPaused(this, !backdrop && !model.panelVisible());
    if (!backdrop)
        m_edges = std::make_unique<PanelResizeEdges>(model, this);
    m_observer = model.observe([this](AppModel::Field field) {
        switch (field) {
        case AppModel::Field::pane:
            buildPane();
            for (auto* tab : m_tabs)
                tab->update();
            break;
        case AppModel::Field::language:
            buildTabs();
            buildPane();
            syncMenu();
            break;
        case AppModel::Field::menuOpen:
            syncMenu();
            break;
        case AppModel::Field::toast:
            syncToast();
            break;
        case AppModel::Field::scrollToEnd:
            if (m_scroll->widget()) {
                m_scroll->widget()->adjustSize();
                m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
                settleEnd();
            }
            break;
        case AppModel::Field::revealCard:
            // The asked-for card of the pane at the top of the view, as far as the pane reaches.
            if (m_paneView && m_scroll->widget()) {
                // The new pane is laid out now, not on its first paint, so the card has its place.
                QWidget* content = m_scroll->widget();
                const int width = m_scroll->viewport()->width();
                const int height = content->heightForWidth(width);
                content->resize(width, height > 0 ? height : content->sizeHint().height());
                if (QLayout* layout = content->layout())
                    layout->activate();
                if (auto* card = m_paneView->findChild<QWidget*>(QString::fromStdString(m_model.revealedCard())))
                    m_scroll->verticalScrollBar()->setValue(card->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
            }
            break;
        case AppModel::Field::panelVisible:
            Environment::setMotionPaused(this, !m_backdrop && !m_model.panelVisible());
            break;
        default:
            break;
        }
    });
    syncMenu();
    syncToast();
    m_wallpaper = LiveWallpaper::shared();
    if (m_wallpaper)
        m_wallpaperObserver = m_wallpaper->observe([this] { syncWallpaper(); });
    resize(int(Metrics::panelWidth), int(Metrics::panelHeight));
    syncWallpaper();
}

RootView::~RootView() {
    m_model.unobserve(m_observer);
    if (m_wallpaper)
        m_wallpaper->unobserve(m_wallpaperObserver);
}

void RootView::syncWallpaper() {
    const bool behind = m_wallpaper && inApp(m_wallpaper->target());
    if (behind && !m_wallpaperView) {
        const QRectF b = contentBounds();
        // The panel's own drawing: the scene in its rounded shape with the lighter body over it.
        m_wallpaperView = new WallpaperView({b.width(), b.height()}, WallpaperPlacement::panel,
                                            m_wallpaper->landscape(), SceneRenderer::Kind::painter, this);
        m_wallpaperView->renderer().setDecor(Metrics::panelRadius, [](QPainter& p, const QRectF& bounds) {
            PanelBackdrop::paint(p, bounds, true);
        });
        m_wallpaperView->setGeometry(b.toRect());
        m_wallpaperView->lower();
        m_wallpaperView->show();
    } else if (!behind && m_wallpaperView) {
        delete m_wallpaperView;
        m_wallpaperView = nullptr;
    }
    if (m_wallpaperView) {
        SakuraScene& scene = m_wallpaperView->sakura();
        scene.glowEnabled = m_wallpaper->glow();
        scene.setCustomPath(m_wallpaper->customPath());
        scene.setLandscape(m_wallpaper->landscape());
    }
    Environment::setWallpaperBehind(this, behind);
    update();
}

QRectF RootView::contentBounds() const {
    // The content never shrinks below the panel's minimum size.
    return {0, 0, std::max<double>(width(), Metrics::panelWidth), std::max<double>(height(), Metrics::panelMinHeight)};
}

void RootView::buildPane() {
    m_shown = PaneViews::shown(m_model.pane());
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(Metrics::gutter), 2, int(Metrics::gutter), int(kPaneBottomPadding));
    column->setSpacing(0);
    m_paneView = m_shown ? PaneViews::make(*m_shown, m_model) : nullptr;
    if (m_paneView)
        column->addWidget(m_paneView);
    column->addStretch(1);
    // The old pane goes with its scroll position, once the event that changed it is over.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(0);
    m_header->refresh();
    layoutLayers();
}

void RootView::buildTabs() {
    if (m_tabBar) {
        m_tabBar->hide();
        m_tabBar->deleteLater();
    }
    m_tabs.clear();
    m_tabBar = new QWidget(this);
    auto* row = new QHBoxLayout(m_tabBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* capsule = new TabCapsule(m_tabBar);
    auto* tabs = new QHBoxLayout(capsule);
    tabs->setContentsMargins(4, 4, 4, 4);
    tabs->setSpacing(2);
    for (Pane pane : kMainPanes) {
        if (!PaneViews::has(pane))
            continue;
        auto* tab = new TabButton(m_model, pane, false, capsule);
        tabs->addWidget(tab);
        m_tabs.push_back(tab);
    }
    row->addWidget(capsule);
    if (PaneViews::has(Pane::settings)) {
        auto* gear = new TabButton(m_model, Pane::settings, true, m_tabBar);
        row->addWidget(gear);
        m_tabs.push_back(gear);
    }
    capsule->setVisible(!tabs->isEmpty());
    m_tabBar->adjustSize();
    m_tabBar->show();
    layoutLayers();
}

void RootView::syncMenu() {
    const bool open = m_model.menuOpen();
    if (open && !m_menu) {
        m_dimmer = new Dimmer(m_model, this);
        m_menu = new MoreMenu(m_model, m_quit, this);
        m_dimmer->show();
        m_menu->show();
    } else if (!open && m_menu) {
        // The tap or row that closed the menu may still be running inside it.
        m_menu->hide();
        m_dimmer->hide();
        m_menu->deleteLater();
        m_dimmer->deleteLater();
        m_menu = nullptr;
        m_dimmer = nullptr;
    }
    layoutLayers();
}

void RootView::syncToast() {
    const auto& toast = m_model.toast();
    if (!toast) {
        delete m_toast;
        m_toast = nullptr;
    } else if (!m_toast) {
        m_toast = new ToastView(*toast, this);
        m_toast->show();
    } else if (!(m_toast->toast() == *toast)) {
        m_toast->setToast(*toast);
    }
    layoutLayers();
}

void RootView::layoutLayers() {
    const QRectF b = contentBounds();
    const int w = int(b.width()), h = int(b.height());
    const int headerHeight = std::max(m_header->sizeHint().height(), m_header->minimumSizeHint().height());
    m_header->setGeometry(18, 16, w - 36, headerHeight);
    const int paneTop = 16 + headerHeight + 12;
    m_scroll->setGeometry(0, paneTop, w, std::max(0, h - paneTop));
    syncFade(true);
    if (m_tabBar) {
        const QSize bar = m_tabBar->sizeHint();
        m_tabBar->setGeometry((w - bar.width()) / 2, h - 14 - bar.height(), bar.width(), bar.height());
        m_tabBar->raise();
        if (m_toast) {
            const int toastHeight = m_toast->heightForWidth(w);
            m_toast->setGeometry(0, m_tabBar->y() - 10 - toastHeight, w, toastHeight);
            m_toast->raise();
        }
    }
    if (m_dimmer) {
        m_dimmer->setGeometry(0, 0, w, h);
        m_dimmer->raise();
    }
    if (m_menu) {
        m_menu->adjustSize();
        // Below the header's lines: its top edge across the subtitle would leave the halves of
        // its letters showing.
        m_menu->move(int(w - MoreMenu::kRight - MoreMenu::kWidth), std::max(int(MoreMenu::kTop), 16 + headerHeight + 4));
        m_menu->raise();
    }
    if (m_edges)
        m_edges->place(QRectF(0, 0, width(), height()));
    if (m_wallpaperView)
        m_wallpaperView->setGeometry(b.toRect());
}

void RootView::syncFade(bool again) {
    // At the top nothing lies above to fade from: the first row is read whole.
    const bool top = m_scroll->verticalScrollBar()->value() > 0;
    auto* effect = dynamic_cast<RegionFade*>(m_scroll->graphicsEffect());
    if (effect && top == m_fadesTop && !again)
        return;
    m_fadesTop = top;
    const double span = std::max(1, m_scroll->height());
    QLinearGradient fade(0, 0, 0, span);
    const auto at = [span](double y) { return std::clamp(y / span, 0.0, 1.0); };
    fade.setColorAt(0, top ? QColor(Qt::transparent) : QColor(Qt::black));
    fade.setColorAt(at(kFadeTop), Qt::black);
    fade.setColorAt(at(span - kFadeBottom), Qt::black);
    fade.setColorAt(at(span - kFadeHidden), Qt::transparent);
    fade.setColorAt(1, Qt::transparent);
    if (!effect) {
        effect = new RegionFade(m_scroll);
        effect->setOpacity(1);
        m_scroll->setGraphicsEffect(effect);
    }
    effect->setOpacityMask(fade);
    m_scroll->setProperty(TextFit::fadeTopProperty, top ? int(kFadeTop) : 0);
}

void RootView::settleEnd() {
    QWidget* content = m_scroll->widget();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (!content)
        return;
    // The pane's end has room under its last row (kPaneBottomPadding), so a few points back
    // still show it above the tab bar's fade; a text that starts in the fade reads as covered.
    const int end = bar->value();
    const int fade = int(kFadeTop);
    for (int round = 0; round < 4 && bar->value() > 0; ++round) {
        int back = 0;
        for (const QWidget* item : content->findChildren<QWidget*>()) {
            if (!item->isVisibleTo(content) || !TextFit::isText(*item))
                continue;
            const QRect box(item->mapTo(m_scroll->viewport(), QPoint(0, 0)), item->size());
            if (TextFit::startsInFade(box, fade))
                back = std::max(back, fade - box.top());
        }

        if (back == 0 || end - (bar->value() - back) > 2 * fade)
            break;
        bar->setValue(std::max(0, bar->value() - back));
    }
}

QRect RootView::unfadedView() const {
    const QRect view = m_scroll->viewport()->rect();
    return view.adjusted(0, int(kFadeTop), 0, -int(kFadeBottom));
}

void RootView::reveal(QWidget* control) {
    QWidget* content = m_scroll->widget();
    if (!control || !content || !content->isAncestorOf(control) || !control->isVisible())
        return;
    const QRect unfaded = unfadedView();
    const QRect place(control->mapTo(m_scroll->viewport(), QPoint(0, 0)), control->size());
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The least scroll that brings it whole between the fades; its top first when it is taller.
    if (place.top() < unfaded.top() || place.height() > unfaded.height())
        bar->setValue(bar->value() - (unfaded.top() - place.top()));
    else if (place.bottom() > unfaded.bottom())
        bar->setValue(bar->value() + (place.bottom() - unfaded.bottom()));
}

void RootView::resizeEvent(QResizeEvent*) { layoutLayers(); }

void RootView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = contentBounds();
    QPainterPath clip;
    clip.addRoundedRect(b, Metrics::panelRadius, Metrics::panelRadius);
    p.setClipPath(clip);
    // The live wallpaper draws the body itself, over its scene.
    if (m_wallpaperView)
        return;
    if (m_backdrop)
        PreviewWallpaper::paint(p, b);
    PanelBackdrop::paint(p, b, false);
}

} // namespace pelmora
