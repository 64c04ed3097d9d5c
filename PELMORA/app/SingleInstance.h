// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppBus.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One running copy of the application per person. The copy that holds the application's bus
// name is the running one; a later launch hands over what it came for and ends.
namespace SingleInstance {

// Asks the running copy to show its panel.
inline constexpr std::string_view kPresent = "com.pelmora.menu.present";
// Hands the running copy one "pelmora:" link.
inline constexpr std::string_view kOpen = AppBus::kOpenLink;

// The "pelmora:" links among the arguments after the first, in order.
std::vector<std::string> linksIn(const std::vector<std::string>& arguments);

// The call that opens the format wheel on files ("files": their paths, one a line).
inline constexpr std::string_view kConvertFiles = "convertFiles";
// How long a later launch waits for the running copy to take its files.
inline constexpr std::chrono::seconds kFilesWait{10};

// The files as the call's "files" field: paths one a line, any path holding a line break left out.
std::string filesField(const std::vector<std::filesystem::path>& files);

// True when another copy runs: it was given the links and the files, or, with neither and with
// present set, told to show its panel; this process should end now with status 0. False when
// this process is the running copy from now on, and when there is no bus to ask (the program
// then runs on its own).
bool handOff(AppBus& bus, bool present, const std::vector<std::string>& links = {},
             const std::vector<std::filesystem::path>& files = {});

// Calls the handler each time a later launch asks this copy to show itself.
int listen(AppBus& bus, std::function<void()> handler);
// Calls the handler with each link a later launch handed over.
int listenForLinks(AppBus& bus, std::function<void(const std::string& link)> handler);

} // namespace SingleInstance

} // namespace pelmora
