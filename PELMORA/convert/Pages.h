// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <filesystem>
#include <string>
#include <vector>

// Converters that start from a PDF: its text (poppler), its pages as pictures (poppler's
// renderer, written by libvips), and a rewrite that is smaller (Ghostscript's pdfwrite) or
// searchable (ocrmypdf).
namespace pelmora::Pages {

// Every page's text, pages parted by an empty line.
Converted<std::string> text(const std::filesystem::path& source);
// One picture for a one-page PDF, else one folder of "<name> N.<ext>" pictures.
Converted<std::vector<std::filesystem::path>> pictures(const std::filesystem::path& source, FileFormat format,
                                                       const std::string& folderName);
Converted<void> rewrite(const std::filesystem::path& source, const std::filesystem::path& target, FileFormat format);

// The pixel size of a page of the given point size (longest side ≤ 4096, at most twice its size).
std::pair<int, int> pixels(double width, double height);

// The programs the rewrite runs; tests point them elsewhere.
void setPrograms(std::string ghostscript, std::string ocr);

} // namespace pelmora::Pages
