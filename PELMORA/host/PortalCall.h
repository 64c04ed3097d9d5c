// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace pelmora {

// One call to xdg-desktop-portal that answers through a Request object: the call hands back the
// request's path at once, the answer comes later as its Response signal (0 granted, 1 the person
// said no, 2 ended otherwise). Main thread, with Qt's event loop running.
class PortalCall : public QObject {
    Q_OBJECT
public:
    // The Response's code and results; no code when the call itself failed (no portal, or no
    // such interface on it).
    using Done = std::function<void(std::optional<uint> code, const QVariantMap& results)>;

    // Calls `method` of `interface` with `arguments` followed by `options` (a handle_token is
    // added). `done` is called once, unless `owner` goes first.
    static void start(QDBusConnection bus, const QString& interface, const QString& method, QVariantList arguments,
                      QVariantMap options, QObject* owner, Done done);
    // A fresh token for handle_token and session_handle_token.
    static QString token();

    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

public Q_SLOTS:
    void response(uint code, QVariantMap results);

private:
    PortalCall(QDBusConnection bus, QObject* owner, Done done);
    void listen(const QString& path);
    void finish(std::optional<uint> code, const QVariantMap& results);

    QDBusConnection m_bus;
    QString m_path;
    Done m_done;
    bool m_finished = false;
};

} // namespace pelmora
