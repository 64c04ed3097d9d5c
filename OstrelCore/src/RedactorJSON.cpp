// SPDX-License-Identifier: MIT
#include <OstrelCore/Redactor.h>

#include <algorithm>
#include <array>

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 16> secretKeys{
    "password", "passwd", "passcode", "pwd", "secret", "token", "apikey", "api_key",
    "accesskey", "access_key", "clientsecret", "client_secret", "authorization",
    "privatekey", "private_key", "cookie",
};

bool isSecretKey(std::string_view key)
{
    std::string normal;
    normal.reserve(key.size());
    for (char c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        normal += c == '-' ? '_' : c;
    }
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
