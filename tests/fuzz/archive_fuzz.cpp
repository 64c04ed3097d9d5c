// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an archive to unpack (the first byte picks a .tar.gz/.zip name
// or a single .gz). Unpacking either fails and leaves no destination, or writes only inside it;
// a tree of plain files and folders packs into a zip that unpacks to the same tree.
#include "convert/Archives.h"

#include "FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

void check(bool good)
{
    if (!good)
        std::abort();
}

const fs::path& workFolder()
{
    static const fuzz::FuzzFolder folder("archive_fuzz");
    static const bool limited = [] {
        Archives::setUnpackLimits({.totalBytes = 4U << 20, .ratio = 200, .ratioFrom = 1U << 20});
        return true;
    }();
    (void)limited;
    return folder.path();
}

// Relative name -> contents ("/" for a folder); none when the tree holds anything else.
std::optional<std::map<std::string, std::string>> tree(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        check(!relative.empty() && *relative.begin() != "..");
        const std::string name = relative.string();
        if (it->is_symlink())
            return std::nullopt;
        if (it->is_directory())
            out[name] = "/";
        else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else
            return std::nullopt;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const fs::path& work = workFolder();
    for (const auto& entry : fs::directory_iterator(work))
        fs::remove_all(entry.path());
    static const char* const names[] = {"input.tar.gz", "input.zip", "input.txt.gz", "input.tgz"};
    const fs::path input = work / names[data[0] % 4];
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    }
    const fs::path into = work / "unpacked";
    const auto unpacked = Archives::unpack(input, into);
    // Nothing beside the destination, whatever the names inside said.
    std::size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(work))
        beside += entry.path() != input && entry.path() != into;
    check(beside == 0);
    if (!unpacked) {
        check(!fs::exists(fs::symlink_status(into)));
        return 0;
    }
    const auto first = tree(into);
    if (!first || first->empty())
        return 0;
    std::vector<fs::path> items;
    for (const auto& entry : fs::directory_iterator(into))
        items.push_back(entry.path());
    const fs::path packed = work / "again.zip";
    check(static_cast<bool>(Archives::pack(items, packed, FileFormat::zip)));
    const fs::path again = work / "again";
    check(static_cast<bool>(Archives::unpack(packed, again)));
    check(tree(again) == first);
    return 0;
}
