// SPDX-License-Identifier: MIT
#include "faceunlock/FacePhrases.h"
#include "faceunlock/FaceUnlock.h"

#include "platform/kit/Palette.h"
#include "spine/SuiteSettings.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryKeychain.h"
#include "host/MemoryPermissions.h"

#include <Base/Files.h>

#include "FacePrints.h"
#include "FaceTestData.h"

#include <gtest/gtest.h>

#include <deque>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
using pelmora::test::axis;
using pelmora::test::faceData;

namespace {

std::shared_ptr<FaceEngine> networkEngine() {
    static auto engine = std::make_shared<FaceEngine>(FaceEngine::systemPredictor(),
                                                      faceData("network/face_recognition_sface_2021dec.onnx"));
    return engine;
}

std::shared_ptr<FaceEngine> bareEngine() {
    static auto engine = std::make_shared<FaceEngine>(FaceEngine::systemPredictor(), std::nullopt);
    return engine;
}

class FaceUnlockTest : public testing::Test {
protected:
    ManualRunLoop loop;
    SuiteSettings settings;
    MemoryDefaults defaults;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    bool passwordCurrent = true;
    std::shared_ptr<FaceVault> vault =
        std::make_shared<FaceVault>(keychain, [this](std::string_view password) {
            return passwordCurrent && password == "login secret";
        });
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    std::shared_ptr<MemoryPermissions> permissions = std::make_shared<MemoryPermissions>();
    bool cameraAllowed = true;
    std::optional<double> uptime = 5000;
    std::vector<IslandNotice> notices;
    std::deque<std::function<void()>> jobs;
    std::vector<bool> setups;
    std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("face-unlock-" + std::to_string(::getpid()));
    int camerasConfigured = 0;
    std::unique_ptr<FaceUnlock> service;

    void SetUp() override {
        permissions->trusted = true;
        FaceUnlock::setSetupOpener([this](bool passwordOnly) { setups.push_back(passwordOnly); });
    }
    void TearDown() override {
        service.reset();
        FaceUnlock::setSetupOpener(nullptr);
        std::filesystem::remove_all(logs);
    }

    FaceUnlock& make(std::shared_ptr<FaceEngine> engine = networkEngine()) {
        auto camera = std::make_unique<FaceCamera>(
            [this]() -> std::unique_ptr<CameraSource> {
                ++camerasConfigured;
                return nullptr;
            },
            engine);
        auto log = std::make_shared<FaceLog>(logs, [this] { return loop.now(); });
        m_log = log.get();
        service = std::make_unique<FaceUnlock>(FaceUnlock::Hosts{
            loop, settings, defaults, vault, engine, std::move(camera), presence, log,
            std::make_shared<FaceAccess>(permissions, [this] { return cameraAllowed; }),
            [this](IslandNotice notice) { notices.push_back(std::move(notice)); },
            [this] { return uptime; },
            [this](std::function<void()> job) { jobs.push_back(std::move(job)); }});
        return *service;
    }

    // The keychain worker finishes what it was given; its answers come back on the loop.
    void finishBackground() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        loop.runPending();
    }

    void enrol(std::int64_t revision = *networkEngine()->revision(),
               std::vector<FacePrint> prints = {axis(0), axis(1)}) {
        FaceVault::Secret secret;
        secret.revision = revision;
        secret.prints = std::move(prints);
        secret.created = 1;
        secret.password = "login secret";
        ASSERT_TRUE(vault->save(secret));
    }

    void switchOn(FaceUnlock& unlock) {
        settings.faceUnlock.set(true);
        unlock.apply(true);
    }

    std::vector<std::string> logLines() {
        service->camera().flush();
        if (auto* log = logPointer())
            log->flush();
        std::vector<std::string> lines;
        const auto text = base::readRegularFile(logs / FaceLog::fileName);
        if (!text)
            return lines;
        std::string rest = *text;
        for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1))
            lines.push_back(rest.substr(26, at - 26));
        if (rest.size() > 26)
            lines.push_back(rest.substr(26));
        return lines;
    }
    FaceLog* logPointer() { return m_log; }
    FaceLog* m_log = nullptr;
};

