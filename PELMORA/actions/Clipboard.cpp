// SPDX-License-Identifier: MIT
#include "actions/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pelmora {

void Clipboard::copy(std::string_view text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

} // namespace pelmora
