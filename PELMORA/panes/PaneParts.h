// SPDX-License-Identifier: MIT
#pragma once

// Small layout pieces the panes share.

#include "platform/kit/Symbols.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>

#include <string>

namespace pelmora::parts {

inline QLabel* text(const std::string& value, const QFont& font, const QColor& color, bool wrap = false) {
    auto* l = new QLabel(QString::fromStdString(value));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    // Inside a button a label would take the button's text role, which this colour is not.
    l->setForegroundRole(QPalette::WindowText);
    l->setWordWrap(wrap);
    if (wrap) {
        // The wrap's height for the width it gets, which a new policy would otherwise forget.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        l->setSizePolicy(policy);
    }
    return l;
}

inline QLabel* symbol(const std::string& name, double size, const QColor& color) {
    auto* l = new QLabel;
    QPixmap pixmap = QPixmap::fromImage(Symbols::image(name, size, color, 2.0));
    pixmap.setDevicePixelRatio(2.0);
    l->setPixmap(pixmap);
    l->setFixedSize(int(size) + 2, int(size) + 2);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

inline QVBoxLayout* vstack(int spacing) {
    auto* l = new QVBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

inline QHBoxLayout* hstack(int spacing) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace pelmora::parts
