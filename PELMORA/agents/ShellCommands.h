// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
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

// A command line read strictly, for deciding that it is harmless: every part is understood, or
// the reading fails. Lists, pipes, subshells and brace groups, quotes, escapes, comments,
// redirections, here-documents and here-strings are understood; anything else the shell would
// do (control structures, functions, command or process substitution, arithmetic, expansions
// beyond $NAME and ${NAME}) is not. The one substitution understood is $(cat <<'EOF' … EOF),
// text from a here-document, so that a commit message may be given so.
struct ShellLine {
    struct Word {
        // Quotes removed; a variable stays as it was written; a leading ~ or $HOME is "~".
        std::string text;
        bool quoted = false;
        // Began with ~ or $HOME followed by "/" or nothing.
        bool home = false;
        // An unquoted *, ?, [, ^ or a ~ inside the word.
        bool glob = false;
        // An unquoted { or }.
        bool braces = false;
        // A variable other than the leading home folder, or a word only the running shell knows
        // ("=name", which zsh makes the path of a program).
        bool variables = false;
        std::vector<std::string> names;
        // $(cat <<'EOF' … EOF): the here-document's text.
        bool substituted = false;
        std::string substitution;
    };
    struct Redirect {
        enum class Kind : std::uint8_t { read, write, append, duplicate, hereDocument, hereString };
        int descriptor = 1;
        Kind kind = Kind::write;
        // The file, or the descriptor after >& and <&; empty for here-documents.
        Word target;
        // A here-document's or here-string's text.
        std::string text;
        // A here-document whose delimiter was not quoted: its variables are expanded.
        bool expanded = false;
    };
    struct Command {
        std::vector<Word> words;
        std::vector<Redirect> redirects;
        // Its input is the output of the command before.
        bool piped = false;
        // It runs only when the simple command just before it succeeded ("a && b"; not after a
        // subshell or brace group).
        bool afterAnd = false;
        // Its status is turned round ("! a").
        bool negated = false;
    };
    std::vector<Command> commands;
    // Variables named in here-documents that are expanded.
    std::vector<std::string> names;

    static std::optional<ShellLine> parse(std::string_view line);
};

} // namespace pelmora
