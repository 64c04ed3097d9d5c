// SPDX-License-Identifier: MIT
#include "voice/VoicePack.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryTtsModels.h"

#include <Base/Crypto.h>
#include <Base/HttpClient.h>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = VoicePack::State::Kind;

struct Entry {
    Entry(std::string n, std::string c = "", unsigned t = AE_IFREG, unsigned p = 0644, std::string l = "")
        : name(std::move(n)), content(std::move(c)), type(t), perm(p), link(std::move(l)) {}
    std::string name;
    std::string content;
    unsigned type;
    unsigned perm;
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
        archive_entry_set_perm(entry, e.perm);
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

// The zip writer keeps only files, folders and links; a named file's central record is made a FIFO.
std::string withFifo(std::string zip, const std::string& name) {
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        const auto u16 = [&](std::size_t i) { return std::size_t(std::uint8_t(zip[i])) | std::size_t(std::uint8_t(zip[i + 1])) << 8; };
        if (zip.compare(at + 46, u16(at + 28), name) == 0) {
            zip[at + 5] = 3; // made on Unix: the upper attribute bits are its mode
            zip[at + 40] = char(0xA4);
            zip[at + 41] = char(0x11); // 010644
        }
    }
    return zip;
}

std::string indexerJson(std::size_t entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries; ++i)
        out += (i ? "," : "") + std::string(i >= 0x20 && i < 0x7F ? std::to_string(i) : "-1");
    return out + "]";
}

const std::string kStyle = R"({"style_ttl": {"dims": [1, 2, 2], "data": [0.1, 0.2, 0.3, 0.4]},
                               "style_dp": {"dims": [1, 1, 2], "data": [0.5, 0.5]}})";

// A complete voice folder as the archive holds it, under `top`, less the names in `without`.
std::vector<Entry> voiceEntries(const std::string& top = "Voice-1", const std::set<std::string>& without = {},
                                std::size_t indexerEntries = 65536) {
    std::vector<Entry> entries = {{top + "/", "", AE_IFDIR, 0755}};
    for (const std::string& model : ttsModelFiles())
        entries.push_back({top + "/" + model + "/weights.bin", "weights of " + model, AE_IFREG, 0755});
    entries.push_back({top + "/unicode_indexer.json", indexerJson(indexerEntries)});
    entries.push_back({top + "/voices/M1.json", kStyle});
    entries.push_back({top + "/voices/F1.json", kStyle});
    entries.push_back({top + "/LICENSE", "Use it kindly."});
    std::erase_if(entries, [&](const Entry& e) { return without.count(e.name.substr(top.size() + 1)) > 0; });
    return entries;
}

std::string digestOf(const std::string& bytes) {
    return base::crypto::toHex(base::crypto::sha256(base::bytesOf(bytes)));
}

