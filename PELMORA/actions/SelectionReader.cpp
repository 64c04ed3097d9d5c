// SPDX-License-Identifier: MIT
#include "actions/SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include <filesystem>

namespace pelmora {

PasteboardSnapshot PasteboardSnapshot::take() {
    PasteboardSnapshot snapshot;
    const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (!data)
        return snapshot;
    for (const QString& format : data->formats())
        snapshot.items.emplace_back(format, data->data(format));
    return snapshot;
}

void PasteboardSnapshot::restore() const {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    if (items.empty()) {
        clipboard->clear();
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : items)
        data->setData(format, bytes);
    clipboard->setMimeData(data);
}

SelectionReader::SelectionReader(RunLoop& loop, Hooks hooks) : m_loop(loop), m_hooks(std::move(hooks)) {}

SelectionReader::~SelectionReader() = default;

ActionContext SelectionReader::context(const std::string& text) {
    ActionContext context(text);
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (!trimmed.isEmpty() && !trimmed.contains(QRegularExpression("\\s"))) {
        const QString lower = trimmed.toLower();
        if (lower.startsWith("http://") || lower.startsWith("https://")) {
            context.url = parsedLink(trimmed.toStdString());
        } else {
            std::error_code error;
            const std::filesystem::path path = trimmed.startsWith("file://") ? QUrl(trimmed).toLocalFile().toStdString()
                                                                            : trimmed.toStdString();
            if (path.is_absolute() && std::filesystem::exists(path, error))
                context.files = {path};
        }
    }
    return context;
}

ActionContext SelectionReader::clipboardContext() {
    ActionContext result;
    const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (data) {
        std::vector<std::filesystem::path> files;
        if (data->hasUrls())
            for (const QUrl& url : data->urls())
                if (url.isLocalFile())
                    files.emplace_back(url.toLocalFile().toStdString());
        if (!files.empty())
            result.files = std::move(files);
        else if (data->hasImage())
            result.image = qvariant_cast<QImage>(data->imageData());
        else if (data->hasText())
            result = context(data->text().toStdString());
    }
    result.fromClipboard = true;
    return result;
}

void SelectionReader::read(std::function<void(ActionContext)> done) {
    if (m_hooks.accessibleSelection)
        if (auto text = m_hooks.accessibleSelection(); text && !text->empty()) {
            done(context(*text));
            return;
        }
    if (m_hooks.heldSelection)
        if (auto text = m_hooks.heldSelection(); text && !QString::fromStdString(*text).trimmed().isEmpty()) {
            done(context(*text));
            return;
        }
    auto* clipboard = QGuiApplication::clipboard();
    if (!m_hooks.sendCopy || !clipboard || (m_hooks.keysAllowed && !m_hooks.keysAllowed())) {
        done(clipboardContext());
        return;
    }
    struct Reading {
        PasteboardSnapshot saved;
        int changes = 0;
        QMetaObject::Connection watch;
        Timer poll;
        base::WallTime deadline;
        std::function<void(ActionContext)> done;
    };
    auto reading = std::make_shared<Reading>();
    reading->saved = PasteboardSnapshot::take();
    reading->done = std::move(done);
    reading->watch = QObject::connect(clipboard, &QClipboard::dataChanged, [weak = std::weak_ptr<Reading>(reading)] {
        if (auto r = weak.lock())
            ++r->changes;
    });
    if (m_hooks.pauseHistory)
        m_hooks.pauseHistory(true);
    reading->deadline = m_loop.now() + std::chrono::duration_cast<base::WallTime::duration>(waitLimit);
    m_hooks.sendCopy();

    std::weak_ptr<int> alive = m_alive;
    auto finish = [this, alive, reading](bool copied) {
        QObject::disconnect(reading->watch);
        reading->poll.cancel();
        ActionContext context = clipboardContext();
        if (copied) {
            // What the copy brought is the selection; the person's clipboard goes back whole.
            context.fromClipboard = false;
            reading->saved.restore();
        }
        if (!alive.expired() && m_hooks.pauseHistory)
            m_hooks.pauseHistory(false);
        auto done = std::move(reading->done);
        done(std::move(context));
    };
    reading->poll = Timer(m_loop, m_loop.every(pollInterval, [this, reading, finish] {
                              if (reading->changes > 0)
                                  finish(true);
                              else if (m_loop.now() >= reading->deadline)
                                  finish(false);
                          }));
}

} // namespace pelmora
