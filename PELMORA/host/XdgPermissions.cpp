// SPDX-License-Identifier: MIT
#include "host/XdgPermissions.h"

#include "host/QtAppBus.h"

#include <Base/ChildProcess.h>
#include <Base/Files.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";

// A path as one argument of a desktop entry's Exec key.
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += "\\\\";
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

} // namespace

XdgPermissions::XdgPermissions(Options options) : m_options(std::move(options)) {}

XdgPermissions::~XdgPermissions() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_threadsLock);
        threads.swap(m_threads);
    }
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

std::filesystem::path XdgPermissions::defaultAutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".config" / "autostart";
}

std::string XdgPermissions::entryText(const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=PELMORA\nExec=" + quoted(executable.string()) + " " +
           kLoginFlag + "\nX-GNOME-Autostart-enabled=true\n";
}

bool XdgPermissions::accessibilityTrusted(bool) { return m_options.access.accessibility; }

bool XdgPermissions::screenPreflight() { return m_options.access.screen; }

void XdgPermissions::serverPresent(std::function<void(bool)> answer) {
    const auto address = QtAppBus::sessionAddress();
    if (!address) {
        answer(false);
        return;
    }
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(*address),
                                             QString::fromStdString("pelmora-permissions " + *address));
    if (!bus.isConnected()) {
        answer(false);
        return;
    }
    auto call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "NameHasOwner");
    call << QString(kNotifications);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, answer = std::move(answer)] {
        QDBusPendingReply<bool> reply = *watcher;
        answer(!reply.isError() && reply.value());
        watcher->deleteLater();
    });
}

void XdgPermissions::notificationSettings(std::function<void(NotificationAuthorization)> answer) {
    serverPresent([answer = std::move(answer)](bool present) {
        answer(present ? NotificationAuthorization::authorized : NotificationAuthorization::notDetermined);
    });
}

void XdgPermissions::requestNotifications(std::function<void(bool)> answer) { serverPresent(std::move(answer)); }

LoginStatus XdgPermissions::loginStatus() {
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry(), error))
        return LoginStatus::notRegistered;
    std::ifstream in(entry());
    std::string line;
    bool ours = false;
    int lines = 0;
    while (std::getline(in, line) && ++lines < 200) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return LoginStatus::notRegistered;
        if (line.starts_with("Exec=") && line.find(kLoginFlag) != std::string::npos)
            ours = true;
    }
    return ours ? LoginStatus::enabled : LoginStatus::notRegistered;
}

std::optional<std::string> XdgPermissions::registerLogin() {
    std::error_code error;
    std::filesystem::create_directories(m_options.autostartFolder, error);
    if (error)
        return error.message();
    auto written = base::writeFileAtomically(entry(), entryText(m_options.executable), 0644);
    if (!written)
        return written.error().description;
    return std::nullopt;
}

std::optional<std::string> XdgPermissions::unregisterLogin() {
    std::error_code error;
    std::filesystem::remove(entry(), error);
    if (error)
        return error.message();
    return std::nullopt;
}

bool XdgPermissions::canProbe() { return !m_options.executable.empty(); }

void XdgPermissions::probeScreen(std::function<void(bool)> answer) {
    std::lock_guard lock(m_threadsLock);
    m_threads.emplace_back([executable = m_options.executable, answer = std::move(answer)] {
        base::ChildProcess child({executable.string(), "--probe-screen"});
        child.timeLimit = std::chrono::seconds(5);
        child.mergeStandardError = true;
        child.outputLimit = 4096;
        auto result = child.run();
        std::string text = result ? result.value().standardOutput : std::string();
        if (result && result.value().timedOut)
            text.clear();
        const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
        while (!text.empty() && blank(text.back()))
            text.pop_back();
        std::size_t start = 0;
        while (start < text.size() && blank(text[start]))
            ++start;
        answer(text.substr(start) == "1");
    });
}

void XdgPermissions::relaunch() {
    const std::string script =
        "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.1; done; exec \"$0\" --background";
    QProcess::startDetached("/bin/sh", {"-c", QString::fromStdString(script),
                                        QString::fromStdString(m_options.executable.string()),
                                        QString::number(::getpid())});
    if (m_options.quit)
        m_options.quit();
}

} // namespace pelmora
