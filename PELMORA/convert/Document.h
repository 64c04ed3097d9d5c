// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <QTextDocument>

#include <filesystem>
#include <memory>
#include <string>

// Text documents with QTextDocument as the styled-text model: HTML and plain text read by Qt,
// Word, OpenDocument and RTF through LibreOffice (headless, a private profile, a time limit);
// written as PDF (56 pt margins), OpenDocument, HTML and plain text by Qt, and as Word and RTF
// through LibreOffice; Markdown and EPUB through the rich-text blocks.
namespace pelmora::Document {

Converted<std::unique_ptr<QTextDocument>> read(const std::filesystem::path& source);
// `title` names an EPUB book; empty: the destination's name without its extension.
Converted<void> write(const QTextDocument& text, const std::filesystem::path& destination, FileFormat format,
                      std::string_view title = {});
Converted<void> convert(const std::filesystem::path& source, const std::filesystem::path& destination, FileFormat format);
Converted<void> pdf(const QTextDocument& text, const std::filesystem::path& destination);

// The office program ("soffice"); tests point it elsewhere.
void setOfficeProgram(std::string program);

} // namespace pelmora::Document
