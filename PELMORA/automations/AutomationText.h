// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace pelmora {

// White space is trimmed from both ends: spaces (also the wide ones) and tabs, never line breaks.
std::string automationTrimmed(std::string_view text);
// Every `what` in the text becomes `with`, left to right; what was put in is not searched again.
void automationReplaceAll(std::string& text, std::string_view what, std::string_view with);
// The local time in the strftime format, at most 31 bytes.
std::string automationDateText(std::chrono::system_clock::time_point now, const char* format);

} // namespace pelmora
