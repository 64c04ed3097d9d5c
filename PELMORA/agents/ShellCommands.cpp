// SPDX-License-Identifier: MIT
#include "agents/ShellCommands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

namespace pelmora {

namespace {

constexpr int kDeepestShellNesting = 12;

struct ShellHereDocument {
    std::string delimiter;
    bool quoted = false;
    bool stripTabs = false;
    // The command it feeds, once that command has ended; none for a line without one.
    std::optional<std::size_t> owner;
};

// Text the shell would still expand: a variable, a substitution.
bool expands(std::string_view text) { return text.find_first_of("$`") != std::string_view::npos; }

void appendCodePoint(std::string& out, std::uint32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int shellHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The body of $'…' from just after its opening quote, escapes decoded; returns where the
// closing quote is (the end when there is none).
std::size_t ansiQuoted(std::string_view text, std::size_t at, std::string& word) {
    while (at < text.size() && text[at] != '\'') {
        if (text[at] != '\\' || at + 1 >= text.size()) {
            word += text[at++];
            continue;
        }
        const char escape = text[at + 1];
        at += 2;
        switch (escape) {
        case 'a': word += '\a'; break;
        case 'b': word += '\b'; break;
        case 'e':
        case 'E': word += '\x1b'; break;
        case 'f': word += '\f'; break;
        case 'n': word += '\n'; break;
        case 'r': word += '\r'; break;
        case 't': word += '\t'; break;
        case 'v': word += '\v'; break;
        case 'c':
            if (at < text.size())
                word += static_cast<char>(text[at++] & 0x1F);
            break;
        case 'x':
        case 'u':
        case 'U': {
            const std::size_t most = escape == 'x' ? 2 : escape == 'u' ? 4 : 8;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (digits < most && at < text.size() && shellHexDigit(text[at]) >= 0) {
                value = value * 16 + static_cast<std::uint32_t>(shellHexDigit(text[at++]));
                ++digits;
            }
            if (digits == 0) {
                word += '\\';
                word += escape;
            } else if (escape == 'x') {
                word += static_cast<char>(value);
            } else {
                appendCodePoint(word, value);
            }
            break;
        }
        default:
            if (escape >= '0' && escape <= '7') {
                std::uint32_t value = static_cast<std::uint32_t>(escape - '0');
                for (int digits = 1; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++digits)
                    value = value * 8 + static_cast<std::uint32_t>(text[at++] - '0');
                word += static_cast<char>(value & 0xFF);
            } else if (escape == '\\' || escape == '\'' || escape == '"' || escape == '?') {
                word += escape;
            } else {
                word += '\\';
                word += escape;
            }
        }
    }
    return at;
}

bool onlyDigits(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Byte length of NEL, LS or PS at `at`; 0 for anything else.
std::size_t unicodeBreakAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (byte(at) == 0xC2 && byte(at + 1) == 0x85)
        return 2;
    if (byte(at) == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
        return 3;
    return 0;
}

// "NAME=…": a variable given a value, not a word of the command.
bool shellAssignmentStart(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0 || (word[0] >= '0' && word[0] <= '9'))
        return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Words after which the next one is still the program.
bool leadsToTheProgram(const std::string& word) {
    static const std::vector<std::string_view> words = {"!", "{", "if", "then", "else", "elif", "do", "while",
                                                        "until", "time", "exec", "command", "builtin", "env",
                                                        "nohup", "sudo", "doas", "xargs", "timeout", "nice"};
    return std::find(words.begin(), words.end(), word) != words.end();
}

class ShellLineReader {
public:
    // `fromText`: the text starts with a substitution found inside a quoted word or a
    // here-document, where it names no program.
    ShellLineReader(std::string_view text, ShellCommands& out, int depth, bool fromText = false)
        : m_text(text), m_out(out), m_depth(depth), m_fromText(fromText) {}

    void run() {
        const std::string_view t = m_text;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            const char after = i + 1 < t.size() ? t[i + 1] : '\0';
            switch (c) {
            case '\\':
                if (after == '\n') {
                    ++i;
                    break;
                }
                if (i + 1 < t.size())
                    m_word += t[++i];
                else
                    m_word += c;
                m_inWord = m_quoted = true;
                break;
            case '\'': {
                const std::size_t close = std::min(t.find('\'', i + 1), t.size());
                m_word.append(t.substr(i + 1, close - i - 1));
                m_inWord = m_quoted = true;
                i = close;
                break;
            }
            case '"':
                i = doubleQuoted(i + 1);
                break;
            case '$':
                if (after == '\'') {
                    i = ansiQuoted(t, i + 2, m_word);
                    m_inWord = m_quoted = true;
                } else if (after == '"') {
                    i = doubleQuoted(i + 2);
                } else if (after == '(') {
                    if (i > 0 || !m_fromText)
                        hideProgram();
                    endCommand();
                    ++i;
                } else {
                    m_word += c;
                    m_inWord = true;
                }
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\v':
            case '\f':
                endWord();
                break;
            case '\n':
                endCommand();
                if (!m_hereDocuments.empty())
                    i = hereDocuments(i + 1);
                break;
            case '`':
                if (i > 0 || !m_fromText)
                    hideProgram();
                endCommand();
                break;
            case '|':
                endCommand();
                // "|" and "|&" hand output on; "||" does not.
                m_piped = after != '|' && (i == 0 || t[i - 1] != '|');
                break;
            case ';':
                endCommand();
                m_piped = false;
                break;
            case '(':
            case ')':
                endCommand();
                break;
            case '&':
                // &> sends both outputs to a file: the '>' comes next.
                if (after == '>') {
                    endWord();
                } else {
                    endCommand();
                    if (i == 0 || t[i - 1] != '|')
                        m_piped = false;
                }
                break;
            case '>':
            case '<':
                i = redirection(i);
                break;
            default:
                // The shell runs these on within one word; split here, so no word hides behind them.
                if (const std::size_t width = unicodeBreakAt(t, i)) {
                    endWord();
                    i += width - 1;
                    break;
                }
                m_word += c;
                m_inWord = true;
            }
        }
        endCommand();
    }

private:
    enum class Next : std::uint8_t { word, write, read, delimiter, hereString };

    // From just after an opening double quote; returns where the closing one is.
    std::size_t doubleQuoted(std::size_t at) {
        const std::string_view t = m_text;
        m_inWord = m_quoted = true;
        while (at < t.size() && t[at] != '"') {
            if (t[at] == '\\' && at + 1 < t.size() && std::string_view("\"\\$`\n").find(t[at + 1]) != std::string_view::npos) {
                if (t[at + 1] != '\n')
                    m_word += t[at + 1];
                at += 2;
            } else {
                m_word += t[at++];
            }
        }
        return at;
    }

    // At a '>' or '<'; returns the last character of the operator.
    std::size_t redirection(std::size_t i) {
        const std::string_view t = m_text;
        const auto at = [&](std::size_t k) { return k < t.size() ? t[k] : '\0'; };
        const char c = t[i];
        if (at(i + 1) == '(') {
            // <( … ) and >( … ): a command of its own, whose output the command so far is given.
            endWord();
            m_input.substituted = true;
            endCommand();
            return i + 1;
        }
        // A number just before is the descriptor, not a word of the command.
        if (m_inWord && !m_quoted && onlyDigits(m_word)) {
            m_word.clear();
            m_inWord = false;
        } else {
            endWord();
        }
        Next next = c == '>' ? Next::write : Next::read;
        if (c == '<' && at(i + 1) == '<') {
            ++i;
            if (at(i + 1) == '<') {
                ++i;
                next = Next::hereString;
            } else {
                next = Next::delimiter;
                m_stripTabs = at(i + 1) == '-';
                if (m_stripTabs)
                    ++i;
            }
        } else if (c == '<' && at(i + 1) == '>') {
            ++i;
            next = Next::write;
        } else if (c == '>' && (at(i + 1) == '>' || at(i + 1) == '|')) {
            ++i;
        }
        // >&2, <&0: a descriptor; >&name: a file.
        if (next != Next::delimiter && at(i + 1) == '&')
            ++i;
        m_next = next;
        return i;
    }

    // A substitution about to begin where the program's name stands: the program is known only
    // when the line runs, so the command keeps a "$" for it.
    void hideProgram() {
        if (m_inWord && shellAssignmentStart(m_word))
            return;
        if (!std::all_of(m_current.begin(), m_current.end(), [](const std::string& word) {
                return shellAssignmentStart(word) || leadsToTheProgram(word);
            }))
            return;
        m_word += '$';
        m_inWord = true;
    }

    void endWord() {
        if (!m_inWord)
            return;
        // A substitution inside double quotes stayed in the word: what it runs is read too.
        const std::size_t from = std::min(m_word.find("$("), m_word.find('`'));
        if (from != std::string::npos)
            nested(std::string_view(m_word).substr(from));
        switch (m_next) {
        case Next::word: m_current.push_back(std::move(m_word)); break;
        case Next::write: m_out.writes.push_back(std::move(m_word)); break;
        case Next::read: m_out.reads.push_back(std::move(m_word)); break;
        case Next::delimiter: m_hereDocuments.push_back({std::move(m_word), m_quoted, m_stripTabs, std::nullopt}); break;
        case Next::hereString:
            m_input.builtText = expands(m_word);
            m_input.text = m_input.builtText ? std::nullopt : std::optional<std::string>(m_word + "\n");
            break;
        }
        m_next = Next::word;
        m_word.clear();
        m_inWord = m_quoted = false;
    }

    void endCommand() {
        endWord();
        if (!m_current.empty()) {
            m_input.piped = m_input.piped || m_piped;
            m_out.commands.push_back(std::move(m_current));
            m_out.inputs.push_back(std::move(m_input));
            for (ShellHereDocument& document : m_hereDocuments)
                if (!document.owner)
                    document.owner = m_out.commands.size() - 1;
            m_piped = false;
        }
        m_current.clear();
        m_input = {};
        m_next = Next::word;
    }

    // The bodies of the here-documents begun on the line that just ended, from the start of the
    // next line; returns the last character they take.
    std::size_t hereDocuments(std::size_t at) {
        const std::string_view t = m_text;
        for (const ShellHereDocument& document : m_hereDocuments) {
            std::string body;
            while (at < t.size()) {
                const std::size_t end = std::min(t.find('\n', at), t.size());
                std::string_view line = t.substr(at, end - at);
                if (document.stripTabs)
                    while (!line.empty() && line.front() == '\t')
                        line.remove_prefix(1);
                at = end + 1;
                if (line == document.delimiter)
                    break;
                body.append(line);
                body += '\n';
            }
            // An unquoted delimiter leaves substitutions in the body working.
            const std::size_t from = std::min(body.find("$("), body.find('`'));
            if (!document.quoted && from != std::string::npos)
                nested(std::string_view(body).substr(from));
            if (document.owner && *document.owner < m_out.inputs.size()) {
                ShellCommands::Input& input = m_out.inputs[*document.owner];
                input.builtText = !document.quoted && expands(body);
                input.text = input.builtText ? std::nullopt : std::optional<std::string>(body);
            }
        }
        m_hereDocuments.clear();
        return at - 1;
    }

    void nested(std::string_view text) {
        if (m_depth >= kDeepestShellNesting) {
            m_out.unreadable = true;
            return;
        }
        ShellLineReader(text, m_out, m_depth + 1, true).run();
    }

    std::string_view m_text;
    ShellCommands& m_out;
    int m_depth;
    bool m_fromText;
    std::vector<std::string> m_current;
    std::string m_word;
    bool m_inWord = false;
    bool m_quoted = false;
    bool m_stripTabs = false;
    Next m_next = Next::word;
    std::vector<ShellHereDocument> m_hereDocuments;
    ShellCommands::Input m_input;
    // The command about to begin takes the output of the one before.
    bool m_piped = false;
};

} // namespace

ShellCommands ShellCommands::read(std::string_view line) {
    ShellCommands out;
    ShellLineReader(line, out, 0).run();
    return out;
}

} // namespace pelmora
