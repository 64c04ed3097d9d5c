// SPDX-License-Identifier: MIT
// Runs through keyring-session.sh: a private session bus with a GNOME Keyring of its own.
#include "ActionsSupport.h"

#include "actions/AIService.h"

#include "host/SecretServiceKeychain.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The key as libsecret's own command-line tool finds it.
std::string lookedUp(const std::string& account) {
    base::ChildProcess tool({"secret-tool", "lookup", "service", "com.pelmora.ai", "account", account});
    tool.timeLimit = std::chrono::seconds(20);
    auto result = tool.run();
    return result && result->succeeded() ? result->standardOutput : std::string("<none>");
}

} // namespace

TEST(AIServiceKeyring, KeysLiveInTheSecretServicePerProvider) {
    const char* keyring = std::getenv("PELMORA_TEST_KEYRING");
    if (!keyring || std::string(keyring) != "1")
        GTEST_SKIP() << "No GNOME Keyring could be started for this test (run it through ctest)";
    ManualRunLoop loop;
    MemoryDefaults defaults;
    auto keychain = std::make_shared<SecretServiceKeychain>();
    ASSERT_TRUE(keychain->reachable());
    {
        AIService ai({loop, defaults, keychain});
        ai.select(AIService::Provider::openai);
        ai.setKey("\n  sk-live-1  \n");
        ASSERT_TRUE(runUntil(loop, [&] { return ai.hasKey(); }));
        EXPECT_TRUE(ai.ready());
        ai.select(AIService::Provider::mistral);
        ai.setKey("mk-2");
        ASSERT_TRUE(runUntil(loop, [&] { return ai.hasKey(); }));
        ai.setKey("mk-3"); // replaces, never a second item
    }
    EXPECT_EQ(lookedUp("openai"), "sk-live-1");
    EXPECT_EQ(lookedUp("mistral"), "mk-3");

    AIService again({loop, defaults, keychain});
    EXPECT_EQ(again.provider(), AIService::Provider::mistral);
    ASSERT_TRUE(runUntil(loop, [&] { return again.hasKey(); }));
    EXPECT_EQ(again.storedKey(AIService::Provider::openai), "sk-live-1");
    again.removeKey();
    ASSERT_TRUE(runUntil(loop, [&] { return !again.hasKey(); }));
    EXPECT_EQ(lookedUp("mistral"), "<none>");
    EXPECT_EQ(lookedUp("openai"), "sk-live-1");
}
