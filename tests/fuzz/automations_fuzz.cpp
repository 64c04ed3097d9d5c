// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as the automations file. A list that decodes writes out and reads
// back as the same list, in the same text.
#include "automations/AutomationFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto list = AutomationCoding::decoded(text);
    if (!list)
        return 0;
    const std::string written = AutomationCoding::encoded(*list);
    const auto again = AutomationCoding::decoded(written);
    if (!again || AutomationCoding::encoded(*again) != written)
        std::abort();
    return 0;
}
