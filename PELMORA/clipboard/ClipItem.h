// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// JSON text as the clipboard's index files are written: members in the order given, compact,
// and "/" escaped as "\\/", which readers of these files accept as well as the plain form.
namespace ClipJSON {
std::string text(const ostrel::JSONValue& value);
std::string object(const std::vector<std::pair<std::string_view, ostrel::JSONValue>>& members);
std::string array(const std::vector<std::string>& elements);
} // namespace ClipJSON

// One entry of the clipboard history: what was copied, from which application and when. Plain
// values; nothing here touches the clipboard, the disk or a thread.
struct ClipItem {
    enum class Kind { text, link, image, files, color };
    using Date = std::chrono::system_clock::time_point;

    std::string id; // upper-case UUID with hyphens; also the payload files' base name
    Kind kind = Kind::text;
    std::optional<std::string> text; // untrimmed; the first 20,000 characters of a long text
    bool longText = false;           // the whole text lies in the "txt" payload file
    std::optional<std::vector<std::string>> files;
    std::optional<std::int64_t> width, height;
    std::optional<std::string> rich; // "rtf" or "html": the payload file beside a text
    std::optional<std::string> appID, appName;
    Date date{};
    bool pinned = false;
    std::string signature;

    friend bool operator==(const ClipItem&, const ClipItem&) = default;

    // A new random id in the entries' form.
    static std::string newID();
    // The one-line label in lists.
    std::string title() const;

    static std::string_view name(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    // The entry as one JSON object (dates as seconds since 1970), and back; none when a required
    // key is missing, a value has the wrong type or the kind is unknown.
    ostrel::JSONValue json() const;
    // The characters of the whole copied text as counted when it was copied (a text's signature
    // holds the count), so a long text's file need not be read; none when not recorded.
    std::optional<long long> storedCharacters() const;
    // The entry as the index writes it: the keys in the order of the fields, "/" as "\\/".
    std::string jsonText() const;
    static std::optional<ClipItem> fromJSON(const ostrel::JSONValue& value);
};

struct ClipClassify {
    // The kind of a copied string, already trimmed: link, colour or text.
    static ClipItem::Kind kind(std::string_view trimmed);
};

struct ClipHistoryRules {
    // Every pinned entry and the newest `limit` unpinned ones, in their order.
    static std::vector<ClipItem> trimmed(const std::vector<ClipItem>& items, int limit);
};

} // namespace pelmora
