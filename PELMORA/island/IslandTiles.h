// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

class PressableStyle;

// The card behind each block of the home tab's right column: the content inset 11 × 9 and
// stretched across the width, on a faint rounded card with a hairline edge.
class IslandTile : public QWidget {
public:
    static constexpr double radius = 16;
    static constexpr int insetX = 11, insetY = 9;

    explicit IslandTile(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};

// A tile's symbol, title and optional detail, one line each.
class TileLabel : public QWidget {
public:
    TileLabel(std::string symbol, QColor tint, std::string title, std::optional<std::string> detail,
              QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    QColor m_tint;
    std::string m_title;
    std::optional<std::string> m_detail;
};

// What the island's small buttons share: a hover flag (no animation), the pressed look and a
// click that runs the action when released over the button.
class IslandButton : public QWidget {
public:
    explicit IslandButton(std::function<void()> action, QWidget* parent = nullptr);
    ~IslandButton() override;
    bool hovered() const { return m_hover; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Applies the pressed look; subclasses draw after it.
    void applyPress(QPainter& painter) const;
    virtual void clicked();

private:
    std::function<void()> m_action;
    PressableStyle* m_press;
    bool m_hover = false;
};

// A small capsule text button with an optional symbol: accent, ink while hovered, 22 high.
class SmallAction : public IslandButton {
public:
    static constexpr int height = 22, inset = 10;

    SmallAction(std::string title, std::optional<std::string> symbol, std::function<void()> action,
                QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_title;
    std::optional<std::string> m_symbol;
};

// A small round icon button with a tooltip, 22 × 22.
class RoundIcon : public IslandButton {
public:
    static constexpr int side = 22;

    RoundIcon(std::string symbol, const std::string& help, std::function<void()> action, QWidget* parent = nullptr);
    const std::string& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
};

} // namespace pelmora
