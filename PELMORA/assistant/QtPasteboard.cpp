// SPDX-License-Identifier: MIT
#include "assistant/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

bool QtPasteboard::setText(const std::string& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // What was there before is not kept.
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return true;
}

} // namespace pelmora
