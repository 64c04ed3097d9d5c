// SPDX-License-Identifier: MIT
#include "tools/DesktopUtilities.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>

namespace pelmora {

void DesktopUtilities::copyText(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text));
}

std::optional<std::filesystem::path> DesktopUtilities::chooseApp(const std::filesystem::path& start) {
    // Modal, so the panel that holds itself open meanwhile is still there when it returns.
    const QString chosen = QFileDialog::getOpenFileName(
        nullptr, QString(), QString::fromStdString(start.string()),
        QStringLiteral("Applications (*.desktop);;All files (*)"));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

} // namespace pelmora
