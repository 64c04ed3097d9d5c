// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pelmora {

// The screen as a PipeWire stream, from xdg-desktop-portal's ScreenCast interface: a session,
// the sources the person picks in the desktop's dialog, the stream's node once started and a
// connection to PipeWire that reaches only that stream. Main thread, with Qt's event loop running.
class ScreenCastPortal : public QObject {
    Q_OBJECT
public:
    enum class Answer {
        started,     // `node` and `fd` are set
        refused,     // the person said no, or the desktop did not allow it
        unavailable, // no portal with a ScreenCast interface answers
    };
    struct Stream {
        Answer answer = Answer::unavailable;
        unsigned node = 0;
        // The PipeWire connection, close-on-exec; whoever receives it closes it.
        int fd = -1;
    };

    explicit ScreenCastPortal(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenCastPortal() override;

    // Asks for the whole screen (a monitor) with the pointer drawn in where the desktop can;
    // `done` is called once, later, unless stop() or the object's end comes first. One at a time.
    void start(std::function<void(Stream)> done);
    // Ends the session: the desktop stops the stream.
    void stop();

private:
    void fail(ScreenCastPortal::Answer answer);
    void select();
    void begin();
    void openRemote(unsigned node);

    QDBusConnection m_bus;
    QString m_session;
    std::function<void(Stream)> m_done;
    // Each start's own: answers to an earlier one are dropped.
    int m_attempt = 0;
};

} // namespace pelmora
