// SPDX-License-Identifier: MIT
// libFuzzer entry: a rename step's pattern (the first line) and a file's name (the second) as
// any bytes. The file is renamed in a folder of its own beside a file already there: whatever
// the pattern, the file stays in its folder, is not hidden, and nothing is replaced.
#include "automations/AutomationRename.h"

#include "FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fuzz::FuzzFolder made("pelmora-rename-fuzz");
    return made.path();
}

bool plainName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto end = input.find('\n');
    const std::string_view pattern = input.substr(0, end);
    std::string_view name = end == std::string_view::npos ? "Report 2026.pdf" : input.substr(end + 1);
    if (!plainName(name))
        name = "Report 2026.pdf";

    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    fs::create_directories(folder());
    const fs::path file = folder() / std::string(name);
    const fs::path other = folder() / (name == "Taken.pdf" ? "Taken 1.pdf" : "Taken.pdf");
    std::ofstream(file) << "the file";
    std::ofstream(other) << "another file";
    // 2026-03-01 09:30 UTC: a fixed moment, so a run is repeatable.
    const auto now = std::chrono::system_clock::from_time_t(1772357400);
    const auto renamed = AutomationRename::rename({file}, pattern, now);

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder())) {
        (void)entry;
        ++files;
    }
    if (files != 2 || !fs::exists(other))
        std::abort(); // a file was replaced, lost or added
    if (!renamed) {
        if (!fs::exists(file))
            std::abort(); // a failed rename moved the file
        return 0;
    }
    if (renamed->size() != 1)
        std::abort();
    const fs::path& placed = renamed->front();
    if (placed.parent_path() != folder() || !fs::is_regular_file(placed) ||
        (placed != file && (placed.filename().string().starts_with('.') || fs::exists(file))))
        std::abort();
    if (AutomationRename::renamed(std::string(name), pattern, 1, now).find('/') != std::string::npos)
        std::abort();
    return 0;
}
