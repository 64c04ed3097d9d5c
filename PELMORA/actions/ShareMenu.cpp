// SPDX-License-Identifier: MIT
#include "actions/ShareMenu.h"

#include "actions/ActionFiles.h"

#include "platform/kit/QtText.h"
#include "spine/Phrases.h"

#include <Base/ChildProcess.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>


namespace pelmora {

const Phrase ShareMenu::openWith("Open with…", "Открыть в…", "Відкрити в…", "Ouvrir avec…");
const Phrase ShareMenu::email("E-mail", "Отправить по почте", "Надіслати поштою", "Envoyer par e-mail");

namespace {

// The mail program or the opener lives on its own, as long as the person keeps it.
void launchSharedWith(std::vector<std::string> arguments) {
    (void)base::ChildProcess(std::move(arguments)).startDetached();
}

void copy(const ActionContext& items) {
    auto* data = new QMimeData;
    if (!items.files.empty()) {
        QList<QUrl> urls;
        QString text;
        for (const auto& file : items.files) {
            urls << QUrl::fromLocalFile(qs(file.string()));
            text += (text.isEmpty() ? "" : "\n") + qs(file.string());
        }
        data->setUrls(urls);
        data->setText(text);
    } else if (items.url) {
        data->setText(qs(*items.url));
    } else if (items.image) {
        data->setImageData(*items.image);
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

// The portal asks the person which application to use; without a portal the default one opens.
void openWith(const ActionContext& items) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto fallback = [](std::string target) { launchSharedWith({"xdg-open", std::move(target)}); };
    std::vector<std::pair<std::string, QDBusMessage>> calls;
    QVariantMap options{{"ask", true}};
    if (!items.files.empty()) {
        for (const auto& file : items.files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const bool folder = ActionFiles::isFolder(file);
            auto message = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.OpenURI", folder ? "OpenDirectory" : "OpenFile");
            message << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
            message << (folder ? QVariantMap{} : options);
            ::close(fd); // the descriptor object holds a copy of its own
            calls.emplace_back(file.string(), message);
        }
    } else if (items.url) {
        auto message = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                      "org.freedesktop.portal.OpenURI", "OpenURI");
        message << QString() << qs(*items.url) << options;
        calls.emplace_back(*items.url, message);
    }
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    for (auto& call : calls) {
        const auto& target = call.first;
        auto& message = call.second;
        if (!bus.isConnected()) {
            fallback(target);
            continue;
        }
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), qApp);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, target, fallback] {
            if (watcher->isError())
                fallback(target);
            watcher->deleteLater();
        });
    }
}

} // namespace

std::vector<std::string> ShareMenu::emailCommand(const ActionContext& items) {
    std::vector<std::string> command{"xdg-email"};
    if (!items.files.empty()) {
        for (const auto& file : items.files)
            if (!ActionFiles::isFolder(file))
                command.insert(command.end(), {"--attach", file.string()});
        if (command.size() == 1)
            return {};
    } else if (items.url) {
        command.insert(command.end(), {"--body", *items.url});
    } else {
        return {};
    }
    return command;
}

std::vector<ShareMenu::Entry> ShareMenu::entries(const ActionContext& items) {
    std::vector<Entry> list;
    if (items.files.empty() && !items.url && !items.image)
        return list;
    list.push_back({PhraseValue(Phrases::copy), [items] { copy(items); }});
    if (!items.files.empty() || items.url)
        list.push_back({PhraseValue(openWith), [items] { pelmora::openWith(items); }});
    if (auto command = emailCommand(items); !command.empty())
        list.push_back({PhraseValue(email), [command] { launchSharedWith(command); }});
    return list;
}

void ShareMenu::popup(const ActionContext& items, QPoint at, std::function<void()> closed) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (auto& entry : entries(items)) {
        const std::string title = entry.title.text();
        QObject::connect(menu->addAction(qs(title)), &QAction::triggered, [run = entry.run] { run(); });
    }
    // The chosen entry runs after the menu hides: the end is reported once the loop comes back.
    QObject::connect(menu, &QMenu::aboutToHide, [closed = std::move(closed)] {
        QMetaObject::invokeMethod(qApp, [closed] { closed(); }, Qt::QueuedConnection);
    });
    menu->popup(at);
}

} // namespace pelmora
