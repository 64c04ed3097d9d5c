// SPDX-License-Identifier: MIT
// The phone link inside the program: the hub makes it, the panel model starts it after the hub
// and stops it first, and its wish for agent answers reaches the approvals desk.
#include "HubFixture.h"

#include "panel/Suite.h"

#include "phonelink/CloudVault.h"

#include "host/MemoryKeychain.h"

#include <chrono>
#include <thread>

using namespace pelmora;

namespace {

class SuitePhoneLink : public test::HubFixture {
protected:
    AppModel& makeModelWithKeychain(bool preview = false) {
        AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR,
                              nullptr, nullptr, system.hosts()};
        hosts.keychain = keychain;
        model = std::make_unique<AppModel>(std::move(hosts), preview);
        return *model;
    }
    bool until(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        loop.runPending();
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            loop.runPending();
        }
        return true;
    }
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
};

TEST_F(SuitePhoneLink, TheModelStartsItAfterTheHubButNotInPictures) {
    AppModel& preview = makeModelWithKeychain(true);
    preview.start();
    EXPECT_FALSE(preview.hub().cloud().started());

    AppModel& app = makeModelWithKeychain();
    EXPECT_FALSE(app.hub().cloud().started());
    app.start();
    EXPECT_TRUE(app.hub().started());
    EXPECT_TRUE(app.hub().cloud().started());
}

TEST_F(SuitePhoneLink, AStoredSessionSyncsAndTheDeskHearsTheAnswersMode) {
    // A session on a relay that does not answer: the sync runs and keeps trying.
    CloudCredentials credentials;
    credentials.servers = {"http://127.0.0.1:9"};
    credentials.token = "token";
    credentials.email = "ann@example.org";
    credentials.device = "mac-1";
    ASSERT_TRUE(CloudVault(keychain).save(credentials));
    store.set("cloudMobile", true);
    store.set("cloudAgentAnswers", std::string("all"));

    AppModel& app = makeModelWithKeychain();
    app.start();
    CloudService& cloud = app.hub().cloud();
    ASSERT_TRUE(until([&] { return cloud.syncing(); }));
    EXPECT_EQ(app.hub().approvals().phoneAnswers, "all");
    EXPECT_TRUE(CloudVault(keychain).loadKeys().has_value());
    // Syncing with the agents on, the recorder keeps finished runs for the phone.
    EXPECT_TRUE(app.hub().results().wanted());
    cloud.setSyncAgents(false);
    EXPECT_FALSE(app.hub().results().wanted());
    cloud.setSyncAgents(true);

    cloud.setAgentAnswers("words");
    EXPECT_EQ(app.hub().approvals().phoneAnswers, "words");

    app.shutdown();
    EXPECT_FALSE(cloud.syncing());
}

} // namespace
