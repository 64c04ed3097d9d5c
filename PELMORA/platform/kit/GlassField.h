// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;

namespace pelmora {

// The kit's single-line text field. The text belongs to the caller: setText shows it and every
// edit is reported through onEdit.
class GlassField : public QWidget {
public:
    GlassField(std::string prompt, std::string text, std::function<void(const std::string&)> onEdit,
               bool monospaced = false, QWidget* parent = nullptr);

    static constexpr double kHeight = 34;

    void setText(const std::string& text);
    std::string text() const;
    QLineEdit* editor() const { return m_edit; }
    QSize sizeHint() const override { return {220, int(kHeight)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_edit;
    std::function<void(const std::string&)> m_onEdit;
};

// A symbol set small and close (2 points) before its title, for compact counts.
class CompactLabel : public QWidget {
public:
    CompactLabel(std::string symbol, std::string title, QFont font, QColor color,
                 QWidget* parent = nullptr);

    static constexpr double kSpacing = 2;
    static constexpr double kSymbolScale = 0.8; // of the text's size

    void setTitle(std::string title);
    QSize sizeHint() const override;
    // Draws a label at x on a line centred at midY; returns its width.
    static double paint(QPainter& painter, double x, double midY, const std::string& symbol,
                        const QString& title, const QFont& font, double fontSize,
                        const QColor& color);
    static double measure(const QString& title, const QFont& font, double fontSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    std::string m_title;
    QFont m_font;
    QColor m_color;
};

} // namespace pelmora
