// SPDX-License-Identifier: MIT
#pragma once

#include "host/MountSource.h"
#include "host/RunLoop.h"
#include "island/IslandNotice.h"
#include "spine/Phrase.h"

#include <Base/Files.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
class Trash;
}

namespace pelmora {

// The installer's texts; the functions put the application's name into theirs.
namespace InstallPhrases {
extern const Phrase installButton;
std::string install(std::string_view name);
std::string installing(std::string_view name);
std::string failed(std::string_view name);
std::string installed(std::string_view name);
// The image could not be unmounted, so it was not moved to the Trash.
std::string stillMounted(std::string_view image);
} // namespace InstallPhrases

// Offers to install the application of a disk image the person has just mounted: notices the new
// mount, finds the image file behind it and the application at its top (a "*.app" folder or an
// AppImage file), and asks in a notice. "Install" closes running copies, copies the new one beside
// the old under a temporary name, sets the old one aside, puts the new one in its place, moves the
// old one to the Trash (or back, when a step fails), ejects the image, moves the image to the Trash
// when it lies in the downloads or on the desktop, "dmgTrash" is on and the eject let go of it, and
// tells the result with "Open" (and that the image is still mounted, when it is). Main thread; the lookups and the installation run on threads of their own.
class DiskImageInstaller {
public:
    static constexpr double listingLimit = 8; // seconds, for both listings together
    static constexpr double copyLimit = 600;
    static constexpr double ejectLimit = 20;
    static constexpr int quitChecks = 50;

    // The image file behind a mounted volume, and the block devices to let go of at eject.
    struct Image {
        std::filesystem::path file;
        std::string device; // the mounted block device ("/dev/loop3p1")
        std::string loop;   // the loop device behind it ("/dev/loop3")
        bool operator==(const Image&) const = default;
    };
    struct Places {
        std::filesystem::path applications;           // where applications go; made when missing
        std::vector<std::filesystem::path> downloads; // images inside these go to the Trash
    };
    struct Hooks {
        // The image behind a volume, or none; blocks, any thread.
        std::function<std::optional<Image>(const std::filesystem::path& volume)> imageOf;
        // Unmounts the volume and lets go of its loop device; whether the volume is no longer
        // mounted. Any thread.
        std::function<bool(const std::filesystem::path& volume, const Image& image)> eject;
        // The processes running from the installed application. Main thread.
        std::function<std::vector<int>(const std::filesystem::path& destination)> runningCopies;
        // Asks a process to close through its windows. Main thread.
        std::function<void(int pid)> askToClose;
        // Any thread.
        std::function<bool(int pid)> running;
        std::function<void(int pid)> terminate;
        std::function<void(IslandNotice)> notify;
        // The setting "dmgTrash" now.
        std::function<bool()> trashImages;
        std::function<void(const std::filesystem::path& application)> open;
        std::function<QImage(const std::filesystem::path&)> icon;
        // Runs work on a thread of its own.
        std::function<void(std::function<void()>)> background;
        // Moves a file or folder where nothing is (base::renameNoReplace). Any thread.
        std::function<base::Result<void, base::FileError>(const std::filesystem::path& from,
                                                          const std::filesystem::path& to)>
            rename;
    };

    // The Trash is shared with the installations under way, which may outlive the installer.
    DiskImageInstaller(RunLoop& loop, MountSource& mounts, std::shared_ptr<ostrel::Trash> trash,
                       Places places, Hooks hooks = {});
    ~DiskImageInstaller();
    DiskImageInstaller(const DiskImageInstaller&) = delete;
    DiskImageInstaller& operator=(const DiskImageInstaller&) = delete;

    // Follows new mounts (true) or stops (false); the same value again changes nothing. An
    // installation under way still ends and tells its result.
    void enable(bool on);
    bool enabled() const { return m_mounts.watching(); }
    bool busy() const { return m_busy; }
    // How long running copies get to close before they are sent SIGTERM (tests shorten it).
    std::chrono::milliseconds quitWait{5000};
    // The copying program, given "-a -T -- <application> <new name>"; a failure it reports with
    // no output is told by its file name.
    std::string copyTool = "/bin/cp";

    // Starts an installation unless one runs.
    void install(const std::filesystem::path& app, const std::filesystem::path& volume,
                 const Image& image);
    // Whether the image lies inside one of the places' download folders.
    bool isDownload(const std::filesystem::path& image) const;

    // The two listing programs and the time they get together.
    struct Listings {
        std::string findmnt = "/usr/bin/findmnt";
        std::string losetup = "/usr/sbin/losetup";
        double limit = listingLimit;
    };
    // The image behind the volume through findmnt and losetup; none for a mount that is no loop
    // device, a listing that fails or a lookup that takes longer than the limit.
    // The island's notices offering an app found on an image ("Install %@?" with the image's
    // file name) and telling it installed (with where it went, or that the image stays mounted);
    // their buttons do nothing until the installer gives them its own.
    static IslandNotice offerNotice(const std::string& app, const std::string& imageFile);
    static IslandNotice installedNotice(const std::string& app, const std::string& detail, bool stillMounted);
    // The notices the pictures show, in the current language: an app offered from an image in the
    // downloads, installed with the image still mounted, and installed in home's applications.
    // The image is an ISO one, the kind this desktop's image mounter opens (a Mac's compressed
    // image does not mount here).
    static std::vector<IslandNotice> sampleNotices(const std::filesystem::path& home);

    static std::optional<Image> imagePath(const std::filesystem::path& volume);
    static std::optional<Image> imagePath(const std::filesystem::path& volume,
                                          const Listings& listings);
    // The same from the two listings' JSON ("findmnt --json --list", "losetup --json --list").
    static std::optional<Image> imageIn(std::string_view findmnt, std::string_view losetup,
                                        const std::filesystem::path& volume);
    // The programs that unmount, found in PATH, the mount table that tells whether they did, and
    // the time each program gets.
    struct Unmounting {
        std::string udisksctl = "udisksctl";
        std::string gio = "gio";
        std::string mountTable = "/proc/self/mountinfo";
        double limit = ejectLimit;
    };
    // Unmounts the volume through udisks2 ("udisksctl unmount"), else through the desktop's own
    // GIO ("gio mount -u"), then deletes the loop device; whether the volume is off the mount
    // table afterwards (by the programs' statuses when the table cannot be read). A volume that
    // is not mounted any more needs no unmounting.
    static bool unmount(const std::filesystem::path& volume, const Image& image);
    static bool unmount(const std::filesystem::path& volume, const Image& image,
                        const Unmounting& how);
    // The application at the top of the volume: the first "*.app" folder or AppImage file (links
    // never count) whose name lacks "uninstall", else the first of them; hidden entries skipped.
    static std::optional<std::filesystem::path> app(const std::filesystem::path& volume);
    // The name people read: the file name without its extension.
    static std::string appName(const std::filesystem::path& app);
    // The desktop's default hooks.
    static Hooks desktopHooks();

private:
    void mounted(const std::filesystem::path& volume);
    void offer(const std::filesystem::path& app, const std::filesystem::path& volume,
               const Image& image);
    void finished(const std::string& name, const std::filesystem::path& at,
                  const std::optional<std::string>& error,
                  const std::optional<std::filesystem::path>& stillMounted);

    RunLoop& m_loop;
    MountSource& m_mounts;
    std::shared_ptr<ostrel::Trash> m_trash;
    Places m_places;
    Hooks m_hooks;
    bool m_busy = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
