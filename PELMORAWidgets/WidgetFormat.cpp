// SPDX-License-Identifier: MIT
#include "WidgetFormat.h"

#include "Tone.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pelmora::widgets::WidgetFormat {

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string formatted(const icu::number::LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::FormattedNumber number = formatter.formatDouble(value, status);
    icu::UnicodeString text = number.toString(status);
    if (U_FAILURE(status))
        return std::to_string(std::llround(std::clamp(value, -1e15, 1e15)));
    return utf8(text);
}

// Whole numbers as plain digits, without grouping, whatever their size.
std::string whole(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

} // namespace

std::string compact(double value, const std::string& locale) {
    using namespace icu::number;
    const LocalizedNumberFormatter formatter = NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                                                   .notation(Notation::compactShort())
                                                   .precision(Precision::maxFraction(1));
    return formatted(formatter, value);
}

std::string fixed(double value, int digits, const std::string& locale) {
    using namespace icu::number;
    const LocalizedNumberFormatter formatter =
        NumberFormatter::withLocale(icu::Locale(locale.c_str())).precision(Precision::fixedFraction(digits));
    return formatted(formatter, value);
}

std::string plural(std::int64_t count, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !rules)
        return count == 1 ? "one" : "other";
    return utf8(rules->select(double(count)));
}

std::string upper(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    return utf8(unicode.toUpper(icu::Locale::getRoot()));
}

// --- music

Progress progress(const WidgetSnapshot::Track& track, WidgetDate now) {
    if (track.playing && track.duration > 0 && track.ends() > now) {
        const double into = (now - track.started()).count();
        return {true, std::clamp(into / track.duration, 0.0, 1.0)};
    }
    const double fraction = track.elapsed / track.duration;
    if (!(track.duration > 0) || std::isnan(fraction))
        return {false, 0};
    // A negative position would give a negative fill: the bar starts at empty.
    return {false, std::clamp(fraction, 0.0, 1.0)};
}

std::string source(const WidgetSnapshot::Track& track, const Words& words) {
    return upper(track.app ? *track.app : words.t("Now Playing", "Сейчас играет", "Зараз грає", "En lecture"));
}

std::string playGlyph(const WidgetSnapshot::Track& track) { return track.playing ? "pause.fill" : "play.fill"; }

std::string sourceGlyph(const WidgetSnapshot::Track& track) { return track.playing ? "waveform" : "pause.circle"; }

std::vector<Control> controls(const WidgetSnapshot::Track& track, double size) {
    std::vector<Control> out;
    const auto add = [&out](std::string glyph, WidgetShared::Command command, double glyphSize) {
        out.push_back({std::move(glyph), command, glyphSize, glyphSize + 18, glyphSize + 12});
    };
    add("backward.fill", WidgetShared::Command::previous, size);
    add(playGlyph(track), WidgetShared::Command::toggle, size * 1.35);
    add("forward.fill", WidgetShared::Command::next, size);
    return out;
}

double controlSpacing(double size) { return size * 1.6; }

// --- Mac

std::string percent(double fraction) {
    // Far past any real reading the text would no longer fit a ring.
    return whole(std::round(std::clamp(fraction * 100, -1e6, 1e6))) + "%";
}

std::string time(std::int64_t minutes, const Words& words) {
    const std::string hour = words.t("h", "ч", "год", "h");
    const std::string minute = words.t("min", "мин", "хв", "min");
    if (minutes > 59)
        return std::to_string(minutes / 60) + " " + hour + " " + std::to_string(minutes % 60) + " " + minute;
    return std::to_string(minutes) + " " + minute;
}

std::string batteryLine(const WidgetSnapshot::Mac& mac, const Words& words) {
    const bool estimate = mac.minutesLeft && *mac.minutesLeft >= 1;
    const std::string left = estimate ? time(*mac.minutesLeft, words) : std::string();
    if (mac.charging && !estimate)
        return words.t("Charging", "Заряжается", "Заряджається", "En charge");
    if (mac.charging)
        return words.t("Full in " + left, "До полной " + left, "До повної " + left, "Pleine dans " + left);
    if (mac.onAdapter)
        return words.t("On power", "От сети", "Від мережі", "Sur secteur");
    if (!estimate)
        return words.t("On battery", "От батареи", "Від батареї", "Sur batterie");
    return words.t(left + " left", "Ещё " + left, "Ще " + left, left + " restantes");
}

std::string bytes(double count, const Words& words) {
    const double gib = count / 1073741824.0;
    const bool tera = gib >= 1000;
    const double value = tera ? gib / 1024 : gib;
    const int digits = value == std::round(value) ? 0 : (std::fabs(value) < 100 ? 1 : 0);
    const std::string unit = tera ? words.t("TB", "ТБ", "ТБ", "To") : words.t("GB", "ГБ", "ГБ", "Go");
    return fixed(value, digits, words.locale()) + " " + unit;
}

QColor batteryColor(const WidgetSnapshot::Mac& mac) {
    const double battery = mac.battery.value_or(0);
    if (mac.charging || battery > 0.5)
        return Tone::positive();
    if (battery > 0.2)
        return Tone::warning();
    return QColor::fromRgbF(1.0f, 0.45f, 0.39f);
}

const QColor& memoryColor() {
    static const QColor colour = QColor::fromRgbF(0.62f, 0.80f, 0.98f);
    return colour;
}

// --- agents

std::vector<WidgetSnapshot::Agent> ordered(const std::vector<WidgetSnapshot::Agent>& agents) {
    std::vector<WidgetSnapshot::Agent> out = agents;
    std::stable_sort(out.begin(), out.end(), [](const WidgetSnapshot::Agent& a, const WidgetSnapshot::Agent& b) {
        if (a.working != b.working)
            return a.working;
        if (bool(a.since) != bool(b.since))
            return bool(a.since);
        return a.since && *a.since < *b.since;
    });
    return out;
}

std::string tokens(const std::vector<WidgetSnapshot::Agent>& agents, const Words& words) {
    double total = 0;
    for (const WidgetSnapshot::Agent& agent : agents)
        total += double(agent.tokensToday);
    return compact(total, words.locale());
}

std::string atWork(std::int64_t working, const Words& words) {
    if (working <= 0)
        return words.t("all resting", "все отдыхают", "усі відпочивають", "au repos");
    const bool one = plural(working, words.language()) == "one";
    return words.t("at work", one ? "работает" : "работают", one ? "працює" : "працюють", "au travail");
}

std::string timer(WidgetDate since, WidgetDate now) {
    const double elapsed = std::clamp((now - since).count(), 0.0, 1e9);
    const auto total = std::int64_t(elapsed);
    const std::int64_t hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
    return text;
}

} // namespace pelmora::widgets::WidgetFormat
