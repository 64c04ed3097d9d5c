// SPDX-License-Identifier: MIT
#include "faceunlock/FacePhrases.h"
#include "faceunlock/LockScan.h"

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
using Phase = LockIsland::Phase;

namespace {

std::shared_ptr<FaceEngine> lockScanEngine() {
    static auto engine = std::make_shared<FaceEngine>(FaceEngine::systemPredictor(),
                                                      faceData("network/face_recognition_sface_2021dec.onnx"));
    return engine;
}

// A panel that only remembers what was asked of it.
struct PanelRecord {
    bool visible = false;
    int fronts = 0;
    int outs = 0;
};

class RecordingPanel final : public LockIsland::Panel {
public:
    explicit RecordingPanel(PanelRecord& record) : m_record(record) {}
    bool visible() const override { return m_record.visible; }
    void orderFront() override {
        m_record.visible = true;
        ++m_record.fronts;
    }
    void orderOut() override {
        m_record.visible = false;
        ++m_record.outs;
    }
    bool lift() override { return false; }
    LockIsland::Size place() override { return {150, 24}; }
    void changed() override {}

private:
    PanelRecord& m_record;
};

FaceFrame faceFrame(FacePrint print, double eyes = 0.3) {
    return FaceFrame{std::move(print), eyes, 0.3};
}

class LockScanTest : public testing::Test {
protected:
    ManualRunLoop loop;
    SuiteSettings settings;
    MemoryDefaults defaults;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<FaceVault> vault = std::make_shared<FaceVault>(
        keychain, [](std::string_view password) { return password == "login secret"; });
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    std::shared_ptr<MemoryLockKeyboard> keyboard = std::make_shared<MemoryLockKeyboard>();
    std::shared_ptr<MemoryPermissions> permissions = std::make_shared<MemoryPermissions>();
    bool cameraAllowed = true;
    std::vector<IslandNotice> notices;
    std::deque<std::function<void()>> jobs;
    std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("lock-scan-" + std::to_string(::getpid()));
    std::shared_ptr<FaceLog> log = std::make_shared<FaceLog>(logs, [this] { return loop.now(); });
    PanelRecord panel;
    std::unique_ptr<FaceUnlock> service;
    std::shared_ptr<LockScan> scan;
    FaceCamera::Handler camera;
    int cameraStarts = 0;
    int cameraStops = 0;
    int printEvery = 0;

    void SetUp() override {
        permissions->trusted = true;
        settings.faceUnlockRightAway.set(false);
        settings.faceUnlockBlink.set(false);
        service = std::make_unique<FaceUnlock>(FaceUnlock::Hosts{
            loop, settings, defaults, vault, lockScanEngine(),
            std::make_unique<FaceCamera>([] { return std::unique_ptr<CameraSource>(); },
                                         lockScanEngine()),
            presence, log,
            std::make_shared<FaceAccess>(permissions, [this] { return cameraAllowed; }),
            [this](IslandNotice notice) { notices.push_back(std::move(notice)); },
            [] { return std::optional<double>(5000); },
            [this](std::function<void()> job) { jobs.push_back(std::move(job)); }});
        scan = std::make_shared<LockScan>(LockScan::Hosts{
            *service, std::make_shared<LockScreen>(presence, keyboard),
            std::make_unique<LockIsland>(loop, log,
                                         [this](const LockIsland&) {
                                             return std::make_unique<RecordingPanel>(panel);
                                         }),
            [this](int every, FaceCamera::Handler handler) {
                ++cameraStarts;
                printEvery = every;
                camera = std::move(handler);
            },
            [this] {
                ++cameraStops;
                camera = nullptr;
            }});
        LockScan::attach(scan);

        FaceVault::Secret secret;
        secret.revision = *lockScanEngine()->revision();
        secret.prints = {axis(0), axis(1)};
        secret.created = 1;
        secret.password = "login secret";
        ASSERT_TRUE(vault->save(secret));
        // The person typed the password an hour ago.
        defaults.set(FaceUnlock::passwordUsedKey,
                     std::chrono::duration<double>(loop.now().time_since_epoch()).count() - 3600);
        settings.faceUnlock.set(true);
        service->apply(true);
        finishBackground();
        ASSERT_TRUE(service->running());
        ASSERT_FALSE(service->loading());
    }
    void TearDown() override {
        service.reset();
        scan.reset();
        log->flush();
        std::filesystem::remove_all(logs);
    }