struct NoticeShape {
    const char* symbol;
    QColor tint;
    std::string title;
    std::optional<std::string> detail;
    IslandNotice::Style style;
    double seconds;
    std::optional<std::string> button;
};

void expectShape(const IslandNotice& notice, const NoticeShape& shape) {
    EXPECT_EQ(notice.symbol, shape.symbol);
    EXPECT_EQ(notice.tint, shape.tint);
    EXPECT_EQ(notice.title, shape.title);
    EXPECT_EQ(notice.detail, shape.detail);
    EXPECT_EQ(notice.style, shape.style);
    EXPECT_DOUBLE_EQ(notice.duration, shape.seconds);
    EXPECT_EQ(notice.actionTitle, shape.button);
    EXPECT_EQ(static_cast<bool>(notice.action), shape.button.has_value());
    EXPECT_TRUE(notice.image.isNull());
    EXPECT_FALSE(notice.level || notice.mascot || notice.secondTitle || notice.urgent ||
                 notice.key);
}

std::string t(const Phrase& phrase) {
    return std::string(phrase.text());
}

} // namespace

TEST_F(FaceUnlockTest, AtLaunchWithoutAnEnrolmentTheSwitchTurnsItselfOff) {
    auto& unlock = make();
    settings.faceUnlock.set(true);
    unlock.apply(true);
    EXPECT_FALSE(settings.faceUnlock.get());
    EXPECT_FALSE(unlock.running());
    EXPECT_TRUE(setups.empty());
    // Switched on by hand later: the set-up window opens.
    unlock.apply(true);
    EXPECT_EQ(setups, std::vector<bool>{false});
}

TEST_F(FaceUnlockTest, WithoutAFaceNetworkTheSwitchAlwaysTurnsOff) {
    enrol();
    auto& unlock = make(bareEngine());
    EXPECT_TRUE(unlock.ready());
    for (int i = 0; i < 2; ++i) {
        switchOn(unlock);
        EXPECT_FALSE(settings.faceUnlock.get());
        EXPECT_FALSE(unlock.running());
    }
    EXPECT_TRUE(setups.empty());
    EXPECT_FALSE(unlock.store({axis(0)}, "login secret")) << "no revision, nothing written";
}

TEST_F(FaceUnlockTest, SwitchingOnThatCannotTakeSaysWhy) {
    struct Case {
        bool network, camera, enrolled;
        FaceUnlock::Blocker blocker;
        bool stays;
    };
    const Case cases[] = {
        {false, true, false, FaceUnlock::Blocker::noNetwork, false},
        {false, false, true, FaceUnlock::Blocker::noNetwork, false},
        {true, false, false, FaceUnlock::Blocker::noCamera, false},
        // Saved already: it starts, and the readiness check names the camera.
        {true, false, true, FaceUnlock::Blocker::none, true},
        {true, true, false, FaceUnlock::Blocker::none, true},
    };
    for (const Case& c : cases) {
        service.reset();
        vault->erase();
        if (c.enrolled)
            enrol();
        cameraAllowed = c.camera;
        auto& unlock = make(c.network ? networkEngine() : bareEngine());
        unlock.apply(false); // past the launch's own apply
        int told = 0;
        unlock.observe([&] { ++told; });
        switchOn(unlock);
        EXPECT_EQ(unlock.blocker(), c.blocker) << c.network << c.camera << c.enrolled;
        EXPECT_EQ(settings.faceUnlock.get(), c.stays) << c.network << c.camera << c.enrolled;
        EXPECT_EQ(told > 0, c.blocker != FaceUnlock::Blocker::none) << "the row is told";
        settings.faceUnlock.set(false);
        unlock.apply(false);
        finishBackground();
    }
}

