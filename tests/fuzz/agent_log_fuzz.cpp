// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a coding agent's session file that grows while it is followed.
// The first bytes pick the read chunk, the line cap and where the file is cut in two; the file
// is read once with its first part, then again after the rest was appended. Together the reads
// hand out exactly the complete, non-empty lines within the cap, in order, whatever the cut.
#include "agents/LogTail.h"

#include "FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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
    static const fuzz::FuzzFolder folder("agent_log_fuzz");
    return folder.path();
}

void append(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::int64_t chunk = 1 + data[0] % 64;
    const std::int64_t cap = 1 + data[1];
    const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t cut = text.empty() ? 0 : data[2] % (text.size() + 1);

    std::vector<std::string> expected;
    std::size_t start = 0;
    for (std::size_t feed; (feed = text.find('\n', start)) != std::string_view::npos; start = feed + 1) {
        const std::string_view line = text.substr(start, feed - start);
        if (!line.empty() && line.size() <= static_cast<std::size_t>(cap))
            expected.emplace_back(line);
    }

    const fs::path file = workFolder() / "session.jsonl";
    fs::remove(file);
    append(file, text.substr(0, cut));
    LogTail tail(file.string(), cap);
    std::vector<std::string> lines;
    const auto keep = [&lines](std::string_view line) { lines.emplace_back(line); };
    tail.forEachLine(keep, LogTail::kDefaultLimit, chunk);
    check(tail.offset() + tail.carried() == cut);
    append(file, text.substr(cut));
    tail.forEachLine(keep, LogTail::kDefaultLimit, chunk);
    check(!tail.restarted());
    check(tail.offset() + tail.carried() == text.size());
    check(lines == expected);
    return 0;
}