    void finishBackground() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        loop.runPending();
    }
    void setLocked(bool locked) {
        presence->lockedValue = locked;
        if (presence->lockWatcher)
            presence->lockWatcher();
        loop.runPending();
    }
    // The person touches a key now.
    void touch() { presence->idleValue = 0; }
    void wait(Duration by) {
        // Idle time grows with the clock, as the X server's does.
        if (presence->idleValue)
            *presence->idleValue += std::chrono::duration<double>(by).count();
        loop.advance(by);
    }
    void frames(const FaceFrame& frame, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(camera) << "no scan is running";
            camera(frame);
            loop.runPending();
            wait(30ms);
        }
    }
    std::vector<std::string> lines() {
        log->flush();
        std::vector<std::string> result;
        const auto text = base::readRegularFile(logs / FaceLog::fileName);
        if (!text)
            return result;
        std::string rest = *text;
        for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1))
            result.push_back(rest.substr(26, at - 26));
        if (rest.size() > 26)
            result.push_back(rest.substr(26));
        return result;
    }
    bool logged(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Locks, waits out the locking gesture and the grace, then touches: a scan starts.
    void lockAndTouch() {
        setLocked(true);
        wait(1200ms);
        touch();
        wait(150ms);
        ASSERT_TRUE(scan->scanning());
    }
};

TEST_F(LockScanTest, ASecondLockSignalWithinFiveSecondsIsTheSameLock) {
    setLocked(true);
    const auto first = scan->policy().lockedAt;
    wait(2s);
    scan->locked();
    EXPECT_EQ(scan->policy().lockedAt, first);
    wait(4s);
    scan->locked();
    EXPECT_NE(scan->policy().lockedAt, first);
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "locked"), 2);
    EXPECT_EQ(scan->island().phase(), Phase::locked);
    EXPECT_EQ(panel.fronts, 1);
    EXPECT_TRUE(logged("lock island shown; above the lock screen: no (an X11 screen locker stays "
                       "on top)"));
}

TEST_F(LockScanTest, InputOfTheLockingGestureStartsNoScanLaterInputDoes) {
    setLocked(true);
    wait(300ms);
    touch(); // still the gesture that locked
    wait(1500ms);
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(cameraStarts, 0);
    touch();
    wait(150ms);
    ASSERT_TRUE(scan->scanning());
    EXPECT_EQ(scan->match()->needed, FaceMatch::framesNeeded);
    EXPECT_EQ(printEvery, 2);
    EXPECT_EQ(scan->island().phase(), Phase::scanning);
    EXPECT_GE(keyboard->wakes, 1);
    const int wakes = keyboard->wakes;
    wait(2s);
    EXPECT_EQ(keyboard->wakes, wakes + 1); // the display is kept awake during the scan
}

TEST_F(LockScanTest, TheRightAwayScanNeedsSteadyFramesAndBelongsToItsLock) {
    settings.faceUnlockRightAway.set(true);
    setLocked(true);
    wait(1000ms);
    EXPECT_FALSE(scan->scanning());
    wait(60ms);
    ASSERT_TRUE(scan->scanning());
    EXPECT_EQ(scan->match()->needed, FaceUnlock::steadyFrames);
    wait(7s); // the scan runs out
    EXPECT_FALSE(scan->scanning());
    EXPECT_TRUE(logged("scan after the lock: 0 frames with a face (usually 0% of the frame), 0 "
                       "matched, 0 unlike, 0 not looking, best -1.000, blink no (not asked) → "
                       "not recognized"));
    // No face at all: straight back to resting, no failure counted.
    EXPECT_EQ(scan->island().phase(), Phase::locked);
    EXPECT_EQ(scan->policy().failures, 0);

    setLocked(false);
    setLocked(true);
    wait(500ms);
    setLocked(false); // unlocked during the right-away delay
    wait(1s);
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(cameraStarts, 1);
}

TEST_F(LockScanTest, ARecognisedFaceTypesThePasswordOnceAndTheUnlockLearns) {
    lockAndTouch();
    frames(faceFrame(axis(0)), 3);
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(scan->island().phase(), Phase::recognized);
    EXPECT_TRUE(scan->entering());
    EXPECT_EQ(cameraStops, 1);
    finishBackground(); // the keychain hands over the password
    EXPECT_EQ(keyboard->received, u"<clear>login secret\n");
    EXPECT_TRUE(scan->typedAt());
    EXPECT_TRUE(logged("typed the password (locked, keyboard held by another client)"));
    EXPECT_TRUE(logged("scan after a touch: 3 frames with a face (usually 30% of the frame), 3 "
                       "matched, 0 unlike, 0 not looking, best 1.000, blink no (not asked) → "
                       "recognized"));
    touch();
    wait(1s);
    EXPECT_EQ(cameraStarts, 1); // no new scan after a typing in the same lock

    const auto before = service->lastPasswordUnlock();
    EXPECT_EQ(keyboard->settled, 0);
    setLocked(false);
    EXPECT_EQ(keyboard->settled, 1);
    EXPECT_TRUE(logged("unlocked by face"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, std::string(FacePhrases::unlocked.text()));
    EXPECT_EQ(notices[0].style, IslandNotice::Style::success);
    EXPECT_EQ(service->lastPasswordUnlock(), before);
    EXPECT_EQ(scan->island().phase(), Phase::hidden);
    wait(600ms);
    EXPECT_FALSE(panel.visible);
}

TEST_F(LockScanTest, StrangersCountUntilThePasswordIsNeeded) {
    setLocked(true);
    wait(1200ms);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        touch();
        wait(150ms);
        ASSERT_TRUE(scan->scanning());
        frames(faceFrame(axis(7)), 5);
        wait(6s);
        EXPECT_FALSE(scan->scanning());
        EXPECT_EQ(scan->policy().failures, round + 1);
        if (round < 4) {
            EXPECT_EQ(scan->island().phase(), Phase::failed);
            wait(1s);
            EXPECT_EQ(scan->island().phase(), Phase::locked);
        }
    }
    EXPECT_EQ(scan->island().shakes(), 5);
    touch();
    wait(300ms);
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(scan->island().phase(), Phase::needsPassword);
    EXPECT_TRUE(keyboard->received.empty());
}

