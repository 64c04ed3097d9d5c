// SPDX-License-Identifier: MIT
// Runs through keyring-session.sh: the set-up model checks the password with PAM (a private
// configuration folder) and stores through the service into a GNOME Keyring of its own, or, for
// FaceVaultNoSecretService, into no Secret Service at all.
#include "faceunlock/FaceSetupModel.h"
#include "faceunlock/FaceUnlock.h"

#include "spine/SuiteSettings.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPermissions.h"
#include "host/PamPasswordCheck.h"
#include "host/SecretServiceKeychain.h"

#include "FacePrints.h"
#include "FaceTestData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using pelmora::test::axis;
using pelmora::test::printAt;

namespace {

bool keyringThere() {
    const char* value = std::getenv("PELMORA_TEST_KEYRING");
    return value && std::string(value) == "1";
}

// A PAM stack that hands the password to a script on its standard input and accepts one word.
struct SetupPam {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("face-setup-pam-" + std::to_string(::getpid()));
    SetupPam() {
        std::filesystem::create_directories(path);
        const auto script = path / "check.sh";
        std::ofstream(script) << "#!/bin/sh\nread -r given\n[ $# -eq 0 ] && [ \"$given\" = 'login secret' ]\n";
        ::chmod(script.c_str(), 0700);
        std::ofstream(path / "match")
            << "auth required pam_exec.so quiet expose_authtok " << script.string() << "\n";
    }
    ~SetupPam() { std::filesystem::remove_all(path); }
};

class SetupOnTheKeyring {
public:
    ManualRunLoop loop;
    SuiteSettings settings;
    MemoryDefaults defaults;
    SetupPam pam;
    PamPasswordCheck check{"match", pam.path};
    std::shared_ptr<FaceVault> vault = std::make_shared<FaceVault>(
        std::make_shared<SecretServiceKeychain>(), [this](std::string_view password) {
            return check.verify(PamPasswordCheck::currentUser(), password);
        });
    std::shared_ptr<FaceEngine> engine = std::make_shared<FaceEngine>(
        FaceEngine::systemPredictor(), test::faceData("network/face_recognition_sface_2021dec.onnx"));
    std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("face-setup-log-" + std::to_string(::getpid()));
    std::deque<std::function<void()>> jobs;
    std::unique_ptr<FaceUnlock> service;
    FaceCamera::Handler handler;

    SetupOnTheKeyring() {
        service = std::make_unique<FaceUnlock>(FaceUnlock::Hosts{
            loop, settings, defaults, vault, engine,
            std::make_unique<FaceCamera>([]() -> std::unique_ptr<CameraSource> { return nullptr; }, engine),
            std::make_shared<MemorySessionPresence>(),
            std::make_shared<FaceLog>(logs, [this] { return loop.now(); }),
            std::make_shared<FaceAccess>(std::make_shared<MemoryPermissions>(), [] { return true; }),
            [](IslandNotice) {}, [] { return std::optional<double>(); },
            [this](std::function<void()> job) { jobs.push_back(std::move(job)); }});
    }
    ~SetupOnTheKeyring() {
        service.reset();
        std::filesystem::remove_all(logs);
    }
    std::unique_ptr<FaceSetupModel> model(bool passwordOnly) {
        FaceUnlock* s = service.get();
        return std::make_unique<FaceSetupModel>(
            FaceSetupModel::Hosts{
                loop, [this](int, FaceCamera::Handler h) { handler = std::move(h); }, [] {},
                [] { return true; }, [this] { return engine->available(); },
                [this](std::string_view password) { return vault->verify(password); },
                [s](const std::vector<FacePrint>& prints, const std::string& password) {
                    return s->store(prints, password);
                },
                [s](const std::string& password) { return s->replacePassword(password); },
                [s] { s->saved(); },
                [this](std::function<void()> job) { jobs.push_back(std::move(job)); }},
            passwordOnly, [] {});
    }
    void scan(FaceSetupModel& setup) {
        setup.begin();
        for (int side = 0; side < 16; ++side) {
            FaceFrame frame;
            frame.eyes = 0.3;
            frame.size = side < 12 ? 0.3 : 0.2;
            frame.print = side == 0 ? axis(0) : printAt(0.85f, side);
            loop.advance(std::chrono::milliseconds(100));
            handler(frame);
            loop.runPending();
        }
    }
    void attempt(FaceSetupModel& setup, std::string_view password) {
        setup.typePassword(password);
        setup.submitPassword();
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        loop.runPending();
    }
};

} // namespace

TEST(FaceSetupKeyring, AFinishedSetUpLandsInTheKeyringAndAPasswordOnlyOneKeepsThePrints) {
    if (!keyringThere())
        GTEST_SKIP() << "No GNOME Keyring could be started for this test (run it through ctest)";
    SetupOnTheKeyring place;
    ASSERT_TRUE(place.engine->available());
    auto setup = place.model(false);
    place.scan(*setup);
    ASSERT_EQ(setup->step(), FaceSetupModel::Step::password);
    place.attempt(*setup, "not it");
    EXPECT_TRUE(setup->wrongPassword());
    EXPECT_FALSE(place.vault->isSetUp());
    place.attempt(*setup, "login secret");
    EXPECT_EQ(setup->step(), FaceSetupModel::Step::done);
    EXPECT_TRUE(place.service->ready());
    EXPECT_TRUE(place.settings.faceUnlock.get());
    auto stored = place.vault->load(false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->prints.size(), 16U);
    EXPECT_EQ(stored->password, "login secret");

    auto again = place.model(true);
    place.attempt(*again, "login secret");
    EXPECT_EQ(again->step(), FaceSetupModel::Step::done);
    auto kept = place.vault->load(false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->prints, stored->prints);
}

TEST(FaceVaultNoSecretService, ASetUpWithNowhereToStoreFailsAndLeavesNothing) {
    if (keyringThere())
        GTEST_SKIP() << "a Secret Service runs here";
    SetupOnTheKeyring place;
    auto setup = place.model(false);
    place.scan(*setup);
    place.attempt(*setup, "login secret");
    EXPECT_EQ(setup->step(), FaceSetupModel::Step::password);
    EXPECT_TRUE(setup->failed());
    EXPECT_FALSE(setup->hasPassword());
    EXPECT_FALSE(place.vault->isSetUp());
    EXPECT_FALSE(place.settings.faceUnlock.get());
}
