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
    // Modal, so the panel that holds itself open meanwhile is still there when it returns. The
    // panel floats above other windows: the chooser belongs to it and floats too, or it would
    // open underneath.
    QFileDialog dialog(QApplication::activeWindow(), QString(), QString::fromStdString(start.string()),
                       QStringLiteral("Applications (*.desktop);;All files (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace pelmora
