// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The instructions a software project keeps for coding assistants ("AGENTS.md", "CLAUDE.md",
// ".cursorrules", ".github/copilot-instructions.md", and the rule folders ".cursor/rules" and
// ".ostrel/rules"), read into ordered rules under a character budget, with a fingerprint that
// changes whenever what they say changes. A plain value; any thread.
class ProjectRules {
public:
    struct Rule {
        // When a rule applies: always, when a file at hand matches one of its globs, or only on
        // request (listed by id and description for the assistant to read when it sees fit).
        struct Scope {
            enum class Kind : std::uint8_t { always, files, onRequest };
            Kind kind = Kind::always;
            std::vector<std::string> globs; // only for `files`

            static Scope always() { return {}; }
            static Scope files(std::vector<std::string> globs) { return {Kind::files, std::move(globs)}; }
            static Scope onRequest() { return {Kind::onRequest, {}}; }

            bool operator==(const Scope&) const = default;
            std::size_t hash() const;
        };

        std::string id; // the file's path below the root, "/" between folders
        std::optional<std::string> description; // never empty when present
        Scope scope;
        std::string text;

        bool operator==(const Rule&) const = default;
        std::size_t hash() const;
    };

    // The single rule files at the root, in reading order.
    static constexpr std::array<std::string_view, 4> files{"AGENTS.md", "CLAUDE.md", ".cursorrules",
                                                           ".github/copilot-instructions.md"};
    // The rule folders, in reading order; their "md" and "mdc" files may carry a front matter.
    static constexpr std::array<std::string_view, 2> folders{".cursor/rules", ".ostrel/rules"};
    // The largest rule file read, in bytes.
    static constexpr std::size_t fileLimit = 65'536;

    using IsProtected = std::function<bool(const std::string& relativePath)>;

    ProjectRules() = default;
    // Keeps the rules as given and computes the fingerprint: 64-bit FNV-1a over, rule after rule,
    // id, U+0001, scope text ("always", "request:" + description, "files:" + globs joined by
    // ","), U+0001, text, U+0002, in lower-case hexadecimal; empty without rules.
    ProjectRules(std::vector<Rule> rules, bool truncated);

    // Reads the project's rules. `limit` is the budget in characters for the texts of rules that
    // are always or file-scoped (on-request rules cost nothing); a text that does not fit is cut
    // and ends "\n…", later ones are dropped, and `truncated` says so, as it does for a file
    // over fileLimit. `isProtected` (may be empty) is asked about each relative path before it
    // is read. No file is read through a link that leads out of the root. Never fails: what
    // cannot be read is skipped.
    static ProjectRules load(const std::filesystem::path& root, std::int64_t limit, const IsProtected& isProtected);

    const std::vector<Rule>& rules() const { return m_rules; }
    const std::string& fingerprint() const { return m_fingerprint; }
    bool truncated() const { return m_truncated; }
    bool isEmpty() const { return m_rules.empty(); }

    // The rules that apply to files at hand (paths below the root, matched as given): every
    // always rule and every file-scoped rule one of whose globs matches one of the paths, in
    // rule order. On-request rules never apply.
    std::vector<Rule> applicable(const std::vector<std::string>& paths) const;

    // The prompt text for those files: the applicable rules, each under "## " and its id, then a
    // list of the on-request rules; nothing when there is neither.
    std::optional<std::string> instructions(const std::vector<std::string>& paths) const;

    bool operator==(const ProjectRules&) const = default;
    std::size_t hash() const;

private:
    std::vector<Rule> m_rules;
    std::string m_fingerprint;
    bool m_truncated = false;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ProjectRules> {
    std::size_t operator()(const ostrel::ProjectRules& rules) const noexcept { return rules.hash(); }
};
template <> struct std::hash<ostrel::ProjectRules::Rule> {
    std::size_t operator()(const ostrel::ProjectRules::Rule& rule) const noexcept { return rule.hash(); }
};
