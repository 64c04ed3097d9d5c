// SPDX-License-Identifier: MIT
#include "platform/ModelDownload.h"

#include <Base/Crypto.h>
#include <Base/HttpClient.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
using Problem = ModelDownload::Problem;

namespace {

std::string modelBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random() & 0xFF);
    return out;
}

std::string digestOf(const std::string& bytes) { return base::crypto::toHex(base::crypto::sha256(base::bytesOf(bytes))); }

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A model server on a free loopback port. The file can be served whole, by range, cut off
// after some bytes for the first few requests, or held open until the test releases it.
class ModelServer {
public:
    explicit ModelServer(std::string content) : m_content(std::move(content)) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop() before the loop runs is lost, and the thread would listen for ever.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ModelServer() {
        release();
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    httplib::Server& server() { return m_server; }

    // Serves the file, by range when asked; the first `drops` responses end after `cut` bytes.
    // A server that ignores ranges sends the whole file each time, without a length.
    void serve(const std::string& path, int drops = 0, std::size_t cut = 0, bool ignoreRanges = false) {
        m_server.Get(path, [this, drops, cut, ignoreRanges](const httplib::Request& req, httplib::Response& res) {
            int index;
            {
                std::lock_guard lock(m_mutex);
                m_ranges.push_back(req.get_header_value("Range"));
                index = static_cast<int>(m_ranges.size()) - 1;
            }
            const bool drop = index < drops;
            auto start = std::make_shared<std::optional<std::size_t>>();
            auto provider = [this, drop, cut, start](std::size_t offset, httplib::DataSink& sink) {
                if (!*start)
                    *start = offset;
                if (drop && offset - **start >= cut)
                    return false; // the connection goes down mid-body
                if (offset >= m_content.size()) {
                    sink.done();
                    return true;
                }
                sink.write(m_content.data() + offset, std::min<std::size_t>(10000, m_content.size() - offset));
                return true;
            };
            if (ignoreRanges) {
                res.status = 200;
                res.set_chunked_content_provider("application/octet-stream", provider);
            } else {
                // The library answers a range itself: 206, its Content-Range, offsets into the file.
                res.set_content_provider(m_content.size(), "application/octet-stream",
                                         [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provider(offset, sink);
                                         });
            }
        });
    }
    std::vector<std::string> ranges() {
        std::lock_guard lock(m_mutex);
        return m_ranges;
    }
    bool waitForRelease() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [this] { return m_released; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    const std::string& content() const { return m_content; }

private:
    std::string m_content;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    std::vector<std::string> m_ranges;
};

// Sets (or, for none, removes) environment variables until it goes away.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            m_before.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_before)
            set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};

// Runs one download and collects what it reported.
struct Outcomes {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::optional<Problem>> outcomes;
    std::vector<double> progress;

    std::unique_ptr<ModelDownload> make(const base::HttpClient& client, const std::string& url,
                                        const std::filesystem::path& target, std::int64_t bytes,
                                        const std::optional<std::string>& digest) {
        return std::make_unique<ModelDownload>(
            url, target, bytes, digest,
            [this](double f) {
                std::lock_guard lock(mutex);
                progress.push_back(f);
            },
            [this](std::optional<Problem> p) {
                std::lock_guard lock(mutex);
                outcomes.push_back(std::move(p));
                cv.notify_all();
            },
            client);
    }
    bool waitDone() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 20s, [this] { return !outcomes.empty(); });
    }
};

class ModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("model-download-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        target = folder / "models" / "small.bin";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void placeOldModel() {
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target) << "old model";
    }
    // Only the target may be left in its folder: no partial download stays behind.
    void expectNoLeftovers() {
        if (!std::filesystem::exists(target.parent_path()))
            return;
        for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
            EXPECT_EQ(entry.path(), target) << "left behind";
    }
    // Runs to the single outcome and checks no second one follows.
    std::optional<Problem> download(const std::string& url, std::int64_t bytes,
                                    const std::optional<std::string>& digest, Outcomes& run) {
        auto d = run.make(client, url, target, bytes, digest);
        d->start();
        EXPECT_TRUE(run.waitDone());
        d.reset();
        EXPECT_EQ(run.outcomes.size(), 1u);
        return run.outcomes.empty() ? std::optional<Problem>(Problem{Problem::Kind::failed, "none"})
                                    : run.outcomes.front();
    }

    base::HttpClient client;
    std::filesystem::path folder;
    std::filesystem::path target;
    ModelServer server{modelBytes(500'000)};
    // The size of the served model, which the transfer may not pass.
    const std::int64_t size = 500'000;
};

TEST_F(ModelDownloadTest, AMatchingDigestReplacesTheFileInPlace) {
    server.serve("/model.bin");
    placeOldModel();
    Outcomes run;
    EXPECT_EQ(download(server.url("/model.bin"), size, digestOf(server.content()), run), std::nullopt);
    EXPECT_TRUE(readFile(target) == server.content()) << "the model in place differs";
    ASSERT_FALSE(run.progress.empty());
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0) << "the server's length, not the given size, is the denominator";
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, ATargetWithoutAFolderLandsInTheWorkingFolder) {
    server.serve("/model.bin");
    std::filesystem::create_directories(folder);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    Outcomes run;
    auto d = run.make(client, server.url("/model.bin"), "small.bin", size, digestOf(server.content()));
    d->start();
    EXPECT_TRUE(run.waitDone());
    d.reset();
    std::filesystem::current_path(previous);
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes.front(), std::nullopt) << run.outcomes.front()->text;
    EXPECT_TRUE(readFile(folder / "small.bin") == server.content()) << "the model in place differs";
}

TEST_F(ModelDownloadTest, PartialFilesLeftByAnEndedRunAreClearedOthersInUseAreKept) {
    server.serve("/model.bin");
    std::filesystem::create_directories(target.parent_path());
    const auto stale = target.parent_path() / ".small.bin.download-0123456789ab";
    const auto inUse = target.parent_path() / ".small.bin.download-ba9876543210";
    const auto unrelated = target.parent_path() / ".other.bin.download-0123456789ab";
    const auto notOurs = target.parent_path() / ".small.bin.download-notes.txt";
    for (const auto& p : {stale, inUse, unrelated, notOurs})
        std::ofstream(p) << "half a model";
    // Another download still writing holds its partial file locked.
    const int holder = ::open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    Outcomes run;
    EXPECT_EQ(download(server.url("/model.bin"), size, digestOf(server.content()), run), std::nullopt);
    ::close(holder);
    EXPECT_FALSE(std::filesystem::exists(stale)) << "a crashed run's partial file stays for ever";
    EXPECT_TRUE(std::filesystem::exists(inUse));
    EXPECT_TRUE(std::filesystem::exists(unrelated));
    EXPECT_TRUE(std::filesystem::exists(notOurs));
    EXPECT_TRUE(readFile(target) == server.content());
}

TEST_F(ModelDownloadTest, WrongDigestsAndBadStatusesNeverTouchTheModelInPlace) {
    server.serve("/model.bin");
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    std::string upper = digestOf(server.content());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::tuple<std::string, std::string, Problem>> cases{
        {"/model.bin", digestOf("something else"), Problem{Problem::Kind::checksum, {}}},
        {"/model.bin", upper, Problem{Problem::Kind::checksum, {}}},
        {"/model.bin", "", Problem{Problem::Kind::checksum, {}}},
        {"/missing", digestOf("not here"), Problem{Problem::Kind::failed, "HTTP 404"}},
    };
    placeOldModel();
    for (const auto& [path, digest, problem] : cases) {
        Outcomes run;
        EXPECT_EQ(download(server.url(path), size, digest, run), problem) << path << " " << digest;
        EXPECT_EQ(readFile(target), "old model");
        expectNoLeftovers();
    }
}

