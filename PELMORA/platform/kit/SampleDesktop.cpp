// SPDX-License-Identifier: MIT
#include "platform/kit/SampleDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace pelmora {

namespace {

struct SampleApp {
    const char* id;
    const char* name;
    // Icons every desktop's theme has, so the pictures look the same everywhere.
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
    {"com.todesktop.230313mzl4w4u92", "Cursor", "applications-development"},
    {"com.microsoft.VSCode", "Visual Studio Code", "accessories-text-editor"},
    {"dev.zed.Zed", "Zed", "text-x-script"},
    {"com.openai.chat", "ChatGPT", "help-browser"},
    {"com.anthropic.claudefordesktop", "Claude", "applications-science"},
    {"com.google.Chrome", "Google Chrome", "applications-internet"},
};

std::filesystem::path& folder() {
    static std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pelmora-sample-desktop-" + std::to_string(::getpid()));
    return path;
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

} // namespace

void SampleDesktop::install() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto applications = folder() / "applications";
    std::error_code error;
    std::filesystem::create_directories(applications, error);
    if (error)
        return;
    for (const SampleApp& app : kApps) {
        std::ofstream out(applications / (std::string(app.id) + ".desktop"));
        out << "[Desktop Entry]\nType=Application\nName=" << app.name << "\nExec=true\nIcon=" << app.icon << "\n";
    }
    std::atexit(removeFolder);
    const char* current = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = (current && *current ? std::string(current) : std::string("/usr/local/share:/usr/share")) +
                             ":" + folder().string();
    ::setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
}

std::string SampleDesktop::entry(std::string_view id) {
    return (folder() / "applications" / (std::string(id) + ".desktop")).string();
}

} // namespace pelmora
