// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <string>

namespace pelmora {

// A card's heading, with an optional view at its trailing end.
class CardTitle : public QWidget {
public:
    explicit CardTitle(std::string text, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setText(std::string text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string m_text;
    QWidget* m_trailing;
};

// Small explanatory text under a card's content; wraps, never cut.
class Footnote : public QWidget {
public:
    explicit Footnote(std::string text, QWidget* parent = nullptr);
    void setText(std::string text);
    const std::string& text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string m_text;
};

// The thin divider between rows, starting inset points from the leading edge.
class Hairline : public QWidget {
public:
    explicit Hairline(double inset, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_inset;
};

} // namespace pelmora