TEST_F(FaceUnlockTest, ApplyingTwiceStartsOnceAndTheVaultReadInstallsTheWatch) {
    enrol();
    auto& unlock = make();
    unlock.apply(false); // stopped: nothing
    EXPECT_EQ(unlock.generation(), 0);
    switchOn(unlock);
    unlock.apply(true);
    EXPECT_EQ(unlock.generation(), 1);
    EXPECT_TRUE(unlock.running());
    EXPECT_TRUE(unlock.loading());
    EXPECT_FALSE(presence->lockWatcher);
    finishBackground();
    EXPECT_FALSE(unlock.loading());
    EXPECT_EQ(unlock.enrolled().size(), 2u);
    EXPECT_EQ(unlock.prints().size(), 2u);
    EXPECT_TRUE(presence->lockWatcher);
    unlock.camera().flush();
    EXPECT_EQ(camerasConfigured, 1) << "the camera is made ready for the first scan";
    EXPECT_EQ(logLines(), std::vector<std::string>{"ready: 2 views from the setup, 0 learned"});
    unlock.apply(false);
    EXPECT_FALSE(unlock.running());
    EXPECT_TRUE(unlock.prints().empty());
}

TEST_F(FaceUnlockTest, AVaultReadOfAnEarlierStartIsDropped) {
    enrol();
    auto& unlock = make();
    switchOn(unlock);
    ASSERT_EQ(jobs.size(), 1u);
    auto first = std::move(jobs.front());
    jobs.clear();
    unlock.apply(false);
    unlock.apply(true);
    ASSERT_EQ(jobs.size(), 1u);
    first();
    loop.runPending();
    EXPECT_TRUE(unlock.loading()) << "the late answer of the first start changes nothing";
    EXPECT_TRUE(unlock.enrolled().empty());
    finishBackground();
    EXPECT_FALSE(unlock.loading());
    EXPECT_EQ(unlock.enrolled().size(), 2u);
}

TEST_F(FaceUnlockTest, ASlowVaultReadShowsTheWaitingNoticeAfterEightSeconds) {
    enrol();
    auto& unlock = make();
    switchOn(unlock);
    loop.advance(7900ms);
    EXPECT_TRUE(notices.empty());
    loop.advance(200ms);
    ASSERT_EQ(notices.size(), 1u);
    expectShape(notices[0],
                {"faceid", Palette::warning(), t(FacePhrases::needsAccess),
                 t(FacePhrases::accessHow), IslandNotice::Style::warning, 10, std::nullopt});
    EXPECT_EQ(logLines(), std::vector<std::string>{"waiting for keyring access"});
    finishBackground();
    EXPECT_TRUE(unlock.running());
}

TEST_F(FaceUnlockTest, ARefusedVaultOffersToAskAgain) {
    enrol();
    auto& unlock = make();
    switchOn(unlock);
    keychain->setAvailable(false); // the person turns the keyring's question down
    finishBackground();
    EXPECT_FALSE(unlock.running());
    EXPECT_TRUE(settings.faceUnlock.get()) << "the setting stays on";
    ASSERT_EQ(notices.size(), 1u);
    expectShape(notices[0], {"faceid", Palette::warning(), t(FacePhrases::needsAccess),
                             t(FacePhrases::accessHow), IslandNotice::Style::warning, 10,
                             t(FacePhrases::allow)});
    EXPECT_EQ(logLines(), std::vector<std::string>{"keyring access not given to this build"});
    keychain->setAvailable(true);
    notices[0].action();
    EXPECT_TRUE(unlock.running());
    finishBackground();
    EXPECT_EQ(unlock.enrolled().size(), 2u);
}

