// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

class PillButton;

// A tinted notice with a symbol; the text wraps.
class InlineNotice : public QWidget {
public:
    InlineNotice(std::string symbol, std::string text, QColor tint = Palette::warning(),
                 QWidget* parent = nullptr);

    const QColor& tint() const { return m_tint; }
    const std::string& text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList lines(double width) const;

    std::string m_symbol;
    std::string m_text;
    QColor m_tint;
};

// One button of a permission callout.
struct CalloutAction {
    std::string title;
    std::function<void()> run;
    bool prominent = false;
};

// A warning-tinted card asking for a permission, with its buttons at the trailing end.
class PermissionCallout : public QWidget {
public:
    PermissionCallout(std::string symbol, std::string title, std::string message,
                      std::vector<CalloutAction> actions, QWidget* parent = nullptr);

    const std::vector<PillButton*>& buttons() const { return m_buttons; }
    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList messageLines(double width) const;
    double headerHeight(double width) const;

    std::string m_symbol;
    std::string m_title;
    std::string m_message;
    std::vector<PillButton*> m_buttons;
};

} // namespace pelmora
