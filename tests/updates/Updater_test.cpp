// SPDX-License-Identifier: MIT
#include "updates/UpdatePhrases.h"
#include "updates/Updater.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"

#include <Base/ChildProcess.h>
#include <Base/Crypto.h>

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Kind = Updater::State::Kind;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

// A private folder for one test, removed with it.
struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// A folder nothing can be added to, root included: read-only by its modes, and marked immutable
// where the file system and the process allow it (the mark holds against root's override too).
class Unwritable {
public:
    explicit Unwritable(fs::path folder) : m_folder(std::move(folder)) {
        fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
        m_immutable = mark(true);
    }
    ~Unwritable() {
        if (m_immutable)
            mark(false);
        std::error_code ignored;
        fs::permissions(m_folder, fs::perms::owner_all, ignored);
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    bool held() const { return ::access(m_folder.c_str(), W_OK) != 0; }

private:
    bool mark(bool immutable) {
        const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path m_folder;
    bool m_immutable = false;
};

// An authority made for the suite, and a certificate for 127.0.0.1 it signed.
struct TestAuthority {
    TestAuthority() {
        caKey = EVP_EC_gen("P-256");
        ca = makeCertificate(caKey, nullptr, caKey, "Updater Test CA", true);
        serverKey = EVP_EC_gen("P-256");
        server = makeCertificate(serverKey, ca, caKey, "127.0.0.1", false);
    }
    ~TestAuthority() {
        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(caKey);
    }
    void writeAuthority(const fs::path& file) const {
        FILE* out = std::fopen(file.c_str(), "w");
        PEM_write_X509(out, ca);
        std::fclose(out);
    }

    static X509* makeCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* name, bool authority) {
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        static std::atomic<long> serial{1};
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : subject);
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        const auto add = [&](int nid, const char* value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        };
        if (authority) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            add(NID_subject_alt_name, "IP:127.0.0.1");
        }
        X509_sign(certificate, issuerKey, EVP_sha256());
        return certificate;
    }

    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* server = nullptr;
};

// An Ed25519 key pair as `openssl genpkey -algorithm ed25519` makes.
struct SigningKey {
    SigningKey() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(key); }
    std::string publicHex() const {
        base::Bytes raw(32);
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key, raw.data(), &size);
        return base::crypto::toHex(raw);
    }
    std::string sign(const std::string& message) const {
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(context);
        return signature;
    }
    EVP_PKEY* key;
};

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned mode = 0644;
    bool folder = false;
    std::string link; // a symbolic link to this target
};

ZipEntry fileEntry(std::string name, std::string content, unsigned mode = 0644) {
    return {std::move(name), std::move(content), mode, false, {}};
}
ZipEntry folderEntry(std::string name) { return {std::move(name), {}, 0755, true, {}}; }
ZipEntry linkEntry(std::string name, std::string target) { return {std::move(name), {}, 0777, false, std::move(target)}; }

// A zip written by libarchive.
std::string makeZip(const std::vector<ZipEntry>& entries) {
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_open_memory(zip, out.data(), out.size(), &used);
    for (const ZipEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        if (item.folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (!item.link.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.link.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, item.mode);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        archive_write_header(zip, entry);
        if (!item.content.empty())
            archive_write_data(zip, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
    out.resize(used);
    return out;
}

std::string manifest(const std::string& version, const std::string& identifier = "com.pelmora.menu",
                     const std::string& team = "testteam") {
    return R"({"identifier":")" + identifier + R"(","team":")" + team + R"(","version":")" + version + R"("})";
}

// The executable of an application folder: notes that it ran, and which version it is.
std::string launcher(const fs::path& marker, const std::string& version) {
    return "#!/bin/sh\necho " + version + " > '" + marker.string() + "'\n";
}

std::vector<ZipEntry> appEntries(const fs::path& marker, const std::string& version, const std::string& root = "PELMORA") {
    return {folderEntry(root + "/"), fileEntry(root + "/" + std::string(Updater::kManifest), manifest(version)),
            folderEntry(root + "/bin/"), fileEntry(root + "/bin/PELMORA", launcher(marker, version), 0755)};
}

// The product's site on loopback over https: the release feed and the files it names.
class ReleaseSite {
public:
    explicit ReleaseSite(const TestAuthority& authority) : m_server(authority.server, authority.serverKey) {
        m_server.Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            ++m_feedRequests;
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return !m_holdingFeed; });
            if (!m_redirect.empty()) {
                res.set_redirect(m_redirect);
                return;
            }
            res.status = m_feedStatus;
            res.set_content(m_feed, "application/json");
        });
        m_server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return !m_holding; });
            const auto it = m_files.find(req.matches[1]);
            if (it == m_files.end()) {
                res.status = 404;
                res.set_content(R"({"message":"Not Found"})", "application/json");
                return;
            }
            if (m_cutShort.contains(it->first)) {
                const std::string content = it->second;
                res.set_content_provider(content.size(), "application/zip",
                                         [content](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (offset > 0)
                                                 return false; // the connection drops half way
                                             sink.write(content.data(), content.size() / 2);
                                             return true;
                                         });
                return;
            }
            res.set_content(it->second, "application/zip");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ReleaseSite() {
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    std::string feedAddress() const { return origin() + "/updates/latest.json"; }
    std::string file(const std::string& name) const { return origin() + "/files/" + name; }
    int feedRequests() const { return m_feedRequests; }

    void answer(std::string body, int status = 200) {
        std::lock_guard lock(m_mutex);
        m_feed = std::move(body);
        m_feedStatus = status;
    }
    void put(const std::string& name, std::string content, bool cutShort = false) {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(content);
        if (cutShort)
            m_cutShort.insert(name);
    }
    // A release whose archive and signature this site serves.
    void publish(const std::string& tag, const std::string& archive, const std::string& signature) {
        put("app.zip", archive);
        put("app.zip.sig", signature);
        answer(R"({"tag_name":")" + tag + R"(","assets":[{"name":"app.zip","browser_download_url":")" + file("app.zip")
               + R"("},{"name":"app.zip.sig","browser_download_url":")" + file("app.zip.sig") + R"("}]})");
    }
    void redirectFeed(std::string address) {
        std::lock_guard lock(m_mutex);
        m_redirect = std::move(address);
    }
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
            m_holdingFeed = false;
        }
        m_released.notify_all();
    }
    void holdFeed() {
        std::lock_guard lock(m_mutex);
        m_holdingFeed = true;
    }
    void releaseFeed() {
        {
            std::lock_guard lock(m_mutex);
            m_holdingFeed = false;
        }
        m_released.notify_all();
    }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_feedRequests{0};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    bool m_holdingFeed = false;
    std::string m_feed = "{}";
    std::string m_redirect;
    int m_feedStatus = 200;
    std::map<std::string, std::string> m_files;
    std::set<std::string> m_cutShort;
};

