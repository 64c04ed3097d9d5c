// SPDX-License-Identifier: MIT
// The disk-image installer: the image lookup on recorded listings, the application rule on real
// folders, and the whole installation over an ISO image made by xorriso and unpacked as the
// volume that a mount source in memory mounts: real copying, real running copies, and the
// freedesktop Trash read back by trash-list.
#include "clipboard/DiskImageInstaller.h"

#include "host/ManualRunLoop.h"
#include "host/MountSource.h"
#include "island/IslandModel.h"

#include <Base/ChildProcess.h>
#include <OstrelMac/Trash.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <iterator>
#include <thread>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void installerWrite(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string installerRead(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

base::ChildProcessResult installerRun(std::vector<std::string> arguments,
                                      std::vector<std::string> environment = {}) {
    base::ChildProcess child(std::move(arguments));
    if (!environment.empty())
        child.environment = std::move(environment);
    child.mergeStandardError = true;
    child.timeLimit = 60s;
    auto result = child.run();
    return result.ok() ? *result : base::ChildProcessResult{};
}

constexpr std::string_view kFindmnt = R"json({
   "filesystems": [
      {"target": "/", "source": "/dev/nvme0n1p2"},
      {"target": "/media/me/USB STICK", "source": "/dev/sdb1"},
      {"target": "/mnt/share", "source": "server:/export"},
      {"target": "/media/me/Example Installer", "source": "/dev/loop3p1"},
      {"target": "/media/me/Plain", "source": "/dev/loop7"},
      {"target": "/media/me/Gone", "source": "/dev/loop8"},
      {"target": "/media/me/Bound", "source": "/dev/loop9[/sub]"}
   ]
})json";
constexpr std::string_view kLosetup = R"json({
   "loopdevices": [
      {"name": "/dev/loop3", "sizelimit": 0, "offset": 0, "autoclear": true, "ro": true,
       "back-file": "/home/me/Downloads/Example \"1.0\".iso", "dio": false, "log-sec": 512},
      {"name": "/dev/loop7", "back-file": "/home/me/-odd name.img"},
      {"name": "/dev/loop8", "back-file": "/home/me/Downloads/gone.iso (deleted)"},
      {"name": "/dev/loop9", "back-file": "/home/me/bound.iso"}
   ]
})json";

} // namespace

