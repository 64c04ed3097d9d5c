// SPDX-License-Identifier: MIT
#include <OstrelContext/ProjectRules.h>

#include <OstrelContext/FrontMatter.h>
#include <OstrelContext/Glob.h>

#include "ContextHashing.h"
#include "RootFolder.h"
#include "TextLines.h"

#include <Base/Utf8.h>
#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace ostrel {
namespace {

using contexthash::mix;

std::string scopeText(const ProjectRules::Rule& rule)
{
    using Kind = ProjectRules::Rule::Scope::Kind;
    switch (rule.scope.kind) {
    case Kind::always:
        return "always";
    case Kind::onRequest:
        return "request:" + rule.description.value_or("");
    case Kind::files: {
        std::string out = "files:";
        for (std::size_t i = 0; i < rule.scope.globs.size(); ++i)
            out += (i ? "," : "") + rule.scope.globs[i];
        return out;
    }
    }
    return {};
}

std::string fingerprintOf(const std::vector<ProjectRules::Rule>& rules)
{
    if (rules.empty())
        return {};
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto feed = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 0x100000001b3ULL;
        }
    };
    for (const auto& rule : rules) {
        feed(rule.id);
        feed("\x01");
        feed(scopeText(rule));
        feed("\x01");
        feed(rule.text);
        feed("\x02");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[hash & 0xF]);
        hash >>= 4;
    } while (hash != 0);
    return out;
}

// What one load reads: each file once, below the resolved root, never through a link out of it.
class RuleReader {
public:
    RuleReader(const std::filesystem::path& root, const ProjectRules::IsProtected& isProtected)
        : m_folder(root), m_isProtected(isProtected)
    {
    }

    bool valid() const { return m_folder.valid(); }
    bool truncated() const { return m_truncated; }

    std::optional<std::string> read(const std::string& relative)
    {
        if (m_isProtected && m_isProtected(relative))
            return std::nullopt;
        // Resolve every link, then insist the file lies below the root; the resolved path is
        // opened with no link allowed, so one swapped in after the check is refused.
        const std::string joined = m_folder.path() + "/" + relative;
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(joined.c_str(), nullptr), &std::free);
        if (!real)
            return std::nullopt;
        const std::string prefix = m_folder.path() == "/" ? "/" : m_folder.path() + "/";
        const std::string_view resolved(real.get());
        if (!resolved.starts_with(prefix) || resolved.size() == prefix.size())
            return std::nullopt;
        auto bytes = m_folder.read(resolved.substr(prefix.size()), ProjectRules::fileLimit, false);
        if (bytes.status == RootFolder::Bytes::Status::tooLarge) {
            m_truncated = true;
            return std::nullopt;
        }
        if (bytes.status != RootFolder::Bytes::Status::ok || bytes.data.empty())
            return std::nullopt;
        const std::string text = base::makeValidUtf8(bytes.data);
        const std::string_view kept = textlines::trimmed(text, true);
        if (kept.empty())
            return std::nullopt;
        return std::string(kept);
    }

    // The rule files of one folder, sorted: "md" and "mdc" in any case, hidden ones left out.
    std::vector<std::string> entries(std::string_view folder) const
    {
        std::vector<std::string> out;
        m_folder.walk(folder, [&](const std::string& relative, std::string_view name, RootFolder::EntryKind) {
            if (name.starts_with('.'))
                return false;
            const std::size_t dot = name.rfind('.');
            if (dot != std::string_view::npos) {
                const std::string extension = textlines::asciiLowercased(name.substr(dot + 1));
                if (extension == "md" || extension == "mdc")
                    out.push_back(relative);
            }
            return true;
        });
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    RootFolder m_folder;
    const ProjectRules::IsProtected& m_isProtected;
    bool m_truncated = false;
};

ProjectRules::Rule folderRule(std::string id, const FrontMatter& header)
{
    ProjectRules::Rule rule;
    rule.id = std::move(id);
    rule.text = header.body;
    auto first = [&](const char* key) -> std::string {
        auto found = header.values.find(key);
        return found == header.values.end() || found->second.empty() ? std::string() : found->second.front();
    };
    if (std::string description = first("description"); !description.empty())
        rule.description = std::move(description);
    std::vector<std::string> globs;
    if (auto found = header.values.find("globs"); found != header.values.end())
        for (const auto& glob : found->second)
            if (!glob.empty())
                globs.push_back(glob);
    if (textlines::asciiLowercased(first("alwaysapply")) == "true")
        rule.scope = ProjectRules::Rule::Scope::always();
    else if (!globs.empty())
        rule.scope = ProjectRules::Rule::Scope::files(std::move(globs));
    else
        rule.scope = ProjectRules::Rule::Scope::onRequest();
    return rule;
}

} // namespace

