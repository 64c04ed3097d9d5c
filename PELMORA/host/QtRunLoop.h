// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <memory>
#include <unordered_map>

class QObject;
class QTimer;

namespace pelmora {

// The program's loop: Qt's event loop on the main thread, wall time from the system.
// Needs a QCoreApplication for as long as it lives.
class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    void post(Callback work) override;
    TimerId after(Duration delay, Callback work) override;
    TimerId every(Duration interval, Callback work) override;
    void cancel(TimerId id) override;
    base::WallTime now() const override;

private:
    TimerId start(Duration delay, bool repeat, Callback work);

    std::unique_ptr<QObject> m_context;
    TimerId m_nextId = 1;
    std::unordered_map<TimerId, QTimer*> m_timers;
};

} // namespace pelmora
