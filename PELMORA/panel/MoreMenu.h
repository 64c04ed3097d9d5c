// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

class AppModel;

// One row of the more menu: its title and symbol in its tint, a soft plate under the pointer.
class MenuRow : public QAbstractButton {
public:
    MenuRow(std::string title, std::string symbol, QColor tint, std::function<void()> action,
            QWidget* parent = nullptr);
    bool hovered() const { return m_hover; }
    const std::string& titleText() const { return m_title; }
    QSize sizeHint() const override { return {248, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string m_title;
    std::string m_symbol;
    QColor m_tint;
    bool m_hover = false;
};

// The small floating menu under the more button: the quick buttons and the rows whose
// actions exist in this program.
class MoreMenu : public QWidget {
public:
    static constexpr double kWidth = 248;
    static constexpr double kTop = 60;
    static constexpr double kRight = 14;

    explicit MoreMenu(AppModel& model, std::function<void()> quit, QWidget* parent = nullptr);

    const std::vector<MenuRow*>& rows() const { return m_rows; }
    QAbstractButton* keepOpen() const { return m_keepOpen; }
    QAbstractButton* screenshot() const { return m_screenshot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MenuRow*> m_rows;
    QAbstractButton* m_keepOpen = nullptr;
    QAbstractButton* m_screenshot = nullptr;
};

} // namespace pelmora
