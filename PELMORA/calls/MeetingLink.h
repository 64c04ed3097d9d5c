// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The join links of online meeting services.
namespace MeetingLink {

// The first join link anywhere in the text, exactly as matched; none without one.
std::optional<std::string> find(std::string_view text);
// The link of an event: its URL whole when that is itself a join link on the service's own
// host, else the link inside the URL, else the first link in the location, then in the notes.
// A URL that only carries a join link somewhere inside it is not trusted whole.
std::optional<std::string> of(std::string_view url, std::string_view location, std::string_view notes);
// Whether the text is an http or https address with a host: the only links the feed opens.
bool openable(std::string_view link);

} // namespace MeetingLink

} // namespace pelmora
