// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// A shell command line read about as the shell reads it, to judge what it would run: the words
// of each simple command with their quotes removed, and the files output is sent to. Commands
// inside $( ), backquotes, <( ) and unquoted here-documents are listed as commands of their
// own. Nothing is expanded. Where the reading is unsure it lists more commands, never fewer.
struct ShellCommands {
    std::vector<std::vector<std::string>> commands;
    // Targets of >, >>, >|, &> and <>.
    std::vector<std::string> writes;
    // Nested deeper than is worth reading.
    bool unreadable = false;

    static ShellCommands read(std::string_view line);
};

} // namespace pelmora
