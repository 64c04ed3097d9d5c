// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"
#include "platform/kit/PressableStyle.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// A capsule button with a title and an optional leading symbol, quiet (glass) or prominent (ink).
class PillButton : public QAbstractButton {
public:
    PillButton(std::string title, std::function<void()> action,
               std::optional<std::string> symbol = std::nullopt, bool prominent = false,
               QColor tint = Palette::ink(), QWidget* parent = nullptr);

    static constexpr double kHeight = 28;
    static constexpr double kInset = 12;
    static constexpr double kSpacing = 5;
    static constexpr double kSymbolSize = 11;

    void setTitle(std::string title);
    void setSymbol(std::optional<std::string> symbol);
    void setProminent(bool prominent);
    void setTint(const QColor& tint);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    bool isProminent() const { return m_prominent; }
    bool isHovered() const { return m_hover; }
    // The title as drawn at the current width (cut with an ellipsis when it does not fit).
    QString shownTitle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double contentWidth() const;

    std::string m_title;
    std::optional<std::string> m_symbol;
    bool m_prominent;
    QColor m_tint;
    std::function<void()> m_action;
    bool m_hover = false;
    PressableStyle m_press;
};

} // namespace pelmora
