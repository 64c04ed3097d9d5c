// SPDX-License-Identifier: MIT
#include "host/Beep.h"

#include <QApplication>

namespace pelmora {

void DesktopBeep::beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

} // namespace pelmora
