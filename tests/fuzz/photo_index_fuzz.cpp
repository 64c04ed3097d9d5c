// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as the photo index file. Loading never fails; an index that loaded
// saves and loads back equal.
#include "photos/PhotoIndex.h"

#include "FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pelmora;

namespace {
const std::filesystem::path& folder()
{
    static const fuzz::FuzzFolder dir("photo-index-fuzz");
    return dir.path();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = folder() / "index.plist";
    const auto copy = folder() / "copy.plist";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PhotoIndex index = PhotoIndex::load(file);
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    if (!index.save(copy).ok())
        std::abort();
    if (!(PhotoIndex::load(copy) == index))
        std::abort();
    return 0;
}