// Work the request threads post arrives in real time; false after twenty seconds.
bool runUntil(ManualRunLoop& loop, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (true) {
        loop.runPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

// A child that plays the running application until the updater asks it to quit.
struct StandIn {
    StandIn() {
        char program[] = "sleep";
        char seconds[] = "1000";
        char* arguments[] = {program, seconds, nullptr};
        posix_spawnp(&pid, "sleep", nullptr, nullptr, arguments, environ);
    }
    ~StandIn() { quit(); }
    void quit() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0); // reaped, so the swap sees it gone
        pid = 0;
    }
    pid_t pid = 0;
};

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() : site(authority) {
        authority.writeAuthority(scratch.path / "ca.pem");
        installed = scratch.path / "it's an app folder" / "PELMORA";
        writeFile(installed / "manifest.json", manifest("0.1.0"));
        writeFile(installed / "bin" / "PELMORA", launcher(marker(), "old"), fs::perms::owner_all);
        fs::create_directories(scratch.path / "tmp");
        // The installed copy's version, whatever the build's is.
        options.version = "0.1.0";
        options.feed = site.feedAddress();
        options.publicKey = key.publicHex();
        options.team = "testteam";
        options.caFile = (scratch.path / "ca.pem").string();
        options.installFolder = installed;
        options.temporaryFolder = scratch.path / "tmp";
        options.waitFor = standIn.pid;
        options.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        options.quit = [this] {
            ++quits;
            standIn.quit();
        };
    }

    fs::path marker() const { return scratch.path / "ran"; }
    std::unique_ptr<Updater> make() { return std::make_unique<Updater>(loop, defaults, options); }
    bool workFoldersLeft() const { return !fs::is_empty(scratch.path / "tmp"); }
    void publishSigned(const std::string& tag, const std::string& version) {
        const std::string zip = makeZip(appEntries(marker(), version));
        site.publish(tag, zip, key.sign(zip));
    }
    void checkAndWait(Updater& updater, bool quietly = false) {
        const int before = site.feedRequests();
        updater.check(quietly);
        ASSERT_TRUE(runUntil(loop, [&] { return !updater.busy() && !updater.asking() && site.feedRequests() > before; }));
    }
    void installAndWait(Updater& updater) {
        updater.install();
        ASSERT_TRUE(runUntil(loop, [&] { return updater.state().kind != Kind::downloading; }));
    }
    void expectInstallUntouched() {
        EXPECT_EQ(readFile(installed / "manifest.json"), manifest("0.1.0"));
        EXPECT_EQ(readFile(installed / "bin" / "PELMORA"), launcher(marker(), "old"));
        EXPECT_FALSE(fs::exists(installed.string() + ".old"));
        EXPECT_FALSE(fs::exists(installed.string() + ".new"));
        EXPECT_FALSE(workFoldersLeft());
        EXPECT_EQ(quits, 0);
    }

    Scratch scratch;
    TestAuthority authority;
    ReleaseSite site;
    SigningKey key;
    StandIn standIn;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    UpdaterOptions options;
    fs::path installed;
    std::vector<IslandNotice> notices;
    int quits = 0;
};

