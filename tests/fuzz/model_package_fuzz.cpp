// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as the downloaded voice package (a zip archive). It is unpacked and
// installed beside nothing else: whatever it holds, only plain files and folders under the
// voice's own folder come out, and nothing of the unpacking stays behind.
#include "voice/VoicePack.h"

#include "FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

const fs::path& root() {
    static const fuzz::FuzzFolder made("pelmora-model-fuzz");
    return made.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    fs::remove_all(root(), ignored);
    const fs::path models = root() / "Models";
    const fs::path archive = root() / "download.zip";
    fs::create_directories(models);
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const fs::path folder = models / std::string(VoicePack::name);

    const bool installed = VoicePack::unpack(archive, folder, 1 << 20);

    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(models)) {
        ++entries;
        if (entry.path() != folder)
            std::abort(); // the unpacking left something beside the voice
    }
    if (installed != (entries == 1) || installed != VoicePack::isInstalled(folder))
        std::abort();
    if (!installed)
        return 0;
    std::uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const auto status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            std::abort(); // a link or a device came out of the archive
        if (fs::is_regular_file(status)) {
            if ((status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                fs::perms::none)
                std::abort();
            bytes += fs::file_size(it->path());
        }
    }
    if (bytes > (1 << 20))
        std::abort();
    return 0;
}
