// SPDX-License-Identifier: MIT
#include "actions/FolderOpener.h"

#include "host/DesktopEntries.h"

#include <Base/ChildProcess.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace pelmora {

const Phrase FolderOpener::noFileManager("No file manager answers, and none is set to open folders.",
                                         "Файловый менеджер не отвечает, и для папок он не выбран.",
                                         "Файловий менеджер не відповідає, і для тек його не вибрано.",
                                         "Aucun gestionnaire de fichiers ne répond, et aucun n’est choisi pour ouvrir les dossiers.");
const Phrase FolderOpener::notStarted("The file manager for folders could not be started.",
                                      "Не удалось запустить файловый менеджер для папок.",
                                      "Не вдалося запустити файловий менеджер для тек.",
                                      "Impossible de lancer le gestionnaire de fichiers des dossiers.");

namespace {

std::string folderUri(const std::filesystem::path& folder) {
    return QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded).toStdString();
}

bool ownEntry(const std::string& id, const DesktopEntries::Keys& keys) {
    std::string lowered = id;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lowered.starts_with("com.pelmora"))
        return true;
    // Any other entry that starts this very program, by its path or by its name on the PATH.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || keys.execProgram.empty())
        return false;
    const std::filesystem::path program(keys.execProgram);
    return program == self || (!program.has_parent_path() && program == self.filename());
}

} // namespace

std::vector<std::string> FolderOpener::command(const std::string& desktopId, const std::vector<std::filesystem::path>& dataDirs,
                                               const std::filesystem::path& folder) {
    if (desktopId.empty() || !desktopId.ends_with(".desktop") || desktopId.find('/') != std::string::npos)
        return {};
    for (const auto& dir : dataDirs) {
        const auto file = dir / "applications" / desktopId;
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        const auto keys = DesktopEntries::read(file, {});
        if (!keys || !keys->application || keys->hidden || keys->exec.empty() || ownEntry(desktopId, *keys))
            return {};
        std::vector<std::string> argv;
        bool placed = false;
        for (const std::string& word : DesktopEntries::execWords(keys->exec)) {
            std::string out;
            bool dropped = false;
            for (std::size_t i = 0; i < word.size(); ++i) {
                if (word[i] != '%' || i + 1 == word.size()) {
                    out += word[i];
                    continue;
                }
                const char code = word[++i];
                if (code == '%') {
                    out += '%';
                } else if (code == 'f' || code == 'F') {
                    out += folder.string();
                    placed = true;
                } else if (code == 'u' || code == 'U') {
                    out += folderUri(folder);
                    placed = true;
                } else if (code == 'c') {
                    out += keys->name;
                } else if (code == 'k') {
                    out += file.string();
                } else if (word.size() == 2) {
                    dropped = true; // %i, %d, %n and the like stand alone and give nothing here
                }
            }
            if (!dropped)
                argv.push_back(std::move(out));
        }
        if (argv.empty())
            return {};
        if (!placed)
            argv.push_back(folder.string());
        return argv;
    }
    return {};
}

std::optional<std::string> FolderOpener::open(const std::filesystem::path& folder) {
    base::ChildProcess query({"xdg-mime", "query", "default", "inode/directory"});
    query.timeLimit = std::chrono::seconds(3);
    const auto asked = query.run();
    std::string id = asked && asked.value().succeeded() ? asked.value().standardOutput : std::string();
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ' || id.back() == '\r'))
        id.pop_back();
    const auto argv = command(id, DesktopEntries::dataDirsFromEnvironment(), folder);
    if (argv.empty())
        return std::string(noFileManager.text());
    base::ChildProcess manager(argv);
    manager.workingDirectory = folder;
    if (!manager.startDetached())
        return std::string(notStarted.text());
    return std::nullopt;
}

std::optional<std::string> FolderOpener::reveal(const std::vector<std::filesystem::path>& files) {
    if (files.empty())
        return std::nullopt;
    const std::filesystem::path folder = files.front().parent_path();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString manager = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    const bool answers = names && (names->isServiceRegistered(manager).value() ||
                                   names->activatableServiceNames().value().contains(manager));
    if (!answers)
        return open(folder);
    QStringList uris;
    for (const auto& file : files)
        uris << QString::fromStdString(folderUri(file));
    auto message = QDBusMessage::createMethodCall(manager, "/org/freedesktop/FileManager1", manager, "ShowItems");
    message << uris << QString();
    // A file manager that is there but fails the call: the folder opens the other way.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        if (watcher->isError())
            (void)open(folder);
        watcher->deleteLater();
    });
    return std::nullopt;
}

} // namespace pelmora
