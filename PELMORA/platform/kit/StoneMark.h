// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"

#include <QWidget>

namespace pelmora {

// The mark in one colour, filling the view, for headers.
class StoneMark : public QWidget {
public:
    explicit StoneMark(QColor color = Palette::ink(), QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace pelmora
