// SPDX-License-Identifier: MIT
#pragma once

#include "island/CallMonitor.h"

#include <QIcon>
#include <QWidget>

#include <optional>

namespace pelmora {

class Breathing;

// The call's picture in the wings: a faint green disc with a breathing green ring, and on it the
// call application's icon at 0.74 of the size, or a phone when there is no call or no icon path.
class CallBadge : public QWidget {
public:
    CallBadge(std::optional<CallMonitor::Call> call, double size, QWidget* parent = nullptr);
    // Whether the application's icon is drawn (else the phone symbol).
    bool showsAppIcon() const { return !m_icon.isNull(); }
    const Breathing& ring() const { return *m_ring; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    QIcon m_icon;
    Breathing* m_ring;
};

} // namespace pelmora