TEST(DiskImageLookup, TheImageBehindAVolumeComesFromBothListings) {
    using Image = DiskImageInstaller::Image;
    const struct {
        std::string volume;
        std::optional<Image> image;
    } cases[] = {
        {"/media/me/Example Installer",
         Image{"/home/me/Downloads/Example \"1.0\".iso", "/dev/loop3p1", "/dev/loop3"}},
        {"/media/me/Example Installer/",
         Image{"/home/me/Downloads/Example \"1.0\".iso", "/dev/loop3p1", "/dev/loop3"}},
        {"/media/me/Plain", Image{"/home/me/-odd name.img", "/dev/loop7", "/dev/loop7"}},
        {"/media/me/USB STICK", std::nullopt},
        {"/mnt/share", std::nullopt},
        {"/media/me/Gone", std::nullopt},
        {"/media/me/Bound", std::nullopt},
        {"/media/me/Unknown", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskImageInstaller::imageIn(kFindmnt, kLosetup, c.volume), c.image) << c.volume;
    EXPECT_EQ(DiskImageInstaller::imageIn("{\"filesystems\": [", kLosetup, "/media/me/Plain"),
              std::nullopt);
    EXPECT_EQ(DiskImageInstaller::imageIn(kFindmnt, "{\"loopdevices\": {}}", "/media/me/Plain"),
              std::nullopt);
    EXPECT_EQ(DiskImageInstaller::imageIn("[]", kLosetup, "/media/me/Plain"), std::nullopt);
}

TEST(DiskImageLookup, AMountThatIsNoImageHasNoneOnThisMachine) {
    // The real listings run: the root file system is never a loop device's image here.
    EXPECT_EQ(DiskImageInstaller::imagePath("/proc"), std::nullopt);
}

TEST(DiskImageLookup, BothListingsShareOneTimeLimit) {
    const fs::path root = fs::temp_directory_path() / ("dmg-lookup-" + std::to_string(::getpid()));
    fs::remove_all(root);
    installerWrite(root / "findmnt.json", std::string(kFindmnt));
    installerWrite(root / "losetup.json", std::string(kLosetup));
    // A listing program that answers after the given time.
    const auto listing = [&](const std::string& name, const std::string& delay) {
        const fs::path program = root / (name + "-" + delay);
        installerWrite(program, "#!/bin/sh\nsleep " + delay + "\nexec cat '" +
                                    (root / (name + ".json")).string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        return program.string();
    };
    const struct {
        std::string findmntDelay, losetupDelay;
        bool found;
    } cases[] = {
        {"0", "0", true},
        {"0.9", "0", true},
        {"0", "0.9", true},
        {"0.9", "0.9", false}, // each within the limit, both together beyond it
    };
    for (const auto& c : cases) {
        const DiskImageInstaller::Listings listings{listing("findmnt", c.findmntDelay),
                                                    listing("losetup", c.losetupDelay), 1.5};
        const auto image = DiskImageInstaller::imagePath("/media/me/Plain", listings);
        EXPECT_EQ(image.has_value(), c.found) << c.findmntDelay << " " << c.losetupDelay;
        if (image) {
            EXPECT_EQ(image->file, "/home/me/-odd name.img");
        }
    }
    fs::remove_all(root);
}

TEST(DiskImageApp, TheApplicationAtTheTopOfTheVolume) {
    const fs::path root = fs::temp_directory_path() / ("dmg-app-" + std::to_string(::getpid()));
    const struct {
        std::vector<std::string> folders, files, links;
        std::optional<std::string> app;
    } cases[] = {
        {{"Uninstall Example.app", "Example.app", "Docs"}, {"Read Me.txt"}, {}, "Example.app"},
        {{"UNINSTALL Example.app"}, {}, {}, "UNINSTALL Example.app"},
        {{"Docs", "Docs/Nested.app"}, {"Example.app.zip"}, {}, std::nullopt},
        {{".Hidden.app"}, {}, {}, std::nullopt},
        {{}, {"Tool-x86_64.AppImage"}, {}, "Tool-x86_64.AppImage"},
        {{}, {"NotAFolder.app"}, {}, std::nullopt},
        {{}, {}, {"Outside.app"}, std::nullopt},
        {{}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root / "volume");
        for (const auto& folder : c.folders)
            fs::create_directories(root / "volume" / folder);
        for (const auto& file : c.files)
            installerWrite(root / "volume" / file, "x");
        for (const auto& link : c.links) {
            fs::create_directories(root / "elsewhere.app");
            fs::create_directory_symlink(root / "elsewhere.app", root / "volume" / link);
        }
        const auto found = DiskImageInstaller::app(root / "volume");
        EXPECT_EQ(found ? std::optional(found->filename().string()) : std::nullopt, c.app)
            << (c.folders.empty() ? "" : c.folders.front());
    }
    EXPECT_EQ(DiskImageInstaller::app(root / "missing"), std::nullopt);
    EXPECT_EQ(DiskImageInstaller::appName("/v/Example.app"), "Example");
    EXPECT_EQ(DiskImageInstaller::appName("/v/Tool-x86_64.AppImage"), "Tool-x86_64");
    fs::remove_all(root);
}

// The pictures' notices name an image this desktop mounts and the installer so finds: an ISO one.
TEST(DiskImageNotices, ThePicturesNameAnImageOfTheKindThatMountsHere) {
    const auto notices = DiskImageInstaller::sampleNotices("/home/anna");
    ASSERT_EQ(notices.size(), 3u);
    ASSERT_TRUE(notices[0].detail);
    EXPECT_EQ(fs::path(*notices[0].detail).extension(), ".iso") << *notices[0].detail;
    for (const IslandNotice& notice : notices) {
        const std::string said = notice.title + " " + notice.detail.value_or("");
        EXPECT_EQ(said.find(".dmg"), std::string::npos) << said;
    }
    ASSERT_TRUE(notices[1].detail);
    EXPECT_NE(notices[1].detail->find(*notices[0].detail), std::string::npos) << *notices[1].detail;
    EXPECT_EQ(notices[2].detail, "/home/anna/Applications");
}

namespace {

class DiskImageInstallerTest : public ::testing::Test {
protected:
    static constexpr const char* kApp = "-Quoted \"Example\" App.app";

    DiskImageInstallerTest() {
        root = fs::temp_directory_path() / ("dmg-installer-" + std::to_string(::getpid()));
        fs::remove_all(root);
        home = root / "home";
        data = home / ".local/share";
        fs::create_directories(data);
        applications = home / "Applications";
        trash = std::make_shared<ostrel::FreedesktopTrash>((data / "Trash").string());
        makeImage(home / "Downloads" / "Example 1.0.iso");
    }
    ~DiskImageInstallerTest() override {
        installer.reset();
        for (int pid : started)
            ::kill(pid, SIGKILL);
        fs::remove_all(root);
    }

    // An ISO image of an application folder with a link inside it that leads out of it, unpacked
    // as the mounted volume would show it.
    void makeImage(const fs::path& image) {
        const fs::path staging = root / "staging";
        installerWrite(staging / kApp / "bin" / "run", "new version");
        installerWrite(staging / "Read Me.txt", "read me");
        fs::create_symlink("/etc/hostname", staging / kApp / "outside");
        fs::create_directories(image.parent_path());
        const auto made = installerRun({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-J",
                                        "-V", "EXAMPLE", "-o", image.string(), staging.string()});
        ASSERT_TRUE(made.succeeded()) << made.standardOutput;
        volume = root / "media" / "EXAMPLE";
        fs::create_directories(volume);
        const auto unpacked = installerRun({"/usr/bin/xorriso", "-osirrox", "on", "-indev",
                                            image.string(), "-extract", "/", volume.string()});
        ASSERT_TRUE(unpacked.succeeded()) << unpacked.standardOutput;
        this->image = DiskImageInstaller::Image{image, "/dev/loop3", "/dev/loop3"};
    }

    void make(bool trashImages = true) {
        DiskImageInstaller::Places places{applications, {home / "Downloads", home / "Desktop"}};
        DiskImageInstaller::Hooks hooks;
        hooks.imageOf =
            [this](const fs::path& mounted) -> std::optional<DiskImageInstaller::Image> {
            if (mounted == volume)
                return image;
            return std::nullopt;
        };
        hooks.eject = [this](const fs::path& ejected, const DiskImageInstaller::Image& of) {
            ejects.push_back(ejected);
            return unmounting ? DiskImageInstaller::unmount(ejected, of, *unmounting) : true;
        };
        hooks.notify = [this](IslandNotice notice) {
            island.post(notice);
            notices.push_back(std::move(notice));
        };
        hooks.trashImages = [trashImages] { return trashImages; };
        hooks.open = [this](const fs::path& app) { opened.push_back(app); };
        hooks.icon = [](const fs::path&) { return QImage(); };
        // The work of the threads runs at once, so each step's result waits on the loop.
        hooks.background = [](std::function<void()> work) { work(); };
        hooks.rename = rename;
        installer =
            std::make_unique<DiskImageInstaller>(loop, mounts, trash, places, std::move(hooks));
        installer->quitWait = 300ms;
    }

    // The lookup's and the installation's results, which their work posted to the loop.
    void settle() { loop.runPending(); }
    void installNow() {
        installer->enable(true);
        mounts.mount(volume);
        settle();
        ASSERT_EQ(notices.size(), 1u);
        notices[0].action();
        settle();
    }
    std::string trashList() {
        const auto listed = installerRun({"/usr/bin/trash-list"},
                                         {"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
                                          "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
        EXPECT_TRUE(listed.succeeded()) << listed.standardOutput;
        return listed.standardOutput;
    }
    int startCopy(const std::string& name, const std::string& script) {
        const fs::path shell = applications / kApp / name;
        fs::create_directories(shell.parent_path());
        fs::copy_file("/bin/bash", shell, fs::copy_options::overwrite_existing);
        auto pid = base::ChildProcess({shell.string(), "-c", script}).startDetached();
        EXPECT_TRUE(pid.ok());
        started.push_back(*pid);
        // Until the copy runs from its own file.
        for (int round = 0; round < 500; ++round) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error) == shell)
                break;
            std::this_thread::sleep_for(10ms);
        }
        return *pid;
    }
    static bool alive(int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    }

    fs::path root, home, data, applications, volume;
    DiskImageInstaller::Image image;
    std::shared_ptr<ostrel::FreedesktopTrash> trash;
    ManualRunLoop loop;
    MemoryMountSource mounts;
    std::unique_ptr<DiskImageInstaller> installer;
    std::vector<IslandNotice> notices;
    // The island the notices go to, as in the program.
    IslandModel island{loop};
    std::vector<fs::path> ejects, opened;
    std::vector<int> started;
    // The real unmounting over this mount table when set; else every eject succeeds.
    std::optional<DiskImageInstaller::Unmounting> unmounting;
    // Replaces the installer's moves when set.
    std::function<base::Result<void, base::FileError>(const fs::path&, const fs::path&)> rename;
};

} // namespace

TEST_F(DiskImageInstallerTest, AMountedImageIsOfferedInstalledAndCleanedUp) {
    installerWrite(applications / kApp / "bin" / "run", "old version");
    make();
    installer->enable(true);
    mounts.mount(volume);
    settle();
    ASSERT_EQ(notices.size(), 1u);
    const IslandNotice& offer = notices[0];
    EXPECT_EQ(offer.symbol, "shippingbox.fill");
    EXPECT_EQ(offer.title, "Install -Quoted \"Example\" App?");
    EXPECT_EQ(offer.detail, "Example 1.0.iso");
    EXPECT_EQ(offer.duration, 14);
    EXPECT_EQ(offer.actionTitle, "Install");
    EXPECT_EQ(offer.style, IslandNotice::Style::info);

    // The island's button runs the action and ends its notice.
    notices[0].action();
    island.dismissNotice();
    notices[0].action(); // a second press while it runs starts nothing
    EXPECT_TRUE(installer->busy());
    settle();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[1].title, "Installing -Quoted \"Example\" App…");
    EXPECT_EQ(notices[1].detail, applications.string());
    const IslandNotice& done = notices[2];
    EXPECT_EQ(done.symbol, "checkmark.seal.fill");
    EXPECT_EQ(done.title, "-Quoted \"Example\" App is installed");
    EXPECT_EQ(done.detail, applications.string());
    EXPECT_EQ(done.duration, 8);
    EXPECT_EQ(done.actionTitle, "Open");
    EXPECT_FALSE(installer->busy());
    // The island shows the result as soon as the work ends, in the progress notice's place.
    ASSERT_TRUE(island.notice());
    EXPECT_EQ(island.notice()->title, done.title);
    EXPECT_TRUE(island.queue().empty());

    const fs::path installed = applications / kApp;
    EXPECT_EQ(installerRead(installed / "bin" / "run"), "new version");
    EXPECT_TRUE(fs::is_symlink(installed / "outside")) << "links stay links";
    EXPECT_EQ(fs::read_symlink(installed / "outside"), "/etc/hostname");
    EXPECT_EQ(ejects, std::vector<fs::path>{volume});
    EXPECT_FALSE(fs::exists(image.file)) << "an image from the downloads goes to the Trash";
    // Nothing is left of the copy under its temporary name.
    for (const auto& entry : fs::directory_iterator(applications))
        EXPECT_EQ(entry.path().filename(), kApp);
    const std::string listed = trashList();
    EXPECT_NE(listed.find(std::string("/") + kApp + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(image.file.string()), std::string::npos) << listed;
    EXPECT_EQ(installerRead(data / "Trash/files" / kApp / "bin" / "run"), "old version");

    done.action();
    EXPECT_EQ(opened, std::vector<fs::path>{installed});
}

TEST_F(DiskImageInstallerTest, TheImageStaysOutsideTheDownloadsOrWithTheSwitchOff) {
    for (bool trashImages : {true, false}) {
        notices.clear();
        fs::remove_all(applications);
        fs::remove_all(root / "media");
        fs::remove_all(root / "staging");
        makeImage(trashImages ? home / "Images" / "Example.iso"
                              : home / "Desktop" / "deeper" / "Example.iso");
        make(trashImages);
        installNow();
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(notices[2].symbol, "checkmark.seal.fill");
        EXPECT_TRUE(fs::exists(image.file)) << image.file;
    }
    make();
    EXPECT_TRUE(installer->isDownload(home / "Desktop" / "deeper" / "x.iso"));
    EXPECT_TRUE(installer->isDownload(home / "Downloads" / "x.iso"));
    EXPECT_FALSE(installer->isDownload(home / "Downloads"));
    EXPECT_FALSE(installer->isDownload(home / "Downloads2" / "x.iso"));
}

TEST_F(DiskImageInstallerTest, NoOfferForMountsWithoutImageOrApplication) {
    make();
    installer->enable(true);
    const fs::path stick = root / "media" / "USB";
    fs::create_directories(stick / "Example.app");
    mounts.mount(stick); // no image behind it
    fs::remove_all(volume / kApp);
    mounts.mount(volume); // an image with no application
    settle();
    EXPECT_TRUE(notices.empty());
}

TEST_F(DiskImageInstallerTest, TurningItOffAndOnFollowsMountsOnce) {
    make();
    installer->enable(true);
    installer->enable(true);
    EXPECT_EQ(mounts.watches, 1);
    installer->enable(false);
    EXPECT_FALSE(mounts.watching());
    mounts.mount(volume);
    settle();
    EXPECT_TRUE(notices.empty());
    installer->enable(true);
    mounts.mount(volume);
    settle();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(mounts.watches, 2);
}

TEST_F(DiskImageInstallerTest, AFailedCopyLeavesTheOldApplicationInPlace) {
    installerWrite(applications / kApp / "bin" / "run", "old version");
    const struct {
        std::string script;
        std::string detail;
    } cases[] = {
        // Half the files, then a failure with its message.
        {"#!/bin/sh\nmkdir -p \"$5/bin\" && echo half > \"$5/bin/run\"\necho '  cp: No space left "
         "on device  '\nexit 1\n",
         "cp: No space left on device"},
        {"#!/bin/sh\nexit 3\n", "failing-copy"},
    };
    for (const auto& c : cases) {
        notices.clear();
        const fs::path tool = root / "failing-copy";
        installerWrite(tool, c.script);
        fs::permissions(tool, fs::perms::owner_all);
        make();
        installer->copyTool = tool.string();
        installNow();
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(notices[2].symbol, "exclamationmark.triangle.fill");
        EXPECT_EQ(notices[2].title, "Couldn’t install -Quoted \"Example\" App");
        EXPECT_EQ(notices[2].detail, c.detail);
        EXPECT_EQ(notices[2].duration, 6);
        EXPECT_FALSE(notices[2].action);
        EXPECT_EQ(installerRead(applications / kApp / "bin" / "run"), "old version");
        for (const auto& entry : fs::directory_iterator(applications))
            EXPECT_EQ(entry.path().filename(), kApp);
        EXPECT_TRUE(ejects.empty());
        EXPECT_TRUE(fs::exists(image.file));
        EXPECT_FALSE(fs::exists(data / "Trash" / "files" / kApp));
    }
}

TEST_F(DiskImageInstallerTest, AnUnwritableTargetFailsWithItsReason) {
    installerWrite(home / "Applications", "a file where the folder should be");
    applications = home / "Applications" / "inner";
    make();
    installNow();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].symbol, "exclamationmark.triangle.fill");
    EXPECT_FALSE(notices[2].detail->empty());
    EXPECT_TRUE(ejects.empty());
    EXPECT_TRUE(fs::exists(image.file));
}

