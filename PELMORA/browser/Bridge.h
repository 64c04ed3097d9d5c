// SPDX-License-Identifier: MIT
#pragma once

#include "OstrelCore/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::browser {

// The calls between a host process started by a browser and the running copy. Each goes
// directly to the holder of the application's bus name (AppBus), never as a broadcast, so only
// the running copy can answer a request or send a push.
namespace BridgeNote {
// A message the host hands over: "pid", "id" (request number), "body", "browser"; answered
// with "body", the answer object's JSON text.
inline constexpr std::string_view request = "com.pelmora.bridge.request";
// The host's standing question for the next push: "pid", "after" (the last push number it
// took, empty for none); answered with "seq" and "body" ({"state": …}) once the state changed.
inline constexpr std::string_view push = "com.pelmora.bridge.push";
// A host whose input ended: "pid".
inline constexpr std::string_view bye = "com.pelmora.bridge.bye";
// A file the host saved into the pictures folder or onto the shelf: "path".
inline constexpr std::string_view saved = "com.pelmora.bridge.saved";
inline constexpr std::string_view shelf = "com.pelmora.bridge.shelf";
} // namespace BridgeNote

enum class BridgeRoute { state, command, launch, saveChunk, shelfChunk, shelfAdd, reveal, unknown };

// Exact, case-sensitive.
BridgeRoute classifyRoute(std::string_view type);

namespace BridgeJSON {
// Compact JSON text of the object; none when it holds a value JSON cannot carry (a number that
// is not finite), so nothing half-right is ever sent.
std::optional<std::string> encode(const ostrel::JSONObject& object);
// The object of the text; none for absent text, text that is not JSON, or any other top level.
std::optional<ostrel::JSONObject> decode(const std::optional<std::string>& text);
} // namespace BridgeJSON

// The name a host gives its browser (BridgeHost::browserName) for the window class of that
// browser's windows; none for a class of no known browser.
std::optional<std::string_view> browserOfWindowClass(std::string_view windowClass);

// {"app": {"running": false}}: the application's state while it does not run.
ostrel::JSONObject offlineDocument();

} // namespace pelmora::browser
