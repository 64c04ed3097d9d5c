// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an application's desktop entry, read in a few languages, and
// as an Exec line.
#include "host/DesktopEntries.h"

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
    static const fuzz::FuzzFolder dir("desktop-entry-fuzz");
    static const bool made = std::filesystem::create_directories(dir.path() / "applications");
    (void)made;
    return dir.path();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = folder() / "applications" / "fuzzed.desktop";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* language : {"", "fr_FR.UTF-8", "uk", "ru_RU@latin"})
        if (!DesktopEntries::read(file, language))
            std::abort();
    (void)DesktopEntries::execWords(std::string(reinterpret_cast<const char*>(data), size));
    DesktopEntries entries({folder()}, "fr");
    (void)entries.applications();
    return 0;
}