TEST(UpdaterVersions, ComparesTrimsAndChooses) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    for (const Case& c : std::initializer_list<Case>{{"1.10", "1.9", true},
                                                     {"1.9", "1.10", false},
                                                     {"2.0", "2", false},
                                                     {"2", "2.0", false},
                                                     {"2.4.1", "2.4", true},
                                                     {"2.4", "2.4.0", false},
                                                     {"2.1-beta", "2.0", false},
                                                     {"2.1-beta", "2.0.1", false},
                                                     {"2..1", "2.1", false},
                                                     {"2..2", "2.1", true},
                                                     {"+3", "2", true},
                                                     {"-1", "0", false},
                                                     {"rc1", "0", false},
                                                     {"0.1.1", "0", true},
                                                     {"1.", "1.0.0.", false},
                                                     {"99999999999999999999999", "1", false},
                                                     {"", "0", false}})
        EXPECT_EQ(Updater::isNewer(c.a, c.b), c.newer) << c.a << " against " << c.b;

    EXPECT_EQ(Updater::versionOfTag("v2.4.1"), "2.4.1");
    EXPECT_EQ(Updater::versionOfTag("V2.4"), "2.4");
    EXPECT_EQ(Updater::versionOfTag("vV1.0vv"), "1.0");
    EXPECT_EQ(Updater::versionOfTag("2.0-rc"), "2.0-rc");
    EXPECT_EQ(Updater::versionOfTag("2.0-dev"), "2.0-de"); // a trailing v goes too
    EXPECT_EQ(Updater::versionOfTag("vvv"), "");
    EXPECT_TRUE(Updater::isNewer(Updater::versionOfTag("v2.4.1"), "2.4"));
    EXPECT_FALSE(Updater::isNewer(Updater::versionOfTag("V2.4"), "2.4.0"));

    const auto release = Updater::parseRelease(
        R"({"tag_name":"v1","extra":1,"assets":[{"name":"notes.txt","browser_download_url":"a"},)"
        R"({"name":"app.ZIP","browser_download_url":"b"},{"name":"app.zip","browser_download_url":"c"},)"
        R"({"name":"two.zip","browser_download_url":"d"},{"name":"app.zip.sig","browser_download_url":"e"}]})");
    ASSERT_TRUE(release);
    const auto* archive = Updater::chooseArchive(*release);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->address, "c");
    const auto* signature = Updater::chooseSignature(*release, *archive);
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->address, "e");

    for (const char* bad : {"", "null", "[]", "{}", R"({"tag_name":"v1"})", R"({"assets":[]})",
                            R"({"tag_name":1,"assets":[]})", R"({"tag_name":"v1","assets":{}})",
                            R"({"tag_name":"v1","assets":[{"name":"a.zip"}]})",
                            R"({"tag_name":"v1","assets":[{"name":"a.zip","browser_download_url":5}]})",
                            R"({"tag_name":"v1","assets":[7]})", "<html>not json</html>"})
        EXPECT_FALSE(Updater::parseRelease(bad)) << bad;
}

TEST(UpdaterManifest, AcceptsOnlyThisApplicationOfThisTeam) {
    Scratch scratch;
    const auto make = [&](const std::string& name, const std::string& manifestText) {
        const fs::path folder = scratch.path / name;
        writeFile(folder / "manifest.json", manifestText);
        writeFile(folder / "bin" / "PELMORA", "#!/bin/sh\n", fs::perms::owner_all);
        return folder;
    };
    EXPECT_TRUE(Updater::isPELMORA(make("good", manifest("1")), "testteam"));
    EXPECT_FALSE(Updater::isPELMORA(make("good2", manifest("1")), "otherteam"));
    EXPECT_FALSE(Updater::isPELMORA(make("good3", manifest("1")), ""));
    EXPECT_FALSE(Updater::isPELMORA(make("identifier", manifest("1", "com.other.app")), "testteam"));
    EXPECT_FALSE(Updater::isPELMORA(make("team", manifest("1", "com.pelmora.menu", "otherteam")), "testteam"));
    EXPECT_FALSE(Updater::isPELMORA(make("garbled", "{\"identifier\":"), "testteam"));
    EXPECT_FALSE(Updater::isPELMORA(make("typed", R"({"identifier":1,"team":"testteam"})"), "testteam"));
    EXPECT_FALSE(Updater::isPELMORA(scratch.path / "missing", "testteam"));

    const fs::path plain = make("plain", manifest("1"));
    fs::permissions(plain / "bin" / "PELMORA", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(Updater::isPELMORA(plain, "testteam")); // not executable

    const fs::path linkedManifest = make("linked-manifest", manifest("1"));
    fs::remove(linkedManifest / "manifest.json");
    fs::create_symlink(scratch.path / "good" / "manifest.json", linkedManifest / "manifest.json");
    EXPECT_FALSE(Updater::isPELMORA(linkedManifest, "testteam"));

    const fs::path linkedProgram = make("linked-program", manifest("1"));
    fs::remove_all(linkedProgram / "bin");
    fs::create_directory_symlink(scratch.path / "good" / "bin", linkedProgram / "bin");
    EXPECT_FALSE(Updater::isPELMORA(linkedProgram, "testteam"));

    fs::create_directory_symlink(scratch.path / "good", scratch.path / "linked-folder");
    EXPECT_FALSE(Updater::isPELMORA(scratch.path / "linked-folder", "testteam"));
}

TEST_F(UpdaterTest, ANewerReleaseIsAnnouncedOncePerVersionAcrossRestarts) {
    publishSigned("v0.2.0", "0.2.0");
    {
        auto updater = make();
        EXPECT_EQ(updater->state(), Updater::State::idle());
        checkAndWait(*updater);
        EXPECT_EQ(updater->state(), Updater::State::available("0.2.0"));
        EXPECT_EQ(updater->archive(), site.file("app.zip"));
        ASSERT_EQ(notices.size(), 1U);
        EXPECT_EQ(notices[0].title, std::string(UpdatePhrases::available.text()) + " 0.2.0");
        EXPECT_EQ(notices[0].detail, std::string(UpdatePhrases::detail.text()));
        EXPECT_EQ(notices[0].symbol, "arrow.down.circle");
        EXPECT_EQ(notices[0].style, IslandNotice::Style::warning);
        EXPECT_EQ(notices[0].duration, 14.0);
        EXPECT_EQ(notices[0].actionTitle, std::string(UpdatePhrases::update.text()));
        EXPECT_TRUE(notices[0].action);
        EXPECT_EQ(defaults.text("updateAnnounced"), "0.2.0");

        checkAndWait(*updater, true);
        EXPECT_EQ(notices.size(), 1U);
    }
    auto restarted = make();
    checkAndWait(*restarted, true);
    EXPECT_EQ(restarted->state(), Updater::State::available("0.2.0"));
    EXPECT_EQ(notices.size(), 1U);

    publishSigned("v0.3", "0.3");
    checkAndWait(*restarted, true);
    EXPECT_EQ(restarted->state(), Updater::State::available("0.3"));
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1].title, std::string(UpdatePhrases::available.text()) + " 0.3");
}

