// SPDX-License-Identifier: MIT
#include "phonelink/PairHello.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudCoding.h"
#include "phonelink/Graphemes.h"
#include "phonelink/RecordReader.h"

namespace pelmora {

namespace {
constexpr std::string_view kPrefix = "h2.";
}

ostrel::JSONValue PairHello::toJSON() const {
    return ostrel::JSONObject{{"key", key}, {"name", name}, {"proof", proof}};
}

ostrel::Result<PairHello> PairHello::fromJSON(const ostrel::JSONValue& value) {
    RecordReader reader(value, "hello");
    PairHello hello{reader.text("key"), reader.text("name"), reader.text("proof")};
    if (!reader.ok())
        return reader.error();
    return hello;
}

std::string PairHello::text() const {
    return std::string(kPrefix) + CloudBase64::encode(CloudCoding::encode(toJSON()));
}

std::optional<PairHello> PairHello::fromText(std::string_view text) {
    if (!text.starts_with(kPrefix))
        return std::nullopt;
    // Counting bytes is enough: a text with anything but ASCII never decodes below.
    if (text.size() > maxTextLength)
        return std::nullopt;
    const auto json = CloudBase64::decode(text.substr(kPrefix.size()));
    if (!json)
        return std::nullopt;
    const auto value = CloudCoding::decode(
        std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!value)
        return std::nullopt;
    auto hello = fromJSON(*value);
    if (!hello || !CloudBase64::decodeExactly(hello->key, 32))
        return std::nullopt;
    hello->name = Graphemes::prefix(hello->name, maxNameCharacters);
    return std::move(*hello);
}

LinkResult<PairHello> PairHello::parse(std::string_view text) {
    auto hello = fromText(text);
    if (!hello)
        return base::Failure{LinkError(SealError::damaged)};
    return std::move(*hello);
}

} // namespace pelmora
