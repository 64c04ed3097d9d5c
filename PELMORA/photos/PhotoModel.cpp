// SPDX-License-Identifier: MIT
#include "photos/PhotoModel.h"

#include "convert/Archives.h"
#include "host/Paths.h"
#include "photos/PhotoMeaning.h"

#include <Base/Crypto.h>

#include <cstdlib>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Only plain files and folders: a link could point an encoder's read anywhere.
bool plainTree(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    if (error)
        return false;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return false;
        const fs::file_status status = it->symlink_status(error);
        if (error || !(fs::is_regular_file(status) || fs::is_directory(status)))
            return false;
    }
    return !error;
}

} // namespace

const std::array<std::string_view, 4>& PhotoModel::files() {
    static constexpr std::array<std::string_view, 4> list = {PhotoMeaning::imageFile, PhotoMeaning::textFile,
                                                             "vocab.json", "merges.txt"};
    return list;
}

PhotoModel::Source PhotoModel::source() {
    Source source;
    std::string server = environment("PELMORA_PHOTO_MODEL_SERVER");
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    if (!server.empty())
        source.url = server + "/" + std::string(name) + ".zip";
    if (std::string digest = environment("PELMORA_PHOTO_MODEL_SHA256"); !digest.empty())
        source.sha256 = std::move(digest);
    return source;
}

fs::path PhotoModel::folderIn(const fs::path& applicationSupport) {
    return applicationSupport / "Models" / std::string(name);
}

fs::path PhotoModel::folder() { return folderIn(Paths::fromEnvironment().applicationSupport); }

bool PhotoModel::installed() { return isInstalled(folder()); }

bool PhotoModel::isInstalled(const fs::path& folder) {
    std::error_code error;
    for (const std::string_view entry : files())
        if (!fs::exists(folder / std::string(entry), error))
            return false;
    return true;
}

bool PhotoModel::unpack(const fs::path& archive, const fs::path& folder) {
    const fs::path parent = folder.parent_path();
    const fs::path staging = parent / (".unpacking-" + base::crypto::randomUUID());
    std::error_code error;
    fs::create_directories(staging, error);
    if (error)
        return false;
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{staging};

    if (!Archives::unpack(archive, staging / "unpacked"))
        return false;
    const fs::path unpacked = staging / "unpacked" / std::string(name);
    if (!fs::is_directory(fs::symlink_status(unpacked, error)) || !plainTree(unpacked) || !isInstalled(unpacked))
        return false;
    for (const std::string_view entry : files())
        if (!fs::is_regular_file(fs::symlink_status(unpacked / std::string(entry), error)))
            return false;

    // The old install goes aside, not away, until the new one stands in its place.
    const fs::path aside = staging / "previous";
    const bool hadOne = fs::exists(fs::symlink_status(folder, error));
    if (hadOne) {
        fs::rename(folder, aside, error);
        if (error)
            return false;
    }
    fs::rename(unpacked, folder, error);
    if (error) {
        if (hadOne) {
            std::error_code restoring;
            fs::rename(aside, folder, restoring);
        }
        return false;
    }
    return true;
}

} // namespace pelmora