TEST_F(UpdaterTest, ChecksMoveThroughTheirStates) {
    auto updater = make();
    std::vector<Updater::State> seen;
    updater->observe([&] { seen.push_back(updater->state()); });

    publishSigned("v0.1", "0.1");
    updater->check(false);
    EXPECT_EQ(updater->state(), Updater::State::checking());
    EXPECT_TRUE(updater->busy());
    updater->check(false); // ignored while busy
    ASSERT_TRUE(runUntil(loop, [&] { return !updater->busy(); }));
    EXPECT_EQ(updater->state(), Updater::State::upToDate());
    EXPECT_EQ(seen, (std::vector{Updater::State::checking(), Updater::State::upToDate()}));

    // Unusable answers: a quiet check leaves the state, a visible one fails.
    site.answer(R"({"message":"rate limited"})", 403);
    checkAndWait(*updater, true);
    EXPECT_EQ(updater->state(), Updater::State::upToDate());
    checkAndWait(*updater);
    EXPECT_EQ(updater->state(), Updater::State::failed());

    // Nothing newer on a quiet check leaves failed in place; a visible one says up to date.
    publishSigned("v0.0.9", "0.0.9");
    checkAndWait(*updater, true);
    EXPECT_EQ(updater->state(), Updater::State::failed());
    checkAndWait(*updater);
    EXPECT_EQ(updater->state(), Updater::State::upToDate());
    EXPECT_TRUE(notices.empty());
}

TEST_F(UpdaterTest, UnusableFeedsFailAVisibleCheck) {
    const std::string good = site.file("app.zip");
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"error with JSON", R"({"tag_name":"v9","assets":[{"name":"a.zip","browser_download_url":")" + good + R"("}]})", 500},
        {"not JSON", "<html>hello</html>", 200},
        {"no assets", R"({"tag_name":"v9"})", 200},
        {"empty assets", R"({"tag_name":"v9","assets":[]})", 200},
        {"mistyped tag", R"({"tag_name":9,"assets":[]})", 200},
        {"no zip", R"({"tag_name":"v9","assets":[{"name":"a.ZIP","browser_download_url":"x"}]})", 200},
        {"no signature", R"({"tag_name":"v9","assets":[{"name":"a.zip","browser_download_url":")" + good + R"("}]})", 200},
        {"too big", R"({"tag_name":"v9","assets":[],"pad":")" + std::string(2 * 1024 * 1024, 'x') + R"("})", 200},
    };
    for (const Case& c : cases) {
        site.answer(c.body, c.status);
        auto updater = make();
        checkAndWait(*updater, true);
        EXPECT_EQ(updater->state(), Updater::State::idle()) << c.what;
        checkAndWait(*updater);
        EXPECT_EQ(updater->state(), Updater::State::failed()) << c.what;
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(UpdaterTest, AFeedOfPlainHttpIsNeverAsked) {
    httplib::Server plain;
    std::atomic<int> served{0};
    plain.Get("/updates/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("{}", "application/json");
    });
    const int port = plain.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { plain.listen_after_bind(); });
    while (!plain.is_running())
        std::this_thread::yield();
    options.feed = "http://127.0.0.1:" + std::to_string(port) + "/updates/latest.json";
    auto updater = make();
    EXPECT_FALSE(updater->configured());
    updater->check(false);
    EXPECT_EQ(updater->state(), Updater::State::idle());
    loop.runPending();
    EXPECT_EQ(served, 0);
    plain.stop();
    thread.join();
}

TEST_F(UpdaterTest, ARedirectToPlainHttpIsNotFollowed) {
    // The same release, served in the clear where the site's redirect points.
    httplib::Server plain;
    std::atomic<int> served{0};
    plain.Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(R"({"tag_name":"v9","assets":[{"name":"a.zip","browser_download_url":"x"},)"
                        R"({"name":"a.zip.sig","browser_download_url":"y"}]})",
                        "application/json");
    });
    const int port = plain.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { plain.listen_after_bind(); });
    while (!plain.is_running())
        std::this_thread::yield();
    site.redirectFeed("http://127.0.0.1:" + std::to_string(port) + "/latest.json");

    auto updater = make();
    checkAndWait(*updater);
    EXPECT_EQ(updater->state(), Updater::State::failed());
    EXPECT_EQ(served, 0);
    plain.stop();
    thread.join();
}

