// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandModel.h"
#include "island/IslandNotice.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace pelmora {

class SpringAnimation;

// The rounded level bar of the peek rows: a 6-high track across the width and a fill of the
// tint as wide as the value (clamped to 0...1), never narrower than a 6-point dot.
class LevelPill : public QWidget {
public:
    static constexpr double height = 6;

    LevelPill(double value, QColor tint, QWidget* parent = nullptr);
    ~LevelPill() override;
    void setValue(double value, QColor tint);
    double value() const { return m_value; }
    // The fill's width for a value on a track of that width.
    static double fillWidth(double value, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
    QColor m_tint;
    std::unique_ptr<SpringAnimation> m_shown;
};

// One notice in the peeking island: its badge (the mascot, an image or its symbol in a tinted
// circle), title and detail on one line each, and at the end a level bar or its buttons. A
// button runs the notice's callback and then `dismiss`; a tap elsewhere on a row that is not a
// question (no second button) dismisses it too.
class NoticeRow : public QWidget {
public:
    NoticeRow(IslandNotice notice, std::function<void()> dismiss, QWidget* parent = nullptr);

    const IslandNotice& notice() const { return m_notice; }
    // What is drawn where, in the row's coordinates; empty rectangles for parts not shown.
    QRectF badgeRect() const;
    QRectF mainButton() const;
    QRectF secondButton() const;
    QRectF levelRect() const;
    double textWidth() const;
    bool showsButtons() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double buttonWidth(const std::string& title) const;
    bool showsSecond() const;

    IslandNotice m_notice;
    std::function<void()> m_dismiss;
    QWidget* m_mascot = nullptr;
    LevelPill* m_level = nullptr;
};

// A level shown briefly (the output volume): a symbol in a circle, the title and the amount,
// and the level bar; muted, a dimmer circle, the symbol in the danger colour, "—" and an empty
// bar.
class HUDRow : public QWidget {
public:
    explicit HUDRow(IslandHUD hud, QWidget* parent = nullptr);
    void setHUD(const IslandHUD& hud);
    const IslandHUD& hud() const { return m_hud; }
    // "43%", or "—" when muted.
    std::string amount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IslandHUD m_hud;
    LevelPill* m_pill;
};

} // namespace pelmora
