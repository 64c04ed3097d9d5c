// SPDX-License-Identifier: MIT
// Unpacking and zip packing make no working folder of their own; the real ones live beside every
// converter, which the fuzz build leaves out. Reaching one here is a fault of the target.
#include "convert/FileConvert.h"

#include <cstdlib>

namespace pelmora {

Converted<TemporaryFolder> TemporaryFolder::make(std::string_view) { std::abort(); }
TemporaryFolder::~TemporaryFolder() = default;
Converted<ProgramOutput> ProgramOutput::make(std::string_view) { std::abort(); }
Converted<void> ProgramOutput::moveTo(const std::filesystem::path&) const { std::abort(); }

} // namespace pelmora
