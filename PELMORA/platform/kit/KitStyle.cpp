// SPDX-License-Identifier: MIT
#include "platform/kit/KitStyle.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace pelmora {

namespace {

const QColor& kitStyleSurface() {
    static const QColor c(30, 30, 35, 250);
    return c;
}

// The slider's rectangle along a scroll bar with no arrow buttons.
QRect kitStyleSlider(const QStyleOptionSlider& bar, int minimum) {
    const bool across = bar.orientation == Qt::Horizontal;
    const int length = across ? bar.rect.width() : bar.rect.height();
    const int range = bar.maximum - bar.minimum;
    int handle = length;
    if (range > 0)
        handle = std::clamp(static_cast<int>(static_cast<double>(length) * bar.pageStep / (range + bar.pageStep)), std::min(minimum, length),
                            length);
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - handle, bar.upsideDown);
    return across ? QRect(bar.rect.left() + start, bar.rect.top(), handle, bar.rect.height())
                  : QRect(bar.rect.left(), bar.rect.top() + start, bar.rect.width(), handle);
}

bool kitStyleIsComboPopup(const QWidget* widget) {
    return widget && (widget->inherits("QComboBoxPrivateContainer") ||
                      (widget->parentWidget() && widget->parentWidget()->inherits("QComboBoxPrivateContainer")));
}

} // namespace

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KitStyle::install() {
    auto* style = new KitStyle;
    QApplication::setStyle(style);
}

