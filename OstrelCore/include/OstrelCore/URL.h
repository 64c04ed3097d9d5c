// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class JSONValue;

// An absolute URL as tools and the access guard pass it around: a file on this machine, or any
// other resource named by its scheme. A plain value; equality is that of the absolute text.
class URL {
public:
    // The file URL of a path, kept exactly as given (nothing is standardised or resolved).
    static URL fileURL(std::string path);
    // Reads "scheme:rest". Nothing when there is no scheme, the text holds a control character
    // or a percent escape is broken.
    static std::optional<URL> parse(std::string_view text);

    const std::string& absoluteString() const { return m_text; }
    const std::string& scheme() const { return m_scheme; } // lower-cased
    const std::string& host() const { return m_host; }     // lower-cased; empty when none
    // The percent-decoded path; it may hold any byte, NUL included.
    const std::string& path() const { return m_path; }

    // Scheme "file" naming this machine (no host, or "localhost"). A file URL naming another
    // host is not one: its path would otherwise be taken as a local path.
    bool isFileURL() const;

    // Written as the absolute text.
    JSONValue toJSON() const;
    static Result<URL> fromJSON(const JSONValue& json);

    bool operator==(const URL& other) const { return m_text == other.m_text; }
    std::size_t hash() const;

private:
    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    std::string m_path;
};

} // namespace ostrel

template <> struct std::hash<ostrel::URL> {
    std::size_t operator()(const ostrel::URL& u) const noexcept { return u.hash(); }
};