// The model host answers the file's address with a redirect to where the bytes are, on another
// host, and, for a large file, the SHA-256 of its content in the quoted X-Linked-Etag header. A
// renamed file's address first redirects on the same host.
TEST_F(ModelDownloadTest, WithoutAGivenDigestTheHostsDigestDecides) {
    server.serve("/blobs/model.bin");
    std::string storage = server.url("/blobs/model.bin");
    storage.replace(storage.find("127.0.0.1"), 9, "localhost");
    std::atomic<int> resolves{0};
    const auto resolve = [&](const std::string& path, int status, std::optional<std::string> etag,
                             std::string location = {}) {
        if (location.empty())
            location = storage;
        server.server().Get(path, [&, status, etag, location](const httplib::Request&, httplib::Response& res) {
            ++resolves;
            res.status = status;
            if (status / 100 == 3)
                res.set_header("Location", location);
            if (etag)
                res.set_header("X-Linked-Etag", *etag);
        });
    };
    std::string upper = digestOf(server.content());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    resolve("/good", 302, "\"" + digestOf(server.content()) + "\"");
    resolve("/upper", 302, "\"" + upper + "\"");
    resolve("/wrong", 302, "\"" + digestOf("something else") + "\"");
    resolve("/none", 302, std::nullopt);
    resolve("/sha1", 302, "\"" + std::string(40, 'a') + "\"");
    resolve("/weak", 302, "W/\"" + digestOf(server.content()) + "\"");
    resolve("/gone", 404, std::nullopt);
    resolve("/moved", 307, std::nullopt, "/good");
    resolve("/elsewhere", 302, std::nullopt, server.url("/good").replace(7, 9, "localhost"));
    const Problem noDigest{Problem::Kind::noDigest, {}};
    struct Case {
        const char* path;
        std::optional<Problem> problem;
        bool fetched; // the file's bytes were asked for
    };
    const std::vector<Case> cases{
        {"/good", std::nullopt, true},
        {"/upper", std::nullopt, true},
        {"/wrong", Problem{Problem::Kind::checksum, {}}, true},
        {"/none", noDigest, false},
        {"/sha1", noDigest, false},
        {"/weak", noDigest, false},
        {"/gone", Problem{Problem::Kind::failed, "HTTP 404"}, false},
        {"/moved", std::nullopt, true},
        {"/elsewhere", noDigest, false},
    };
    int fetched = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        placeOldModel();
        const std::size_t before = server.ranges().size();
        Outcomes run;
        EXPECT_EQ(download(server.url(c.path), size, std::nullopt, run), c.problem);
        EXPECT_EQ(server.ranges().size(), before + (c.fetched ? 1 : 0));
        fetched += c.fetched ? 1 : 0;
        if (!c.problem)
            EXPECT_TRUE(readFile(target) == server.content()) << "the model in place differs";
        else
            EXPECT_EQ(readFile(target), "old model");
        expectNoLeftovers();
    }
    // Each address answers the digest's question once and, when the bytes are fetched, the
    // download's first step again; the moved file's address leads to the good one's both times.
    EXPECT_EQ(resolves, int(cases.size()) + fetched + 2);
}

