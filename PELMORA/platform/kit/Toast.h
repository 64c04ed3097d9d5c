// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

#include <string>

namespace pelmora {

// The main panel's short message: a symbol and a text on a glass capsule, coloured by its tone.
// Each toast made gets a fresh id, so two toasts with the same contents still differ.
class Toast {
public:
    enum class Tone { info, success, warning, danger };

    Toast(std::string symbol, std::string text, Tone tone = Tone::info);

    const std::string& id() const { return m_id; }
    std::string symbol;
    std::string text;
    Tone tone;

    // The tone's colour.
    QColor color() const;
    static QColor color(Tone tone);

    friend bool operator==(const Toast& a, const Toast& b) {
        return a.m_id == b.m_id && a.symbol == b.symbol && a.text == b.text && a.tone == b.tone;
    }

private:
    std::string m_id;
};

} // namespace pelmora