TEST_F(UpdaterTest, ForeignOrPlainLinksAreAnnouncedButInstallNothing) {
    for (const std::string& address :
         {std::string("http://127.0.0.1/files/app.zip"), std::string("https://example.invalid/app.zip"),
          std::string("not a link"), "https://user@127.0.0.1" + site.origin().substr(17) + "/files/app.zip"}) {
        site.answer(R"({"tag_name":"v5","assets":[{"name":"app.zip","browser_download_url":")" + address
                    + R"("},{"name":"app.zip.sig","browser_download_url":")" + site.file("app.zip.sig") + R"("}]})");
        auto updater = make();
        checkAndWait(*updater);
        EXPECT_EQ(updater->state(), Updater::State::available("5")) << address;
        EXPECT_FALSE(updater->archive()) << address;
        updater->install();
        EXPECT_EQ(updater->state(), Updater::State::available("5")) << address;
    }
    expectInstallUntouched();
}

TEST_F(UpdaterTest, InstallDoesNothingOutsideAvailable) {
    publishSigned("v0.2", "0.2");
    auto updater = make();
    updater->install(); // idle
    EXPECT_EQ(updater->state(), Updater::State::idle());
    updater->check(false);
    updater->install(); // checking
    EXPECT_EQ(updater->state(), Updater::State::checking());
    ASSERT_TRUE(runUntil(loop, [&] { return !updater->busy(); }));
    site.hold();
    updater->install();
    EXPECT_EQ(updater->state(), Updater::State::downloading("0.2"));
    updater->install(); // downloading
    updater->check(false);
    EXPECT_EQ(updater->state(), Updater::State::downloading("0.2"));
    site.release();
    ASSERT_TRUE(runUntil(loop, [&] { return updater->state().kind != Kind::downloading; }));
}

TEST_F(UpdaterTest, AQuietAnswerArrivingDuringADownloadKeepsTheArchive) {
    publishSigned("v0.2", "0.2");
    auto updater = make();
    checkAndWait(*updater);
    const auto archive = updater->archive();
    // A quiet check goes out, then the download starts before its answer is back.
    site.holdFeed();
    updater->check(true);
    ASSERT_TRUE(updater->asking());
    site.hold();
    updater->install();
    EXPECT_EQ(updater->state(), Updater::State::downloading("0.2"));
    updater->check(true); // busy: asks nothing
    site.answer(R"({"tag_name":"v0.9","assets":[{"name":"other.zip","browser_download_url":")" + site.file("other.zip")
                + R"("},{"name":"other.zip.sig","browser_download_url":")" + site.file("other.zip.sig") + R"("}]})");
    site.releaseFeed();
    ASSERT_TRUE(runUntil(loop, [&] { return !updater->asking(); }));
    EXPECT_EQ(updater->state(), Updater::State::downloading("0.2"));
    EXPECT_EQ(updater->archive(), archive);
    EXPECT_EQ(notices.size(), 1U);
    site.release();
    ASSERT_TRUE(runUntil(loop, [&] { return updater->state().kind != Kind::downloading; }));
    EXPECT_EQ(updater->state(), Updater::State::installing("0.2"));
}

TEST_F(UpdaterTest, InstallSwapsTheFolderAndStartsTheNewCopy) {
    publishSigned("v0.2.0", "0.2.0");
    fs::create_directories(installed.string() + ".old"); // leftovers of an earlier update
    writeFile(installed.string() + ".new/manifest.json", manifest("0.1.5"));
    auto updater = make();
    checkAndWait(*updater);
    installAndWait(*updater);
    EXPECT_EQ(updater->state(), Updater::State::installing("0.2.0"));
    EXPECT_EQ(quits, 1);

    // The stand-in has quit; the script swaps and starts the new executable.
    ASSERT_TRUE(runUntil(loop, [&] { return readFile(marker()) == "0.2.0\n" && !workFoldersLeft(); }));
    EXPECT_EQ(readFile(installed / "manifest.json"), manifest("0.2.0"));
    EXPECT_FALSE(fs::exists(installed.string() + ".old"));
    EXPECT_FALSE(fs::exists(installed.string() + ".new"));
    EXPECT_TRUE(fs::exists(installed / "bin" / "PELMORA"));
}