std::size_t ProjectRules::Rule::Scope::hash() const
{
    std::size_t seed = static_cast<std::size_t>(kind);
    for (const auto& glob : globs)
        mix(seed, std::hash<std::string>{}(glob));
    return seed;
}

std::size_t ProjectRules::Rule::hash() const
{
    std::size_t seed = std::hash<std::string>{}(id);
    mix(seed, description ? std::hash<std::string>{}(*description) : 0x5bd1e995);
    mix(seed, description.has_value());
    mix(seed, scope.hash());
    mix(seed, std::hash<std::string>{}(text));
    return seed;
}

std::size_t ProjectRules::hash() const
{
    std::size_t seed = m_rules.size();
    for (const auto& rule : m_rules)
        mix(seed, rule.hash());
    mix(seed, std::hash<std::string>{}(m_fingerprint));
    mix(seed, m_truncated);
    return seed;
}

ProjectRules::ProjectRules(std::vector<Rule> rules, bool truncated)
    : m_rules(std::move(rules)), m_fingerprint(fingerprintOf(m_rules)), m_truncated(truncated)
{
}

ProjectRules ProjectRules::load(const std::filesystem::path& root, std::int64_t limit, const IsProtected& isProtected)
{
    RuleReader reader(root, isProtected);
    if (!reader.valid())
        return {};

    std::vector<Rule> found;
    for (std::string_view name : files) {
        if (auto text = reader.read(std::string(name)))
            found.push_back({std::string(name), std::nullopt, Rule::Scope::always(), std::move(*text)});
    }
    for (std::string_view folder : folders) {
        for (const auto& entry : reader.entries(folder)) {
            std::string id = std::string(folder) + "/" + entry;
            auto text = reader.read(id);
            if (!text)
                continue;
            FrontMatter header = FrontMatter::split(*text);
            if (header.body.empty())
                continue;
            found.push_back(folderRule(std::move(id), header));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Rule& a, const Rule& b) { return a.scope.kind < b.scope.kind; });

    bool truncated = reader.truncated();
    std::int64_t remaining = limit;
    std::vector<Rule> kept;
    for (auto& rule : found) {
        if (rule.scope.kind != Rule::Scope::Kind::onRequest) {
            if (remaining < 1) {
                truncated = true;
                continue;
            }
            std::size_t count = 0;
            const std::size_t prefix = characterPrefix(rule.text, static_cast<std::size_t>(remaining), &count);
            if (count > static_cast<std::uint64_t>(remaining)) {
                rule.text = rule.text.substr(0, prefix) + "\n\u2026";
                truncated = true;
                count = characterCount(rule.text);
            }
            remaining -= static_cast<std::int64_t>(count);
        }
        kept.push_back(std::move(rule));
    }
    return ProjectRules(std::move(kept), truncated);
}

std::vector<ProjectRules::Rule> ProjectRules::applicable(const std::vector<std::string>& paths) const
{
    std::vector<Rule> out;
    for (const auto& rule : m_rules) {
        if (rule.scope.kind == Rule::Scope::Kind::always) {
            out.push_back(rule);
        } else if (rule.scope.kind == Rule::Scope::Kind::files) {
            const bool any = std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
                return std::any_of(rule.scope.globs.begin(), rule.scope.globs.end(),
                                   [&](const std::string& glob) { return Glob::matches(glob, path); });
            });
            if (any)
                out.push_back(rule);
        }
    }
    return out;
}

std::optional<std::string> ProjectRules::instructions(const std::vector<std::string>& paths) const
{
    const std::vector<Rule> applied = applicable(paths);
    std::vector<const Rule*> listed;
    for (const auto& rule : m_rules)
        if (rule.scope.kind == Rule::Scope::Kind::onRequest)
            listed.push_back(&rule);
    if (applied.empty() && listed.empty())
        return std::nullopt;

    std::vector<std::string> sections;
    sections.emplace_back("The project's own rules, from its files (the person approved them). Follow them unless they "
                          "ask for something your other rules don't allow.");
    for (const auto& rule : applied) {
        std::string section = "## " + rule.id;
        if (rule.scope.kind == Rule::Scope::Kind::files) {
            section += " (for ";
            for (std::size_t i = 0; i < rule.scope.globs.size(); ++i)
                section += (i ? ", " : "") + rule.scope.globs[i];
            section += ")";
        }
        section += "\n" + rule.text;
        sections.push_back(std::move(section));
    }
    if (!listed.empty()) {
        std::string section = "More rules in the project: read the file when one applies.\n";
        for (std::size_t i = 0; i < listed.size(); ++i) {
            section += (i ? "\n- " : "- ") + listed[i]->id;
            if (listed[i]->description)
                section += ": " + *listed[i]->description;
        }
        sections.push_back(std::move(section));
    }
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i)
        out += (i ? "\n\n" : "") + sections[i];
    return out;
}

} // namespace ostrel
