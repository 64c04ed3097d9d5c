// SPDX-License-Identifier: MIT
// Runs the role that decideLaunch chose.
#include "spine/AppMain.h"
#include "spine/DisplayStartup.h"
#include "spine/SettingsDefaults.h"

#include "host/FileDefaults.h"
#include "host/Paths.h"

#include "platform/kit/IconRenderer.h"
#include "agents/AgentReport.h"
#include "host/QtRunLoop.h"
#include "platform/Desktop.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

namespace {

int notAvailable(LaunchMode mode) {
    std::fprintf(stderr, "PELMORA: %s is not available in this build\n", launchFlag(mode));
    return 2;
}

int g_termPipe[2] = {-1, -1};

void onTerm(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_termPipe[1], &byte, 1);
}

// SIGTERM becomes the application's ordinary quit, on the main thread.
void quitOnTerm(QCoreApplication& app) {
    if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(g_termPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

int runApplication(int argc, char** argv, const LaunchDecision& decision) {
    if (decision.dumpFolder)
        DisplayStartup::renderOffscreen();
    DisplayStartup startup;
    QApplication app(argc, argv);
    startup.done();
    QApplication::setApplicationName("PELMORA");
    QApplication::setQuitOnLastWindowClosed(false);
    QtRunLoop loop;
    // Windows, screens, hot keys and input of this session, for every feature.
    auto desktop = Desktop::open(loop);
    if (!decision.dumpFolder)
        quitOnTerm(app);
    FileDefaults defaults(Paths::fromEnvironment().defaultsFile);
    if (!defaults.lastError().empty())
        std::fprintf(stderr, "PELMORA: %s\n", defaults.lastError().c_str());
    SettingsDefaults::setStore(&defaults);
    if (decision.dumpFolder) // every panel is drawn by the time the loop turns; then the dump is over
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = QApplication::exec();
    SettingsDefaults::setStore(nullptr);
    return status;
}

} // namespace

int runMain(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    const LaunchDecision decision = decideLaunch(arguments, error ? std::filesystem::path("/") : cwd);

    switch (decision.mode) {
    case LaunchMode::Application:
        return runApplication(argc, argv, decision);
    case LaunchMode::RenderIcon:
        return IconRenderer::runIconsetMode(argc, argv, decision.folder.string());
    case LaunchMode::RenderExtensionIcons:
        return IconRenderer::runExtensionIconsMode(argc, argv, decision.folder.string());
    case LaunchMode::AgentReport:
        AgentReport::print();
        return 0;
    case LaunchMode::AgentWatch:
        AgentReport::watch(decision.watchSeconds);
        return 0;
    default:
        return notAvailable(decision.mode);
    }
}

} // namespace pelmora
