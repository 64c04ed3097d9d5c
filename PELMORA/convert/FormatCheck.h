// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <filesystem>
#include <ostream>
#include <vector>

// The conversion self-test: thirteen sample files, each converted into every format the wheel
// offers for it, then two groups combined; one line per conversion.
namespace pelmora::FormatCheck {

// "--format-check DIR": prints the lines and the summary; 0 when nothing failed, else 1.
int run(int argc, char** argv, const std::filesystem::path& folder);

// The lines into `out`; gives the number of failed or empty conversions.
int check(const std::filesystem::path& folder, std::ostream& out);

// Writes the samples and gives them in order.
Converted<std::vector<std::filesystem::path>> make(const std::filesystem::path& samples);

// One conversion and its line.
std::string attempt(const std::vector<std::filesystem::path>& inputs, FileFormat format, int& failures);

} // namespace pelmora::FormatCheck