TEST_F(UpdaterTest, EveryRefusalFailsAndLeavesTheInstallAlone) {
    const std::string good = makeZip(appEntries(marker(), "0.2"));
    SigningKey stranger;
    struct Case {
        std::string what;
        std::string archive;
        std::string signature;
        bool cutShort = false;
    };
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 0x20;
    auto escaping = appEntries(marker(), "0.2");
    escaping.push_back(fileEntry("PELMORA/../../escaped", "x"));
    auto linked = appEntries(marker(), "0.2", "real");
    linked.push_back(linkEntry("PELMORA", "real"));
    auto wrongTeam = appEntries(marker(), "0.2");
    wrongTeam[1].content = manifest("0.2", "com.pelmora.menu", "otherteam");
    auto wrongIdentifier = appEntries(marker(), "0.2");
    wrongIdentifier[1].content = manifest("0.2", "com.other.menu");

    const auto signedBy = [&](const char* what, const std::vector<ZipEntry>& entries) {
        const std::string zip = makeZip(entries);
        return Case{what, zip, key.sign(zip)};
    };
    const std::vector<Case> cases = {
        {"tampered archive", tampered, key.sign(good)},
        {"another key", good, stranger.sign(good)},
        {"short signature", good, key.sign(good).substr(0, 63)},
        signedBy("wrong team", wrongTeam),
        signedBy("wrong identifier", wrongIdentifier),
        signedBy("entry outside", escaping),
        signedBy("application behind a link", linked),
        signedBy("application only in a hidden folder", appEntries(marker(), "0.2", ".hidden/PELMORA")),
        signedBy("another name", appEntries(marker(), "0.2", "Other")),
        {"not a zip", "plain text", key.sign("plain text")},
        {"interrupted download", good, key.sign(good), true},
    };
    for (const Case& c : cases) {
        site.publish("v0.2", c.archive, c.signature);
        if (c.cutShort)
            site.put("app.zip", c.archive, true);
        auto updater = make();
        checkAndWait(*updater);
        ASSERT_EQ(updater->state(), Updater::State::available("0.2")) << c.what;
        installAndWait(*updater);
        EXPECT_EQ(updater->state(), Updater::State::failed()) << c.what;
        expectInstallUntouched();
        EXPECT_FALSE(fs::exists(scratch.path / "escaped")) << c.what;
    }
}

TEST_F(UpdaterTest, DownloadsThatCannotBeHadFail) {
    const std::string good = makeZip(appEntries(marker(), "0.2"));
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"missing archive", [&] {
             site.put("app.zip.sig", key.sign(good));
             site.answer(R"({"tag_name":"v0.2","assets":[{"name":"app.zip","browser_download_url":")" + site.file("gone.zip")
                         + R"("},{"name":"app.zip.sig","browser_download_url":")" + site.file("app.zip.sig") + R"("}]})");
         }},
        {"archive over the cap", [&] { site.publish("v0.2", good, key.sign(good)); options.maxArchiveBytes = good.size() - 1; }},
        {"install folder not this application", [&] {
             site.publish("v0.2", good, key.sign(good));
             options.installFolder = scratch.path;
         }},
    };
    for (const Case& c : cases) {
        const UpdaterOptions saved = options;
        c.prepare();
        auto updater = make();
        checkAndWait(*updater);
        ASSERT_EQ(updater->state(), Updater::State::available("0.2")) << c.what;
        installAndWait(*updater);
        EXPECT_EQ(updater->state(), Updater::State::failed()) << c.what;
        expectInstallUntouched();
        options = saved;
    }
}

TEST_F(UpdaterTest, AShellThatCannotStartFailsAndKeepsRunning) {
    publishSigned("v0.2", "0.2");
    options.shell = (scratch.path / "no-such-shell").string();
    auto updater = make();
    checkAndWait(*updater);
    installAndWait(*updater);
    EXPECT_EQ(updater->state(), Updater::State::failed());
    expectInstallUntouched();
}

TEST_F(UpdaterTest, AFolderThatCannotTakeTheOldCopyFailsAndKeepsRunning) {
    publishSigned("v0.2", "0.2");
    auto updater = make();
    checkAndWait(*updater);
    ASSERT_EQ(updater->state(), Updater::State::available("0.2"));
    {
        // The old copy would be moved aside beside itself.
        Unwritable parent(installed.parent_path());
        if (!parent.held())
            GTEST_SKIP() << "this process can write into any folder here";
        installAndWait(*updater);
    }
    EXPECT_EQ(updater->state(), Updater::State::failed());
    expectInstallUntouched();
}

// The feed's tag is not signed; the version inside the signed archive is. An old archive,
// correctly signed, published under a newer tag is refused, and so is one that names no version
// or another one than its tag.
TEST_F(UpdaterTest, ASignedArchiveMustNameTheTagsVersionAndBeNewer) {
    struct Case {
        const char* what;
        std::string tag;
        std::string manifestText;
    };
    const std::vector<Case> cases = {
        {"an older signed copy under a newer tag", "v0.9", manifest("0.0.5")},
        {"the running version under a newer tag", "v0.9", manifest("0.1.0")},
        {"a newer copy, but not the tag's", "v0.9", manifest("0.3")},
        {"the tag's version written otherwise", "v0.9", manifest("0.9.0")},
        {"no version at all", "v0.9", R"({"identifier":"com.pelmora.menu","team":"testteam"})"},
        {"a version that is no text", "v0.9", R"({"identifier":"com.pelmora.menu","team":"testteam","version":9})"},
    };
    for (const Case& c : cases) {
        auto entries = appEntries(marker(), "0.9");
        entries[1].content = c.manifestText;
        const std::string zip = makeZip(entries);
        site.publish(c.tag, zip, key.sign(zip));
        auto updater = make();
        checkAndWait(*updater);
        ASSERT_EQ(updater->state(), Updater::State::available("0.9")) << c.what;
        installAndWait(*updater);
        EXPECT_EQ(updater->state(), Updater::State::failed(Updater::State::Problem::notNewer)) << c.what;
        expectInstallUntouched();
        EXPECT_FALSE(fs::exists(marker())) << c.what;
    }
}

