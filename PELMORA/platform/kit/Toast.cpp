// SPDX-License-Identifier: MIT
#include "platform/kit/Toast.h"

#include "platform/kit/Palette.h"

#include <QUuid>

namespace pelmora {

Toast::Toast(std::string symbol_, std::string text_, Tone tone_)
    : symbol(std::move(symbol_)), text(std::move(text_)), tone(tone_),
      m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {}

QColor Toast::color() const {
    return color(tone);
}

QColor Toast::color(Tone tone) {
    switch (tone) {
    case Tone::success:
        return Palette::positive();
    case Tone::warning:
        return Palette::warning();
    case Tone::danger:
        return Palette::danger();
    case Tone::info:
        break;
    }
    return Palette::ink();
}

} // namespace pelmora
