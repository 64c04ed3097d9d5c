// SPDX-License-Identifier: MIT
#pragma once

// Stand-ins for the features the island reads but this program does not have yet (the shelf and
// the downloads): exactly the fields and calls the island uses, kept in memory, with a log of
// every call.

#include "island/DownloadWatcher.h"
#include "island/ShelfStore.h"

#include <QMimeData>

#include <string>
#include <vector>

namespace pelmora::test {

class MemoryDownloads : public DownloadWatcher {
public:
    const std::vector<Active>& active() const override { return m_active; }
    const std::vector<Finished>& finished() const override { return m_finished; }
    void open(const QUrl& url) override { calls.push_back("open " + url.toLocalFile().toStdString()); }
    void reveal(const QUrl& url) override { calls.push_back("reveal " + url.toLocalFile().toStdString()); }
    void openFolder() override { calls.push_back("folder"); }

    void set(std::vector<Active> active, std::vector<Finished> finished) {
        m_active = std::move(active);
        m_finished = std::move(finished);
        changed();
    }

    static Active running(std::string name, std::int64_t bytes, std::optional<std::int64_t> total) {
        Active a;
        a.id = name;
        a.name = std::move(name);
        a.bytes = bytes;
        a.total = total;
        return a;
    }
    static Finished done(const std::string& path, std::int64_t size = 2'000'000) {
        Finished f;
        f.url = QUrl::fromLocalFile(QString::fromStdString(path));
        f.name = f.url.fileName().toStdString();
        f.size = size;
        f.date = std::chrono::system_clock::now();
        return f;
    }

    std::vector<std::string> calls;

private:
    std::vector<Active> m_active;
    std::vector<Finished> m_finished;
};

class MemoryShelf : public ShelfStore {
public:
    const std::vector<ShelfItem>& items() const override { return m_items; }
    void add(const std::vector<QUrl>& urls) override {
        for (const QUrl& url : urls)
            add(url.isLocalFile() ? file(url.toLocalFile().toStdString()) : link(url.toString().toStdString()));
    }
    void add(const std::string& words) override { add(text(words)); }
    void add(const QImage&) override { calls.push_back("image"); }
    bool accept(const QMimeData& dropped) override {
        bool took = false;
        for (const QUrl& url : dropped.urls()) {
            add(url.isLocalFile() ? file(url.toLocalFile().toStdString()) : link(url.toString().toStdString()));
            took = true;
        }
        if (!took && dropped.hasText()) {
            add(text(dropped.text().toStdString()));
            took = true;
        }
        return took;
    }
    void open(const ShelfItem& item) override { calls.push_back("open " + item.title()); }
    void copy(const ShelfItem& item) override { calls.push_back("copy " + item.title()); }
    void reveal(const std::optional<std::vector<ShelfItem>>& items) override {
        calls.push_back(items ? "reveal " + std::to_string(items->size()) : "reveal all");
    }
    void airDrop(const std::optional<std::vector<ShelfItem>>& items) override {
        calls.push_back(items ? "airdrop " + std::to_string(items->size()) : "airdrop all");
    }
    bool canShareNearby() const override { return shareNearby; }
    bool shareNearby = true;
    void clear() override {
        calls.push_back("clear");
        m_items.clear();
        changed();
    }
    void remove(const QUuid& id) override {
        calls.push_back("remove");
        std::erase_if(m_items, [&](const ShelfItem& i) { return i.id == id; });
        changed();
    }
    QMimeData* provider(const ShelfItem& item) override {
        auto* mime = new QMimeData;
        if (const auto url = item.url())
            mime->setUrls({*url});
        else
            mime->setText(QString::fromStdString(item.text.value_or(std::string())));
        return mime;
    }

    // Newest first, as the shelf keeps them.
    void add(ShelfItem item) {
        m_items.insert(m_items.begin(), std::move(item));
        changed();
    }
    static ShelfItem file(std::string path) { return {QUuid::createUuid(), ShelfItem::Kind::file, std::move(path), {}, std::chrono::system_clock::now()}; }
    static ShelfItem text(std::string text) { return {QUuid::createUuid(), ShelfItem::Kind::text, {}, std::move(text), std::chrono::system_clock::now()}; }
    static ShelfItem link(std::string text) { return {QUuid::createUuid(), ShelfItem::Kind::link, {}, std::move(text), std::chrono::system_clock::now()}; }

    std::vector<std::string> calls;

private:
    std::vector<ShelfItem> m_items;
};

} // namespace pelmora::test
