// SPDX-License-Identifier: MIT
// The desktop side of the context actions' services.
#include "actions/ContextCatalog.h"

#include "actions/Clipboard.h"
#include "actions/AtSpiSelection.h"
#include "actions/FolderOpener.h"
#include "actions/FrontWindow.h"
#include "actions/PinWindow.h"
#include "actions/SelectionReader.h"

#include "platform/InputTap.h"

#include "host/Paths.h"

#include <Base/ChildProcess.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileDialog>
#include <QUrl>

namespace pelmora {

namespace {

// Starts a desktop program for the person and lets it go: a browser or a terminal lives as
// long as the person keeps it.
void launchDesktopProgram(std::vector<std::string> arguments, std::optional<std::filesystem::path> folder = std::nullopt) {
    base::ChildProcess child(std::move(arguments));
    child.workingDirectory = std::move(folder);
    (void)child.startDetached();
}

} // namespace

ContextServices ContextCatalog::desktopServices() {
    ContextServices services;
    services.openURL = [](const std::string& url) { launchDesktopProgram({"xdg-open", url}); };
    services.reveal = [](const std::vector<std::filesystem::path>& files) { return FolderOpener::reveal(files); };
    services.terminal = [](const std::filesystem::path& folder) { launchDesktopProgram({"x-terminal-emulator"}, folder); };
    services.chooseFolder = [] { return chooseFolder(nullptr); };
    services.copyText = [](const std::string& text) { Clipboard::copy(text); };
    services.pin = [](const QImage& image, std::optional<std::string> title) { PinWindow::pin(image, std::move(title)); };
    const Paths paths = Paths::fromEnvironment();
    services.notesFolder = paths.applicationSupport / "Notes";
    services.shelfDrops = paths.applicationSupport / "Shelf";
    return services;
}

std::optional<std::filesystem::path> ContextCatalog::chooseFolder(QWidget* over) {
    QFileDialog dialog(over ? over->window() : nullptr);
    // The panel floats above ordinary windows: its dialog is kept above it, in its layer.
    if (over)
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const auto label = moveHere.text();
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

SelectionReader::Hooks SelectionReader::desktop(std::function<void(bool paused)> pauseHistory) {
    Hooks hooks;
    hooks.accessibleSelection = [] { return AtSpiSelection::read(); };
    hooks.heldSelection = []() -> std::optional<std::string> {
        FrontWindow& front = FrontWindow::shared();
        const auto window = front.active();
        return window ? front.primaryText(*window) : std::nullopt;
    };
    hooks.keysAllowed = [] {
        FrontWindow& front = FrontWindow::shared();
        const auto window = front.active();
        return !window || !front.terminal(*window);
    };
    hooks.sendCopy = [] { Keys::whenModifiersReleased([] { Keys::tap(8, InputFlags::command); }); };
    hooks.pauseHistory = std::move(pauseHistory);
    return hooks;
}

} // namespace pelmora
