// SPDX-License-Identifier: MIT
#include "platform/Admin.h"

#include <Base/ChildProcess.h>
#include <Base/Utf8.h>

namespace pelmora::Admin {

namespace {

// What the launcher answers when the person dismissed its dialog.
constexpr int kDialogDismissed = 126;

std::string trimmed(const std::string& text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    const auto start = text.find_first_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

base::Failure<AdminError> failed(std::string message) {
    return base::Failure{AdminError{AdminError::Kind::failed, std::move(message)}};
}

} // namespace

base::Result<void, AdminError> run(const std::vector<std::string>& command, const std::string& /*prompt*/,
                                   const std::string& launcher) {
    if (command.empty() || command.front().empty())
        return failed("error 0");
    std::vector<std::string> argv{launcher};
    argv.insert(argv.end(), command.begin(), command.end());
    base::ChildProcess child(std::move(argv));
    child.outputLimit = 64 * 1024;
    auto result = child.run();
    if (!result)
        return failed(result.error().description);
    if (result->exitCode == 0)
        return {};
    if (result->exitCode == kDialogDismissed)
        return base::Failure{AdminError{AdminError::Kind::cancelled, {}}};
    std::string message = trimmed(base::makeValidUtf8(result->standardError));
    if (!message.empty())
        return failed(std::move(message));
    const int status = result->exitCode ? *result->exitCode : result->signal.value_or(0);
    return failed("error " + std::to_string(status));
}

} // namespace pelmora::Admin