// The archive on a loopback port: whole or by range, answered with a status, cut off once, or
// held after its first bytes until released.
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
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/Voice-1.zip"; }

    void serve(std::string content, int status = 200, int drops = 0) {
        m_content = std::move(content);
        m_server.Get("/Voice-1.zip", [this, status, drops](const httplib::Request&, httplib::Response& res) {
            ++requests;
            if (status != 200) {
                res.status = status;
                res.set_content("no", "text/plain");
                return;
            }
            const bool drop = requests <= drops;
            res.set_content_provider(m_content.size(), "application/zip",
                                     [this, drop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= m_content.size())
                                             return true;
                                         if (offset > 0 && (drop || held)) {
                                             for (int i = 0; held && i < 2000; ++i)
                                                 std::this_thread::sleep_for(5ms);
                                             return false;
                                         }
                                         const std::size_t piece = std::min<std::size_t>(1000, m_content.size() - offset);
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

class VoicePackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "voice-pack-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = VoicePack::folderIn(root / "support");
        fs::create_directories(root / "temporary");
    }
    void TearDown() override {
        pack.reset();
        fs::remove_all(root);
    }

    void make(const std::string& archive, bool supported = true) {
        pack = std::make_unique<VoicePack>(&loop, folder,
                                           VoicePack::Source{server.url(), std::int64_t(archive.size()), digestOf(archive)},
                                           supported ? MemoryTtsModels::loader() : TtsModelLoader{}, &client,
                                           root / "temporary");
        pack->onChange = [this] { seen.push_back(pack->state()); };
        pack->onReady = [this] { ++readies; };
    }
    // Runs the main thread's posted work until the pack settles in a state other than these.
    bool settle(std::initializer_list<Kind> passing = {Kind::downloading, Kind::preparing}) {
        for (int i = 0; i < 4000; ++i) {
            loop.runPending();
            if (std::find(passing.begin(), passing.end(), pack->state().kind) == passing.end())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool leftovers() const {
        for (const auto& entry : fs::directory_iterator(root / "temporary"))
            if (entry.path().filename().string().starts_with("pelmora-voice-"))
                return true;
        if (!fs::exists(folder.parent_path()))
            return false;
        for (const auto& entry : fs::directory_iterator(folder.parent_path()))
            if (entry.path().filename().string().starts_with(".unpacking-"))
                return true;
        return false;
    }

    fs::path root, folder;
    ManualRunLoop loop;
    base::HttpClient client;
    ArchiveServer server;
    std::unique_ptr<VoicePack> pack;
    std::vector<VoicePack::State> seen;
    int readies = 0;
};

TEST_F(VoicePackTest, AWantedVoiceIsDownloadedUnpackedLoadedAndHandedOver) {
    const std::string archive = zipOf(voiceEntries());
    server.serve(archive);
    make(archive);
    EXPECT_EQ(pack->state().kind, Kind::missing);
    EXPECT_FALSE(pack->license());
    fs::create_directories(folder.parent_path() / "Voice-0" / "voices");
    fs::create_directories(folder.parent_path() / "Voice-x");
    std::ofstream(folder.parent_path() / "Voice-2.gguf") << "another model's file";

    pack->want();
    EXPECT_EQ(pack->state(), VoicePack::State::downloading(0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pack->state().kind, Kind::ready);
    ASSERT_NE(pack->voice(), nullptr);
    EXPECT_EQ(readies, 1);
    EXPECT_TRUE(pack->license());
    const auto spoken = pack->voice()->speech("Hello", Language::en, "F1", 1.0);
    ASSERT_TRUE(spoken);
    EXPECT_FALSE(spoken->empty());

    bool progressed = false;
    for (const auto& state : seen)
        progressed |= state.kind == Kind::downloading && state.progress > 0 && state.progress <= 1;
    EXPECT_TRUE(progressed);
    EXPECT_EQ(seen.back().kind, Kind::ready);
    EXPECT_EQ(seen[seen.size() - 2].kind, Kind::preparing);
    EXPECT_FALSE(leftovers());
    EXPECT_FALSE(fs::exists(folder.parent_path() / "Voice-0")) << "an older voice folder goes";
    EXPECT_TRUE(fs::exists(folder.parent_path() / "Voice-x"));
    EXPECT_TRUE(fs::exists(folder.parent_path() / "Voice-2.gguf")) << "files are never removed";
    struct stat info {};
    ASSERT_EQ(::stat((folder / "Vocoder.mlmodelc" / "weights.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u) << "no execute bits";

    // Released, the voice goes; wanted again, it loads from the folder without a download.
    pack->release();
    EXPECT_EQ(pack->voice(), nullptr);
    EXPECT_EQ(pack->state().kind, Kind::ready);
    pack->want();
    EXPECT_EQ(pack->state().kind, Kind::preparing);
    ASSERT_TRUE(settle());
    EXPECT_NE(pack->voice(), nullptr);
    EXPECT_EQ(server.requests.load(), 1);

    // A load that ends after the wish was released keeps no voice, yet the folder is ready.
    pack->release();
    pack->want();
    pack->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pack->state().kind, Kind::ready);
    EXPECT_EQ(pack->voice(), nullptr);
}

TEST_F(VoicePackTest, FailuresSayDamagedOrOffline) {
    const std::string good = zipOf(voiceEntries());
    struct Case {
        const char* what;
        std::string served;
        int status;
        std::string expected; // the archive the pack expects
        const Phrase& phrase;
    } cases[] = {
        {"404", good, 404, good, VoicePackPhrases::offline},
        {"500", good, 500, good, VoicePackPhrases::offline},
        {"wrong bytes", zipOf(voiceEntries("Voice-1", {"voices/F1.json"})), 200, good, VoicePackPhrases::damaged},
        {"no Voice-1 folder", zipOf(voiceEntries("Voice-7")), 200, "", VoicePackPhrases::damaged},
        {"no licence", zipOf(voiceEntries("Voice-1", {"LICENSE"})), 200, "", VoicePackPhrases::damaged},
        {"a short indexer", zipOf(voiceEntries("Voice-1", {}, 65535)), 200, "", VoicePackPhrases::damaged},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCurrentLanguage(Language::uk);
        ArchiveServer own;
        own.serve(c.served, c.status);
        const std::string expected = c.expected.empty() ? c.served : c.expected;
        pack = std::make_unique<VoicePack>(&loop, folder,
                                           VoicePack::Source{own.url(), std::int64_t(expected.size()), digestOf(expected)},
                                           MemoryTtsModels::loader(), &client, root / "temporary");
        pack->want();
        ASSERT_TRUE(settle());
        EXPECT_EQ(pack->state(), VoicePack::State::failed(c.phrase));
        EXPECT_EQ(pack->state().message, c.phrase.uk());
        EXPECT_EQ(pack->voice(), nullptr);
        EXPECT_FALSE(leftovers());
        EXPECT_FALSE(fs::exists(folder)) << "a voice that does not load is removed";
        pack.reset();
    }
    setCurrentLanguage(Language::en);
}

TEST_F(VoicePackTest, ADroppedConnectionResumes) {
    const std::string archive = zipOf(voiceEntries());
    server.serve(archive, 200, 1);
    make(archive);
    pack->want();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pack->state().kind, Kind::ready);
    EXPECT_EQ(server.requests.load(), 2);
}

TEST_F(VoicePackTest, RetriesComeFiveMinutesAfterAFailureAndInstallAtOnce) {
    const std::string archive = zipOf(voiceEntries());
    server.serve(archive, 404);
    make(archive);
    pack->want();
    ASSERT_TRUE(settle());
    ASSERT_EQ(pack->state().kind, Kind::failed);
    pack->release();
    EXPECT_EQ(pack->state().kind, Kind::missing);

    loop.advance(300s);
    pack->want();
    EXPECT_EQ(pack->state().kind, Kind::missing) << "within 300 s nothing is fetched";
    loop.advance(1s);
    pack->want();
    EXPECT_EQ(pack->state().kind, Kind::downloading);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests.load(), 2);

    pack->install();
    EXPECT_EQ(pack->state().kind, Kind::downloading) << "install ignores the wait";
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests.load(), 3);
}

TEST_F(VoicePackTest, CancelStopsTheDownloadAndLateProgressIsDropped) {
    const std::string archive = zipOf(voiceEntries());
    server.held = true;
    server.serve(archive);
    make(archive);
    pack->want();
    // Wait for the first bytes, so a progress report is on its way.
    for (int i = 0; i < 2000 && server.requests.load() == 0; ++i)
        std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(50ms);
    pack->cancel();
    EXPECT_EQ(pack->state().kind, Kind::missing);
    loop.runPending();
    EXPECT_EQ(pack->state().kind, Kind::missing) << "progress after cancel changes nothing";
    pack->want();
    EXPECT_EQ(pack->state().kind, Kind::missing) << "a cancelled download is not restarted by a wish";

    pack->install();
    EXPECT_EQ(pack->state(), VoicePack::State::downloading(0));
    for (int i = 0; i < 2000 && server.requests.load() < 2; ++i)
        std::this_thread::sleep_for(2ms);
    pack->release();
    EXPECT_EQ(pack->state().kind, Kind::missing) << "release during a download";
    loop.runPending();
    EXPECT_EQ(pack->state().kind, Kind::missing);
    server.held = false;
    pack->want();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pack->state().kind, Kind::ready);
    EXPECT_FALSE(leftovers());
}

TEST_F(VoicePackTest, WithoutAModelRunnerThePackIsUnsupported) {
    const std::string archive = zipOf(voiceEntries());
    server.serve(archive);
    make(archive, false);
    EXPECT_EQ(pack->state().kind, Kind::unsupported);
    pack->want();
    pack->install();
    pack->release();
    pack->cancel();
    loop.runPending();
    EXPECT_EQ(pack->state().kind, Kind::unsupported);
    EXPECT_EQ(server.requests.load(), 0);
    EXPECT_FALSE(VoicePack::supported());
    EXPECT_EQ(VoicePack::shared().state().kind, Kind::unsupported);
}

TEST_F(VoicePackTest, TheFolderDecidesTheFirstStateAndAReleaseAfterAFailure) {
    const std::string archive = zipOf(voiceEntries());
    server.serve(archive, 404);
    const auto installAll = [&](bool licence) {
        fs::create_directories(folder / "voices");
        for (const std::string& model : ttsModelFiles())
            fs::create_directories(folder / model);
        std::ofstream(folder / "unicode_indexer.json") << indexerJson(65536);
        std::ofstream(folder / "voices" / "M1.json") << kStyle;
        if (licence)
            std::ofstream(folder / "LICENSE") << "Use it kindly.";
    };
    installAll(false);
    make(archive);
    EXPECT_EQ(pack->state().kind, Kind::missing) << "a folder without its licence is not installed";
    pack->want();
    EXPECT_EQ(pack->state().kind, Kind::downloading);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pack->state(), VoicePack::State::failed(VoicePackPhrases::offline));
    installAll(true);
    pack->release();
    EXPECT_EQ(pack->state().kind, Kind::ready) << "released while failed with every file present";

    make(archive);
    EXPECT_EQ(pack->state().kind, Kind::ready);
    pack->want();
    EXPECT_EQ(pack->state().kind, Kind::preparing);
    pack->want();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pack->state().kind, Kind::ready);
    EXPECT_NE(pack->voice(), nullptr);
    EXPECT_EQ(readies, 1) << "a second wish while loading only records the wish";
    EXPECT_EQ(server.requests.load(), 1);
}

TEST_F(VoicePackTest, UnpackingKeepsToTheVoiceFolderAndKeepsTheOldVoiceUntilTheNewIsIn) {
    fs::create_directories(folder);
    std::ofstream(folder / "old-marker") << "old";
    const auto unpacks = [&](std::vector<Entry> entries, std::uint64_t largest = 1ULL << 30) {
        const fs::path archive = root / "temporary" / "test.zip";
        std::ofstream(archive, std::ios::binary) << withFifo(zipOf(entries), "Voice-1/pipe");
        return VoicePack::unpack(archive, folder, largest);
    };
    const auto plus = [](Entry extra) {
        auto entries = voiceEntries();
        entries.push_back(std::move(extra));
        return entries;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::uint64_t largest;
    } bad[] = {
        {"a parent step", plus({"Voice-1/../escape", "x"}), 1ULL << 30},
        {"an absolute name", plus({"/tmp/voice-pack-absolute", "x"}), 1ULL << 30},
        {"outside Voice-1", plus({"Other/file", "x"}), 1ULL << 30},
        {"a link", plus({"Voice-1/link", "", AE_IFLNK, 0777, "/etc/passwd"}), 1ULL << 30},
        {"too large", voiceEntries(), 1000},
        {"a missing file", voiceEntries("Voice-1", {"unicode_indexer.json"}), 1ULL << 30},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(unpacks(c.entries, c.largest)) << c.what;
        EXPECT_TRUE(fs::exists(folder / "old-marker")) << c.what;
        EXPECT_FALSE(fs::exists(root / "tmp")) << c.what;
        EXPECT_FALSE(fs::exists(folder.parent_path() / "escape")) << c.what;
        EXPECT_FALSE(leftovers()) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/voice-pack-absolute"));
    // An entry whose stored mode is a FIFO never becomes one: only regular files are written.
    if (unpacks(plus({"Voice-1/pipe", "x"}))) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "pipe")));
        EXPECT_FALSE(fs::exists(folder / "old-marker"));
        fs::create_directories(folder);
        std::ofstream(folder / "old-marker") << "old";
    }
    ASSERT_TRUE(unpacks(voiceEntries()));
    EXPECT_FALSE(fs::exists(folder / "old-marker"));
    EXPECT_TRUE(VoicePack::isInstalled(folder));
    EXPECT_FALSE(leftovers());
}

} // namespace
} // namespace pelmora