TEST_F(FaceUnlockTest, NothingUsableInTheVaultAsksForANewScan) {
    enrol();
    ASSERT_EQ(keychain->update(FaceVault::service, FaceVault::account, "{broken"),
              KeychainStatus::success);
    auto& unlock = make();
    switchOn(unlock);
    finishBackground();
    EXPECT_FALSE(unlock.running());
    EXPECT_FALSE(settings.faceUnlock.get());
    ASSERT_EQ(notices.size(), 1u);
    expectShape(notices[0], {"faceid", Palette::warning(), t(FacePhrases::setUpAgain), std::nullopt,
                             IslandNotice::Style::warning, 6, t(FacePhrases::scan)});
    notices[0].action();
    EXPECT_EQ(setups, std::vector<bool>{false});
    EXPECT_EQ(logLines(), std::vector<std::string>{"nothing usable in the keyring; set up again"});
}

TEST_F(FaceUnlockTest, PrintsOfAnotherNetworkAreNeverUsed) {
    for (const bool empty : {false, true}) {
        vault->erase();
        if (empty)
            enrol(*networkEngine()->revision(), {});
        else
            enrol(*networkEngine()->revision() + 1);
        notices.clear();
        auto& unlock = make();
        switchOn(unlock);
        finishBackground();
        EXPECT_FALSE(unlock.running());
        EXPECT_TRUE(unlock.enrolled().empty());
        EXPECT_FALSE(settings.faceUnlock.get());
        ASSERT_EQ(notices.size(), 1u);
        expectShape(notices[0],
                    {"faceid", Palette::warning(), t(FacePhrases::needsScan), std::nullopt,
                     IslandNotice::Style::warning, 6, t(FacePhrases::scan)});
    }
}

TEST_F(FaceUnlockTest, TheReadinessCheckAsksForWhatIsMissing) {
    enrol();
    cameraAllowed = false;
    auto& unlock = make();
    switchOn(unlock);
    finishBackground();
    loop.advance(3s);
    ASSERT_EQ(notices.size(), 1u);
    expectShape(notices[0], {"camera", Palette::warning(), t(FacePhrases::needsCamera),
                             t(FacePhrases::cameraHow), IslandNotice::Style::warning, 12,
                             t(FacePhrases::allow)});
    EXPECT_EQ(permissions->calls, std::vector<std::string>{"register"}) << "kept open at login";
    cameraAllowed = true;
    permissions->trusted = false;
    notices[0].action(); // looks again
    ASSERT_EQ(notices.size(), 2u);
    expectShape(notices[1], {"faceid", Palette::warning(), t(FacePhrases::needsTyping),
                             t(FacePhrases::typingHow), IslandNotice::Style::warning, 12,
                             t(FacePhrases::allow)});
    notices[1].action();
    EXPECT_EQ(permissions->calls.back(), "prompt");
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "ready: 2 views from the setup, 0 learned", "camera not allowed",
                              "accessibility not allowed", "accessibility not allowed"}));
}

