// SPDX-License-Identifier: MIT
#include "calls/MeetingLink.h"

#include <QUrl>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace pelmora::MeetingLink {

namespace {

// Steps of the matcher's clock: a hostile invitation cannot stall the main thread.
constexpr int32_t kTimeLimit = 200;

const icu::RegexPattern& pattern() {
    static const std::unique_ptr<icu::RegexPattern> compiled = [] {
        const char* tail = R"([^\s<>"]+)";
        const std::string source = std::string(R"(https?://(?:[\w-]+\.)?(?:)") +
                                   R"(zoom\.us/(?:j|my|w)/)" + tail +
                                   R"(|meet\.google\.com/[a-z-]+)" +
                                   R"(|teams\.microsoft\.com/l/meetup-join/)" + tail +
                                   R"(|teams\.live\.com/meet/)" + tail +
                                   R"(|[\w-]+\.webex\.com/)" + tail +
                                   R"(|telemost\.yandex\.ru/j/)" + tail +
                                   R"(|meet\.jit\.si/)" + tail +
                                   R"(|discord\.gg/)" + tail +
                                   R"(|facetime\.apple\.com/join)" + tail +
                                   R"(|app\.slack\.com/huddle/)" + tail +
                                   R"(|whereby\.com/)" + tail + ")";
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> made(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, status));
        if (U_FAILURE(status))
            std::abort(); // a constant pattern: a programming error
        return made;
    }();
    return *compiled;
}

struct Match {
    std::string text;
    int32_t begin = 0;
};

std::optional<Match> search(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern().matcher(subject, status));
    if (U_FAILURE(status))
        return std::nullopt;
    matcher->setTimeLimit(kTimeLimit, status);
    if (!matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    Match match;
    match.begin = matcher->start(status);
    matcher->group(status).toUTF8String(match.text);
    if (U_FAILURE(status))
        return std::nullopt;
    return match;
}

QUrl parsed(std::string_view text) {
    return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
}

// The matched link as a link, or none when it does not parse.
std::optional<std::string> asLink(const std::string& matched) {
    if (!openable(matched))
        return std::nullopt;
    return matched;
}

} // namespace

std::optional<std::string> find(std::string_view text) {
    if (auto match = search(text))
        return std::move(match->text);
    return std::nullopt;
}

bool openable(std::string_view link) {
    const QUrl url = parsed(link);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<std::string> of(std::string_view url, std::string_view location, std::string_view notes) {
    if (auto match = search(url)) {
        // The whole URL (its query included) only when it is the service's own address from
        // its first character: same host as the link the pattern found.
        const QUrl whole = parsed(url);
        const QUrl found = parsed(match->text);
        if (match->begin == 0 && openable(url) && openable(match->text) &&
            whole.host().compare(found.host(), Qt::CaseInsensitive) == 0 && whole.userInfo().isEmpty())
            return std::string(url);
        return asLink(match->text);
    }
    for (const std::string_view text : {location, notes})
        if (auto match = search(text))
            return asLink(match->text);
    return std::nullopt;
}

} // namespace pelmora::MeetingLink
