// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace pelmora::test {

inline void mouse(QWidget& w, QEvent::Type type, QPointF pos,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w.mapToGlobal(pos), button, held, mods);
    QCoreApplication::sendEvent(&w, &e);
}

inline void press(QWidget& w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    mouse(w, QEvent::MouseButtonPress, p, m);
}
inline void move(QWidget& w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    mouse(w, QEvent::MouseMove, p, m);
}
inline void release(QWidget& w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    mouse(w, QEvent::MouseButtonRelease, p, m);
}
inline void click(QWidget& w, QPointF p) {
    press(w, p);
    release(w, p);
}

inline void hover(QWidget& w, bool inside) {
    if (inside) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w.mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(&w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(&w, &e);
    }
}

} // namespace pelmora::test
