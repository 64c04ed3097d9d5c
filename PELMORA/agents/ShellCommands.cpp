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

// ------------------------------------------------------------------ the strict reading

bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameCharacter(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// Characters that end an unquoted word.
bool metacharacter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
           c == '<' || c == '>';
}

bool reservedWord(const std::string& word) {
    static const std::vector<std::string_view> words = {"if",    "then",   "else", "elif",     "fi",    "for",
                                                        "while", "until",  "do",   "done",     "case",  "esac",
                                                        "select", "function", "coproc", "[[",  "]]",    "in"};
    return std::find(words.begin(), words.end(), word) != words.end();
}

class StrictLineReader {
public:
    explicit StrictLineReader(std::string_view text) : m_text(text) {}

    std::optional<ShellLine> run() {
        const std::string_view t = m_text;
        while (m_at < t.size()) {
            const char c = t[m_at];
            const char after = m_at + 1 < t.size() ? t[m_at + 1] : '\0';
            if (c == ' ' || c == '\t') {
                ++m_at;
            } else if (c == '\\' && after == '\n') {
                m_at += 2;
            } else if (c == '#') {
                while (m_at < t.size() && t[m_at] != '\n')
                    ++m_at;
            } else if (c == '\n') {
                if (!endCommand(Ending::line))
                    return std::nullopt;
                ++m_at;
                if (!m_hereDocuments.empty() && !hereDocuments())
                    return std::nullopt;
            } else if (c == ';') {
                if (after == ';' || !endCommand(Ending::list))
                    return std::nullopt;
                ++m_at;
            } else if (c == '&' && after == '&') {
                const bool simple = !m_closed;
                if (!endCommand(Ending::needsMore))
                    return std::nullopt;
                m_nextAfterAnd = simple;
                m_at += 2;
            } else if (c == '|') {
                const bool pipe = after != '|';
                if (!endCommand(Ending::needsMore))
                    return std::nullopt;
                m_nextPiped = pipe;
                m_at += after == '|' || after == '&' ? 2 : 1;
            } else if (c == '&' && after != '>') {
                if (!endCommand(Ending::list))
                    return std::nullopt;
                ++m_at;
            } else if (c == '(') {
                if (after == '(' || !m_current.words.empty() || !m_current.redirects.empty() || m_closed ||
                    m_redirect)
                    return std::nullopt;
                m_groups.push_back('(');
                ++m_at;
            } else if (c == ')') {
                if (m_groups.empty() || m_groups.back() != '(' || !endCommand(Ending::group))
                    return std::nullopt;
                m_groups.pop_back();
                m_closed = true;
                ++m_at;
            } else if (c == '<' || c == '>' || c == '&') {
                if (!redirection())
                    return std::nullopt;
            } else {
                if (m_closed)
                    return std::nullopt;
                std::optional<ShellLine::Word> word = readWord();
                if (!word || !placeWord(std::move(*word)))
                    return std::nullopt;
            }
        }
        if (!endCommand(Ending::line) || !m_groups.empty() || !m_hereDocuments.empty() || m_needsMore)
            return std::nullopt;
        return std::move(m_out);
    }

private:
    enum class Ending : std::uint8_t { line, list, needsMore, group };

    struct HereDocument {
        std::string delimiter;
        bool quoted;
        bool stripTabs;
        std::size_t command;
        std::size_t redirect;
    };

    bool endCommand(Ending ending) {
        if (m_redirect)
            return false;
        const bool empty = m_current.words.empty() && m_current.redirects.empty();
        if (empty && !m_closed) {
            // A line break after "&&" or "|" goes on; "a && ;", "| b", "; ;" the shell refuses.
            if (ending == Ending::line)
                return true;
            if (ending != Ending::group || m_needsMore)
                return false;
            m_needsMore = false;
            return true;
        }
        if (!empty) {
            m_current.piped = m_nextPiped;
            m_current.afterAnd = m_nextAfterAnd;
            m_current.negated = m_negated;
            m_out.commands.push_back(std::move(m_current));
            m_current = {};
        }
        m_nextPiped = m_nextAfterAnd = m_negated = false;
        m_closed = false;
        m_needsMore = ending == Ending::needsMore;
        return true;
    }

