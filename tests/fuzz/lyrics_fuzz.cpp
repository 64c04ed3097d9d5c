// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as LRC text and as a cached lyrics record. Lines come back sorted,
// each line's words and the sung lines at any position are worked out without failing.
#include "media/LyricsText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = LyricsText::parse(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && lines[i].time < lines[i - 1].time)
            std::abort();
        (void)LyricsText::words(lines[i], i + 1 < lines.size() ? &lines[i + 1] : nullptr);
    }
    for (double position : {-1.0, 0.0, 12.5, 1e9}) {
        const auto at = LyricsText::index(lines, position);
        if (at && *at >= lines.size())
            std::abort();
        (void)LyricsText::sung(lines, position);
    }
    (void)LyricsText::wordMarks(text);
    (void)LyricsText::syllables(text);
    (void)LyricsText::cleanTitle(text);
    if (auto payload = LyricsPayload::decoded(text)) {
        // What the cache wrote must read back as the same record.
        if (LyricsPayload::decoded(payload->encoded()) != payload)
            std::abort();
    }
    return 0;
}
