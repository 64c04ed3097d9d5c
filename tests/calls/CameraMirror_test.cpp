// SPDX-License-Identifier: MIT
// The camera mirror over cameras held in memory: the list, the choice and its repair, restarts on
// a new choice, the camera disappearing mid-picture, and access.
#include "calls/CameraMirror.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

using Camera = CameraMirror::Camera;

// Every camera's stream: a picture each few milliseconds in the camera's own shade until it is
// unplugged or interrupted.
struct Devices {
    std::mutex mutex;
    std::vector<Camera> present;
    std::vector<std::string> opened;
    int closed = 0;
    std::map<std::string, bool> unplugged;
    bool refuseOpen = false;
};

class FakeSource final : public CameraSource {
public:
    FakeSource(Devices& devices, std::string id, int shade) : m_devices(devices), m_id(std::move(id)), m_shade(shade) {}
    bool open() override {
        std::lock_guard lock(m_devices.mutex);
        if (m_devices.refuseOpen)
            return false;
        m_devices.opened.push_back(m_id);
        m_interrupted = false;
        return true;
    }
    std::optional<CameraImage> next() override {
        std::this_thread::sleep_for(3ms);
        {
            std::lock_guard lock(m_devices.mutex);
            if (m_interrupted || m_devices.unplugged[m_id])
                return std::nullopt;
        }
        CameraImage image;
        image.width = 4;
        image.height = 2;
        image.rgb.assign(4 * 2 * 3, std::uint8_t(m_shade));
        return image;
    }
    void close() override {
        std::lock_guard lock(m_devices.mutex);
        ++m_devices.closed;
    }
    void interrupt() override {
        std::lock_guard lock(m_devices.mutex);
        m_interrupted = true;
    }

private:
    Devices& m_devices;
    std::string m_id;
    int m_shade;
    bool m_interrupted = false;
};