QPalette KitStyle::darkPalette() {
    QPalette p;
    const QColor ink = Palette::ink();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor text = off ? Palette::tertiary() : ink;
        p.setColor(group, QPalette::Window, kitStyleSurface());
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, QColor(24, 24, 28));
        p.setColor(group, QPalette::AlternateBase, QColor(36, 36, 41));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(44, 44, 50));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, ink);
        p.setColor(group, QPalette::Highlight, QColor(62, 62, 70));
        p.setColor(group, QPalette::HighlightedText, ink);
        p.setColor(group, QPalette::ToolTipBase, QColor(44, 44, 50));
        p.setColor(group, QPalette::ToolTipText, ink);
        p.setColor(group, QPalette::PlaceholderText, Palette::tertiary());
        p.setColor(group, QPalette::Light, Palette::white(0.2));
        p.setColor(group, QPalette::Midlight, Palette::white(0.14));
        p.setColor(group, QPalette::Mid, Palette::white(0.1));
        p.setColor(group, QPalette::Dark, Palette::black(0.4));
        p.setColor(group, QPalette::Shadow, Palette::black(0.6));
        p.setColor(group, QPalette::Link, Palette::accent());
    }
    return p;
}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QMenu*>(widget) || kitStyleIsComboPopup(widget)) {
        widget->setPalette(darkPalette());
        // The rounded glass shows its corners only over a transparent window.
        if (widget->isWindow() || qobject_cast<QMenu*>(widget))
            widget->setAttribute(Qt::WA_TranslucentBackground);
    } else if (qobject_cast<QComboBox*>(widget) || qobject_cast<QScrollBar*>(widget)) {
        widget->setPalette(darkPalette());
        widget->setAttribute(Qt::WA_Hover);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && kitStyleIsComboPopup(widget))
        view->viewport()->setAutoFillBackground(false);
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarWidth;
    case PM_ScrollBarSliderMin:
        return 24;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
        return 5;
    case PM_MenuVMargin:
        return 6;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const {
    switch (hint) {
    // Scroll bars lie over the content instead of taking a strip beside it.
    case SH_ScrollBar_Transient:
        return 1;
    case SH_ScrollView_FrameOnlyAroundContents:
        return 0;
    case SH_ComboBox_Popup:
        return 1;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QRect slider = kitStyleSlider(*bar, pixelMetric(PM_ScrollBarSliderMin, option, widget));
            const bool across = bar->orientation == Qt::Horizontal;
            switch (sub) {
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
                return {};
            case SC_ScrollBarGroove:
                return bar->rect;
            case SC_ScrollBarSlider:
                return slider;
            case SC_ScrollBarSubPage:
                return across ? QRect(bar->rect.left(), bar->rect.top(), slider.left() - bar->rect.left(), bar->rect.height())
                              : QRect(bar->rect.left(), bar->rect.top(), bar->rect.width(), slider.top() - bar->rect.top());
            case SC_ScrollBarAddPage:
                return across ? QRect(slider.right() + 1, bar->rect.top(), bar->rect.right() - slider.right(), bar->rect.height())
                              : QRect(bar->rect.left(), slider.bottom() + 1, bar->rect.width(), bar->rect.bottom() - slider.bottom());
            default:
                break;
            }
        }
    }
    if (control == CC_ComboBox) {
        const QRect r = option->rect;
        switch (sub) {
        case SC_ComboBoxArrow:
            return QRect(r.right() - 24, r.top(), 24, r.height());
        case SC_ComboBoxEditField:
            return QRect(r.left() + 10, r.top() + 2, std::max(0, r.width() - 10 - 26), std::max(0, r.height() - 4));
        case SC_ComboBoxFrame:
            return r;
        case SC_ComboBoxListBoxPopup:
            return r;
        default:
            break;
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || bar->maximum <= bar->minimum)
            return;
        // Only the handle: a thin capsule, brighter under the pointer and while dragged.
        QRectF handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
        const bool across = bar->orientation == Qt::Horizontal;
        handle = across ? handle.adjusted(1, 2, -1, -2) : handle.adjusted(2, 1, -2, -1);
        const bool active = bar->state & (State_MouseOver | State_Sunken);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const double radius = (across ? handle.height() : handle.width()) / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::white(active ? 0.45 : 0.26));
        painter->drawRoundedRect(handle, radius, radius);
        painter->restore();
        return;
    }
    if (control == CC_ComboBox) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = std::min(8.0, r.height() / 2);
        const bool hover = option->state & State_MouseOver;
        painter->setPen(QPen(Palette::white(0.14), 1));
        painter->setBrush(Palette::white(hover ? 0.12 : 0.08));
        painter->drawRoundedRect(r, radius, radius);
        // The chevron pointing down.
        const QRectF arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
        const QPointF c = arrow.center();
        QPainterPath chevron;
        chevron.moveTo(c.x() - 3.5, c.y() - 1.5);
        chevron.lineTo(c.x(), c.y() + 2);
        chevron.lineTo(c.x() + 3.5, c.y() - 1.5);
        const bool enabled = option->state & State_Enabled;
        painter->setPen(QPen(enabled ? Palette::secondary() : Palette::tertiary(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(chevron);
        painter->restore();
        if (combo && combo->editable)
            return;
        return;
    }
    if (control == CC_ToolButton) {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (tool && (tool->features & QStyleOptionToolButton::HasMenu) &&
            !(tool->features & QStyleOptionToolButton::MenuButtonPopup)) {
            // The drop-down's arrow gets a room of its own after the title: drawn in the
            // corner, it would fall on the title's last letters.
            const int arrow = pixelMetric(PM_MenuButtonIndicator, option, widget);
            QStyleOptionToolButton rest(*tool);
            rest.features &= ~QStyleOptionToolButton::HasMenu;
            rest.rect = tool->rect.adjusted(0, 0, -arrow, 0);
            QProxyStyle::drawComplexControl(control, &rest, painter, widget);
            const QPointF c(tool->rect.right() - arrow / 2.0 + 0.5, tool->rect.center().y() + 0.5);
            QPainterPath chevron;
            chevron.moveTo(c.x() - 3, c.y() - 1.5);
            chevron.lineTo(c.x(), c.y() + 1.5);
            chevron.lineTo(c.x() + 3, c.y() - 1.5);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(tool->palette.color(QPalette::ButtonText), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(chevron);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    if (element == CE_ComboBoxLabel) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            painter->save();
            painter->setPen((option->state & State_Enabled) ? Palette::ink() : Palette::tertiary());
            const QString text = elideText(combo->currentText, painter->font(), field.width());
            painter->drawText(field, Qt::AlignLeft | Qt::AlignVCenter, text);
            painter->restore();
            return;
        }
    }
    if (element == CE_MenuEmptyArea)
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    if (element == PE_PanelMenu || element == PE_FrameMenu || (element == PE_Widget && kitStyleIsComboPopup(widget))) {
        if (element == PE_FrameMenu)
            return; // the panel draws its own edge
        // Dark glass with a faint edge.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(Palette::white(0.12), 1));
        painter->setBrush(kitStyleSurface());
        painter->drawRoundedRect(r, kMenuRadius, kMenuRadius);
        painter->restore();
        return;
    }
    if (element == PE_FrameFocusRect && qobject_cast<const QComboBox*>(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const {
    if (type == CT_ComboBox)
        return {size.width() + 10 + 26, std::max(kComboHeight, size.height() + 8)};
    if (type == CT_ToolButton)
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            tool && (tool->features & QStyleOptionToolButton::HasMenu) &&
            !(tool->features & QStyleOptionToolButton::MenuButtonPopup)) {
            // Room for the arrow beside the title (see drawComplexControl).
            QStyleOptionToolButton rest(*tool);
            rest.features &= ~QStyleOptionToolButton::HasMenu;
            const QSize base = QProxyStyle::sizeFromContents(type, &rest, size, widget);
            return {base.width() + pixelMetric(PM_MenuButtonIndicator, option, widget), base.height()};
        }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

} // namespace pelmora