TEST_F(LockScanTest, TheBlinkHintComesAfterASecondOfWaiting) {
    settings.faceUnlockBlink.set(true);
    lockAndTouch();
    frames(faceFrame(axis(0)), 3);
    EXPECT_TRUE(scan->scanning());
    EXPECT_FALSE(scan->island().blinkHint());
    wait(1s);
    frames(faceFrame(axis(0)), 1);
    EXPECT_TRUE(scan->island().blinkHint());
    frames(faceFrame(axis(0), 0.05), 1); // the eyes close
    frames(faceFrame(axis(0)), 1);       // and open: a blink
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(scan->island().phase(), Phase::recognized);
}

TEST_F(LockScanTest, NothingIsTypedWhenNoClientHoldsTheKeyboard) {
    keyboard->held = LockKeyboard::Holder::none;
    lockAndTouch();
    frames(faceFrame(axis(0)), 3);
    wait(2100ms);
    finishBackground();
    EXPECT_TRUE(keyboard->received.empty());
    EXPECT_FALSE(scan->entering());
    EXPECT_EQ(scan->island().phase(), Phase::locked);
    EXPECT_TRUE(logged("not typed: the locker never took the keyboard (locked, keyboard held by "
                       "nobody)"));
}

TEST_F(LockScanTest, AnUnlockBeforeTheKeychainAnswersTypesNothing) {
    lockAndTouch();
    frames(faceFrame(axis(0)), 3);
    setLocked(false);
    finishBackground();
    EXPECT_TRUE(keyboard->received.empty());
    EXPECT_TRUE(logged("not typed: the lock ended before the password went in"));
}

TEST_F(LockScanTest, ATypingThatLeavesTheSessionLockedChecksTheStoredPassword) {
    lockAndTouch();
    frames(faceFrame(axis(0)), 3);
    finishBackground();
    wait(8s);
    EXPECT_TRUE(scan->typedFailed());
    EXPECT_EQ(scan->island().phase(), Phase::needsPassword);
    EXPECT_TRUE(logged("typed, but the session stayed locked"));
    setLocked(false);
    EXPECT_TRUE(logged("unlocked without the face"));
    EXPECT_EQ(service->lastPasswordUnlock(), loop.now());
    // The password in the vault is still the login password: the feature stays on.
    finishBackground();
    EXPECT_TRUE(settings.faceUnlock.get());
    EXPECT_TRUE(notices.empty());
}

TEST_F(LockScanTest, ScreenSleepEndsTheScanAndHidesTheIsland) {
    lockAndTouch();
    frames(faceFrame(axis(7)), 5);
    presence->asleepValue = true;
    wait(1s);
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(scan->policy().failures, 1);
    EXPECT_EQ(scan->island().phase(), Phase::hidden);
    touch();
    wait(1s);
    EXPECT_FALSE(scan->scanning()); // nothing scans while the display sleeps
    presence->asleepValue = false;
    wait(1s);
    EXPECT_TRUE(scan->scanning()); // a wake scans
}

TEST_F(LockScanTest, WithoutAnIdleFigureOnlyAWakeScans) {
    setLocked(true);
    wait(3s);
    EXPECT_FALSE(scan->scanning());
    cameraAllowed = false;
    presence->asleepValue = true;
    wait(1s);
    presence->asleepValue = false;
    wait(1s);
    EXPECT_FALSE(scan->scanning()); // no camera: no scan
    cameraAllowed = true;
    presence->asleepValue = true;
    wait(1s);
    presence->asleepValue = false;
    wait(1s);
    EXPECT_TRUE(scan->scanning());
}

TEST_F(LockScanTest, StoppingTheServiceEndsTheLock) {
    lockAndTouch();
    service->apply(false);
    EXPECT_FALSE(scan->scanning());
    EXPECT_FALSE(scan->policy().lockedAt);
    EXPECT_EQ(scan->island().phase(), Phase::hidden);
}

} // namespace
