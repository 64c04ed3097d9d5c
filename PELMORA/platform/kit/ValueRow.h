// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// A read-only row: glyph tile, title, and a value at the trailing end (at most two lines).
class ValueRow : public QWidget {
public:
    ValueRow(std::string symbol, std::string title, std::string value, QColor tint = Palette::ink(),
             QWidget* parent = nullptr);

    static constexpr double kTile = 30;
    static constexpr double kSpacing = 12;
    static constexpr double kPad = 7;

    void setValue(std::string value);
    void setTitle(std::string title);
    // The value's lines as drawn at the current width.
    QStringList valueLines() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double titleWidth(double width) const;
    QStringList linesFor(double width) const;

    std::string m_symbol;
    std::string m_title;
    std::string m_value;
    QColor m_tint;
};

} // namespace pelmora
