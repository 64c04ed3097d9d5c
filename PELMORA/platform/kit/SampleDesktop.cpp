// SPDX-License-Identifier: MIT
#include "platform/kit/SampleDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

struct SampleApp {
    const char* id;
    const char* name;
    // Icons every desktop's theme has, so the pictures look the same everywhere; none for an
    // application no theme has an icon of, which the views draw as their own glyph.
    const char* icon;
};

constexpr SampleApp kApps[] = {
    {"org.mozilla.firefox", "Firefox", "web-browser"},
    {"org.gnome.Nautilus", "Files", "system-file-manager"},
    {"org.gnome.Terminal", "Terminal", "utilities-terminal"},
    {"org.gnome.TextEditor", "Text Editor", "accessories-text-editor"},
    {"libreoffice-writer", "LibreOffice Writer", "x-office-document"},
    {"org.gnome.Calculator", "Calculator", "accessories-calculator"},
    {"org.gnome.Loupe", "Image Viewer", "image-x-generic"},
    {"org.gnome.Music", "Music", "audio-x-generic"},
    {"org.gnome.Evince", "Document Viewer", "x-office-document"},
    {"org.gnome.SystemMonitor", "System Monitor", "applications-system"},
    {"org.gnome.Settings", "Settings", "preferences-system"},
    {"org.gnome.DiskUtility", "Disks", "drive-harddisk"},
    {"org.gnome.DejaDup", "Backups", "document-save"},
    {"org.telegram.desktop", "Telegram", "user-available"},
    // The editors and assistants of the activity's samples.
    {"com.todesktop.230313mzl4w4u92", "Cursor", nullptr},
    {"com.microsoft.VSCode", "Visual Studio Code", nullptr},
    {"dev.zed.Zed", "Zed", nullptr},
    {"com.openai.chat", "ChatGPT", nullptr},
    {"com.anthropic.claudefordesktop", "Claude", nullptr},
    {"com.google.Chrome", "Google Chrome", "applications-internet"},
};

// Made by install(): a new folder of its own (mkdtemp), so nothing planted in the shared temporary
// folder under a name it could guess is used or written through.
std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

void removeFolder() {
    std::error_code ignored;
    if (!folder().empty())
        std::filesystem::remove_all(folder(), ignored);
}

} // namespace

void SampleDesktop::install() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/pelmora-sample-desktop-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    folder() = pattern;
    std::atexit(removeFolder);
    const auto applications = folder() / "applications";
    if (::mkdir(applications.c_str(), 0700) != 0)
        return;
    for (const SampleApp& app : kApps) {
        std::ofstream out(applications / (std::string(app.id) + ".desktop"));
        out << "[Desktop Entry]\nType=Application\nName=" << app.name << "\nExec=true\n";
        if (app.icon)
            out << "Icon=" << app.icon << "\n";
    }
    const char* current = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = (current && *current ? std::string(current) : std::string("/usr/local/share:/usr/share")) +
                             ":" + folder().string();
    ::setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
}

std::string SampleDesktop::entry(std::string_view id) {
    return (folder() / "applications" / (std::string(id) + ".desktop")).string();
}

} // namespace pelmora