TEST_F(UpdaterTest, ACheckThatReachesNoOneSaysThereIsNoConnection) {
    // A port nothing listens on any more.
    const int closed = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd); // bound, never listening, now closed
        return int(ntohs(address.sin_port));
    }();
    options.feed = "https://127.0.0.1:" + std::to_string(closed) + "/updates/latest.json";
    {
        auto updater = make();
        updater->check(false);
        ASSERT_TRUE(runUntil(loop, [&] { return !updater->busy(); }));
        EXPECT_EQ(updater->state(), Updater::State::failed(Updater::State::Problem::offline));
    }
    // A site that answers, but not with a release, is no lost connection.
    options.feed = site.feedAddress();
    site.answer("oops", 500);
    auto updater = make();
    checkAndWait(*updater);
    EXPECT_EQ(updater->state(), Updater::State::failed(Updater::State::Problem::general));
}

// A build without a feed or a key of its own asks nothing, ever.
TEST_F(UpdaterTest, WithoutAFeedOrAKeyNothingIsAsked) {
    publishSigned("v0.5", "0.5");
    EXPECT_TRUE(Updater::configured(options));
    const UpdaterOptions saved = options;
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { options.feed.clear(); },
             [&] { options.publicKey.clear(); },
             [&] { options.publicKey = options.publicKey.substr(2); },
             [&] { options.feed = "http://127.0.0.1/updates/latest.json"; },
         }) {
        options = saved;
        change();
        EXPECT_FALSE(Updater::configured(options));
        auto updater = make();
        EXPECT_FALSE(updater->configured());
        updater->start();
        EXPECT_FALSE(updater->started());
        updater->check(false);
        EXPECT_EQ(updater->state(), Updater::State::idle());
        loop.advance(6h);
        loop.runPending();
        EXPECT_EQ(site.feedRequests(), 0);
    }
    // What this build gives by default: nothing to ask.
    EXPECT_FALSE(Updater::configured(Updater::buildOptions()));
}

TEST_F(UpdaterTest, StartChecksQuietlyAfterThirtySecondsThenEverySixHours) {
    publishSigned("v0.0.1", "0.0.1");
    auto updater = make();
    updater->start();
    loop.advance(29s);
    EXPECT_EQ(site.feedRequests(), 0);
    loop.advance(1s);
    ASSERT_TRUE(runUntil(loop, [&] { return site.feedRequests() == 1 && !updater->asking(); }));
    EXPECT_EQ(updater->state(), Updater::State::idle()) << "a quiet check that finds nothing says nothing";
    loop.advance(6h - 31s);
    loop.runPending();
    EXPECT_EQ(site.feedRequests(), 1);
    publishSigned("v0.5", "0.5");
    loop.advance(1s);
    ASSERT_TRUE(runUntil(loop, [&] { return updater->state() == Updater::State::available("0.5"); }));
    EXPECT_EQ(notices.size(), 1U);
}

// What a swap interrupted at each of its steps (a crash, a power cut, the script ended) leaves on
// disk, and what the next start makes of it: one complete installation, never none.
class InterruptedSwapTest : public ::testing::Test {
protected:
    InterruptedSwapTest() { installed = scratch.path / "apps" / "PELMORA"; }
    // A complete copy of that version at the folder.
    void complete(const fs::path& folder, const std::string& version) {
        writeFile(folder / "manifest.json", manifest(version));
        writeFile(folder / "bin" / "PELMORA", launcher(scratch.path / "ran", version), fs::perms::owner_all);
        writeFile(folder / "lib" / "libPELMORADesktop.so", "library " + version);
    }
    // A copy cut short: some files, not all.
    void partial(const fs::path& folder, const std::string& version) {
        writeFile(folder / "manifest.json", manifest(version));
        writeFile(folder / "lib" / "libPELMORADesktop.so", "libr");
    }
    std::string versionAt(const fs::path& folder) {
        if (!Updater::isPELMORA(folder, "testteam"))
            return "incomplete";
        return readFile(folder / "lib" / "libPELMORADesktop.so").substr(8);
    }
    void startAgain() {
        UpdaterOptions options;
        options.team = "testteam";
        options.installFolder = installed;
        options.version = "0.1.0";
        Updater updater(loop, defaults, options); // no feed: it only tidies
        updater.start();
    }

    Scratch scratch;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    fs::path installed;
};

