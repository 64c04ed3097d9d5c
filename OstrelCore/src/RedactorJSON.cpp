// SPDX-License-Identifier: MIT
#include <OstrelCore/Redactor.h>

#include <algorithm>
#include <array>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 16> secretKeys{
    "password", "passwd", "passcode", "pwd", "secret", "token", "apikey", "api_key",
    "accesskey", "access_key", "clientsecret", "client_secret", "authorization",
    "privatekey", "private_key", "cookie",
};

// Unicode lower case: a key may spell a listed name with letters outside ASCII that lower-case
// into it (the Kelvin sign into "k"). ASCII keys, nearly all of them, take the short way.
std::string lowerCased(std::string_view key)
{
    const bool ascii = std::all_of(key.begin(), key.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        auto text = icu::UnicodeString::fromUTF8(
            icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
        std::string out;
        text.toLower(icu::Locale::getRoot()).toUTF8String(out);
        return out;
    }
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isSecretKey(std::string_view key)
{
    std::string normal = lowerCased(key);
    std::replace(normal.begin(), normal.end(), '-', '_');
    auto listed = [](std::string_view k) { return std::find(secretKeys.begin(), secretKeys.end(), k) != secretKeys.end(); };
    if (listed(normal))
        return true;
    std::erase(normal, '_');
    return listed(normal);
}

} // namespace

JSONValue Redactor::redact(const JSONValue& value)
{
    if (const std::string* text = value.asString())
        return redact(std::string_view(*text));
    if (const JSONArray* array = value.asArray()) {
        JSONArray out;
        out.reserve(array->size());
        for (const auto& element : *array)
            out.push_back(redact(element));
        return out;
    }
    if (const JSONObject* object = value.asObject()) {
        JSONObject out;
        out.reserve(object->size());
        for (const auto& [key, member] : *object)
            out.set(key, isSecretKey(key) ? JSONValue(std::string(wholeMask)) : redact(member));
        return out;
    }
    return value;
}

} // namespace ostrel