// A digest is only as good as the connection it came over: plain http counts only on loopback,
// and whether a host is loopback is told from the address alone, so nothing is sent to any other
// host and no name is looked up. Plain http goes through a proxy on the test's server here: any
// request the download makes, for whatever host, arrives there instead of leaving the machine.
TEST_F(ModelDownloadTest, AHostReachedWithoutHttpsGivesNoDigest) {
    struct Asked {
        std::mutex mutex;
        std::vector<std::string> targets;
    };
    auto asked = std::make_shared<Asked>();
    server.server().set_pre_routing_handler([asked](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(asked->mutex);
        asked->targets.push_back(req.target);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const ScopedEnvironment proxy({{"http_proxy", server.url("")}, {"no_proxy", std::nullopt},
                                   {"NO_PROXY", std::nullopt}});
    const Problem noDigest{Problem::Kind::noDigest, {}};
    struct Case {
        std::string url;
        Problem problem;
        bool asked;
    };
    const std::vector<Case> cases{
        {"http://198.51.100.7/model.bin", noDigest, false},
        {"http://example.invalid/model.bin", noDigest, false},
        {"http://127.0.0.1.example.invalid/model.bin", noDigest, false},
        {"ftp://127.0.0.1/model.bin", noDigest, false},
        // A loopback address is asked: the proxy answers for it, and has no such file.
        {"http://127.0.0.2/model.bin", Problem{Problem::Kind::failed, "HTTP 404"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Outcomes run;
        EXPECT_EQ(download(c.url, size, std::nullopt, run), c.problem);
        EXPECT_FALSE(std::filesystem::exists(target));
        std::lock_guard lock(asked->mutex);
        EXPECT_EQ(asked->targets, c.asked ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        asked->targets.clear();
    }
}

TEST_F(ModelDownloadTest, ABodyWithoutLengthCountsAgainstTheGivenSize) {
    const std::string body = server.content().substr(0, 100'000);
    server.server().Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            sink.write(body.data() + offset, std::min<std::size_t>(10'000, body.size() - offset));
            return true;
        });
    });
    Outcomes run;
    EXPECT_EQ(download(server.url("/stream"), 100'000, digestOf(body), run), std::nullopt);
    EXPECT_TRUE(readFile(target) == body);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_DOUBLE_EQ(run.progress.front(), 0.1);
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
}

// A server that sends more than the model's size, with or without saying so, or without end,
// is cut off as soon as the bytes pass the size; the model in place stays.
TEST_F(ModelDownloadTest, BytesPastTheGivenSizeStopTheTransfer) {
    const std::string& content = server.content();
    server.serve("/model.bin");
    server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            return sink.write(content.data() + offset % 100'000, 10'000);
        });
    });
    for (const char* path : {"/model.bin", "/endless"}) {
        placeOldModel();
        Outcomes run;
        EXPECT_EQ(download(server.url(path), 200'000, digestOf(content), run),
                  (Problem{Problem::Kind::failed, "the file is larger than the expected 200000 bytes"}))
            << path;
        EXPECT_EQ(readFile(target), "old model");
        expectNoLeftovers();
        ASSERT_FALSE(run.progress.empty());
        EXPECT_LE(run.progress.back(), 1.0) << "nothing past the size was kept";
    }
    // The exact size is fine.
    Outcomes run;
    EXPECT_EQ(download(server.url("/model.bin"), static_cast<std::int64_t>(content.size()), digestOf(content), run), std::nullopt);
    EXPECT_TRUE(readFile(target) == content);
}

TEST_F(ModelDownloadTest, ThreeDroppedConnectionsResumeByRangeTheFourthFails) {
    server.serve("/flaky", 3, 100'000);
    Outcomes run;
    EXPECT_EQ(download(server.url("/flaky"), size, digestOf(server.content()), run), std::nullopt);
    EXPECT_TRUE(readFile(target) == server.content()) << "the model in place differs";
    EXPECT_EQ(server.ranges(),
              (std::vector<std::string>{"", "bytes=100000-", "bytes=200000-", "bytes=300000-"}));
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));

    std::filesystem::remove(target);
    server.serve("/broken", 100, 100'000);
    Outcomes failing;
    auto outcome = download(server.url("/broken"), size, digestOf(server.content()), failing);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Problem::Kind::failed);
    EXPECT_FALSE(outcome->text.empty());
    EXPECT_EQ(server.ranges().size(), 8u) << "the first try and three resumes";
    EXPECT_FALSE(std::filesystem::exists(target));
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, AServerThatIgnoresTheRangeStartsOver) {
    server.serve("/norange", 1, 100'000, true);
    Outcomes run;
    EXPECT_EQ(download(server.url("/norange"), size, digestOf(server.content()), run), std::nullopt);
    EXPECT_TRUE(readFile(target) == server.content()) << "the model in place differs";
    EXPECT_EQ(server.ranges().size(), 2u);
}

TEST_F(ModelDownloadTest, TransferAndFileSystemFailuresAreReported) {
    // A bound socket that does not listen refuses connections.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    Outcomes refused;
    auto outcome = download("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", size, "00", refused);
    ::close(holder);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Problem::Kind::failed);

    // A folder in the target's place cannot be replaced by a file.
    server.serve("/model.bin");
    std::filesystem::create_directories(target / "inside");
    Outcomes blocked;
    outcome = download(server.url("/model.bin"), size, digestOf(server.content()), blocked);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Problem::Kind::failed);
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

TEST_F(ModelDownloadTest, CancelDuringTheTransferReportsNothing) {
    const std::string& content = server.content();
    server.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(content.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= 100'000)
                                         return server.waitForRelease() && false;
                                     sink.write(content.data() + offset, 20'000);
                                     return true;
                                 });
    });
    placeOldModel();
    Outcomes run;
    auto d = run.make(client, server.url("/held"), target, size, digestOf(content));
    d->start();
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(run.mutex);
            if (!run.progress.empty() && run.progress.back() >= 0.2)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    d->cancel();
    server.release();
    d.reset();
    EXPECT_TRUE(run.outcomes.empty());
    EXPECT_FALSE(run.progress.empty());
    EXPECT_EQ(readFile(target), "old model");
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, CancelRacingTheFinishReportsAtMostOnceAndNeverAfter) {
    const std::string small = server.content().substr(0, 2'000);
    // A copy: a cancelled download's request may reach the server after this test's body ended.
    server.server().Get("/small", [small](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "application/octet-stream");
    });
    for (int i = 0; i < 30; ++i) {
        Outcomes run;
        auto d = run.make(client, server.url("/small"), target, size, digestOf(small));
        d->start();
        if (i % 3)
            std::this_thread::sleep_for(std::chrono::microseconds(300 * i));
        d->cancel();
        std::size_t atCancel;
        {
            std::lock_guard lock(run.mutex);
            atCancel = run.outcomes.size();
        }
        d.reset();
        EXPECT_LE(run.outcomes.size(), 1u);
        EXPECT_EQ(run.outcomes.size(), atCancel) << "reported after cancel";
        if (std::filesystem::exists(target)) {
            EXPECT_TRUE(readFile(target) == small) << "a model in place is always whole";
        }
        expectNoLeftovers();
    }
}