    bool placeWord(ShellLine::Word word) {
        const std::string_view t = m_text;
        if (m_redirect) {
            ShellLine::Redirect redirect = *m_redirect;
            m_redirect.reset();
            // zsh reads ">!" and ">>|" as operators of their own.
            if (!word.quoted && (word.text.starts_with('!') || word.text.starts_with('|')))
                return false;
            if (redirect.kind == ShellLine::Redirect::Kind::hereDocument) {
                if (word.variables || word.substituted || word.glob || word.braces || word.home)
                    return false;
                m_hereDocuments.push_back({word.text, word.quoted, m_stripTabs, m_out.commands.size(),
                                           m_current.redirects.size()});
                redirect.expanded = !word.quoted;
            } else if (redirect.kind == ShellLine::Redirect::Kind::hereString) {
                redirect.text = word.text + "\n";
            }
            redirect.target = std::move(word);
            m_current.redirects.push_back(std::move(redirect));
            return true;
        }
        // A descriptor before a redirection: "2>", "0<".
        if (m_at < t.size() && (t[m_at] == '<' || t[m_at] == '>') && !word.quoted && !word.text.empty() &&
            std::all_of(word.text.begin(), word.text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            word.text.size() < 3) {
            m_descriptor = std::stoi(word.text);
            return true;
        }
        if (m_current.words.empty() && m_current.redirects.empty() && !word.quoted) {
            if (word.text == "{" && !word.glob) {
                m_groups.push_back('{');
                return true;
            }
            if (word.text == "}") {
                if (m_groups.empty() || m_groups.back() != '{' || m_needsMore)
                    return false;
                m_groups.pop_back();
                m_closed = true;
                return true;
            }
            if (word.text == "!") {
                m_negated = true;
                return true;
            }
            if (reservedWord(word.text))
                return false;
        }
        m_current.words.push_back(std::move(word));
        return true;
    }

    bool redirection() {
        const std::string_view t = m_text;
        const auto at = [&](std::size_t k) { return k < t.size() ? t[k] : '\0'; };
        using Kind = ShellLine::Redirect::Kind;
        if (m_redirect || m_closed)
            return false;
        ShellLine::Redirect redirect;
        redirect.descriptor = m_descriptor.value_or(t[m_at] == '<' ? 0 : 1);
        const bool both = t[m_at] == '&';
        if (both) {
            if (m_descriptor)
                return false;
            ++m_at;
            redirect.descriptor = -1;
        }
        m_descriptor.reset();
        const char c = t[m_at];
        if (at(m_at + 1) == '(')
            return false;
        if (c == '<') {
            if (at(m_at + 1) == '<' && at(m_at + 2) == '<') {
                redirect.kind = Kind::hereString;
                m_at += 3;
            } else if (at(m_at + 1) == '<') {
                redirect.kind = Kind::hereDocument;
                m_stripTabs = at(m_at + 2) == '-';
                m_at += m_stripTabs ? 3 : 2;
            } else if (at(m_at + 1) == '>') {
                redirect.kind = Kind::write;
                m_at += 2;
            } else if (at(m_at + 1) == '&') {
                redirect.kind = Kind::duplicate;
                m_at += 2;
            } else {
                redirect.kind = Kind::read;
                ++m_at;
            }
        } else {
            if (at(m_at + 1) == '>') {
                redirect.kind = Kind::append;
                m_at += 2;
            } else if (at(m_at + 1) == '|') {
                redirect.kind = Kind::write;
                m_at += 2;
            } else if (at(m_at + 1) == '&' && !both) {
                redirect.kind = Kind::duplicate;
                m_at += 2;
            } else {
                redirect.kind = Kind::write;
                ++m_at;
            }
        }
        if (both && redirect.kind != Kind::write && redirect.kind != Kind::append)
            return false;
        while (m_at < t.size() && (t[m_at] == ' ' || t[m_at] == '\t'))
            ++m_at;
        if (m_at >= t.size() || metacharacter(t[m_at]))
            return false;
        m_redirect = std::move(redirect);
        return true;
    }

    // A word, from where it begins to the first unquoted metacharacter.
    std::optional<ShellLine::Word> readWord() {
        const std::string_view t = m_text;
        ShellLine::Word word;
        bool leadingHome = false;
        while (m_at < t.size() && !metacharacter(t[m_at])) {
            const char c = t[m_at];
            const char after = m_at + 1 < t.size() ? t[m_at + 1] : '\0';
            if (c == '\\') {
                if (after == '\n') {
                    m_at += 2;
                } else if (m_at + 1 < t.size()) {
                    word.text += after;
                    word.quoted = true;
                    m_at += 2;
                } else {
                    word.text += c;
                    ++m_at;
                }
            } else if (c == '\'') {
                const std::size_t close = t.find('\'', m_at + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                word.text.append(t.substr(m_at + 1, close - m_at - 1));
                word.quoted = true;
                m_at = close + 1;
            } else if (c == '"' || (c == '$' && after == '"')) {
                m_at += c == '"' ? 1 : 2;
                word.quoted = true;
                while (m_at < t.size() && t[m_at] != '"') {
                    const char inside = t[m_at];
                    const char next = m_at + 1 < t.size() ? t[m_at + 1] : '\0';
                    if (inside == '\\' && std::string_view("$`\"\\\n").find(next) != std::string_view::npos &&
                        next != '\0') {
                        if (next != '\n')
                            word.text += next;
                        m_at += 2;
                    } else if (inside == '$') {
                        if (!dollar(word, leadingHome))
                            return std::nullopt;
                    } else if (inside == '`') {
                        return std::nullopt;
                    } else {
                        word.text += inside;
                        ++m_at;
                    }
                }
                if (m_at >= t.size())
                    return std::nullopt;
                ++m_at;
            } else if (c == '$' && after == '\'') {
                std::string decoded;
                const std::size_t close = ansiQuoted(t, m_at + 2, decoded);
                if (close >= t.size())
                    return std::nullopt;
                word.text += decoded;
                word.quoted = true;
                m_at = close + 1;
            } else if (c == '$') {
                if (!dollar(word, leadingHome))
                    return std::nullopt;
            } else if (c == '`') {
                return std::nullopt;
            } else if (c == '~' && word.text.empty() && !word.quoted) {
                if (after != '/' && !(m_at + 1 >= t.size() || metacharacter(after)))
                    return std::nullopt;
                word.home = true;
                word.text += c;
                ++m_at;
            } else {
                // zsh also reads ^ and a ~ inside a word as patterns, and =name as a program's path.
                if (c == '*' || c == '?' || c == '[' || c == '^' || c == '~')
                    word.glob = true;
                if (c == '=' && word.text.empty() && !word.quoted)
                    word.variables = true;
                if (c == '{' || c == '}')
                    word.braces = true;
                word.text += c;
                ++m_at;
            }
        }
        // "${HOME}x" names another folder than the home folder.
        if (leadingHome && word.text.size() > 1 && word.text[1] != '/') {
            word.home = false;
            word.variables = true;
            word.names.push_back("HOME");
            word.text = "$HOME" + word.text.substr(1);
        }
        return word;
    }

    // At a "$" of a word: a variable, the home folder or a here-document's text.
    bool dollar(ShellLine::Word& word, bool& leadingHome) {
        const std::string_view t = m_text;
        const auto at = [&](std::size_t k) { return k < t.size() ? t[k] : '\0'; };
        const char next = at(m_at + 1);
        if (next == '(') {
            // A here-document begun before it would take its lines from inside.
            if (!m_hereDocuments.empty())
                return false;
            std::string body;
            const std::optional<std::size_t> end = catHereDocument(m_at + 2, body);
            if (!end)
                return false;
            word.substituted = true;
            word.substitution = std::move(body);
            word.text += "$(\u2026)";
            m_at = *end + 1;
            return true;
        }
        std::string name;
        std::size_t end = m_at + 1;
        if (next == '{') {
            std::size_t k = m_at + 2;
            while (k < t.size() && nameCharacter(t[k]) && (k > m_at + 2 || nameStart(t[k])))
                ++k;
            if (k == m_at + 2 || at(k) != '}')
                return false;
            name = std::string(t.substr(m_at + 2, k - m_at - 2));
            end = k + 1;
        } else if (nameStart(next)) {
            std::size_t k = m_at + 1;
            while (k < t.size() && nameCharacter(t[k]))
                ++k;
            name = std::string(t.substr(m_at + 1, k - m_at - 1));
            end = k;
        } else if ((next >= '0' && next <= '9') || std::string_view("?#$!@*-").find(next) != std::string_view::npos) {
            word.variables = true;
            word.text += '$';
            word.text += next;
            m_at += 2;
            return true;
        } else if (next == '\0' || next == ' ' || next == '\t' || next == '\n' || next == '"' || metacharacter(next)) {
            // A "$" the shell keeps as it is.
            word.text += '$';
            ++m_at;
            return true;
        } else {
            // Anything else ("$=x", "$~x", "$[…]") some shell expands.
            return false;
        }
        if (name == "HOME" && word.text.empty() && !leadingHome && !word.home) {
            leadingHome = word.home = true;
            word.text += '~';
        } else {
            word.variables = true;
            word.names.push_back(name);
            word.text += "$" + name;
        }
        m_at = end;
        return true;
    }

    // From just after "$(": "cat <<'EOF'", its lines, the delimiter and ")"; returns where the
    // ")" is.
    std::optional<std::size_t> catHereDocument(std::size_t at, std::string& body) const {
        const std::string_view t = m_text;
        const auto blanks = [&](std::size_t k) {
            while (k < t.size() && (t[k] == ' ' || t[k] == '\t'))
                ++k;
            return k;
        };
        at = blanks(at);
        if (t.substr(at, 3) != "cat")
            return std::nullopt;
        const std::size_t afterCat = at + 3;
        at = blanks(afterCat);
        if (at == afterCat || t.substr(at, 2) != "<<")
            return std::nullopt;
        at += 2;
        const bool stripTabs = at < t.size() && t[at] == '-';
        if (stripTabs)
            ++at;
        at = blanks(at);
        std::string delimiter;
        bool quoted = false;
        if (at < t.size() && (t[at] == '\'' || t[at] == '"')) {
            const std::size_t close = t.find(t[at], at + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            delimiter = std::string(t.substr(at + 1, close - at - 1));
            quoted = true;
            at = close + 1;
        } else {
            while (at < t.size() && nameCharacter(t[at]))
                delimiter += t[at++];
        }
        if (delimiter.empty() || !std::all_of(delimiter.begin(), delimiter.end(), nameCharacter))
            return std::nullopt;
        at = blanks(at);
        if (at >= t.size() || t[at] != '\n')
            return std::nullopt;
        ++at;
        for (;;) {
            if (at >= t.size())
                return std::nullopt;
            const std::size_t end = std::min(t.find('\n', at), t.size());
            std::string_view line = t.substr(at, end - at);
            if (stripTabs)
                while (!line.empty() && line.front() == '\t')
                    line.remove_prefix(1);
            at = end + 1;
            if (line == delimiter)
                break;
            body.append(line);
            body += '\n';
        }
        while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n'))
            ++at;
        if (at >= t.size() || t[at] != ')')
            return std::nullopt;
        if (!quoted && body.find_first_of("$`\\") != std::string::npos)
            return std::nullopt;
        return at;
    }

    // The bodies of the here-documents begun on the line that just ended.
    bool hereDocuments() {
        const std::string_view t = m_text;
        for (const HereDocument& document : m_hereDocuments) {
            std::string body;
            bool ended = false;
            while (m_at < t.size()) {
                const std::size_t end = std::min(t.find('\n', m_at), t.size());
                std::string_view line = t.substr(m_at, end - m_at);
                if (document.stripTabs)
                    while (!line.empty() && line.front() == '\t')
                        line.remove_prefix(1);
                m_at = std::min(end + 1, t.size());
                if (line == document.delimiter) {
                    ended = true;
                    break;
                }
                body.append(line);
                body += '\n';
            }
            if (!ended)
                return false;
            if (!document.quoted && !expandedText(body))
                return false;
            if (document.command >= m_out.commands.size() ||
                document.redirect >= m_out.commands[document.command].redirects.size())
                return false;
            m_out.commands[document.command].redirects[document.redirect].text = std::move(body);
        }
        m_hereDocuments.clear();
        return true;
    }

    // A here-document's text with its variables expanded, and nothing else.
    bool expandedText(const std::string& body) {
        for (std::size_t k = 0; k < body.size(); ++k) {
            if (body[k] == '`')
                return false;
            if (body[k] == '\\') {
                ++k;
                continue;
            }
            if (body[k] != '$' || k + 1 >= body.size())
                continue;
            const char next = body[k + 1];
            if (next == '(' || next == '[')
                return false;
            std::size_t from = k + 1, to = k + 1;
            if (next == '{') {
                from = to = k + 2;
                while (to < body.size() && nameCharacter(body[to]))
                    ++to;
                if (to == from || to >= body.size() || body[to] != '}')
                    return false;
            } else {
                while (to < body.size() && nameCharacter(body[to]))
                    ++to;
            }
            if (to > from)
                m_out.names.push_back(body.substr(from, to - from));
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    ShellLine m_out;
    ShellLine::Command m_current;
    std::vector<char> m_groups;
    std::vector<HereDocument> m_hereDocuments;
    std::optional<ShellLine::Redirect> m_redirect;
    std::optional<int> m_descriptor;
    bool m_stripTabs = false;
    bool m_nextPiped = false;
    bool m_nextAfterAnd = false;
    bool m_negated = false;
    // A subshell or brace group just ended: only an operator may follow.
    bool m_closed = false;
    // The last operator wants a command after it.
    bool m_needsMore = false;
};

} // namespace

ShellCommands ShellCommands::read(std::string_view line) {
    ShellCommands out;
    ShellLineReader(line, out, 0).run();
    return out;
}

std::optional<ShellLine> ShellLine::parse(std::string_view line) { return StrictLineReader(line).run(); }

} // namespace pelmora
