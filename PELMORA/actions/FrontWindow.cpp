// SPDX-License-Identifier: MIT
#include "actions/FrontWindow.h"

#include "host/X11Display.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace pelmora {

namespace {

// Checks every 0.025 s until the window manager has given the window the keyboard.
void frontAwaited(std::shared_ptr<X11Display> display, X11Display::Window window,
                  std::chrono::steady_clock::time_point deadline, std::function<void(bool)> then) {
    if (display->activeWindow() == window) {
        then(true);
        return;
    }
    if (std::chrono::steady_clock::now() >= deadline || !display->exists(window)) {
        then(false);
        return;
    }
    QTimer::singleShot(25, [display = std::move(display), window, deadline, then = std::move(then)]() mutable {
        frontAwaited(std::move(display), window, deadline, std::move(then));
    });
}

} // namespace

FrontWindow& FrontWindow::shared() {
    static FrontWindow front(X11Display::open(), DesktopEntries(DesktopEntries::dataDirsFromEnvironment(), {}));
    return front;
}

FrontWindow::FrontWindow(std::shared_ptr<X11Display> display, DesktopEntries entries)
    : m_display(std::move(display)), m_entries(std::move(entries)) {}

FrontWindow::~FrontWindow() = default;

std::optional<FrontWindow::Window> FrontWindow::active() {
    if (!m_display || !m_display->connected())
        return std::nullopt;
    return m_display->activeWindow();
}

bool FrontWindow::terminal(DesktopEntries& entries, const std::string& instance, const std::string& className,
                           const std::string& executable) {
    entries.refresh();
    const auto entry = entries.match(instance, className, executable);
    return entry && std::find(entry->categories.begin(), entry->categories.end(), "TerminalEmulator") != entry->categories.end();
}

bool FrontWindow::terminal(Window window) {
    if (!m_display || !m_display->connected())
        return false;
    const auto [instance, className] = m_display->windowClass(window);
    std::string executable;
    if (const auto pid = m_display->windowPid(window)) {
        std::error_code error;
        executable = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error).string();
    }
    return terminal(m_entries, instance, className, executable);
}

std::optional<std::string> FrontWindow::primaryText(Window window) {
    if (!m_display || !m_display->connected())
        return std::nullopt;
    const auto owner = m_display->selectionOwner("PRIMARY");
    if (!owner)
        return std::nullopt;
    const auto ownerPid = m_display->windowPid(*owner);
    if (!ownerPid || ownerPid != m_display->windowPid(window))
        return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QString text = clipboard->text(QClipboard::Selection);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text.toStdString();
}

void FrontWindow::bringBack(Window window, std::function<void(bool)> then, std::chrono::milliseconds limit) {
    if (!m_display || !m_display->connected() || !m_display->exists(window)) {
        then(false);
        return;
    }
    if (m_display->activeWindow() != window)
        m_display->requestActivate(window);
    frontAwaited(m_display, window, std::chrono::steady_clock::now() + limit, std::move(then));
}

} // namespace pelmora
