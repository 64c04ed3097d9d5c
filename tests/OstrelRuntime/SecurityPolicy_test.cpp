// SPDX-License-Identifier: MIT
#include <OstrelRuntime/SecurityPolicy.h>

#include <gtest/gtest.h>

#include <functional>

using namespace ostrel;
using namespace std::chrono_literals;

TEST(SecurityPolicyTest, DefaultsAreTheStandardPolicy)
{
    SecurityPolicy policy;
    EXPECT_EQ(policy, SecurityPolicy::standard());
    EXPECT_EQ(policy.autoApprove, Risk::low);
    EXPECT_EQ(policy.autoApproveTainted, Risk::none);
    EXPECT_EQ(policy.autoApprovePerson, Risk::reversible);
    EXPECT_TRUE(policy.deniedEffects.empty());
    EXPECT_TRUE(policy.deniedTools.empty());
    EXPECT_FALSE(policy.allowedNamespaces.has_value());
    EXPECT_EQ(policy.maxCallsPerTask, 64);
    EXPECT_EQ(policy.maxArgumentBytes, 262'144);
    EXPECT_EQ(policy.confirmationTimeout, 180s);
}

TEST(SecurityPolicyTest, ReadOnlyDeniesEveryEffectButRead)
{
    const Effects expected{Effect::write,     Effect::delete_,  Effect::network,
                           Effect::interface, Effect::settings, Effect::process};
    EXPECT_EQ(SecurityPolicy::readOnly().deniedEffects, expected);
    SecurityPolicy rest = SecurityPolicy::readOnly();
    rest.deniedEffects.clear();
    EXPECT_EQ(rest, SecurityPolicy::standard());
}

TEST(SecurityPolicyTest, ThresholdForTheAsker)
{
    SecurityPolicy policy;
    EXPECT_EQ(policy.threshold(false, false), Risk::low);
    EXPECT_EQ(policy.threshold(false, true), Risk::reversible);
    // Tainted wins even for the person.
    EXPECT_EQ(policy.threshold(true, true), Risk::none);
    EXPECT_EQ(policy.threshold(true, false), Risk::none);
    policy.autoApproveTainted = Risk::sensitive;
    EXPECT_EQ(policy.threshold(true, false), Risk::sensitive);
}

TEST(SecurityPolicyTest, EveryFieldTakesPartInEqualityAndHashing)
{
    const std::vector<std::function<void(SecurityPolicy&)>> changes{
        [](SecurityPolicy& p) { p.autoApprove = Risk::none; },
        [](SecurityPolicy& p) { p.autoApproveTainted = Risk::low; },
        [](SecurityPolicy& p) { p.autoApprovePerson = Risk::sensitive; },
        [](SecurityPolicy& p) { p.deniedEffects.insert(Effect::network); },
        [](SecurityPolicy& p) { p.deniedTools.insert(ToolName("files.move")); },
        [](SecurityPolicy& p) { p.allowedNamespaces.emplace(); }, // present but empty
        [](SecurityPolicy& p) { p.maxCallsPerTask = 65; },
        [](SecurityPolicy& p) { p.maxArgumentBytes = 1; },
        [](SecurityPolicy& p) { p.confirmationTimeout = 180s + 1ns; },
    };
    const SecurityPolicy base;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SecurityPolicy changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
        EXPECT_NE(std::hash<SecurityPolicy>{}(changed), std::hash<SecurityPolicy>{}(base)) << "change " << i;
        SecurityPolicy again = base;
        changes[i](again);
        EXPECT_EQ(changed, again);
        EXPECT_EQ(std::hash<SecurityPolicy>{}(changed), std::hash<SecurityPolicy>{}(again));
    }
}

TEST(SecurityPolicyTest, SetsCompareAsSets)
{
    SecurityPolicy a;
    SecurityPolicy b;
    a.allowedNamespaces = std::set<std::string>{"files", "mac"};
    b.allowedNamespaces = std::set<std::string>{"mac", "files", "files"};
    a.deniedTools = {ToolName("a.b"), ToolName("c.d")};
    b.deniedTools = {ToolName("c.d"), ToolName("a.b")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SecurityPolicy>{}(a), std::hash<SecurityPolicy>{}(b));
}
