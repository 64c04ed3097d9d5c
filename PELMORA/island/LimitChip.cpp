// SPDX-License-Identifier: MIT
#include "island/LimitChip.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "spine/LanguageLocale.h"
#include "spine/Phrase.h"
#include "spine/Say.h"

#include <QPainter>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>

namespace pelmora {

namespace {

constexpr Phrase kDays{"%d d", "%d дн.", "%d дн.", "%d j"};
constexpr Phrase kHours{"%d h", "%d ч", "%d год", "%d h"};
constexpr Phrase kWeek{"Week", "Неделя", "Тиждень", "Semaine"};
constexpr Phrase kResets{"Resets %@", "Сброс %@", "Скидання %@", "Reprise %@"};

std::string withCount(const Phrase& phrase, std::int64_t count) {
    std::string text(phrase.text());
    if (auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    return text;
}

} // namespace

std::string LimitChip::label() const {
    const auto n = limit.window.count;
    if (limit.window.unit == AgentLimit::Window::Unit::days)
        return withCount(kDays, n);
    if (n >= 10'000)
        return std::string(kWeek.text());
    return withCount(kHours, std::max<std::int64_t>(1, n / 60));
}

std::string LimitChip::number() const {
    if (limit.used)
        return Say::percent(*limit.used * 100);
    if (limit.tokens)
        return Say::compact(*limit.tokens);
    return "\u2014";
}

QColor LimitChip::colour() const {
    if (!limit.used)
        return Palette::ink();
    if (*limit.used >= 0.9)
        return Palette::danger();
    if (*limit.used >= 0.7)
        return Palette::warning();
    return tint;
}

std::string LimitChip::when(TabClock date, TabClock now) {
    if (date - now < std::chrono::seconds(72'000))
        return Say::time(date);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(currentLanguage());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return Say::time(date);
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEE HH:mm"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return Say::time(date);
    icu::UnicodeString text;
    const double millis = double(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    format.format(millis, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string LimitChip::tooltip(TabClock now) const {
    if (limit.resets)
        return kResets(when(std::chrono::time_point_cast<TabClock::duration>(*limit.resets), now));
    return label();
}

double LimitChip::width() const {
    if (limit.used)
        return 72;
    return textWidth(QString::fromStdString(label()), KitFont::system(9.5, KitFont::Semibold)) + 4 +
           textWidth(QString::fromStdString(number()), KitFont::rounded(10, KitFont::Semibold));
}

double LimitChip::barWidth(double meter) const {
    return std::max(3.0, meter * std::min(limit.used.value_or(0), 1.0));
}

void LimitChip::paint(QPainter& p, double x, double centreY) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = KitFont::system(9.5, KitFont::Semibold);
    const QFont numberFont = KitFont::rounded(10, KitFont::Semibold);
    const QString title = QString::fromStdString(label());
    const QString figure = QString::fromStdString(number());
    if (limit.used) {
        const double top = centreY - 9;
        p.setFont(titleFont);
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, top, 72, 12), Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(numberFont);
        p.setPen(colour());
        p.drawText(QRectF(x, top, 72, 12), Qt::AlignRight | Qt::AlignVCenter, figure);
        const QRectF track(x, top + 15, 72, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.1));
        p.drawRoundedRect(track, 1.5, 1.5);
        p.setBrush(colour());
        p.drawRoundedRect(QRectF(x, track.top(), barWidth(72), 3), 1.5, 1.5);
    } else {
        const double titleWidth = textWidth(title, titleFont);
        p.setFont(titleFont);
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, centreY - 8, titleWidth + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(numberFont);
        p.setPen(colour());
        p.drawText(QRectF(x + titleWidth + 4, centreY - 8, textWidth(figure, numberFont) + 1, 16),
                   Qt::AlignLeft | Qt::AlignVCenter, figure);
    }
    p.restore();
}

} // namespace pelmora
