// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"
#include "platform/kit/PressableStyle.h"

#include <QAbstractButton>

#include <functional>
#include <string>

namespace pelmora {

// A round glass button showing one symbol; clicks count inside the circle only.
class GlassIconButton : public QAbstractButton {
public:
    GlassIconButton(std::string symbol, std::string help, std::function<void()> action,
                    double size = 34, bool selected = false, QColor tint = Palette::ink(),
                    QWidget* parent = nullptr);

    void setSymbol(std::string symbol);
    void setSelected(bool selected);
    void setTint(const QColor& tint);
    void setHelp(const std::string& help);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hover; }
    double symbolSize() const { return m_size * 0.4; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string m_symbol;
    double m_size;
    bool m_selected;
    QColor m_tint;
    std::function<void()> m_action;
    bool m_hover = false;
    PressableStyle m_press;
};

} // namespace pelmora
