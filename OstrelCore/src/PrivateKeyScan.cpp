// SPDX-License-Identifier: MIT
#include "PrivateKeyScan.h"

namespace ostrel {
namespace {

constexpr std::string_view kRun = "-----";
constexpr std::string_view kLabelEnd = "PRIVATE KEY";
constexpr size_t kLabelWindow = 48; // characters in which the closing hyphens must end

// Byte offset reached by stepping `count` UTF-8 characters forward from `from`.
size_t advanceChars(std::string_view text, size_t from, size_t count)
{
    size_t i = from;
    while (count > 0 && i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        --count;
    }
    return i;
}

} // namespace

std::optional<std::string> redactPrivateKeyBlocks(std::string_view text)
{
    if (text.find("PRIVATE KEY-----") == std::string_view::npos)
        return std::nullopt;

    std::string out;
    size_t copy = 0;
    size_t blockStart = std::string_view::npos;
    size_t search = 0;
    bool masked = false;

    for (;;) {
        size_t run = text.find(kRun, search);
        if (run == std::string_view::npos)
            break;
        size_t after = run + kRun.size();
        std::string_view rest = text.substr(after);
        bool begin = rest.starts_with("BEGIN ");
        bool end = !begin && rest.starts_with("END ");
        if (!begin && !end) {
            search = after;
            continue;
        }
        size_t labelStart = after + (begin ? 6 : 4);
        size_t windowEnd = advanceChars(text, labelStart, kLabelWindow);
        size_t closing = text.find(kRun, labelStart);
        if (closing == std::string_view::npos || closing + kRun.size() > windowEnd) {
            search = after;
            continue;
        }
        std::string_view label = text.substr(labelStart, closing - labelStart);
        if (!label.ends_with(kLabelEnd)) {
            search = after;
            continue;
        }
        size_t markerEnd = closing + kRun.size();
        if (begin) {
            blockStart = run;
        } else if (blockStart != std::string_view::npos) {
            out.append(text.substr(copy, blockStart - copy));
            out.append("[redacted private-key]");
            copy = markerEnd;
            blockStart = std::string_view::npos;
            masked = true;
        }
        search = markerEnd;
    }
    if (!masked)
        return std::nullopt;
    out.append(text.substr(copy));
    return out;
}

} // namespace ostrel
