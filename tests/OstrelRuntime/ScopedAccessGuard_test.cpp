// SPDX-License-Identifier: MIT
#include <OstrelRuntime/ScopedAccessGuard.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace ostrel;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string readAll(const FileHandle& handle)
{
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(handle.fd(), buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

URL fileURL(const fs::path& path) { return URL::fileURL(path.string()); }

// A home folder with sensitive places, an engine storage folder and a folder of papers, all in
// a temporary folder; a guard over them with a clock that only moves when told.
class ScopedAccessGuardTest : public testing::Test {
protected:
    ScopedAccessGuardTest()
    {
        std::string pattern = (fs::temp_directory_path() / "guard-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        home = root / "home" / "ann";
        storage = root / "storage";
        docs = home / "Docs";
        write(docs / "a.txt", "a");
        write(home / "Docs2" / "a.txt", "docs2");
        write(home / ".ssh" / "config", "Host *");
        write(home / ".zshrc", "export PATH");
        write(home / ".local/share/keyrings/login.keyring", "k");
        write(home / ".local/share/fish/fish_history", "- cmd: ls");
        write(home / ".mozilla/firefox/profiles.ini", "[General]");
        write(storage / "undo.json", "{}");
        guard = std::make_unique<ScopedAccessGuard>(fileURL(home), ScopedAccessGuard::systemRoots(),
                                                    std::vector<URL>{fileURL(storage)}, clock);
    }
    ~ScopedAccessGuardTest() override { fs::remove_all(root); }

    fs::path root, home, storage, docs;
    base::ManualClock clock;
    std::unique_ptr<ScopedAccessGuard> guard;
};

} // namespace

TEST_F(ScopedAccessGuardTest, NothingIsGrantedAtFirst)
{
    EXPECT_TRUE(guard->grantedRoots().empty());
    EXPECT_EQ(guard->readable(fileURL(docs / "a.txt")).error(), OstrelError::outOfScope((docs / "a.txt").string()));
    EXPECT_EQ(guard->reachable("example.com").error(), OstrelError::outOfScope("network host example.com"));
}

TEST_F(ScopedAccessGuardTest, FolderAndFileGrants)
{
    guard->grant(fileURL(docs), false);
    guard->grant(fileURL(home / "New"), true); // not there yet: a folder grant
    guard->grant(fileURL(home / "Docs2" / "a.txt"), true, "task-1");
    const std::vector<GrantedRoot> expected{{fileURL(docs), false, false},
                                            {fileURL(home / "New"), true, false},
                                            {fileURL(home / "Docs2" / "a.txt"), true, true}};
    EXPECT_EQ(guard->grantedRoots(), expected);

    EXPECT_EQ(*guard->readable(fileURL(docs / "a.txt")), fileURL(docs / "a.txt"));
    EXPECT_EQ(*guard->readable(fileURL(docs / "deeper" / "not-yet.txt")), fileURL(docs / "deeper" / "not-yet.txt"));
    EXPECT_EQ(*guard->readable(fileURL(docs)), fileURL(docs));
    // Standardised before matching.
    EXPECT_EQ(*guard->readable(fileURL(docs / "x" / ".." / "." / "a.txt")), fileURL(docs / "a.txt"));
    EXPECT_EQ(guard->readable(fileURL(docs / ".." / "Docs2" / "b.txt")).error(),
              OstrelError::outOfScope((home / "Docs2" / "b.txt").string()));

    write(home / "New" / "later.txt", "made after the grant");
    EXPECT_TRUE(guard->writable(fileURL(home / "New" / "later.txt")).ok());

    // A single file: only itself.
    EXPECT_TRUE(guard->writable(fileURL(home / "Docs2" / "a.txt")).ok());
    EXPECT_EQ(guard->readable(fileURL(home / "Docs2" / "b.txt")).error().code(), OstrelError::Code::outOfScope);
    EXPECT_EQ(guard->readable(fileURL(home / "Docs2")).error().code(), OstrelError::Code::outOfScope);
    EXPECT_EQ(guard->readable(fileURL(home / "Docs2" / "a.txt" / "x")).error().code(), OstrelError::Code::outOfScope);

    // Read-only, until a writable grant covers it too.
    EXPECT_EQ(guard->writable(fileURL(docs / "a.txt")).error(),
              OstrelError::outOfScope((docs / "a.txt").string() + " is granted read-only"));
    guard->grant(fileURL(docs / "a.txt"), true);
    EXPECT_TRUE(guard->writable(fileURL(docs / "a.txt")).ok());
}

TEST_F(ScopedAccessGuardTest, GrantsMatchExactPathsWhileRefusalsIgnoreCase)
{
    write(home / "docs" / "a.txt", "a different folder on this file system");
    guard->grant(fileURL(docs), true);
    guard->grant(fileURL(home), true);
    guard->revoke(fileURL(home));
    EXPECT_EQ(guard->grantedRoots().size(), 1u);

    EXPECT_TRUE(guard->readable(fileURL(docs / "a.txt")).ok());
    EXPECT_EQ(guard->readable(fileURL(home / "docs" / "a.txt")).error(),
              OstrelError::outOfScope((home / "docs" / "a.txt").string()));
    EXPECT_EQ(guard->readable(fileURL(home / "DOCS" / "a.txt")).error().code(), OstrelError::Code::outOfScope);
    EXPECT_EQ(guard->readable(fileURL(home / "Docs2" / "a.txt")).error().code(), OstrelError::Code::outOfScope);

    // Revoking another spelling is revoking another place.
    guard->revoke(fileURL(home / "DOCS"));
    EXPECT_TRUE(guard->readable(fileURL(docs / "a.txt")).ok());
    guard->revoke(fileURL(docs / "sub" / ".."));
    EXPECT_TRUE(guard->grantedRoots().empty());

    // Refusals compare without case.
    guard->grant(fileURL(home), true);
    EXPECT_EQ(guard->readable(fileURL(home / ".SSH" / "config")).error(),
              OstrelError::forbidden((home / ".SSH" / "config").string()));
}

TEST_F(ScopedAccessGuardTest, EndTimesAndTasks)
{
    const base::WallTime now = clock.now();
    guard->grant(fileURL(docs), false, std::nullopt, now - 1s);
    EXPECT_TRUE(guard->grantedRoots().empty());
    EXPECT_EQ(guard->readable(fileURL(docs / "a.txt")).error().code(), OstrelError::Code::outOfScope);

    guard->grant(fileURL(docs), false, std::nullopt, now);
    EXPECT_TRUE(guard->readable(fileURL(docs / "a.txt")).ok()); // ending exactly now: still in force
    clock.advance(1ms);
    EXPECT_EQ(guard->readable(fileURL(docs / "a.txt")).error().code(), OstrelError::Code::outOfScope);
    EXPECT_TRUE(guard->grantedRoots().empty());

    guard->grant(fileURL(docs), false, "task-1");
    guard->grant(fileURL(home / "Docs2"), true, "task-2", now + 1h);
    guard->grant(fileURL(home / "New"), true);
    // A grant is not limited to its task while it lasts.
    EXPECT_TRUE(guard->readable(fileURL(docs / "a.txt")).ok());
    guard->revokeTask("task-1");
    EXPECT_EQ(guard->readable(fileURL(docs / "a.txt")).error().code(), OstrelError::Code::outOfScope);
    EXPECT_TRUE(guard->writable(fileURL(home / "Docs2" / "a.txt")).ok());
    clock.advance(2h);
    EXPECT_EQ(guard->grantedRoots(), (std::vector<GrantedRoot>{{fileURL(home / "New"), true, false}}));
    guard->revokeTask("task-3");
    EXPECT_EQ(guard->grantedRoots().size(), 1u);
}

TEST_F(ScopedAccessGuardTest, ForbiddenPlacesStayRefusedWhenGranted)
{
    guard->grant(URL::fileURL("/"), true);
    guard->grant(fileURL(home), true);
    const fs::path refused[] = {
        home / ".ssh" / "config",
        home / ".ssh",
        home / ".zshrc",
        home / ".bash_history",
        home / ".config" / "google-chrome" / "Default" / "Cookies",
        home / ".local/share/keyrings/login.keyring",
        home / ".local/share/fish/fish_history",
        home / ".mozilla/firefox/profiles.ini",
        home / ".password-store" / "mail.gpg.txt",
        home / ".local/share/PELMORA" / "x",
        home / ".local/share/Trash" / "files",
        storage / "undo.json",
        storage,
        "/etc/hosts",
        "/usr/bin/env",
        "/var/tmp/x",
        "/proc/self/environ",
        "/sys/kernel",
        "/dev/null",
        "/run/user",
        "/root/.profile",
        "/boot",
        "/lib/x",
        "/opt/app",
    };
    for (const auto& place : refused) {
        auto read = guard->readable(fileURL(place));
        ASSERT_FALSE(read.ok()) << place;
        EXPECT_EQ(read.error().code(), OstrelError::Code::forbidden) << place << ": " << read.error().description();
        EXPECT_EQ(guard->restorable(fileURL(place)).error().code(), OstrelError::Code::forbidden) << place;
    }
    // The message names the place as resolved.
    EXPECT_EQ(guard->readable(URL::fileURL("/proc/self/environ")).error(),
              OstrelError::forbidden("/proc/" + std::to_string(::getpid()) + "/environ"));
    EXPECT_EQ(guard->readable(fileURL(home / ".zshrc")).error(),
              OstrelError::forbidden((home / ".zshrc").string()));
    // Near misses are allowed.
    for (const auto& place : {home / ".sshx" / "a", home / "Docs" / ".ssh", home / ".zshrc.d" / "a", root / "etc"})
        EXPECT_TRUE(guard->readable(fileURL(place)).ok()) << place;
}

TEST_F(ScopedAccessGuardTest, AForbiddenRootWrittenWithATrailingSlashStillRefuses)
{
    write(root / "vault" / "a.txt", "v");
    ScopedAccessGuard slashed(fileURL(home), {"/etc/", "/usr//"}, {URL::fileURL((root / "vault").string() + "/")},
                              clock);
    slashed.grant(URL::fileURL("/"), true);
    const fs::path refused[] = {"/etc/hosts", "/etc", "/usr/bin/env", root / "vault" / "a.txt"};
    for (const auto& place : refused) {
        auto read = slashed.readable(fileURL(place));
        ASSERT_FALSE(read.ok()) << place;
        EXPECT_EQ(read.error(), OstrelError::forbidden(place.string())) << place;
    }
    EXPECT_TRUE(slashed.readable(fileURL(root / "vault2")).ok());
}

TEST_F(ScopedAccessGuardTest, SecretNamesAnywhere)
{
    guard->grant(fileURL(docs), true);
    const std::pair<const char*, const char*> names[] = {
        {"server.PEM", "a key or keychain file"},   {"backup.kdbx", "a key or keychain file"},
        {"vpn.ovpn", "a key or keychain file"},     {"login.keychain-db", "a key or keychain file"},
        {".env", "a credentials file"},             {".env.local", "a credentials file"},
        {".netrc", "a credentials file"},           {"credentials", "a credentials file"},
        {"Credentials.json", "a credentials file"}, {"id_ed25519.pub", "an SSH key"},
        {"id_rsa", "an SSH key"},                   {"ID_ECDSA_old", "an SSH key"},
    };
    for (const auto& [name, reason] : names) {
        const fs::path place = docs / "deep" / name;
        EXPECT_EQ(guard->readable(fileURL(place)).error(),
                  OstrelError::forbidden(place.string() + " (" + reason + ")"))
            << name;
        EXPECT_EQ(ScopedAccessGuard::secretReason(fileURL(place)), std::optional<std::string>(reason)) << name;
    }
    for (const char* name : {"notes.txt", "environment", "pem", "key.txt", "my_id_rsa", "credentials.yaml"}) {
        EXPECT_EQ(ScopedAccessGuard::secretReason(fileURL(docs / name)), std::nullopt) << name;
        EXPECT_TRUE(guard->readable(fileURL(docs / name)).ok()) << name;
    }
}

TEST_F(ScopedAccessGuardTest, LinksAreFollowedToWhatTheyReach)
{
    guard->grant(fileURL(docs), true);
    fs::create_symlink("/etc/hostname", docs / "host-link");
    fs::create_directory_symlink(home / ".ssh", docs / "keys");
    fs::create_directory_symlink(home / "Docs2", docs / "other");
    fs::create_symlink(docs / "missing-target", docs / "dangling");

    EXPECT_EQ(guard->readable(fileURL(docs / "host-link")).error(), OstrelError::forbidden("/etc/hostname"));
    EXPECT_EQ(guard->readable(fileURL(docs / "keys" / "config")).error(),
              OstrelError::forbidden((home / ".ssh" / "config").string()));
    EXPECT_EQ(guard->readable(fileURL(docs / "other" / "a.txt")).error(),
              OstrelError::outOfScope((home / "Docs2" / "a.txt").string()));
    guard->grant(fileURL(home / "Docs2"), false);
    EXPECT_EQ(*guard->readable(fileURL(docs / "other" / "a.txt")), fileURL(home / "Docs2" / "a.txt"));

    for (const auto& place : {docs / "dangling", docs / "dangling" / "child.txt"})
        EXPECT_EQ(guard->writable(fileURL(place)).error(),
                  OstrelError::forbidden(place.string() + " goes through a link to a place that doesn't exist"))
            << place;
}

TEST_F(ScopedAccessGuardTest, UrlsThatAreNotLocalFiles)
{
    guard->grant(URL::fileURL("/"), true);
    for (const char* text : {"https://example.com/a.txt", "file://host/tmp/x", "ftp://localhost/tmp"}) {
        auto read = guard->readable(*URL::parse(text));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error(), OstrelError::outOfScope(text));
    }
    EXPECT_EQ(guard->readable(URL::fileURL("/tmp/a\0b"s)).error(), OstrelError::forbidden("a path with a NUL character"));
}

TEST_F(ScopedAccessGuardTest, APathWithANulIsNeverCutShort)
{
    // No place has such a name: the grant covers nothing, least of all the folder the text
    // before the NUL names, and revoking it leaves that folder's own grant alone.
    const URL withNul = URL::fileURL(docs.string() + "\0/x"s);
    EXPECT_EQ(ScopedAccessGuard::canonical(withNul), withNul);
    guard->grant(withNul, true);
    EXPECT_EQ(guard->grantedRoots(), (std::vector<GrantedRoot>{{withNul, true, false}}));
    EXPECT_EQ(guard->writable(fileURL(docs / "a.txt")).error(), OstrelError::outOfScope((docs / "a.txt").string()));

    guard->grant(fileURL(docs), false);
    guard->revoke(withNul);
    EXPECT_EQ(guard->grantedRoots(), (std::vector<GrantedRoot>{{fileURL(docs), false, false}}));
}

TEST_F(ScopedAccessGuardTest, HostsAndRestoring)
{
    guard->allowHost("Example.COM");
    EXPECT_TRUE(guard->reachable("example.com").ok());
    EXPECT_TRUE(guard->reachable("API.example.com").ok());
    EXPECT_EQ(guard->reachable("badexample.com").error(), OstrelError::outOfScope("network host badexample.com"));
    EXPECT_EQ(guard->reachable("example.com.evil.net").error().code(), OstrelError::Code::outOfScope);

    // Not granted, yet an undo may write back there.
    EXPECT_EQ(*guard->restorable(fileURL(home / "Elsewhere" / "b.txt")), fileURL(home / "Elsewhere" / "b.txt"));
    EXPECT_EQ(guard->writable(fileURL(home / "Elsewhere" / "b.txt")).error().code(), OstrelError::Code::outOfScope);
    auto restored = guard->openForRestore(fileURL(docs / "restored.txt"), O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_TRUE(restored.ok()) << restored.error().description();
    EXPECT_TRUE(fs::exists(docs / "restored.txt"));
}

TEST_F(ScopedAccessGuardTest, OpensOnlyWhatTheGrantsAllow)
{
    guard->grant(fileURL(docs), false);
    guard->grant(fileURL(home / "Docs2" / "a.txt"), true);

    auto read = guard->open(fileURL(docs / "a.txt"), O_RDONLY);
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(readAll(*read), "a");
    EXPECT_EQ(guard->open(fileURL(docs / "a.txt"), O_WRONLY | O_TRUNC).error(),
              OstrelError::outOfScope((docs / "a.txt").string() + " is granted read-only"));
    EXPECT_EQ(guard->open(fileURL(docs / "new.txt"), O_RDONLY | O_CREAT).error().code(), OstrelError::Code::outOfScope);
    EXPECT_FALSE(fs::exists(docs / "new.txt"));

    auto single = guard->open(fileURL(home / "Docs2" / "a.txt"), O_WRONLY | O_APPEND);
    ASSERT_TRUE(single.ok()) << single.error().description();
    ASSERT_EQ(::write(single->fd(), "+", 1), 1);
    auto folder = guard->open(fileURL(docs), O_RDONLY | O_DIRECTORY);
    EXPECT_TRUE(folder.ok());
}

namespace {

// Reading the time is the guard's last step between its check and the open, which makes it
// the place to swap a link in exactly once.
class SwappingClock final : public base::Clock {
public:
    mutable std::function<void()> swap;
    base::WallTime now() const override
    {
        if (auto once = std::exchange(swap, nullptr))
            once();
        return base::WallTime{std::chrono::seconds{1'800'000'000}};
    }
    base::MonoTime monotonic() const override { return {}; }
};

} // namespace

TEST_F(ScopedAccessGuardTest, ALinkSwappedInAfterTheCheckIsRefused)
{
    const fs::path secret = root / "secret";
    write(secret / "notes.txt", "secret");
    write(docs / "sub" / "notes.txt", "granted");
    write(root / "elsewhere" / "sub" / "notes.txt", "secret");
    SwappingClock swapping;
    ScopedAccessGuard racing(fileURL(home), ScopedAccessGuard::systemRoots(), {}, swapping);
    racing.grant(fileURL(docs), true);
    racing.grant(fileURL(docs / "sub" / "notes.txt"), false);

    struct Case {
        const char* what;
        std::function<void()> swap;
        int flags;
    };
    const Case cases[] = {
        {"a folder on the way",
         [&] {
             fs::rename(docs / "sub", docs / "sub.real");
             fs::create_directory_symlink(secret, docs / "sub");
         },
         O_RDONLY},
        {"the file itself",
         [&] {
             fs::rename(docs / "sub" / "notes.txt", docs / "sub" / "notes.real");
             fs::create_symlink(secret / "notes.txt", docs / "sub" / "notes.txt");
         },
         O_WRONLY | O_TRUNC},
        {"the granted folder",
         [&] {
             fs::rename(docs, home / "Docs.real");
             fs::create_directory_symlink(root / "elsewhere", docs);
         },
         O_RDONLY},
    };
    for (const auto& c : cases) {
        swapping.swap = c.swap;
        auto opened = racing.open(fileURL(docs / "sub" / "notes.txt"), c.flags);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error().code(), OstrelError::Code::forbidden) << c.what << ": " << opened.error().description();
        EXPECT_EQ(readAll(*FileHandle::openBeneath(secret.string(), "notes.txt", O_RDONLY)), "secret") << c.what;
        // Put things back for the next case.
        if (fs::is_symlink(docs)) {
            fs::remove(docs);
            fs::rename(home / "Docs.real", docs);
        }
        if (fs::is_symlink(docs / "sub")) {
            fs::remove(docs / "sub");
            fs::rename(docs / "sub.real", docs / "sub");
        }
        if (fs::is_symlink(docs / "sub" / "notes.txt")) {
            fs::remove(docs / "sub" / "notes.txt");
            fs::rename(docs / "sub" / "notes.real", docs / "sub" / "notes.txt");
        }
        auto again = racing.open(fileURL(docs / "sub" / "notes.txt"), O_RDONLY);
        ASSERT_TRUE(again.ok()) << c.what << ": " << again.error().description();
        EXPECT_EQ(readAll(*again), "granted");
    }
}

// Another thread keeps swapping a granted folder for a link to a secret one while files are
// opened through the guard; no open may ever reach the secret.
TEST_F(ScopedAccessGuardTest, SwappedLinksCannotEscapeAnOpen)
{
    const fs::path secret = root / "secret";
    write(secret / "notes.txt", "secret");
    write(docs / "sub" / "notes.txt", "granted");
    guard->grant(fileURL(docs), true);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            fs::rename(docs / "sub", docs / "sub.real");
            fs::create_directory_symlink(secret, docs / "sub");
            std::this_thread::yield();
            fs::remove(docs / "sub");
            fs::rename(docs / "sub.real", docs / "sub");
        }
    });
    int opened = 0;
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        auto file = guard->open(fileURL(docs / "sub" / "notes.txt"), O_RDONLY);
        if (file.ok()) {
            ++opened;
            ASSERT_EQ(readAll(*file), "granted");
        } else {
            ++refused;
            const auto code = file.error().code();
            ASSERT_TRUE(code == OstrelError::Code::forbidden || code == OstrelError::Code::outOfScope
                        || code == OstrelError::Code::failed)
                << file.error().description();
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(opened + refused, 3000);
}

TEST_F(ScopedAccessGuardTest, CanonicalForm)
{
    fs::create_directory_symlink(docs, home / "docs-link");
    EXPECT_EQ(ScopedAccessGuard::canonical(fileURL(home / "docs-link" / "a.txt")), fileURL(docs / "a.txt"));
    EXPECT_EQ(ScopedAccessGuard::canonical(fileURL(home / "docs-link" / "new" / ".." / "b" / "c.txt")),
              fileURL(docs / "b" / "c.txt"));
    EXPECT_EQ(ScopedAccessGuard::canonical(URL::fileURL("/../..//tmp/./")), URL::fileURL("/tmp"));
    EXPECT_EQ(ScopedAccessGuard::canonical(URL::fileURL("/")), URL::fileURL("/"));
    EXPECT_EQ(guard->home(), fileURL(home));
}

TEST_F(ScopedAccessGuardTest, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string task = "task-" + std::to_string(t);
                guard->grant(fileURL(docs), false, task);
                // Other threads revoke only their own tasks' grants.
                if (!guard->readable(fileURL(docs / "a.txt")).ok())
                    ++failures;
                guard->revokeTask(task);
                guard->allowHost("host" + std::to_string(t) + ".test");
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(guard->grantedRoots().empty());
    EXPECT_TRUE(guard->reachable("a.host5.test").ok());
}

TEST_F(ScopedAccessGuardTest, ASystemFolderHoldingTheHomeFolderRefusesTheRestOfIt)
{
    const fs::path var = root / "var";
    const fs::path varHome = var / "home" / "ann";
    write(varHome / "Docs" / "a.txt", "a");
    write(var / "lib" / "db", "d");
    ScopedAccessGuard homeUnderVar(fileURL(varHome), {var.string(), "/etc"}, {}, clock);
    homeUnderVar.grant(URL::fileURL("/"), true);
    EXPECT_TRUE(homeUnderVar.readable(fileURL(varHome / "Docs" / "a.txt")).ok());
    EXPECT_TRUE(homeUnderVar.readable(fileURL(varHome)).ok());
    for (const auto& place : {var / "lib" / "db", var / "home" / "bob" / "a.txt", var, varHome / ".ssh" / "config"})
        EXPECT_EQ(homeUnderVar.readable(fileURL(place)).error(), OstrelError::forbidden(place.string())) << place;
    EXPECT_EQ(homeUnderVar.readable(URL::fileURL("/etc/hosts")).error().code(), OstrelError::Code::forbidden);

    // The same for the administrator, whose home folder is /root.
    ScopedAccessGuard administrator(URL::fileURL("/root"), ScopedAccessGuard::systemRoots(), {}, clock);
    administrator.grant(URL::fileURL("/root/Papers"), false);
    EXPECT_TRUE(administrator.readable(URL::fileURL("/root/Papers/a.txt")).ok());
    EXPECT_EQ(administrator.readable(URL::fileURL("/root/.ssh/id_ed25519")).error().code(), OstrelError::Code::forbidden);
    EXPECT_EQ(administrator.readable(URL::fileURL("/root/.gnupg/x")).error().code(), OstrelError::Code::forbidden);
}
