// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileFormat.h"

#include <string>
#include <string_view>

// The converter's own Markdown renderer: a small fixed rule set, line by line.
namespace pelmora::Markdown {

// The HTML body of the text.
std::string html(std::string_view text);
// A whole page: the title, the document style sheet and the body.
std::string page(std::string_view text, std::string_view title);
// Code spans, links, images, strong, emphasis and strike-through of one paragraph.
std::string inlineText(std::string_view text);

} // namespace pelmora::Markdown