TEST_F(DiskImageInstallerTest, RunningCopiesAreEndedOrLeftRunning) {
    installerWrite(applications / kApp / "bin" / "run", "old version");
    const int quits = startCopy("quits", "while :; do sleep 0.05; done");
    const int stays = startCopy("stays", "trap '' TERM; while :; do sleep 0.05; done");
    make();
    installNow();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].symbol, "checkmark.seal.fill") << notices[2].detail.value_or("");
    for (int round = 0; round < 500 && alive(quits); ++round)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(quits)) << "SIGTERM after the wait";
    EXPECT_TRUE(alive(stays))
        << "a copy that will not quit keeps running; the installation went on";
    EXPECT_EQ(installerRead(applications / kApp / "bin" / "run"), "new version");
}

TEST_F(DiskImageInstallerTest, AFailureAfterTheCopyPutsTheOldApplicationBack) {
    const fs::path destination = applications / kApp;
    const auto failing = [this](std::function<bool(const fs::path&, const fs::path&)> fails) {
        rename = [fails](const fs::path& from,
                         const fs::path& to) -> base::Result<void, base::FileError> {
            if (fails(from, to))
                return base::Failure{base::FileError{EIO, "rename failed"}};
            return base::renameNoReplace(from, to);
        };
    };
    const struct {
        std::string step;
        std::function<bool(const fs::path&, const fs::path&)> fails; // none: the Trash fails
        std::string detail;
    } cases[] = {
        {"setting the old copy aside",
         [destination](const fs::path& from, const fs::path&) { return from == destination; },
         "rename failed"},
        {"putting the new copy in place",
         [destination](const fs::path& from, const fs::path& to) {
             return to == destination && from.filename().string().starts_with(".");
         },
         "rename failed"},
        {"trashing the old copy", nullptr, ""},
    };
    for (const auto& c : cases) {
        notices.clear();
        fs::remove_all(applications);
        fs::remove_all(data / "Trash");
        installerWrite(destination / "bin" / "run", "old version");
        rename = nullptr;
        if (c.fails)
            failing(c.fails);
        else
            installerWrite(data / "Trash", "a file where the Trash should be");
        make();
        installNow();
        ASSERT_EQ(notices.size(), 3u) << c.step;
        EXPECT_EQ(notices[2].symbol, "exclamationmark.triangle.fill") << c.step;
        if (!c.detail.empty())
            EXPECT_EQ(notices[2].detail, c.detail) << c.step;
        else
            EXPECT_FALSE(notices[2].detail.value_or("").empty()) << c.step;
        EXPECT_EQ(installerRead(destination / "bin" / "run"), "old version") << c.step;
        EXPECT_FALSE(fs::is_symlink(destination / "outside")) << c.step;
        // Neither the new copy nor the set-aside folder is left behind.
        for (const auto& entry : fs::directory_iterator(applications))
            EXPECT_EQ(entry.path().filename(), kApp) << c.step;
        EXPECT_TRUE(ejects.empty()) << c.step;
        EXPECT_TRUE(fs::exists(image.file)) << c.step;
        EXPECT_FALSE(fs::exists(data / "Trash" / "files" / kApp)) << c.step;
    }
}

