// SPDX-License-Identifier: MIT
#include "spine/IslandNotice.h"

#include <QUuid>

namespace pelmora {

IslandNotice::IslandNotice()
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {}

} // namespace pelmora
