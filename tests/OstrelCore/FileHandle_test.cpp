// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/FileHandle.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "filehandle-XXXXXX").string();
        m_path = fs::canonical(::mkdtemp(pattern.data()));
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

std::string readAll(const FileHandle& handle)
{
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(handle.fd(), buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// A granted folder with one file, and a secret folder beside it that a swapped-in link aims at.
struct Scene {
    TempFolder temp;
    fs::path granted = temp.path() / "granted";
    fs::path secret = temp.path() / "secret";

    Scene()
    {
        fs::create_directories(granted / "sub");
        fs::create_directories(secret);
        write(granted / "sub" / "notes.txt", "granted text");
        write(secret / "notes.txt", "secret text");
    }

    // The folder the check saw is moved away and a link to the secret folder takes its name.
    void swapFolderForLink()
    {
        fs::rename(granted / "sub", granted / "sub.old");
        fs::create_directory_symlink(secret, granted / "sub");
    }
    void swapFileForLink()
    {
        fs::rename(granted / "sub" / "notes.txt", granted / "sub" / "notes.old");
        fs::create_symlink(secret / "notes.txt", granted / "sub" / "notes.txt");
    }
};

const FileHandle::Method methods[] = {FileHandle::Method::best, FileHandle::Method::walk};

} // namespace

TEST(FileHandle, OpensPlainPathsBothWays)
{
    for (auto method : methods) {
        Scene scene;
        auto read = FileHandle::openBeneath(scene.granted.string(), "sub/notes.txt", O_RDONLY, 0600, method);
        ASSERT_TRUE(read.ok()) << read.error().description();
        EXPECT_EQ(readAll(*read), "granted text");

        auto created = FileHandle::openBeneath(scene.granted.string(), "sub/new.txt", O_WRONLY | O_CREAT | O_EXCL,
                                               0600, method);
        ASSERT_TRUE(created.ok()) << created.error().description();
        struct stat info {};
        ASSERT_EQ(::fstat(created->fd(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_NE(::fcntl(created->fd(), F_GETFD) & FD_CLOEXEC, 0);

        auto folder = FileHandle::openBeneath(scene.granted.string(), "", O_RDONLY | O_DIRECTORY, 0600, method);
        EXPECT_TRUE(folder.ok()) << folder.error().description();
        auto root = FileHandle::openBeneath("/", "", O_RDONLY | O_DIRECTORY, 0600, method);
        EXPECT_TRUE(root.ok()) << root.error().description();

        auto missing = FileHandle::openBeneath(scene.granted.string(), "sub/none.txt", O_RDONLY, 0600, method);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code(), OstrelError::Code::failed);
        EXPECT_EQ(missing.error().text(), (scene.granted / "sub/none.txt").string() + ": No such file or directory");
    }
}

TEST(FileHandle, SwappedInLinksNeverLeadOut)
{
    for (auto method : methods) {
        {
            Scene scene;
            scene.swapFolderForLink();
            auto opened = FileHandle::openBeneath(scene.granted.string(), "sub/notes.txt", O_RDONLY, 0600, method);
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error(),
                      OstrelError::forbidden((scene.granted / "sub/notes.txt").string() + " was replaced by a link"));
        }
        {
            Scene scene;
            scene.swapFileForLink();
            auto opened = FileHandle::openBeneath(scene.granted.string(), "sub/notes.txt", O_RDONLY, 0600, method);
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().code(), OstrelError::Code::forbidden);
            // Creating through a dangling swapped-in link must not create the target either.
            fs::remove(scene.secret / "notes.txt");
            auto created = FileHandle::openBeneath(scene.granted.string(), "sub/notes.txt",
                                                   O_WRONLY | O_CREAT | O_TRUNC, 0600, method);
            ASSERT_FALSE(created.ok());
            EXPECT_EQ(created.error().code(), OstrelError::Code::forbidden);
            EXPECT_FALSE(fs::exists(scene.secret / "notes.txt"));
        }
        {
            // The anchor itself swapped for a link.
            Scene scene;
            fs::rename(scene.granted, scene.temp.path() / "granted.old");
            fs::create_directory_symlink(scene.secret, scene.granted);
            auto opened = FileHandle::openBeneath(scene.granted.string(), "notes.txt", O_RDONLY, 0600, method);
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().code(), OstrelError::Code::forbidden);
        }
    }
}

TEST(FileHandle, RefusesPathsNotInCanonicalForm)
{
    Scene scene;
    for (const char* relative : {"../secret/notes.txt", "sub/./notes.txt", "/sub/notes.txt"}) {
        auto opened = FileHandle::openBeneath(scene.granted.string(), relative, O_RDONLY);
        ASSERT_FALSE(opened.ok()) << relative;
        EXPECT_EQ(opened.error().code(), OstrelError::Code::invalidValue) << relative;
    }
    EXPECT_FALSE(FileHandle::openBeneath("relative", "x", O_RDONLY).ok());
    EXPECT_FALSE(FileHandle::openBeneath(scene.granted.string(), std::string("sub/a\0b", 7), O_RDONLY).ok());
}

namespace {

// A guard that lets everything through and runs `between` after its check: the moment another
// process could swap a link in.
class RacingGuard final : public AccessGuard {
public:
    std::function<void()> between;

    Result<URL> readable(const URL& url) override { return checked(url); }
    Result<URL> writable(const URL& url) override { return checked(url); }
    Result<void> reachable(std::string_view) override { return {}; }
    std::vector<GrantedRoot> grantedRoots() override { return {}; }

private:
    Result<URL> checked(const URL& url)
    {
        if (between)
            between();
        return url;
    }
};

} // namespace

TEST(AccessGuardOpen, ChecksThenOpensWithoutFollowingLinks)
{
    Scene scene;
    RacingGuard guard;
    const URL notes = URL::fileURL((scene.granted / "sub/notes.txt").string());
    auto before = guard.open(notes, O_RDONLY);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(readAll(*before), "granted text");

    guard.between = [&] { scene.swapFolderForLink(); };
    auto after = guard.open(notes, O_RDONLY);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), OstrelError::forbidden(notes.path() + " was replaced by a link"));
}
