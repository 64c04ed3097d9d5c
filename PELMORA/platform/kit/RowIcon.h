// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

#include <string>

namespace pelmora {

// The glyph tile: a symbol in a tinted, rounded, softly outlined square.
class RowIcon : public QWidget {
public:
    RowIcon(std::string symbol, QColor tint, double size, QWidget* parent = nullptr);

    void setSymbol(std::string symbol);
    void setTint(const QColor& tint);
    QSize sizeHint() const override;

    // The tile drawn into a square.
    static void paint(QPainter& painter, const QRectF& square, const std::string& symbol,
                      const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    QColor m_tint;
    double m_size;
};

} // namespace pelmora