TEST_F(ModelDownloadTest, CancelReturnsOnlyAfterAnOutcomeOnItsWayWasDelivered) {
    const std::string small = server.content().substr(0, 2'000);
    server.server().Get("/small", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "application/octet-stream");
    });
    std::mutex mutex;
    std::condition_variable cv;
    bool inDone = false;
    bool cancelReturned = false;
    std::vector<std::string> order;
    auto d = std::make_unique<ModelDownload>(
        server.url("/small"), target, size, digestOf(small), nullptr,
        [&](std::optional<Problem>) {
            std::unique_lock lock(mutex);
            inDone = true;
            cv.notify_all();
            // Stays in the callback until the cancel below has returned, or a second has passed.
            cv.wait_for(lock, 1s, [&] { return cancelReturned; });
            order.push_back("done returned");
        },
        client);
    d->start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return inDone; }));
    }
    std::thread canceller([&] {
        d->cancel();
        std::lock_guard lock(mutex);
        cancelReturned = true;
        order.push_back("cancel returned");
        cv.notify_all();
    });
    canceller.join();
    d.reset();
    EXPECT_EQ(order, (std::vector<std::string>{"done returned", "cancel returned"}))
        << "a cancel must not return while the outcome is still being delivered";
}

TEST(ModelDownloadDigest, HashesFilesInLowerCaseHex) {
    const auto file = std::filesystem::temp_directory_path() / ("digest-" + std::to_string(::getpid()));
    std::ofstream(file) << "abc";
    EXPECT_EQ(ModelDownload::sha256(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::filesystem::remove(file);
    EXPECT_EQ(ModelDownload::sha256(file), std::nullopt);
}

} // namespace

// A child replacing the model again and again, killed at random moments: the model in place is
// always one of the two whole, and the next download clears what the killed one left.
TEST_F(ModelDownloadTest, AKillAtAnyMomentLeavesAWholeModelAndNoPartialAfterTheNextDownload) {
    server.serve("/model.bin");
    ModelServer other{modelBytes(480'000)};
    other.serve("/model.bin");
    const std::vector<std::pair<std::string, std::string>> models = {
        {server.url("/model.bin"), server.content()}, {other.url("/model.bin"), other.content()}};
    std::mt19937 random(7);
    std::filesystem::create_directories(target.parent_path());
    for (int kill = 0; kill < 20; ++kill) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            base::HttpClient own;
            for (std::size_t n = 0;; ++n) {
                const auto& [url, bytes] = models[n % 2];
                Outcomes run;
                auto d = run.make(own, url, target, std::int64_t(bytes.size()), digestOf(bytes));
                d->start();
                if (run.waitDone() && run.outcomes.front() == std::nullopt)
                    (void)!::write(report[1], "C", 1);
            }
        }
        ::close(report[1]);
        char byte = 0;
        ASSERT_EQ(::read(report[0], &byte, 1), 1);
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        ::kill(pid, SIGKILL);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string now = readFile(target);
        ASSERT_TRUE(now == models[0].second || now == models[1].second) << "kill " << kill << ": a torn model";
    }
    Outcomes run;
    EXPECT_EQ(download(models[0].first, size, digestOf(models[0].second), run), std::nullopt);
    expectNoLeftovers();
}
