// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a property list (XML, binary, old text) and as JSON5. A value
// read writes as an XML property list that reads back, and as a table.
#include "convert/DataFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = DataFile::plist(bytes)) {
        (void)DataFile::json(*value);
        if (auto safe = DataFile::plistSafe(*value)) {
            if (!DataFile::plist(DataFile::xmlPlist(*safe)))
                std::abort();
        }
        if (auto rows = DataFile::rows(*value))
            (void)DataFile::htmlTable(*rows, "t");
    }
    if (auto value = DataFile::json5(bytes))
        (void)DataFile::json(*value);
    (void)DataFile::table(bytes, '\t');
    return 0;
}
