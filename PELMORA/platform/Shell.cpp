// SPDX-License-Identifier: MIT
#include "platform/Shell.h"

#include <Base/ChildProcess.h>
#include <Base/Utf8.h>

#include <chrono>
#include <cmath>

namespace pelmora::Shell {

namespace {

// A cut at the cap may split a character; the text then ends before it.
std::string_view withoutCutCharacter(std::string_view bytes) {
    std::size_t back = 0;
    while (back < 3 && back < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - back]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > back + 1)
            return bytes.substr(0, bytes.size() - 1 - back);
    }
    return bytes;
}

} // namespace

std::optional<Output> run(const std::string& program, const std::vector<std::string>& arguments,
                          double timeoutSeconds) {
    if (program.empty())
        return std::nullopt;
    // A bare name is a file in the working folder, not a search of PATH.
    std::vector<std::string> argv{program.find('/') == std::string::npos ? "./" + program : program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    base::ChildProcess child(std::move(argv));
    child.mergeStandardError = true;
    child.outputLimit = outputCap;
    const double limit = std::isfinite(timeoutSeconds) ? std::max(timeoutSeconds, 0.001) : 1e9;
    child.timeLimit = std::chrono::milliseconds(static_cast<long long>(std::min(limit, 1e9) * 1000));
    auto result = child.run();
    if (!result)
        return std::nullopt;
    Output out;
    out.status = result->exitCode ? *result->exitCode : result->signal.value_or(0);
    std::string_view bytes = result->standardOutput;
    if (result->outputTruncated)
        bytes = withoutCutCharacter(bytes);
    if (base::isValidUtf8(bytes))
        out.text = std::string(bytes);
    return out;
}

} // namespace pelmora::Shell
