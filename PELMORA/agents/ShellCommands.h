// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// A shell command line read about as the shell reads it, to judge what it would run: the words
// of each simple command with their quotes removed, and the files output is sent to. Commands
// inside $( ), backquotes, <( ) and unquoted here-documents are listed as commands of their
// own. Nothing is expanded. Where the reading is unsure it lists more commands, never fewer.
struct ShellCommands {
    // Where a command's standard input and operands come from, beyond its words.
    struct Input {
        // Its input is another command's output.
        bool piped = false;
        // One of its operands is the output of another command, <( … ) or >( … ).
        bool substituted = false;
        // A here-document or here-string: its text when it is literal, with nothing to expand.
        std::optional<std::string> text;
        // A here-document or here-string with substitutions or variables in it.
        bool builtText = false;
    };
    std::vector<std::vector<std::string>> commands;
    // One for each command, in the same order.
    std::vector<Input> inputs;
    // Files read by <.
    std::vector<std::string> reads;
    // Targets of >, >>, >|, &> and <>.
    std::vector<std::string> writes;
    // Nested deeper than is worth reading.
    bool unreadable = false;

    static ShellCommands read(std::string_view line);
};

} // namespace pelmora
