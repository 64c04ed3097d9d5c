// SPDX-License-Identifier: MIT
#include "panel/PanelHeader.h"

#include "panel/PaneViews.h"

#include "panel/AppModel.h"
#include "panel/Suite.h"

#include "platform/kit/GlassIconButton.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/StoneMark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace pelmora {

namespace {

QLabel* label(const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

} // namespace

PanelHeader::PanelHeader(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(9);
    auto* mark = new StoneMark(Palette::ink(), this);
    mark->setFixedSize(21, 12);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = label(KitFont::system(21, KitFont::Bold), Palette::ink(), this);
    titleRow->addWidget(mark, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    m_subtitle = label(KitFont::system(12), Palette::secondary(), this);
    column->addLayout(titleRow);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    row->addSpacing(8);
    m_more = new GlassIconButton("ellipsis", std::string(model.text(Copy::moreMenu)), [&model] { model.toggleMenu(); },
                                 34, model.menuOpen(), Palette::ink(), this);
    row->addWidget(m_more, 0, Qt::AlignVCenter);
    m_observer = model.observe([this](AppModel::Field field) {
        // The system and energy lines follow the published sample.
        if (field == AppModel::Field::pane || field == AppModel::Field::language || field == AppModel::Field::menuOpen ||
            field == AppModel::Field::snapshot || field == AppModel::Field::subtitle)
            refresh();
    });
    for (SettingBase* setting : model.hub().settings.all())
        if (setting->kind() == SettingKind::flag)
            m_switchObservers.emplace_back(setting, setting->observe([this] { refresh(); }));
    refresh();
}

PanelHeader::~PanelHeader() {
    m_model.unobserve(m_observer);
    for (auto [setting, id] : m_switchObservers)
        setting->unobserve(id);
}

void PanelHeader::refresh() {
    const Pane pane = PaneViews::shown(m_model.pane()).value_or(m_model.pane());
    const std::string_view name = m_model.text(pelmora::title(pane));
    m_title->setText(QString::fromUtf8(name.data(), qsizetype(name.size())));
    m_subtitle->setText(QString::fromStdString(m_model.subtitle(pane)));
    m_more->setSelected(m_model.menuOpen());
    m_more->setHelp(std::string(m_model.text(Copy::moreMenu)));
}

void PanelHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_press = event->position();
}

void PanelHeader::mouseMoveEvent(QMouseEvent* event) {
    if (!m_press)
        return;
    const QPointF moved = event->position() - *m_press;
    if (std::hypot(moved.x(), moved.y()) >= 3 && m_model.dragPanel)
        m_model.dragPanel();
}

void PanelHeader::mouseReleaseEvent(QMouseEvent*) { m_press.reset(); }

QString PanelHeader::title() const { return m_title->text(); }

QString PanelHeader::subtitle() const { return m_subtitle->text(); }

} // namespace pelmora
