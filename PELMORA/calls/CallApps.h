// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::CallApps {

// The name shown for a call application, none when the id is no call application. Ids are the
// applications' desktop ids as Linux packages and Flatpak name them, beside the ids the same
// applications carry elsewhere, so a call reported under either is known.
std::optional<std::string> app(std::string_view id);
// A web browser in which calls run.
bool browser(std::string_view id);
// A web application installed from a browser (its own window, the browser's engine).
bool browserApp(std::string_view id);
// The browser's name for a person, none for an id that is no known browser.
std::optional<std::string> browserName(std::string_view id);

} // namespace pelmora::CallApps
