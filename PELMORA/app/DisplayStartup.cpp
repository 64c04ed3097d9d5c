// SPDX-License-Identifier: MIT
#include "app/DisplayStartup.h"

#include <QByteArray>
#include <QLibraryInfo>
#include <QMessageLogContext>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace pelmora {

namespace {

struct Held {
    QtMsgType type;
    std::string category;
    QString message;
};

std::mutex g_lock;
QtMessageHandler g_previous = nullptr;
std::vector<Held>* g_held = nullptr;

// Worked out before Qt starts: the fatal message's handler only writes it.
std::string g_failure = DisplayStartup::kNoDisplay;

void duringStartup(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const std::string line = g_failure + "\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
        std::_Exit(1);
    }
    const char* category = context.category ? context.category : "";
    std::lock_guard guard(g_lock);
    if (g_held && std::strncmp(category, "qt.qpa", 6) == 0) {
        g_held->push_back({type, category, message});
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

DisplayStartup::DisplayStartup() {
    // Qt looks for platforms in its own plugin folder and in those QT_PLUGIN_PATH names.
    std::vector<std::filesystem::path> folders{QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()};
    const QString extra = qEnvironmentVariable("QT_PLUGIN_PATH");
    for (const QString& folder : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.emplace_back(folder.toStdString());
    const std::string failure = failureLine(qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(), folders);
    std::lock_guard guard(g_lock);
    g_failure = failure;
    g_held = new std::vector<Held>();
    g_previous = qInstallMessageHandler(duringStartup);
}

DisplayStartup::~DisplayStartup() { done(); }

void DisplayStartup::done() {
    if (!m_active)
        return;
    m_active = false;
    std::vector<Held> held;
    QtMessageHandler previous;
    {
        std::lock_guard guard(g_lock);
        qInstallMessageHandler(g_previous);
        previous = g_previous;
        held = std::move(*g_held);
        delete g_held;
        g_held = nullptr;
    }
    for (const Held& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        if (previous)
            previous(message.type, context, message.message);
    }
}

std::string DisplayStartup::failureLine(const std::string& platforms,
                                        const std::vector<std::filesystem::path>& pluginFolders) {
    // "wayland;xcb" asks for Wayland first; "wayland-egl" is Wayland too.
    const std::string first = platforms.substr(0, platforms.find(';'));
    if (first.rfind("wayland", 0) != 0)
        return kNoDisplay;
    for (const std::filesystem::path& folder : pluginFolders) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder / "platforms", error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename().string().rfind("libqwayland", 0) == 0)
                return kNoDisplay;
    }
    return kNoWayland;
}

void DisplayStartup::renderOffscreen() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

} // namespace pelmora
