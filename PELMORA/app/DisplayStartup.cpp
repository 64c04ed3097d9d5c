// SPDX-License-Identifier: MIT
#include "app/DisplayStartup.h"

#include <QByteArray>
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

void duringStartup(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const std::string line = std::string(DisplayStartup::kNoDisplay) + "\n";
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
    std::lock_guard guard(g_lock);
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

void DisplayStartup::renderOffscreen() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

} // namespace pelmora
