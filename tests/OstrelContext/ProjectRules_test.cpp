// SPDX-License-Identifier: MIT
#include "ProjectFolder.h"

#include <OstrelContext/ProjectRules.h>

#include <gtest/gtest.h>

#include <algorithm>

using ostrel::ProjectRules;
using Rule = ProjectRules::Rule;
using Scope = Rule::Scope;

namespace {

class ProjectRulesTest : public ::testing::Test {
protected:
    ProjectRules load(std::int64_t limit = 100'000) const
    {
        return ProjectRules::load(m_project.path(), limit, [this](const std::string& path) {
            m_asked.push_back(path);
            return std::find(m_protected.begin(), m_protected.end(), path) != m_protected.end();
        });
    }
    static std::vector<std::string> ids(const ProjectRules& rules)
    {
        std::vector<std::string> out;
        for (const auto& rule : rules.rules())
            out.push_back(rule.id);
        return out;
    }

    ProjectFolder m_project;
    ProjectFolder m_outside;
    std::vector<std::string> m_protected;
    mutable std::vector<std::string> m_asked;
};

} // namespace

TEST_F(ProjectRulesTest, AProjectWithoutRuleFilesHasNoRules)
{
    const ProjectRules rules = load();
    EXPECT_TRUE(rules.isEmpty());
    EXPECT_EQ(rules.fingerprint(), "");
    EXPECT_FALSE(rules.truncated());
    EXPECT_EQ(rules, ProjectRules());
    EXPECT_EQ(rules.instructions({"a.c"}), std::nullopt);
}

TEST_F(ProjectRulesTest, OneShortClaudeFileIsOneAlwaysRule)
{
    m_project.write("CLAUDE.md", "\n  Use tabs.\n\n");
    const ProjectRules rules = load();
    ASSERT_EQ(rules.rules().size(), 1u);
    EXPECT_EQ(rules.rules()[0], (Rule{"CLAUDE.md", std::nullopt, Scope::always(), "Use tabs."}));
    EXPECT_EQ(rules.fingerprint(), "21c83a334f4c0b2a");
    EXPECT_FALSE(rules.truncated());
}

TEST_F(ProjectRulesTest, ReadsEveryPlaceInOrderAndSortsByScope)
{
    m_project.write(".github/copilot-instructions.md", "Copilot");
    m_project.write(".cursorrules", "Cursor");
    m_project.write("AGENTS.md", "---\nalwaysApply: false\n---\nAgents");
    m_project.write(".ostrel/rules/b.md", "---\nglobs: *.c\n---\nC files");
    m_project.write(".ostrel/rules/a.mdc", "---\ndescription: Release steps\n---\nRelease");
    m_project.write(".cursor/rules/z.md", "---\nalwaysApply: TRUE\nglobs: *.c\n---\nZ always");
    m_project.write(".cursor/rules/sub/a.MDC", "No header here");
    m_project.write(".cursor/rules/notes.txt", "not a rule");
    m_project.write(".cursor/rules/.x.md", "hidden");
    m_project.write(".cursor/rules/.old/x.mdc", "hidden folder");
    m_project.write(".cursor/rules/empty.md", "---\ndescription: nothing below\n---\n  \n");

    const ProjectRules rules = load();
    EXPECT_EQ(ids(rules), (std::vector<std::string>{"AGENTS.md", ".cursorrules", ".github/copilot-instructions.md",
                                                     ".cursor/rules/z.md", ".ostrel/rules/b.md", ".cursor/rules/sub/a.MDC",
                                                     ".ostrel/rules/a.mdc"}));
    // Root files are taken whole, header and all.
    EXPECT_EQ(rules.rules()[0].text, "---\nalwaysApply: false\n---\nAgents");
    EXPECT_EQ(rules.rules()[3].scope, Scope::always());
    EXPECT_EQ(rules.rules()[3].text, "Z always");
    EXPECT_EQ(rules.rules()[4].scope, Scope::files({"*.c"}));
    EXPECT_EQ(rules.rules()[5], (Rule{".cursor/rules/sub/a.MDC", std::nullopt, Scope::onRequest(), "No header here"}));
    EXPECT_EQ(rules.rules()[6], (Rule{".ostrel/rules/a.mdc", "Release steps", Scope::onRequest(), "Release"}));
    EXPECT_FALSE(rules.truncated());
}

TEST_F(ProjectRulesTest, ScopesFollowTheHeader)
{
    m_project.write(".cursor/rules/1.md", "---\nalwaysApply: false\n---\nOn request");
    m_project.write(".cursor/rules/2.md", "---\nglobs: [\"*.ts\", \"\", '*.tsx']\ndescription: \"\"\n---\nTS");
    m_project.write(".cursor/rules/3.md", "---\nglobs:\n---\nNo globs");
    m_project.write(".cursor/rules/4.md", "---\nunclosed: header\nText");
    m_project.write(".cursor/rules/5.md", "---\r\nglobs: *.c\r\n---\r\nCRLF header\r\n");
    const ProjectRules rules = load();
    ASSERT_EQ(rules.rules().size(), 5u);
    EXPECT_EQ(rules.rules()[0], (Rule{".cursor/rules/2.md", std::nullopt, Scope::files({"*.ts", "*.tsx"}), "TS"}));
    EXPECT_EQ(rules.rules()[1], (Rule{".cursor/rules/5.md", std::nullopt, Scope::files({"*.c"}), "CRLF header"}));
    EXPECT_EQ(rules.rules()[2].scope, Scope::onRequest());
    EXPECT_EQ(rules.rules()[3].scope, Scope::onRequest());
    EXPECT_EQ(rules.rules()[4], (Rule{".cursor/rules/4.md", std::nullopt, Scope::onRequest(), "---\nunclosed: header\nText"}));
}

TEST_F(ProjectRulesTest, SizeLimitIsInclusive)
{
    m_project.write("AGENTS.md", std::string(ProjectRules::fileLimit, 'a'));
    ProjectRules rules = load();
    ASSERT_EQ(rules.rules().size(), 1u);
    EXPECT_FALSE(rules.truncated());

    m_project.write("AGENTS.md", std::string(ProjectRules::fileLimit + 1, 'a'));
    m_project.write("CLAUDE.md", "kept");
    rules = load();
    EXPECT_EQ(ids(rules), std::vector<std::string>{"CLAUDE.md"});
    EXPECT_TRUE(rules.truncated());
}

TEST_F(ProjectRulesTest, SkipsWhatCannotBeARule)
{
    m_project.write("AGENTS.md", " \n\t\n");
    m_project.write("CLAUDE.md/inner", "a folder named like a rule file");
    m_project.fifo(".cursorrules");
    m_project.write(".github/copilot-instructions.md", "");
    m_project.write(".cursor/rules/bad.md", "caf\xC3\n\xFF ok");
    const ProjectRules rules = load();
    ASSERT_EQ(ids(rules), std::vector<std::string>{".cursor/rules/bad.md"});
    EXPECT_EQ(rules.rules()[0].text, "caf\uFFFD\n\uFFFD ok");
}

TEST_F(ProjectRulesTest, NothingIsReadThroughALinkOutOfTheProject)
{
    m_outside.write("secret.md", "outside text");
    m_outside.write("rules/x.md", "outside rule");
    m_project.link("AGENTS.md", m_outside / "secret.md");
    m_project.link(".cursor/rules/out.md", m_outside / "secret.md");
    m_project.link(".cursor/rules/up.md", "../../../" + m_outside.path().filename().string() + "/secret.md");
    m_project.link(".ostrel/rules", m_outside / "rules");
    // Links that stay inside are followed.
    m_project.write("docs/shared.md", "shared text");
    m_project.link("CLAUDE.md", "docs/shared.md");
    m_project.link(".cursor/rules/in.md", m_project / "docs/shared.md");

    const ProjectRules rules = load();
    EXPECT_EQ(ids(rules), (std::vector<std::string>{"CLAUDE.md", ".cursor/rules/in.md"}));
    for (const auto& rule : rules.rules())
        EXPECT_EQ(rule.text, "shared text");
}

TEST_F(ProjectRulesTest, ProtectedPathsAreNotRead)
{
    m_project.write("AGENTS.md", "Agents");
    m_project.write("CLAUDE.md", "Claude");
    m_project.write(".cursor/rules/a.md", "A");
    m_protected = {"CLAUDE.md", ".cursor/rules/a.md"};
    const ProjectRules rules = load();
    EXPECT_EQ(ids(rules), std::vector<std::string>{"AGENTS.md"});
    EXPECT_NE(std::find(m_asked.begin(), m_asked.end(), ".cursor/rules/a.md"), m_asked.end());
    EXPECT_NE(std::find(m_asked.begin(), m_asked.end(), ".github/copilot-instructions.md"), m_asked.end());
}

TEST_F(ProjectRulesTest, TheBudgetCutsThenDrops)
{
    m_project.write("AGENTS.md", "abcdefgh");
    m_project.write("CLAUDE.md", "ijklmnop");
    m_project.write(".cursor/rules/a.md", "---\nglobs: *.c\n---\nfiles rule");
    m_project.write(".cursor/rules/b.md", "on request, however long it is");
    const ProjectRules rules = load(10);
    EXPECT_EQ(ids(rules), (std::vector<std::string>{"AGENTS.md", "CLAUDE.md", ".cursor/rules/b.md"}));
    EXPECT_EQ(rules.rules()[0].text, "abcdefgh");
    EXPECT_EQ(rules.rules()[1].text, "ij\n\u2026");
    EXPECT_EQ(rules.rules()[2].text, "on request, however long it is");
    EXPECT_TRUE(rules.truncated());

    // Characters, not bytes: five letters with combining accents fit a budget of five.
    m_project.remove("CLAUDE.md");
    m_project.remove(".cursor");
    m_project.write("AGENTS.md", "e\u0301e\u0301e\u0301e\u0301e\u0301");
    const ProjectRules accented = load(5);
    EXPECT_EQ(accented.rules()[0].text, "e\u0301e\u0301e\u0301e\u0301e\u0301");
    EXPECT_FALSE(accented.truncated());
    EXPECT_EQ(load(0).rules().size(), 0u);
    EXPECT_TRUE(load(0).truncated());
}

TEST_F(ProjectRulesTest, FingerprintFollowsIdsScopesAndTexts)
{
    const std::vector<Rule> rules{{"AGENTS.md", std::nullopt, Scope::always(), "A"},
                                  {".ostrel/rules/r.md", "ignored here", Scope::files({"*.c", "*.h"}), "R"},
                                  {".cursor/rules/q.mdc", "Ask me", Scope::onRequest(), "Q"}};
    const ProjectRules value(rules, false);
    EXPECT_EQ(value.fingerprint(), "b5ec506ae0c14c38");

    std::vector<Rule> reworded = rules;
    reworded[1].text = "R2";
    std::vector<Rule> reordered{rules[1], rules[0], rules[2]};
    std::vector<Rule> rescoped = rules;
    rescoped[1].scope = Scope::files({"*.c"});
    for (const auto& changed : {reworded, reordered, rescoped})
        EXPECT_NE(ProjectRules(changed, false).fingerprint(), value.fingerprint());
    EXPECT_EQ(ProjectRules(rules, true).fingerprint(), value.fingerprint());
    EXPECT_NE(ProjectRules(rules, true), value);
    EXPECT_EQ(std::hash<ProjectRules>{}(ProjectRules(rules, false)), std::hash<ProjectRules>{}(value));
}

TEST_F(ProjectRulesTest, ApplicableRulesAndTheirInstructions)
{
    const ProjectRules rules({{"AGENTS.md", std::nullopt, Scope::always(), "Be brief."},
                              {".cursor/rules/ts.md", std::nullopt, Scope::files({"{a", "*.ts", "*.tsx"}), "Strict types."},
                              {".cursor/rules/c.md", std::nullopt, Scope::files({"src/*.c"}), "C rules."},
                              {".cursor/rules/release.md", "How to cut a release", Scope::onRequest(), "Steps."},
                              {".cursor/rules/misc.md", std::nullopt, Scope::onRequest(), "Misc."}},
                             false);
    const std::vector<std::string> paths{"README.md", "web/app/main.ts"};
    std::vector<std::string> applied;
    for (const auto& rule : rules.applicable(paths))
        applied.push_back(rule.id);
    EXPECT_EQ(applied, (std::vector<std::string>{"AGENTS.md", ".cursor/rules/ts.md"}));

    EXPECT_EQ(rules.instructions(paths),
              "The project's own rules, from its files (the person approved them). Follow them unless they ask for "
              "something your other rules don't allow.\n\n"
              "## AGENTS.md\nBe brief.\n\n"
              "## .cursor/rules/ts.md (for {a, *.ts, *.tsx)\nStrict types.\n\n"
              "More rules in the project: read the file when one applies.\n"
              "- .cursor/rules/release.md: How to cut a release\n"
              "- .cursor/rules/misc.md");

    const ProjectRules onlyListed({{".cursor/rules/release.md", std::nullopt, Scope::onRequest(), "Steps."}}, false);
    EXPECT_EQ(onlyListed.instructions({}),
              "The project's own rules, from its files (the person approved them). Follow them unless they ask for "
              "something your other rules don't allow.\n\n"
              "More rules in the project: read the file when one applies.\n"
              "- .cursor/rules/release.md");
    const ProjectRules onlyFiles({{"c.md", std::nullopt, Scope::files({"*.c"}), "C."}}, false);
    EXPECT_EQ(onlyFiles.instructions({"main.go"}), std::nullopt);
}