TEST_F(FaceUnlockTest, TheAfterRestartNoticeComesOncePerBoot) {
    enrol();
    uptime = 100;
    auto& unlock = make();
    switchOn(unlock);
    finishBackground();
    loop.advance(3s);
    ASSERT_EQ(notices.size(), 1u);
    expectShape(notices[0],
                {"faceid", Palette::accent(), t(FacePhrases::title), t(FacePhrases::afterRestart),
                 IslandNotice::Style::warning, 8, std::nullopt});
    const double boot = *defaults.real(FaceUnlock::toldBootKey);
    EXPECT_NEAR(boot, 1'800'000'003.0 - 100, 1e-6);
    struct Case {
        double uptime;
        double toldShift; // how far the stored boot moment is from this boot's
        bool shown;
    };
    for (const auto& c : std::vector<Case>{
             {200, 0, false}, {1199, 119, false}, {1199, 121, true}, {1200, -500, false}}) {
        notices.clear();
        // The stored moment as one seen `toldShift` seconds from this start's boot moment.
        defaults.set(FaceUnlock::toldBootKey,
                     std::chrono::duration<double>(loop.now().time_since_epoch()).count() + 3 -
                         c.uptime + c.toldShift);
        uptime = c.uptime;
        unlock.apply(false);
        unlock.apply(true);
        finishBackground();
        loop.advance(3s);
        EXPECT_EQ(notices.size(), c.shown ? 1u : 0u) << c.uptime << " " << c.toldShift;
    }
}

TEST_F(FaceUnlockTest, StoreReplaceAndSaved) {
    auto& unlock = make();
    unlock.apply(false);
    ASSERT_TRUE(unlock.store({axis(3), axis(4)}, "login secret"));
    auto stored = vault->load(false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->revision, *networkEngine()->revision());
    EXPECT_FALSE(stored->learned);
    ASSERT_TRUE(unlock.replacePassword("new secret"));
    stored = vault->load(false);
    EXPECT_EQ(stored->password, "new secret");
    EXPECT_EQ(stored->prints, (std::vector<FacePrint>{axis(3), axis(4)}));
    int told = 0;
    unlock.observe([&] { ++told; });
    unlock.saved();
    EXPECT_TRUE(unlock.ready());
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(settings.faceUnlock.get());
    EXPECT_TRUE(unlock.running());
    EXPECT_EQ(unlock.lastPasswordUnlock(), loop.now());
    EXPECT_EQ(defaults.real(FaceUnlock::passwordUsedKey),
              std::chrono::duration<double>(loop.now().time_since_epoch()).count());
    finishBackground();
    EXPECT_EQ(unlock.enrolled().size(), 2u);
    vault->erase();
    EXPECT_FALSE(unlock.replacePassword("x")) << "nothing stored";
}

TEST_F(FaceUnlockTest, TheStoredPasswordClockIsReadAtStart) {
    enrol();
    defaults.set(FaceUnlock::passwordUsedKey, 1'700'000'000.5);
    auto& unlock = make();
    switchOn(unlock);
    ASSERT_TRUE(unlock.lastPasswordUnlock());
    EXPECT_NEAR(
        std::chrono::duration<double>(unlock.lastPasswordUnlock()->time_since_epoch()).count(),
        1'700'000'000.5, 1e-3);
    defaults.set(FaceUnlock::passwordUsedKey, std::string("not a date"));
    unlock.apply(false);
    unlock.apply(true);
    EXPECT_FALSE(unlock.lastPasswordUnlock());
}

TEST_F(FaceUnlockTest, RemoveStopsFirstAndErasesInTheBackground) {
    enrol();
    auto& unlock = make();
    switchOn(unlock);
    finishBackground();
    unlock.remove();
    EXPECT_FALSE(unlock.running());
    EXPECT_FALSE(unlock.ready());
    EXPECT_FALSE(settings.faceUnlock.get());
    EXPECT_TRUE(vault->isSetUp()) << "not erased yet";
    finishBackground();
    EXPECT_FALSE(vault->isSetUp());
}

TEST_F(FaceUnlockTest, LearningSavesNewLooksOnly) {
    enrol();
    auto& unlock = make();
    switchOn(unlock);
    finishBackground();
    unlock.lastStrong = {test::printAt(0.9f, 5)};
    unlock.learn();
    EXPECT_EQ(unlock.learned().size(), 1u);
    EXPECT_EQ(unlock.prints().size(), 3u) << "the next scan uses it at once";
    EXPECT_TRUE(unlock.lastStrong.empty());
    finishBackground();
    EXPECT_EQ(vault->load(false)->learned, unlock.learned());
    unlock.lastStrong = {test::printAt(0.9f, 5)};
    unlock.learn();
    EXPECT_TRUE(jobs.empty()) << "the same list writes nothing";
    EXPECT_EQ(logLines(), (std::vector<std::string>{"ready: 2 views from the setup, 0 learned",
                                                    "learned a new look; 1 learned views"}));
    // A keychain that would have to ask keeps the new look in memory only.
    keychain->setLocked(true);
    unlock.lastStrong = {test::printAt(0.9f, 6)};
    unlock.learn();
    finishBackground();
    EXPECT_EQ(unlock.learned().size(), 2u);
    keychain->setLocked(false);
    EXPECT_EQ(vault->load(false)->learned->size(), 1u);
}

TEST_F(FaceUnlockTest, AStoredPasswordThatNoLongerWorksTurnsTheFeatureOff) {
    enrol();
    auto& unlock = make();
    switchOn(unlock);
    finishBackground();
    unlock.checkStoredPassword();
    finishBackground();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(settings.faceUnlock.get());
    passwordCurrent = false;
    unlock.checkStoredPassword();
    finishBackground();
    EXPECT_FALSE(settings.faceUnlock.get());
    ASSERT_EQ(notices.size(), 1u);
    expectShape(notices[0], {"faceid", Palette::warning(), t(FacePhrases::turnedOff),
                             t(FacePhrases::passwordChanged), IslandNotice::Style::warning, 8,
                             t(FacePhrases::enterPassword)});
    notices[0].action();
    EXPECT_EQ(setups, std::vector<bool>{true});
    const auto lines = logLines();
    EXPECT_EQ(lines.back(),
              "the stored password is no longer the login password; Face Unlock turned off");
    const auto text = base::readRegularFile(logs / FaceLog::fileName);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("login secret"), std::string::npos) << "never the password";
}

TEST_F(FaceUnlockTest, TheLockWatchCallsTheLockCycle) {
    enrol();
    presence->lockedValue = true;
    auto& unlock = make();
    std::vector<std::string> heard;
    unlock.setLockCycle({[&](FaceUnlock&) { heard.push_back("locked"); },
                         [&](FaceUnlock&) { heard.push_back("unlocked"); }});
    switchOn(unlock);
    finishBackground();
    EXPECT_EQ(heard, std::vector<std::string>{"locked"}) << "already locked when the watch began";
    EXPECT_TRUE(unlock.lockedAt());
    presence->lockedValue = false;
    presence->lockWatcher();
    EXPECT_EQ(heard, (std::vector<std::string>{"locked", "unlocked"}));
    // An announcement that comes before the answer changes is looked at again.
    presence->lockWatcher();
    presence->lockedValue = true;
    loop.advance(300ms);
    EXPECT_EQ(heard.back(), "locked");
    unlock.apply(false);
    presence->lockedValue = false;
    presence->lockWatcher();
    EXPECT_EQ(heard.back(), "locked") << "stopped: nothing is heard";
}

TEST_F(FaceUnlockTest, TheDisplaysSleepAndWakeAreReadWhileRunning) {
    enrol();
    auto& unlock = make();
    std::vector<std::string> heard;
    unlock.setLockCycle({nullptr, nullptr, [&](FaceUnlock&) { heard.push_back("slept"); },
                         [&](FaceUnlock&) { heard.push_back("woke"); }});
    switchOn(unlock);
    finishBackground();
    presence->asleepValue = true;
    loop.advance(FaceUnlock::displayPoll);
    EXPECT_EQ(heard, std::vector<std::string>{"slept"});
    EXPECT_TRUE(unlock.displayAsleep());
    loop.advance(FaceUnlock::displayPoll * 3);
    EXPECT_EQ(heard.size(), 1u) << "once per change";
    presence->asleepValue = std::nullopt; // unknown counts as awake
    loop.advance(FaceUnlock::displayPoll);
    EXPECT_EQ(heard, (std::vector<std::string>{"slept", "woke"}));
    unlock.apply(false);
    presence->asleepValue = true;
    loop.advance(FaceUnlock::displayPoll * 2);
    EXPECT_EQ(heard.size(), 2u) << "not read while stopped";
}
