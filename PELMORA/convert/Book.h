// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <filesystem>
#include <string>
#include <string_view>

// One EPUB 3 book of a single chapter, packed by the "zip" program: "mimetype" first, stored and
// without extra fields, as the container format wants.
namespace pelmora::Book {

// The style sheet of converted documents (the book's "style.css", the HTML pages' sheet).
std::string_view style();

// `body` is an XHTML fragment put in unchanged; `title` is plain text. The book is made in a
// private folder and replaces what is at `destination` only once it is whole.
Converted<void> write(std::string_view title, std::string_view body, std::string_view language,
                      const std::filesystem::path& destination);

// The archiver ("zip"); tests point it elsewhere.
void setZipProgram(std::string program);

} // namespace pelmora::Book
