// SPDX-License-Identifier: MIT
#include "agents/AgentChanges.h"

#include "agents/LogTail.h"

#include <Base/ChildProcess.h>
#include <OstrelCore/JSONSchema.h>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace pelmora {

namespace {

bool executableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string trimmedLine(std::string text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    return text.substr(start);
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Splits at tabs, at most `splits` times, dropping empty pieces.
std::vector<std::string_view> tabPieces(std::string_view line, int splits) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    int made = 0;
    while (start <= line.size()) {
        std::size_t end = made < splits ? line.find('\t', start) : std::string_view::npos;
        if (end == std::string_view::npos)
            end = line.size();
        else
            ++made;
        if (end > start)
            pieces.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::int64_t count(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A private folder for the copy of the index: made with mkdtemp, so nobody else can place
// or read files in it, and removed with what it holds.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "pelmora-index-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~PrivateFolder() {
        if (!m_path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
        }
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const std::vector<std::string> kCompared = {"--no-renames", "--relative"};

} // namespace

std::vector<std::string> AgentChanges::gitPlaces() {
    return {"/usr/local/bin/git", "/usr/bin/git", "/bin/git", "/home/linuxbrew/.linuxbrew/bin/git"};
}

std::optional<std::string> AgentChanges::gitPath(const std::vector<std::string>& places) {
    for (const std::string& place : places)
        if (executableFile(place))
            return place;
    return std::nullopt;
}

std::optional<std::string> AgentChanges::git(const std::string& program, const std::vector<std::string>& arguments,
                                             const std::filesystem::path& folder,
                                             const std::map<std::string, std::string>& environment, double timeout,
                                             std::size_t limit) {
    base::ChildProcess child;
    child.arguments = {program,           "-C", folder.string(), "-c", "core.quotepath=off", "-c",
                       "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null"};
    child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());

    std::map<std::string, std::string> merged;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && equals > 0)
            merged.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    for (const auto& [name, value] : environment)
        merged[name] = value;
    merged["GIT_OPTIONAL_LOCKS"] = "0";
    merged["GIT_TERMINAL_PROMPT"] = "0";
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged)
        entries.push_back(name + "=" + value);
    child.environment = std::move(entries);

    child.timeLimit = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
    child.killGrace = std::chrono::seconds(1);
    child.outputLimit = limit;
    child.drainAfterExit = std::chrono::milliseconds(100);
    auto ran = child.run();
    if (!ran)
        return std::nullopt;
    const base::ChildProcessResult& result = ran.value();
    if (result.outputTruncated || result.succeeded())
        return validUTF8(result.standardOutput);
    return std::nullopt;
}

std::optional<std::string> AgentChanges::snapshot(const std::filesystem::path& folder,
                                                  const std::optional<std::string>& program) {
    if (!program)
        return std::nullopt;
    const auto located = git(*program, {"rev-parse", "--path-format=absolute", "--git-path", "index"}, folder, {}, 10);
    if (!located)
        return std::nullopt;
    const std::string index = trimmedLine(*located);
    if (index.empty())
        return std::nullopt;

    PrivateFolder scratch;
    if (scratch.path().empty())
        return std::nullopt;
    const std::filesystem::path copy = scratch.path() / "index";
    std::error_code error;
    if (std::filesystem::is_regular_file(index, error))
        std::filesystem::copy_file(index, copy, error); // a failed copy starts from an empty index

    const std::map<std::string, std::string> environment = {{"GIT_INDEX_FILE", copy.string()}};
    if (!git(*program, {"add", "-A", "--", "."}, folder, environment, 20))
        return std::nullopt;
    const auto tree = git(*program, {"write-tree"}, folder, environment, 10);
    if (!tree)
        return std::nullopt;
    std::string id = trimmedLine(*tree);
    if (id.empty())
        return std::nullopt;
    return id;
}

AgentChanges::Found AgentChanges::since(const std::optional<std::string>& start, const std::filesystem::path& folder,
                                        const std::optional<std::string>& program) {
    const auto end = snapshot(folder, program);
    if (!end)
        return {};
    const std::string from = start.value_or("HEAD");
    const auto diff = [&](std::vector<std::string> arguments, std::size_t limit) {
        arguments.insert(arguments.end(), kCompared.begin(), kCompared.end());
        arguments.push_back(from);
        arguments.push_back(*end);
        return git(*program, arguments, folder, {}, 10, limit).value_or("");
    };
    const std::string numbers = diff({"diff", "--numstat", "--no-textconv", "--no-ext-diff"}, kOutputLimit);
    const std::string statuses = diff({"diff", "--name-status", "--no-textconv", "--no-ext-diff"}, kOutputLimit);
    Found found;
    found.files = parse(numbers, statuses);
    if (found.files.empty())
        return {};
    auto [text, cut] = trimmed(diff({"diff", "--no-color", "--no-ext-diff", "--no-textconv", "-U3"}, kDiffLimit));
    if (!text.empty())
        found.diff = std::move(text);
    found.cut = cut;
    return found;
}

std::vector<AgentRunResult::File> AgentChanges::parse(std::string_view numbers, std::string_view statuses) {
    std::map<std::string, std::string, std::less<>> status;
    for (std::string_view line : linesOf(statuses)) {
        const auto pieces = tabPieces(line, 1);
        if (pieces.size() == 2)
            status[std::string(pieces[1])] = std::string(pieces[0].substr(0, 1));
    }
    std::vector<AgentRunResult::File> files;
    for (std::string_view line : linesOf(numbers)) {
        if (files.size() == kMostFiles)
            break;
        const auto pieces = tabPieces(line, 2);
        if (pieces.size() != 3)
            continue;
        AgentRunResult::File file;
        file.path = std::string(pieces[2]);
        file.added = count(pieces[0]);
        file.removed = count(pieces[1]);
        const auto known = status.find(pieces[2]);
        file.status = known == status.end() ? std::string("M") : known->second;
        files.push_back(std::move(file));
    }
    return files;
}

std::pair<std::string, bool> AgentChanges::trimmed(std::string diff) {
    std::size_t total = 0;
    const std::size_t keep = ostrel::characterPrefix(diff, kMost, &total);
    if (total <= kMost)
        return {std::move(diff), false};
    diff.resize(keep);
    const std::size_t boundary = diff.rfind("\ndiff --git ");
    if (boundary != std::string::npos && boundary > 0)
        diff.resize(boundary);
    return {std::move(diff), true};
}

} // namespace pelmora
