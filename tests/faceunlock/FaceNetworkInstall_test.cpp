// SPDX-License-Identifier: MIT
#include "faceunlock/FaceEngine.h"
#include "faceunlock/FaceNetwork.h"
#include "faceunlock/FaceSetupModel.h"
#include "faceunlock/SetupPhrases.h"

#include "host/ManualRunLoop.h"
#include "platform/ModelDownload.h"

#include "FaceTestData.h"

#include <Base/Crypto.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace pelmora;
using pelmora::test::faceData;
using Kind = FaceNetworkInstall::Kind;

namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string digestOf(const std::string& bytes) {
    return base::crypto::toHex(base::crypto::sha256(base::bytesOf(bytes)));
}

// Serves one file under the network's real name on a free loopback port; `cut`: every answer
// ends after that many bytes.
class NetworkServer {
public:
    NetworkServer(std::string content, std::size_t cut = 0) : m_content(std::move(content)) {
        m_server.Get("/" + std::string(FaceNetwork::fileName), [this, cut](const httplib::Request&, httplib::Response& res) {
            ++requests;
            if (cut) {
                res.set_content_provider(m_content.size(), "application/octet-stream",
                                         [this, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (offset >= cut)
                                                 return false;
                                             sink.write(m_content.data() + offset, std::min(cut, m_content.size()) - offset);
                                             return true;
                                         });
                return;
            }
            res.set_content(m_content, "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~NetworkServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string folder() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    std::string url() const { return folder() + std::string(FaceNetwork::fileName); }
    std::atomic<int> requests = 0;

private:
    std::string m_content;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

class FaceNetworkInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("face-network-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs the loop until the download has reported, for at most 20 s of real time.
    void settle(const FaceNetworkInstall& install) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (install.state().kind == Kind::downloading && std::chrono::steady_clock::now() < limit) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        loop.runPending();
    }

    std::filesystem::path folder;
    ManualRunLoop loop;
};

} // namespace

TEST(FaceNetworkTest, ThePublicNetworkIsPinnedAndAMirrorKeepsTheDigest) {
    unsetenv("PELMORA_FACE_MODEL_MIRROR");
    const auto pinned = FaceNetwork::source();
    EXPECT_EQ(pinned.url, "https://media.githubusercontent.com/media/opencv/opencv_zoo/main/models/"
                          "face_recognition_sface/face_recognition_sface_2021dec.onnx");
    EXPECT_EQ(pinned.bytes, 38'696'353);
    EXPECT_EQ(pinned.sha256, "0ba9fbfa01b5270c96627c4ef784da859931e02f04419c829e83484087c34e79");
    setenv("PELMORA_FACE_MODEL_MIRROR", "http://127.0.0.1:9/models", 1);
    const auto mirrored = FaceNetwork::source();
    unsetenv("PELMORA_FACE_MODEL_MIRROR");
    EXPECT_EQ(mirrored.url, "http://127.0.0.1:9/models/face_recognition_sface_2021dec.onnx");
    EXPECT_EQ(mirrored.sha256, pinned.sha256);
    EXPECT_EQ(mirrored.bytes, pinned.bytes);
}

// The set-up window's Download fetches the network, the engine reads it, and Start is possible.
TEST_F(FaceNetworkInstallTest, TheSetUpDownloadsTheNetworkAndThenCanStart) {
    const std::string bytes = readFile(faceData("network/face_recognition_sface_2021dec.onnx"));
    NetworkServer server(bytes);
    auto engine = std::make_shared<FaceEngine>(FaceEngine::systemPredictor(), folder / std::string(FaceEngine::networkName));
    ASSERT_FALSE(engine->available());
    auto install = std::make_shared<FaceNetworkInstall>(FaceNetworkInstall::Hosts{
        loop, folder, {server.url(), static_cast<std::int64_t>(bytes.size()), digestOf(bytes)}, nullptr, nullptr,
        [engine] { engine->reopen(); }});
    FaceSetupModel::Hosts hosts{loop, nullptr, nullptr, [] { return true; },
                                [engine] { return engine->available(); }, nullptr, nullptr, nullptr, nullptr,
                                nullptr, install};
    bool started = false;
    hosts.startCamera = [&started](int, FaceCamera::Handler) { started = true; };
    hosts.stopCamera = [] {};
    FaceSetupModel model(hosts, false, [] {});
    ASSERT_FALSE(model.recognizerAvailable());
    model.begin();
    EXPECT_FALSE(started) << "no scan without a network";
    model.downloadNetwork();
    EXPECT_EQ(install->state().kind, Kind::downloading);
    settle(*install);
    ASSERT_EQ(install->state().kind, Kind::installed) << install->state().problem.text();
    EXPECT_EQ(readFile(folder / "face_recognition_sface_2021dec.onnx"), bytes);
    EXPECT_TRUE(model.recognizerAvailable());
    EXPECT_TRUE(engine->revision());
    model.begin();
    EXPECT_TRUE(started);
    EXPECT_EQ(model.step(), FaceSetupModel::Step::scanning);
}

TEST_F(FaceNetworkInstallTest, ABadDownloadInstallsNothingAndSaysWhy) {
    const std::string good = readFile(faceData("network/face_recognition_sface_2021dec.onnx"));
    const std::string unfit = readFile(faceData("network/long.onnx"));
    struct Case {
        const char* name;
        std::string served;
        std::string digest;
        std::size_t cut;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"another file than the pinned one", good, digestOf(unfit), 0, std::string(SetupPhrases::networkDamaged.text())},
        {"a network of 588 values", unfit, digestOf(unfit), 0, std::string(SetupPhrases::networkUnfit.text())},
        {"a transfer that always stops halfway", good, digestOf(good), good.size() / 2,
         std::string(SetupPhrases::networkOffline.text())},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        NetworkServer server(c.served, c.cut);
        bool installed = false;
        FaceNetworkInstall install({loop, folder, {server.url(), static_cast<std::int64_t>(c.served.size()), c.digest},
                                    nullptr, nullptr, [&installed] { installed = true; }});
        install.start();
        settle(install);
        EXPECT_EQ(install.state().kind, Kind::failed) << c.name;
        EXPECT_EQ(install.state().problem.text(), c.text) << c.name;
        EXPECT_FALSE(installed) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.name << ": nothing left in the models folder";
    }
}
