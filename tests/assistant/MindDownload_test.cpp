// SPDX-License-Identifier: MIT
#include "assistant/MindHost.h"

#include "assistant/MindPhrases.h"
#include "host/ManualRunLoop.h"

#include "ModelServer.h"

#include <Base/Crypto.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

std::string digestOf(const std::string& bytes) {
    return base::crypto::toHex(base::crypto::sha256(base::bytesOf(bytes)));
}

class MindDownloadTest : public ::testing::Test {
protected:
    MindDownloadTest() : server(content) {
        std::string pattern = (fs::temp_directory_path() / "minddownload-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        paths = Paths::rootedAt(root / "pelmora", root / "home");
        url = server.url();
    }
    ~MindDownloadTest() override { fs::remove_all(root); }

    std::unique_ptr<MindHost> make(const std::string& digest) {
        sha256 = digest;
        model = LocalModels::Recommended{"test-model.gguf", "Test model", url, std::int64_t(content.size()), sha256};
        MindHost::Hosts hosts{loop, defaults, paths};
        hosts.mayStart = [] { return false; };
        hosts.recommended = &model;
        return std::make_unique<MindHost>(std::move(hosts));
    }

    // The download's thread hands its news to the loop: run it until the download is over.
    void settle(MindHost& host) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.downloading() && std::chrono::steady_clock::now() < limit) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loop.runPending();
    }

    std::string content = std::string(300'000, 'g') + "model weights";
    ModelServer server;
    fs::path root;
    Paths paths;
    std::string url;
    std::string sha256;
    LocalModels::Recommended model{};
    ManualRunLoop loop;
    MemoryDefaults defaults;
};

TEST_F(MindDownloadTest, AGoodFileLandsInTheModelsFolderWithProgress) {
    auto host = make(digestOf(content));
    std::vector<double> seen;
    host->observe([&] {
        if (host->downloading())
            seen.push_back(*host->downloading());
    });
    host->downloadRecommended();
    host->downloadRecommended();
    ASSERT_TRUE(host->downloading());
    EXPECT_EQ(*host->downloading(), 0.0);
    settle(*host);
    EXPECT_FALSE(host->downloading());
    EXPECT_FALSE(host->downloadProblem()) << *host->downloadProblem();
    EXPECT_EQ(server.requests, 1) << "two presses start one download";
    const fs::path file = host->modelsFolder() / "test-model.gguf";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), content.size());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    // The next start finds it among the installed models.
    const auto installed = LocalModels::installed(LocalModels::folders(paths));
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].profile().id, "local:test-model");
}

TEST_F(MindDownloadTest, FailuresSayWhatWentWrongAndKeepNoFile) {
    struct Case {
        const char* name;
        int status;
        bool wrongDigest;
        std::string problem;
    };
    const Case cases[] = {
        {"wrong digest", 200, true, std::string(MindPhrases::checksum.text())},
        {"missing file", 404, false, std::string(MindPhrases::downloadFailed.text()) + ": HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.status = c.status;
        auto host = make(c.wrongDigest ? digestOf("something else") : digestOf(content));
        host->downloadRecommended();
        settle(*host);
        EXPECT_FALSE(host->downloading());
        EXPECT_EQ(host->downloadProblem(), c.problem);
        EXPECT_FALSE(fs::exists(host->modelsFolder() / "test-model.gguf"));
        // A new start clears the failure text.
        server.status = 200;
        server.hold = true;
        host->downloadRecommended();
        EXPECT_FALSE(host->downloadProblem());
        host->cancelDownload();
        server.hold = false;
    }
}

TEST_F(MindDownloadTest, ABuildDigestThatIsNoDigestRefusesToDownload) {
    for (const std::string& digest : {std::string(64, 'x'), digestOf(content).substr(1)}) {
        auto host = make(digest);
        host->downloadRecommended();
        EXPECT_FALSE(host->downloading());
        ASSERT_TRUE(host->downloadProblem());
        EXPECT_TRUE(host->downloadProblem()->starts_with(MindPhrases::downloadFailed.text()));
    }
    EXPECT_EQ(server.lookups, 0);
    EXPECT_EQ(server.requests, 0);
    // The program's own recommended model names no digest in this build: the host's decides.
    EXPECT_TRUE(LocalModels::recommended.sha256.empty() || LocalModels::recommended.sha256.size() == 64);
}

TEST_F(MindDownloadTest, WithoutABuildDigestTheHostsDigestDecides) {
    struct Case {
        const char* name;
        std::string published;
        std::optional<std::string> problem;
        int requests; // the bytes were asked for
    };
    const Case cases[] = {
        {"the file's digest", digestOf(content), std::nullopt, 1},
        {"another digest", digestOf("something else"), std::string(MindPhrases::checksum.text()), 1},
        {"no digest", "", std::string(MindPhrases::noDigest.text()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests = 0;
        server.lookups = 0;
        server.publish(c.published);
        auto host = make("");
        host->downloadRecommended();
        ASSERT_TRUE(host->downloading());
        settle(*host);
        EXPECT_FALSE(host->downloading());
        EXPECT_EQ(host->downloadProblem(), c.problem);
        EXPECT_EQ(server.lookups, 1 + c.requests) << "the digest is asked once, and the download starts there too";
        EXPECT_EQ(server.requests, c.requests);
        const fs::path file = host->modelsFolder() / "test-model.gguf";
        EXPECT_EQ(fs::exists(file), !c.problem);
        fs::remove(file);
    }
}

TEST_F(MindDownloadTest, CancellingHidesTheProgressAndReportsNothing) {
    server.hold = true;
    auto host = make(digestOf(content));
    host->downloadRecommended();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requests == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int changes = 0;
    host->observe([&] { ++changes; });
    host->cancelDownload();
    EXPECT_FALSE(host->downloading());
    EXPECT_FALSE(host->downloadProblem());
    EXPECT_EQ(changes, 1);
    // Cancelling waits for the download's thread, so whatever it sent is on the loop now, and
    // running the loop shows that none of it changes anything.
    loop.runPending();
    server.release();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(host->downloadProblem());
    EXPECT_FALSE(fs::exists(host->modelsFolder() / "test-model.gguf"));
}

} // namespace
} // namespace pelmora
