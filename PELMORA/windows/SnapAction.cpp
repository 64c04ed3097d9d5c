// SPDX-License-Identifier: MIT
#include "windows/SnapAction.h"

#include <cmath>
#include <string>

namespace pelmora::SnapActions {

namespace {

struct Entry {
    SnapAction action;
    std::string_view name;
    Phrase title;
    std::uint32_t key;
    bool shift = false;
    bool command = false;
};

constexpr std::uint32_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126, kReturn = 36, kDelete = 51;

const std::array<Entry, count> kEntries{{
    {SnapAction::left, "left", {"Left half", "Левая половина", "Ліва половина", "Moitié gauche"}, kLeft},
    {SnapAction::right, "right", {"Right half", "Правая половина", "Права половина", "Moitié droite"}, kRight},
    {SnapAction::top, "top", {"Top half", "Верхняя половина", "Верхня половина", "Moitié haute"}, kUp},
    {SnapAction::bottom, "bottom", {"Bottom half", "Нижняя половина", "Нижня половина", "Moitié basse"}, kDown},
    {SnapAction::topLeft, "topLeft", {"Top left", "Слева сверху", "Ліворуч угорі", "En haut à gauche"}, 32},
    {SnapAction::topRight, "topRight", {"Top right", "Справа сверху", "Праворуч угорі", "En haut à droite"}, 34},
    {SnapAction::bottomLeft, "bottomLeft", {"Bottom left", "Слева снизу", "Ліворуч унизу", "En bas à gauche"}, 38},
    {SnapAction::bottomRight, "bottomRight", {"Bottom right", "Справа снизу", "Праворуч унизу", "En bas à droite"}, 40},
    {SnapAction::firstThird, "firstThird", {"First third", "Первая треть", "Перша третина", "Premier tiers"}, 2},
    {SnapAction::centerThird, "centerThird", {"Center third", "Средняя треть", "Середня третина", "Tiers central"}, 3},
    {SnapAction::lastThird, "lastThird", {"Last third", "Последняя треть", "Остання третина", "Dernier tiers"}, 5},
    {SnapAction::firstTwoThirds, "firstTwoThirds",
     {"First two thirds", "Две трети слева", "Дві третини ліворуч", "Deux tiers gauche"}, 14},
    {SnapAction::lastTwoThirds, "lastTwoThirds",
     {"Last two thirds", "Две трети справа", "Дві третини праворуч", "Deux tiers droite"}, 17},
    {SnapAction::maximize, "maximize", {"Fill screen", "Во весь экран", "На весь екран", "Plein écran"}, kReturn},
    {SnapAction::almostMaximize, "almostMaximize",
     {"Almost full", "Почти весь экран", "Майже весь екран", "Presque plein"}, kReturn, true},
    {SnapAction::center, "center", {"Center", "По центру", "По центру", "Centrer"}, 8},
    {SnapAction::smaller, "smaller", {"Smaller", "Меньше", "Менше", "Plus petit"}, 27},
    {SnapAction::larger, "larger", {"Larger", "Больше", "Більше", "Plus grand"}, 24},
    {SnapAction::previousDisplay, "previousDisplay",
     {"Previous display", "На прошлый монитор", "На попередній монітор", "Écran précédent"}, kLeft, false, true},
    {SnapAction::nextDisplay, "nextDisplay",
     {"Next display", "На следующий монитор", "На наступний монітор", "Écran suivant"}, kRight, false, true},
    {SnapAction::restore, "restore", {"Restore", "Вернуть как было", "Повернути як було", "Restaurer"}, kDelete},
}};

const Entry& entry(SnapAction action) { return kEntries[static_cast<std::size_t>(action)]; }

// Never smaller than this by the size steps.
constexpr double kMinWidth = 320, kMinHeight = 220, kStep = 80;

} // namespace

const std::array<SnapAction, count>& all() {
    static const std::array<SnapAction, count> list = [] {
        std::array<SnapAction, count> out{};
        for (std::size_t i = 0; i < count; ++i)
            out[i] = kEntries[i].action;
        return out;
    }();
    return list;
}

std::string_view rawValue(SnapAction action) { return entry(action).name; }

std::optional<SnapAction> fromRawValue(std::string_view name) {
    for (const Entry& e : kEntries)
        if (e.name == name)
            return e.action;
    return std::nullopt;
}

const Phrase& title(SnapAction action) { return entry(action).title; }

KeyCombo combo(SnapAction action) {
    const Entry& e = entry(action);
    return KeyCombo::control(e.key, true, e.shift, e.command);
}

std::string hotKeyName(SnapAction action) { return "snap." + std::string(rawValue(action)); }

bool hasHotKey(SnapAction action) { return action != SnapAction::center; }

Rect integral(const Rect& r) {
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    const double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect frame(SnapAction action, const Rect& v, const Rect& c, int cycle) {
    const int step = ((cycle % 3) + 3) % 3;
    const double f = step == 0 ? 0.5 : step == 1 ? 2.0 / 3.0 : 1.0 / 3.0;
    const double midX = v.minX() + v.width() / 2, midY = v.minY() + v.height() / 2;
    const double halfW = v.width() / 2, halfH = v.height() / 2;
    const auto band = [&v](double s, double p) {
        if (v.height() <= v.width())
            return Rect(v.minX() + s * v.width(), v.minY(), p * v.width(), v.height());
        return Rect(v.minX(), v.minY() + s * v.height(), v.width(), p * v.height());
    };
    switch (action) {
    case SnapAction::left: return Rect(v.minX(), v.minY(), f * v.width(), v.height());
    case SnapAction::right: return Rect(v.maxX() - f * v.width(), v.minY(), f * v.width(), v.height());
    case SnapAction::top: return Rect(v.minX(), v.minY(), v.width(), f * v.height());
    case SnapAction::bottom: return Rect(v.minX(), v.maxY() - f * v.height(), v.width(), f * v.height());
    case SnapAction::topLeft: return Rect(v.minX(), v.minY(), halfW, halfH);
    case SnapAction::topRight: return Rect(midX, v.minY(), halfW, halfH);
    case SnapAction::bottomLeft: return Rect(v.minX(), midY, halfW, halfH);
    case SnapAction::bottomRight: return Rect(midX, midY, halfW, halfH);
    case SnapAction::firstThird: return band(0, 1.0 / 3.0);
    case SnapAction::centerThird: return band(1.0 / 3.0, 1.0 / 3.0);
    case SnapAction::lastThird: return band(2.0 / 3.0, 1.0 / 3.0);
    case SnapAction::firstTwoThirds: return band(0, 2.0 / 3.0);
    case SnapAction::lastTwoThirds: return band(1.0 / 3.0, 2.0 / 3.0);
    case SnapAction::maximize: return v;
    case SnapAction::almostMaximize:
        return Rect(v.minX() + 0.05 * v.width(), v.minY() + 0.05 * v.height(), 0.9 * v.width(), 0.9 * v.height());
    case SnapAction::center: {
        const double w = std::min(v.width(), c.width()), h = std::min(v.height(), c.height());
        return Rect(midX - w / 2, midY - h / 2, w, h);
    }
    case SnapAction::smaller:
    case SnapAction::larger: {
        const double delta = action == SnapAction::smaller ? -kStep : kStep;
        const double w = std::min(c.width() + delta <= kMinWidth ? kMinWidth : c.width() + delta, v.width());
        const double h = std::min(c.height() + delta <= kMinHeight ? kMinHeight : c.height() + delta, v.height());
        const double cx = c.minX() + c.width() / 2, cy = c.minY() + c.height() / 2;
        const double x = std::min(v.maxX() - w, std::max(v.minX(), cx - w / 2));
        const double y = std::min(v.maxY() - h, std::max(v.minY(), cy - h / 2));
        return Rect(x, y, w, h);
    }
    case SnapAction::previousDisplay:
    case SnapAction::nextDisplay:
    case SnapAction::restore: return c;
    }
    return c;
}

} // namespace pelmora::SnapActions
