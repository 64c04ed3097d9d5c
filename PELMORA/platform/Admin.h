// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Result.h>

#include <string>
#include <vector>

namespace pelmora {

struct AdminError {
    enum class Kind { failed, cancelled };
    Kind kind = Kind::failed;
    std::string message; // for the person; empty when cancelled
};

namespace Admin {

// Runs one program with administrator rights after the person has authenticated in the
// system's own dialog. The command is an argument vector, never a shell line, so nothing in
// it is read by a shell. The system dialog shows its own text: the prompt is for dialogs that
// take one and is not passed on here. Blocks until the command has ended.
// Cancelled when the person dismissed the dialog; failed with the command's error output, the
// authorisation's refusal, or "error <status>" when there was nothing to say.
base::Result<void, AdminError> run(const std::vector<std::string>& command, const std::string& prompt,
                                   const std::string& launcher = "/usr/bin/pkexec");

} // namespace Admin
} // namespace pelmora
