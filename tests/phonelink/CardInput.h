// SPDX-License-Identifier: MIT
#pragma once

// A person's input on the card's controls, sent as the events a keyboard and a mouse make.
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSegmented.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>

namespace pelmora::test {

// Types text into a field key by key.
inline void typeInto(GlassField* field, const std::string& text) {
    ASSERT_NE(field, nullptr);
    for (const QChar ch : QString::fromStdString(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field->editor(), &press);
    }
}

// Presses a key in a field.
inline void pressKey(GlassField* field, int key) {
    ASSERT_NE(field, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(field->editor(), &press);
}

// Clicks a segment of a segmented control, once the card's last redraw is laid out.
inline void pickSegment(GlassSegmented* control, int index) {
    ASSERT_NE(control, nullptr);
    QApplication::processEvents();
    const QPointF at = control->segmentRect(index).center();
    const QPointF global = control->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &release);
}

} // namespace pelmora::test
