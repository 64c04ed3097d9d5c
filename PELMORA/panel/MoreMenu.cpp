// SPDX-License-Identifier: MIT
#include "panel/MoreMenu.h"

#include "platform/kit/TextFit.h"

#include "panel/PaneViews.h"

#include "platform/kit/QtText.h"
#include "panel/AppModel.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora {

namespace {


// A round quick button; active draws a dark symbol on a light disc.
class QuickButton : public QAbstractButton {
public:
    QuickButton(std::function<std::string()> symbol, std::string title, std::function<bool()> active,
                std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_active(std::move(active)) {
        setToolTip(qs(title));
        setAccessibleName(qs(title));
        setFixedHeight(44);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = m_active();
        const QRectF disc(width() / 2.0 - 22, 0, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? Palette::ink() : Palette::white(0.06));
        p.drawEllipse(disc);
        Symbols::paint(p, m_symbol(), disc.center(), 16, on ? Palette::onLight() : Palette::ink());
    }

private:
    std::function<std::string()> m_symbol;
    std::function<bool()> m_active;
};

class MenuHairline : public QWidget {
public:
    explicit MenuHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 0.5), Palette::hairline());
    }
};

} // namespace

MenuRow::MenuRow(std::string title, std::string symbol, QColor tint, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_symbol(std::move(symbol)), m_tint(tint) {
    setFixedHeight(40);
    setAccessibleName(qs(m_title));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover)
        p.fillPath(GlassShape::rounded(12).path(QRectF(6, 0, width() - 12, height())), Palette::white(0.08));
    const QFont font = KitFont::system(14, KitFont::Medium);
    p.setFont(font);
    p.setPen(m_tint);
    p.drawText(QRectF(16, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, qs(m_title));
    Symbols::paint(p, m_symbol, QPointF(width() - 16 - 7, height() / 2.0), 14, Palette::withOpacity(m_tint, 0.9));
}

void MenuRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

MoreMenu::MoreMenu(AppModel& model, std::function<void()> quit, QWidget* parent) : QWidget(parent) {
    setFixedWidth(int(kWidth));
    TextFit::floatsOver(*this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* quickRow = new QHBoxLayout;
    quickRow->setContentsMargins(8, 10, 8, 10);
    quickRow->setSpacing(0);
    m_keepOpen = new QuickButton([&model] { return std::string(model.pinned() ? "pin.fill" : "pin"); },
                                 std::string(model.text(Copy::menuKeepOpen)), [&model] { return model.pinned(); },
                                 [&model, this] {
                                     model.togglePinned();
                                     m_keepOpen->update();
                                 },
                                 this);
    quickRow->addWidget(m_keepOpen, 1);
    // The menu closes through the model, which asks for screen access before it shoots.
    m_screenshot = new QuickButton([] { return std::string("camera.viewfinder"); },
                                   std::string(model.text(Copy::menuScreenshot)), [] { return false; },
                                   [&model] { model.shoot(CaptureMode::selection); }, this);
    quickRow->addWidget(m_screenshot, 1);
    column->addLayout(quickRow);
    auto* line = new MenuHairline(this);
    auto* lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(14, 0, 14, 0);
    lineRow->addWidget(line);
    column->addLayout(lineRow);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 6, 0, 6);
    rows->setSpacing(0);
    if (PaneViews::has(Pane::settings))
        m_rows.push_back(new MenuRow(std::string(model.text(Copy::menuSettings)), "gearshape", Palette::ink(),
                                     [&model] { model.select(Pane::settings); }, this));
    // The menu closes before the window comes.
    if (PaneViews::hasAbout())
        m_rows.push_back(new MenuRow(std::string(model.text(Copy::mmAbout)), "info.circle", Palette::ink(),
                                     [&model] {
                                         model.closeMenu();
                                         PaneViews::showAbout();
                                     },
                                     this));
    m_rows.push_back(new MenuRow(std::string(model.text(Copy::menuQuit)), "power", Palette::danger(),
                                 [quit = std::move(quit)] {
                                     if (quit)
                                         quit();
                                 },
                                 this));
    for (auto* row : m_rows)
        rows->addWidget(row);
    column->addLayout(rows);
    adjustSize();
}

void MoreMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // No blur reaches a widget here: the plain glass layers would let the pane's text show
    // through the rows, so they lie on the panels' opaque dark ground.
    Glass::paintGround(p, QRectF(rect()), 22);
    FloatingGlass{GlassShape::rounded(22), true, 1.25}.paintLayers(p, QRectF(rect()));
}

} // namespace pelmora
