// SPDX-License-Identifier: MIT
#include "actions/Notes.h"

#include "actions/ActionFiles.h"
#include "actions/ContextPhrases.h"
#include "spine/TextTrim.h"

#include "Base/Markup.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <ctime>
#include <fstream>

namespace pelmora {

namespace {

// The length of a line break at `at`: U+000A to U+000D, U+0085, U+2028, U+2029; 0 otherwise.
std::size_t breakAt(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9))
        return 3;
    return 0;
}

} // namespace

std::string Notes::html(std::string_view text) {
    // Each line goes into a text node, where quotes need no escaping.
    const std::string escaped = base::escapedMarkupText(trimWhite(text));
    std::string body;
    std::size_t start = 0;
    auto wrap = [&](std::string_view line) { body += "<div>" + (line.empty() ? std::string("<br>") : std::string(line)) + "</div>"; };
    for (std::size_t i = 0; i < escaped.size();) {
        if (const std::size_t length = breakAt(escaped, i)) {
            wrap(std::string_view(escaped).substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    wrap(std::string_view(escaped).substr(start));
    return body;
}

base::Result<std::filesystem::path, ActionError> Notes::create(std::string_view text, const std::filesystem::path& folder,
                                                               base::WallTime now) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "Note %Y-%m-%d %H.%M.%S.html", &local);
    auto file = ActionFiles::reserve(folder / stamp);
    if (!file)
        return base::Failure{ActionError::phrase(ContextPhrases::cantWrite)};
    const std::string document = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>" + html(text) +
                                 "</body></html>\n";
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << document;
    out.close();
    if (!out)
        return base::Failure{ActionError::phrase(ContextPhrases::cantWrite)};
    return *file;
}

} // namespace pelmora
