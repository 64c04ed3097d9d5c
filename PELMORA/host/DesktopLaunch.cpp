// SPDX-License-Identifier: MIT
#include "host/DesktopLaunch.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

namespace pelmora {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

std::vector<std::pair<std::string, std::string>> DesktopLaunch::terminals() {
    std::vector<std::pair<std::string, std::string>> list;
    // A terminal the person named comes first.
    if (const char* chosen = std::getenv("TERMINAL"); chosen && *chosen)
        list.emplace_back(chosen, "-e");
    list.insert(list.end(), {{"x-terminal-emulator", "-e"},
                             {"gnome-terminal", "--"},
                             {"konsole", "-e"},
                             {"xfce4-terminal", "-x"},
                             {"kitty", "--"},
                             {"alacritty", "-e"},
                             {"xterm", "-e"}});
    return list;
}

std::vector<std::string> DesktopLaunch::executables(std::string_view identifier) {
    if (identifier == "com.todesktop.230313mzl4w4u92")
        return {"cursor"};
    if (identifier == "com.ostrelworks.studio")
        return {"ostrel-studio"};
    if (identifier == "com.openai.codex")
        return {"codex-desktop"};
    return {};
}

void DesktopLaunch::setClipboard(const std::string& text) {
    if (QGuiApplication::instance())
        QGuiApplication::clipboard()->setText(qt(text));
}

bool DesktopLaunch::openInTerminal(const std::filesystem::path& script) {
    for (const auto& [name, option] : terminals()) {
        const QString program = QStandardPaths::findExecutable(qt(name));
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, {qt(option), QString::fromStdString(script.string())}))
            return true;
    }
    return false;
}

std::optional<std::filesystem::path> DesktopLaunch::application(std::string_view identifier) {
    for (const std::string& name : executables(identifier)) {
        const QString found = QStandardPaths::findExecutable(qt(name));
        if (!found.isEmpty())
            return std::filesystem::path(found.toStdString());
    }
    return std::nullopt;
}

void DesktopLaunch::open(const std::filesystem::path& application, const std::optional<std::filesystem::path>& folder) {
    QStringList arguments;
    if (folder)
        arguments << QString::fromStdString(folder->string());
    QProcess::startDetached(QString::fromStdString(application.string()), arguments);
}

void DesktopLaunch::chooseFolder(const std::optional<std::filesystem::path>& start, const std::string& button,
                                 const std::string& message,
                                 std::function<void(std::optional<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(nullptr, qt(message));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, qt(button));
    if (start)
        dialog->setDirectory(QString::fromStdString(start->string()));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::optional<std::filesystem::path> folder;
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            folder = std::filesystem::path(chosen.front().toStdString());
        if (done)
            done(folder);
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace pelmora
