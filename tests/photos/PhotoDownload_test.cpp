// SPDX-License-Identifier: MIT
#include "photos/PhotoMeaning.h"
#include "photos/PhotoModel.h"
#include "photos/PhotoPhrases.h"
#include "photos/PhotoSearch.h"

#include "host/ManualRunLoop.h"

#include "PhotoModelFiles.h"

#include <Base/Crypto.h>
#include <Base/HttpClient.h>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = PhotoModel::State;
using Kind = PhotoModel::State::Kind;

struct Entry {
    Entry(std::string n, std::string c, unsigned t = AE_IFREG, std::string l = "")
        : name(std::move(n)), content(std::move(c)), type(t), link(std::move(l)) {}
    std::string name;
    std::string content;
    unsigned type;
    std::string link;
};

std::string zipOf(const std::vector<Entry>& entries) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t size) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
            return la_ssize_t(size);
        },
        nullptr);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
        if (!e.link.empty())
            archive_entry_set_symlink(entry, e.link.c_str());
        archive_entry_set_size(entry, la_int64_t(e.type == AE_IFREG ? e.content.size() : 0));
        archive_write_header(writer, entry);
        if (e.type == AE_IFREG)
            archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string digestOf(const std::string& bytes) {
    return base::crypto::toHex(base::crypto::sha256(base::bytesOf(bytes)));
}

// The archive on a loopback port: whole, answered with a status, or held after its first bytes.
class ArchiveServer {
public:
    ArchiveServer() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ArchiveServer() {
        held = false;
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/PhotoMeaning-1.zip"; }

    void serve(std::string content, int status = 200) {
        m_content = std::move(content);
        m_server.Get("/PhotoMeaning-1.zip", [this, status](const httplib::Request&, httplib::Response& res) {
            ++requests;
            if (status != 200) {
                res.status = status;
                res.set_content("no", "text/plain");
                return;
            }
            res.set_content_provider(m_content.size(), "application/zip",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= m_content.size())
                                             return true;
                                         if (offset > 0 && held) {
                                             for (int i = 0; held && i < 2000; ++i)
                                                 std::this_thread::sleep_for(5ms);
                                             return false;
                                         }
                                         const std::size_t piece = std::min<std::size_t>(4096, m_content.size() - offset);
                                         sink.write(m_content.data() + offset, piece);
                                         return true;
                                     });
        });
    }

    std::atomic<int> requests{0};
    std::atomic<bool> held{false};

private:
    std::string m_content;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

class PhotoDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-download-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = PhotoModel::folderIn(root / "support");
        fs::create_directories(root / "temporary");
        ASSERT_TRUE(test::writeModel(root / "made"));
    }
    void TearDown() override {
        search.reset();
        fs::remove_all(root);
    }

    // The package's entries under `top`, less `without`, with a few changed.
    std::vector<Entry> package(const std::string& top = "PhotoMeaning-1", const std::string& without = "",
                               const std::map<std::string, std::string>& changed = {}) {
        std::vector<Entry> entries = {{top + "/", "", AE_IFDIR}};
        for (const std::string_view file : PhotoModel::files()) {
            const std::string name(file);
            if (name == without)
                continue;
            const auto replaced = changed.find(name);
            entries.push_back({top + "/" + name, replaced != changed.end() ? replaced->second : contents(root / "made" / name)});
        }
        return entries;
    }
    fs::path archiveFile(const std::vector<Entry>& entries) {
        const fs::path file = root / ("archive-" + std::to_string(++archives) + ".zip");
        std::ofstream(file, std::ios::binary) << zipOf(entries);
        return file;
    }
    void oldInstall() {
        fs::create_directories(folder);
        for (const std::string_view file : PhotoModel::files())
            std::ofstream(folder / std::string(file)) << "old " << file;
    }
    bool oldInstallKept() const { return contents(folder / "vocab.json") == "old vocab.json"; }
    bool leftovers() const {
        for (const auto& entry : fs::directory_iterator(root / "temporary"))
            if (entry.path().filename().string().starts_with("pelmora-photo-meaning-"))
                return true;
        if (fs::exists(folder.parent_path()))
            for (const auto& entry : fs::directory_iterator(folder.parent_path()))
                if (entry.path().filename().string().starts_with(".unpacking-"))
                    return true;
        return false;
    }

    void make(const std::string& archive, std::optional<std::string> digest = std::nullopt) {
        search = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{
            loop, folder, {server.url(), std::int64_t(archive.size()), digest.value_or(digestOf(archive))},
            root / "temporary", &client});
        search->observe([this] { seen.push_back(search->model()); });
        search->onInstalled = [this] { ++installs; };
    }
    // Runs the main thread's posted work until the model leaves the downloading state.
    bool settle() {
        for (int i = 0; i < 4000; ++i) {
            loop.runPending();
            if (search->model().kind != Kind::downloading && !search->downloading())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    fs::path root, folder;
    int archives = 0;
    ManualRunLoop loop;
    base::HttpClient client;
    ArchiveServer server;
    std::unique_ptr<PhotoSearch> search;
    std::vector<State> seen;
    int installs = 0;
};

TEST_F(PhotoDownloadTest, ACompletePackageUnpacksInPlaceOfTheOldOne) {
    oldInstall();
    ASSERT_TRUE(PhotoModel::unpack(archiveFile(package()), folder));
    EXPECT_TRUE(PhotoModel::isInstalled(folder));
    EXPECT_EQ(contents(folder / "merges.txt"), test::kMerges);
    EXPECT_FALSE(leftovers());
    EXPECT_TRUE(PhotoMeaning::load(folder));

    fs::remove(folder / "merges.txt");
    EXPECT_FALSE(PhotoModel::isInstalled(folder));
}

TEST_F(PhotoDownloadTest, AnArchiveThatIsNotTheWholePackageLeavesTheOldInstallBe) {
    struct Case {
        std::string name;
        std::vector<Entry> entries;
    };
    auto withExtra = [this](Entry extra) {
        auto entries = package();
        entries.push_back(std::move(extra));
        return entries;
    };
    auto linked = package("PhotoMeaning-1", "vocab.json");
    linked.push_back({"PhotoMeaning-1/vocab.json", "", AE_IFLNK, "/etc/passwd"});
    const std::vector<Case> cases = {
        {"no merges.txt", package("PhotoMeaning-1", "merges.txt")},
        {"another top folder", package("PhotoMeaning-2")},
        {"a link for an entry", linked},
        {"a link beside the entries", withExtra({"PhotoMeaning-1/extra", "", AE_IFLNK, "../../.."})},
        {"a name going up", withExtra({"PhotoMeaning-1/../../escaped.txt", "out"})},
        {"an absolute name", withExtra({(root / "absolute.txt").string(), "out"})},
    };
    for (const Case& c : cases) {
        oldInstall();
        EXPECT_FALSE(PhotoModel::unpack(archiveFile(c.entries), folder)) << c.name;
        EXPECT_TRUE(oldInstallKept()) << c.name;
        EXPECT_FALSE(leftovers()) << c.name;
        EXPECT_FALSE(fs::exists(root / "escaped.txt")) << c.name;
        EXPECT_FALSE(fs::exists(root / "absolute.txt")) << c.name;
    }
    std::ofstream(root / "broken.zip") << "PK not really";
    EXPECT_FALSE(PhotoModel::unpack(root / "broken.zip", folder));
    EXPECT_FALSE(PhotoModel::unpack(root / "missing.zip", folder));
    EXPECT_TRUE(oldInstallKept());
}

TEST_F(PhotoDownloadTest, InstallingDownloadsUnpacksLoadsAndAsksForARefresh) {
    const std::string archive = zipOf(package());
    server.serve(archive);
    make(archive);
    EXPECT_EQ(search->model(), State::missing());

    search->installModel();
    search->installModel();
    EXPECT_EQ(search->model(), State::downloading(0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(search->model(), State::ready());
    ASSERT_TRUE(search->meaning());
    EXPECT_TRUE(search->meaning()->vector("a cat"));
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(PhotoModel::isInstalled(folder));
    EXPECT_FALSE(leftovers());
    bool progressed = false;
    for (const auto& state : seen)
        progressed |= state.kind == Kind::downloading && state.fraction > 0 && state.fraction <= 1;
    EXPECT_TRUE(progressed);

    // Loaded: no second download.
    search->installModel();
    EXPECT_EQ(search->model(), State::ready());
    EXPECT_EQ(server.requests, 1);

    // A new service over the installed package starts ready and loads it.
    search = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{loop, folder, {}, root / "temporary", &client});
    EXPECT_EQ(search->model(), State::ready());
    EXPECT_FALSE(search->meaning());
    bool loaded = false;
    search->loadMeaning([&] { loaded = true; });
    for (int i = 0; i < 2000 && !loaded; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(search->meaning());
    EXPECT_EQ(search->model(), State::ready());
}

TEST_F(PhotoDownloadTest, FailuresShowTheirTextAndLeaveNoArchive) {
    struct Case {
        std::string name;
        std::string archive;
        int status;
        bool wrongDigest;
        std::string shown;
    };
    const std::string good = zipOf(package());
    const std::vector<Case> cases = {
        {"digest mismatch", good, 200, true, std::string(PhotoPhrases::modelDamaged.text())},
        {"not found", good, 404, false, std::string(PhotoPhrases::modelOffline.text())},
        {"server error", good, 503, false, std::string(PhotoPhrases::modelOffline.text())},
        {"no merges.txt", zipOf(package("PhotoMeaning-1", "merges.txt")), 200, false,
         std::string(PhotoPhrases::modelDamaged.text())},
    };
    for (const Case& c : cases) {
        oldInstall();
        ArchiveServer own;
        own.serve(c.archive, c.status);
        search = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{
            loop, folder,
            {own.url(), std::int64_t(c.archive.size()), c.wrongDigest ? std::string(64, 'a') : digestOf(c.archive)},
            root / "temporary", &client});
        // The old install is there, so the service starts ready; installing still fetches anew.
        search->installModel();
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(search->model(), State::failed(c.shown)) << c.name;
        EXPECT_FALSE(search->meaning()) << c.name;
        EXPECT_TRUE(oldInstallKept()) << c.name;
        EXPECT_FALSE(leftovers()) << c.name;
        search.reset();
    }
}

TEST_F(PhotoDownloadTest, WithoutAServerTheDownloadFailsAsOffline) {
    search = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{loop, folder, {}, root / "temporary", &client});
    search->installModel();
    ASSERT_TRUE(settle());
    EXPECT_EQ(search->model(), State::failed(std::string(PhotoPhrases::modelOffline.text())));
    EXPECT_FALSE(leftovers());
}

TEST_F(PhotoDownloadTest, APackageThatDoesNotLoadIsRemovedWithItsError) {
    const std::string archive = zipOf(package("PhotoMeaning-1", "", {{"vocab.json", R"({"a": "one"})"}}));
    server.serve(archive);
    make(archive);
    search->installModel();
    ASSERT_TRUE(settle());
    for (int i = 0; i < 2000 && search->model().kind == Kind::downloading; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(search->model().kind, Kind::failed);
    EXPECT_NE(search->model().message, PhotoPhrases::modelDamaged.text());
    EXPECT_FALSE(search->model().message.empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(installs, 0);
}

TEST_F(PhotoDownloadTest, CancellingMidwayStopsEverythingThatFollows) {
    std::string archive = zipOf(package());
    archive += std::string(200000, '\0'); // long enough to be caught in the middle
    server.held = true;
    server.serve(archive);
    make(archive);
    search->installModel();
    for (int i = 0; i < 2000 && !(search->model().kind == Kind::downloading && search->model().fraction > 0); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_GT(search->model().fraction, 0);
    search->cancelModel();
    EXPECT_EQ(search->model(), State::missing());
    EXPECT_FALSE(search->downloading());
    server.held = false;
    for (int i = 0; i < 100; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(search->model(), State::missing());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(installs, 0);

    // A new attempt starts afresh.
    server.held = false;
    search->installModel();
    EXPECT_EQ(search->model(), State::downloading(0));
    EXPECT_TRUE(search->downloading());
}

} // namespace
} // namespace pelmora
