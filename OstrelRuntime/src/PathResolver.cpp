// SPDX-License-Identifier: MIT
#include <OstrelRuntime/PathResolver.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ostrel {

namespace {

bool isSpace(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Unicode white space and line breaks off both ends; bytes that are not UTF-8 end the trimming.
std::string_view trimmed(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t start = 0;
    int32_t end = static_cast<int32_t>(text.size());
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (!isSpace(c))
            break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (!isSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace

Result<URL> PathResolver::url(std::string_view text, const URL& home)
{
    const std::string_view path = trimmed(text);
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return OstrelError::invalidValue("an empty or invalid path");
    if (path == "~")
        return home;
    if (path.starts_with("~/")) {
        const std::string_view rest = path.substr(2);
        if (rest.empty())
            return home;
        const std::string& folder = home.path();
        return URL::fileURL(folder.ends_with('/') ? folder + std::string(rest) : folder + "/" + std::string(rest));
    }
    if (path.starts_with("file://")) {
        // A file URL naming another host is not taken as a local path.
        if (auto url = URL::parse(path); url && url->isFileURL() && url->path().starts_with('/'))
            return *url;
    }
    if (path.starts_with('/'))
        return URL::fileURL(std::string(path));
    return OstrelError::invalidValue(std::string(path) + " is not an absolute path");
}

} // namespace ostrel