class CameraMirrorTest : public ::testing::Test {
protected:
    std::unique_ptr<CameraMirror> make(CameraMirror::Access access = CameraMirror::Access::authorized) {
        CameraMirror::Hosts hosts{loop};
        hosts.list = [this] {
            std::lock_guard lock(devices.mutex);
            return devices.present;
        };
        hosts.open = [this](const Camera& camera) {
            return std::make_unique<FakeSource>(devices, camera.id, camera.name == "Built-in" ? 200 : 60);
        };
        hosts.access = [this] { return accessNow; };
        hosts.requestAccess = requestAccess;
        accessNow = access;
        return std::make_unique<CameraMirror>(std::move(hosts));
    }
    // Runs the main loop until the mirror shows a picture of that shade (or gives up).
    bool waitForShade(CameraMirror& mirror, int shade) {
        for (int i = 0; i < 400; ++i) {
            loop.runPending();
            if (!mirror.picture().isNull() && qRed(mirror.picture().pixel(0, 0)) == shade)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    void setPresent(std::vector<Camera> cameras) {
        std::lock_guard lock(devices.mutex);
        devices.present = std::move(cameras);
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(devices.mutex);
        return devices.opened;
    }

    ManualRunLoop loop;
    Devices devices;
    CameraMirror::Access accessNow = CameraMirror::Access::authorized;
    std::function<void(std::function<void(bool)>)> requestAccess = nullptr;
    const Camera builtIn{"usb-1/Built-in", "Built-in", "/dev/video0", true, false};
    const Camera external{"usb-2/External", "External", "/dev/video2", false, false};
    const Camera other{"usb-3/Other", "Other", "/dev/video4", false, false};
};

TEST_F(CameraMirrorTest, TheChoiceGoesToTheBuiltInCameraElseTheFirst) {
    struct Case {
        std::vector<Camera> present;
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        {{external, builtIn}, builtIn.id},
        {{external, other}, external.id},
        {{other}, other.id},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        setPresent(c.present);
        auto mirror = make();
        mirror->refreshDevices();
        EXPECT_EQ(mirror->cameras(), c.present);
        EXPECT_EQ(mirror->selected(), c.chosen);
        EXPECT_FALSE(mirror->running()) << "listing starts nothing";
    }
}

TEST_F(CameraMirrorTest, StartShowsTheChosenCameraAndAChoiceThatStandsIsKept) {
    setPresent({builtIn, external});
    auto mirror = make();
    mirror->setSelected(external.id);
    EXPECT_TRUE(opened().empty()) << "a choice while stopped starts nothing";
    mirror->start();
    EXPECT_TRUE(mirror->running());
    EXPECT_EQ(mirror->selected(), external.id);
    ASSERT_TRUE(waitForShade(*mirror, 60));
    mirror->stop();
    mirror->flush();
    EXPECT_FALSE(mirror->running());
    EXPECT_TRUE(mirror->picture().isNull());
    EXPECT_EQ(opened(), std::vector<std::string>{external.id});
    EXPECT_EQ(devices.closed, 1) << "the device is let go";

    // Stopping again hands nothing to the camera.
    mirror->stop();
    mirror->flush();
    EXPECT_EQ(devices.closed, 1);
}

TEST_F(CameraMirrorTest, ANewChoiceWhileRunningRestartsOnThatCamera) {
    setPresent({builtIn, external});
    auto mirror = make();
    mirror->start();
    ASSERT_TRUE(waitForShade(*mirror, 200));
    mirror->setSelected(external.id);
    EXPECT_TRUE(mirror->running());
    ASSERT_TRUE(waitForShade(*mirror, 60)) << "the picture switches to the new camera";
    mirror->flush();
    EXPECT_EQ(opened(), (std::vector<std::string>{builtIn.id, external.id}));
    EXPECT_EQ(devices.closed, 1) << "the first camera was let go before the second opened";
}

TEST_F(CameraMirrorTest, AnUnpluggedCameraStopsTheMirrorAndTheNextStartFallsBack) {
    setPresent({builtIn, external});
    auto mirror = make();
    mirror->setSelected(external.id);
    mirror->start();
    ASSERT_TRUE(waitForShade(*mirror, 60));
    {
        std::lock_guard lock(devices.mutex);
        devices.unplugged[external.id] = true;
        devices.present = {builtIn};
    }
    for (int i = 0; i < 400 && mirror->running(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(mirror->running());
    EXPECT_TRUE(mirror->picture().isNull()) << "black, without a badge";
    EXPECT_EQ(mirror->cameras(), std::vector<Camera>{builtIn});
    mirror->start();
    EXPECT_EQ(mirror->selected(), builtIn.id);
    EXPECT_TRUE(waitForShade(*mirror, 200));
}

TEST_F(CameraMirrorTest, AChosenCameraGoneBeforeTheStartOrNoCameraAtAllRunsNothing) {
    setPresent({});
    auto mirror = make();
    mirror->start();
    EXPECT_FALSE(mirror->running());
    EXPECT_FALSE(mirror->selected());

    // A device that cannot be opened: the mirror runs on a black picture, as chosen.
    setPresent({external});
    {
        std::lock_guard lock(devices.mutex);
        devices.refuseOpen = true;
    }
    mirror->start();
    mirror->flush();
    loop.runPending();
    EXPECT_TRUE(mirror->running());
    EXPECT_TRUE(mirror->picture().isNull());
}

TEST_F(CameraMirrorTest, AccessRefusedStartsNothingAndAGrantStartsTheCamera) {
    setPresent({builtIn});
    auto refused = make(CameraMirror::Access::denied);
    refused->start();
    EXPECT_EQ(refused->access(), CameraMirror::Access::denied);
    EXPECT_FALSE(refused->running());
    EXPECT_TRUE(refused->cameras().empty());

    std::function<void(bool)> answer;
    requestAccess = [&answer](std::function<void(bool)> reply) { answer = std::move(reply); };
    auto asking = make(CameraMirror::Access::notDetermined);
    asking->start();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(asking->running());
    accessNow = CameraMirror::Access::authorized;
    std::thread([&answer] { answer(true); }).join();
    loop.runPending();
    EXPECT_EQ(asking->access(), CameraMirror::Access::authorized);
    EXPECT_TRUE(asking->running());
}

TEST(CameraMirrorSystem, OnlyAWiredPortCountsAsBuiltInAndNoDeviceRefusesNothing) {
    EXPECT_TRUE(CameraMirror::fixedPort("fixed"));
    EXPECT_FALSE(CameraMirror::fixedPort("removable"));
    EXPECT_FALSE(CameraMirror::fixedPort("unknown"));
    EXPECT_FALSE(CameraMirror::fixedPort(""));
    const auto empty = std::filesystem::temp_directory_path() / ("mirror-dev-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    EXPECT_EQ(CameraMirror::systemAccess(empty), CameraMirror::Access::authorized);
    ::unsetenv("PELMORA_CAMERA_FILE");
    EXPECT_TRUE(CameraMirror::systemCameras(empty, empty).empty());
    ::setenv("PELMORA_CAMERA_FILE", "/tmp/footage.mp4", 1);
    const auto cameras = CameraMirror::systemCameras(empty, empty);
    ::unsetenv("PELMORA_CAMERA_FILE");
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_TRUE(cameras.front().file);
    EXPECT_EQ(cameras.front().name, "footage.mp4");
    std::filesystem::remove_all(empty);
}

} // namespace