TEST_F(DiskImageInstallerTest, TheImageIsUnmountedBeforeItGoesToTheTrashAndStaysWhenItCannotBe) {
    // Stand-ins for udisksctl and gio on PATH: each writes its arguments and whether the image is
    // still in its place, and an unmount that works takes the volume off the mount table.
    const fs::path bin = root / "bin";
    const fs::path log = root / "calls";
    const fs::path table = root / "mountinfo";
    const std::string mounted = "29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n";
    const std::string withVolume =
        mounted + "412 29 7:3 / " + volume.string() + " ro,nosuid shared:220 - iso9660 /dev/loop3p1 ro\n";
    installerWrite(root / "unmounted", mounted);
    const auto standIn = [&](const std::string& name, const std::string& unmountPart) {
        installerWrite(bin / name, "#!/bin/sh\n"
                                   "if [ -e '" + image.file.string() + "' ]; then where=present; else where=gone; fi\n"
                                   "echo \"" + name + " $* ($where)\" >> '" + log.string() + "'\n"
                                   "case \"$1\" in unmount|mount) " + unmountPart + " ;; esac\n"
                                   "exit 0\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    const std::string works = "/bin/cp '" + (root / "unmounted").string() + "' '" + table.string() + "'";
    const std::string refuses = "echo 'Error unmounting: Not authorized to perform operation' >&2; exit 1";
    const std::string claims = "exit 0"; // success told, the volume still mounted
    const std::string unmount = "udisksctl unmount --block-device /dev/loop3p1 --no-user-interaction (present)";
    const std::string gioUnmount = "gio mount -u " + volume.string() + " (present)";
    const std::string loopDelete = "udisksctl loop-delete --block-device /dev/loop3 --no-user-interaction (present)";
    const struct {
        std::string what;
        std::optional<std::string> udisksctl, gio; // none: not installed
        std::vector<std::string> calls;
        bool trashed;
    } cases[] = {
        {"udisks2 unmounts", works, refuses, {unmount, loopDelete}, true},
        {"udisks2 refuses, GIO unmounts", refuses, works, {unmount, gioUnmount, loopDelete}, true},
        {"no udisksctl, GIO unmounts", std::nullopt, works, {gioUnmount}, true},
        {"both refuse", refuses, refuses, {unmount, gioUnmount}, false},
        {"both claim success and leave it mounted", claims, claims, {unmount, gioUnmount}, false},
        {"nothing to unmount with", std::nullopt, std::nullopt, {}, false},
    };
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    for (const auto& c : cases) {
        notices.clear();
        ejects.clear();
        fs::remove_all(applications);
        fs::remove_all(data / "Trash");
        fs::remove_all(bin);
        fs::remove(log);
        if (!fs::exists(image.file)) {
            fs::remove_all(root / "media");
            fs::remove_all(root / "staging");
            makeImage(image.file);
        }
        image.device = "/dev/loop3p1";
        installerWrite(table, withVolume);
        fs::create_directories(bin);
        if (c.udisksctl)
            standIn("udisksctl", *c.udisksctl);
        if (c.gio)
            standIn("gio", *c.gio);
        unmounting = DiskImageInstaller::Unmounting{};
        unmounting->mountTable = table.string();
        make();
        installNow();
        ASSERT_EQ(notices.size(), 3u) << c.what;
        const IslandNotice& done = notices[2];
        EXPECT_EQ(done.symbol, "checkmark.seal.fill") << c.what;
        EXPECT_EQ(done.title, "-Quoted \"Example\" App is installed") << c.what;
        EXPECT_EQ(installerRead(applications / kApp / "bin" / "run"), "new version") << c.what;
        std::vector<std::string> calls;
        std::istringstream lines(installerRead(log));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(fs::exists(image.file), !c.trashed) << c.what;
        EXPECT_EQ(trashList().find(image.file.string()) != std::string::npos, c.trashed) << c.what;
        if (c.trashed) {
            EXPECT_EQ(done.detail, applications.string()) << c.what;
        } else {
            EXPECT_EQ(done.detail,
                      "Couldn’t unmount “Example 1.0.iso”, so the disk image stays where it is.")
                << c.what;
            EXPECT_EQ(installerRead(table), withVolume) << c.what;
        }
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    unmounting.reset();
}

TEST_F(DiskImageInstallerTest, AVolumeAlreadyOffTheMountTableNeedsNoUnmounting) {
    const fs::path bin = root / "bin";
    const fs::path log = root / "calls";
    for (const char* name : {"udisksctl", "gio"}) {
        installerWrite(bin / name, std::string("#!/bin/sh\necho \"") + name + " $*\" >> '" +
                                       log.string() + "'\nexit 1\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    installerWrite(root / "mountinfo", "29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n");
    unmounting = DiskImageInstaller::Unmounting{(bin / "udisksctl").string(), (bin / "gio").string(),
                                                (root / "mountinfo").string()};
    make();
    installNow();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].detail, applications.string());
    EXPECT_FALSE(fs::exists(image.file)) << "the image the person ejected goes to the Trash";
    // Only the loop device is let go of; its failure changes nothing.
    EXPECT_EQ(installerRead(log), "udisksctl loop-delete --block-device /dev/loop3 --no-user-interaction\n");
}