TEST_F(InterruptedSwapTest, TheNextStartLeavesOneCompleteInstallation) {
    const fs::path fresh = Updater::freshPlace(installed);
    const fs::path old = Updater::oldPlace(installed);
    EXPECT_EQ(fresh, installed.string() + ".new");
    EXPECT_EQ(old, installed.string() + ".old");
    struct Case {
        const char* when;
        std::function<void()> leave;
        std::string after; // the version in place afterwards
    };
    const std::vector<Case> cases = {
        {"before anything", [&] { complete(installed, "0.1"); }, "0.1"},
        {"during the copy beside", [&] {
             complete(installed, "0.1");
             partial(fresh, "0.2");
         }, "0.1"},
        {"after the copy, before the exchange", [&] {
             complete(installed, "0.1");
             complete(fresh, "0.2");
         }, "0.1"},
        {"after the exchange, before the old copy was renamed", [&] {
             complete(installed, "0.2");
             complete(fresh, "0.1");
         }, "0.2"},
        {"after the rename, before the script removed the old copy", [&] {
             complete(installed, "0.2");
             complete(old, "0.1");
         }, "0.2"},
        {"half way through removing the old copy", [&] {
             complete(installed, "0.2");
             partial(old, "0.1");
         }, "0.2"},
        {"a leftover of an earlier update of each kind", [&] {
             complete(installed, "0.2");
             partial(fresh, "0.3");
             complete(old, "0.1");
         }, "0.2"},
    };
    for (const Case& c : cases) {
        fs::remove_all(scratch.path / "apps");
        c.leave();
        startAgain();
        EXPECT_EQ(versionAt(installed), c.after) << c.when;
        EXPECT_FALSE(fs::exists(fresh)) << c.when;
        EXPECT_FALSE(fs::exists(old)) << c.when;
    }

    // A folder in place that is not a whole application: nothing beside it is touched, so the
    // only complete copy stays.
    fs::remove_all(scratch.path / "apps");
    partial(installed, "0.2");
    complete(old, "0.1");
    startAgain();
    EXPECT_EQ(versionAt(old), "0.1");
}

// The steps themselves, as the updater takes them: every step leaves the installed folder whole.
TEST_F(InterruptedSwapTest, EachStepKeepsTheInstalledFolderWhole) {
    complete(installed, "0.1");
    const fs::path unpacked = scratch.path / "work" / "unpacked" / "PELMORA";
    complete(unpacked, "0.2");
    fs::create_symlink("libPELMORADesktop.so", unpacked / "lib" / "libPELMORADesktop.so.1");

    ASSERT_TRUE(Updater::placeBeside(unpacked, installed));
    EXPECT_EQ(versionAt(installed), "0.1");
    EXPECT_EQ(versionAt(Updater::freshPlace(installed)), "0.2");
    EXPECT_TRUE(fs::is_symlink(Updater::freshPlace(installed) / "lib" / "libPELMORADesktop.so.1"));
    EXPECT_EQ(fs::status(Updater::freshPlace(installed) / "bin" / "PELMORA").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);

    ASSERT_TRUE(Updater::exchange(installed));
    EXPECT_EQ(versionAt(installed), "0.2");
    EXPECT_EQ(versionAt(Updater::oldPlace(installed)), "0.1");
    EXPECT_FALSE(fs::exists(Updater::freshPlace(installed)));

    // A swap that cannot go on puts the old copy back, whole.
    ASSERT_TRUE(Updater::undoExchange(installed));
    EXPECT_EQ(versionAt(installed), "0.1");
    EXPECT_FALSE(fs::exists(Updater::oldPlace(installed)));

    // Nothing to exchange with: the installed folder stays.
    fs::remove_all(Updater::freshPlace(installed));
    EXPECT_FALSE(Updater::exchange(installed));
    EXPECT_EQ(versionAt(installed), "0.1");
}

// The script's last steps with a real shell: the old copy and the work folder go, the new copy
// starts, whatever was in place of a tool.
TEST_F(InterruptedSwapTest, TheScriptRemovesTheOldCopyAndStartsTheNewOne) {
    complete(installed, "0.2");
    complete(Updater::oldPlace(installed), "0.1");
    fs::create_directories(scratch.path / "work" / "unpacked");
    base::ChildProcess child(
        Updater::swapArguments("/bin/sh", 999999999, installed, scratch.path / "work", "bin/PELMORA"));
    child.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    child.timeLimit = 60s;
    ASSERT_TRUE(child.run());
    EXPECT_EQ(readFile(scratch.path / "ran"), "0.2\n");
    EXPECT_FALSE(fs::exists(Updater::oldPlace(installed)));
    EXPECT_FALSE(fs::exists(scratch.path / "work"));
    EXPECT_EQ(versionAt(installed), "0.2");
}

TEST(UpdatePhrasesTest, EveryTextInFourLanguagesAndTheFailureNamesTheSite) {
    for (const Phrase* phrase : {&UpdatePhrases::title, &UpdatePhrases::available, &UpdatePhrases::detail,
                                 &UpdatePhrases::update, &UpdatePhrases::check, &UpdatePhrases::checking,
                                 &UpdatePhrases::upToDate, &UpdatePhrases::downloading, &UpdatePhrases::installing,
                                 &UpdatePhrases::failed, &UpdatePhrases::version})
        for (Language language : {Language::en, Language::ru, Language::uk, Language::fr})
            EXPECT_FALSE(phrase->text(language).empty());
    for (const Phrase* phrase : {&UpdatePhrases::offline, &UpdatePhrases::notNewer, &UpdatePhrases::packaged})
        for (Language language : {Language::en, Language::ru, Language::uk, Language::fr})
            EXPECT_FALSE(phrase->text(language).empty());
    EXPECT_EQ(UpdatePhrases::failed.en(), "Couldn’t update. Try again later or download it from " PELMORA_UPDATE_SITE ".");
    EXPECT_TRUE(UpdatePhrases::failed.fr().ends_with(PELMORA_UPDATE_SITE "."));
}

} // namespace
