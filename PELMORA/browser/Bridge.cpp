// SPDX-License-Identifier: MIT
#include "browser/Bridge.h"

#include <cmath>

namespace pelmora::browser {

using ostrel::JSONObject;
using ostrel::JSONValue;

BridgeRoute classifyRoute(std::string_view type) {
    if (type == "hello" || type == "state")
        return BridgeRoute::state;
    if (type == "set" || type == "page" || type == "lidConfirm" || type == "lidCancel" || type == "displayOff" || type == "open" ||
        type == "download" || type == "selected")
        return BridgeRoute::command;
    if (type == "launch")
        return BridgeRoute::launch;
    if (type == "saveChunk")
        return BridgeRoute::saveChunk;
    if (type == "shelfChunk")
        return BridgeRoute::shelfChunk;
    if (type == "shelfAdd")
        return BridgeRoute::shelfAdd;
    if (type == "reveal")
        return BridgeRoute::reveal;
    return BridgeRoute::unknown;
}

namespace {

// The serializer writes a non-finite number as null; such a value is refused instead.
bool finiteThroughout(const JSONValue& value) {
    if (value.isNumber()) {
        if (value.asInt())
            return true;
        return std::isfinite(*value.asNumber());
    }
    if (const auto* array = value.asArray()) {
        for (const JSONValue& element : *array)
            if (!finiteThroughout(element))
                return false;
        return true;
    }
    if (const auto* object = value.asObject()) {
        for (const auto& [key, member] : *object)
            if (!finiteThroughout(member))
                return false;
        return true;
    }
    return true;
}

} // namespace

std::optional<std::string> BridgeJSON::encode(const JSONObject& object) {
    JSONValue value(object);
    if (!finiteThroughout(value))
        return std::nullopt;
    return value.serialized(false);
}

std::optional<JSONObject> BridgeJSON::decode(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto parsed = JSONValue::parse(*text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return *parsed->asObject();
}

std::optional<std::string_view> browserOfWindowClass(std::string_view windowClass) {
    static constexpr std::pair<std::string_view, std::string_view> classes[] = {
        {"Google-chrome", "Google Chrome"}, {"Microsoft-edge", "Microsoft Edge"}, {"Brave-browser", "Brave Browser"},
        {"Chromium", "Chromium"},           {"Vivaldi-stable", "Vivaldi"},        {"Opera", "Opera"},
        {"Yandex-browser", "Yandex"},
    };
    for (const auto& [name, browser] : classes)
        if (name == windowClass)
            return browser;
    return std::nullopt;
}

JSONObject offlineDocument() { return JSONObject{{"app", JSONValue(JSONObject{{"running", JSONValue(false)}})}}; }

} // namespace pelmora::browser
