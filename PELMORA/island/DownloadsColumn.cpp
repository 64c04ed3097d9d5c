// SPDX-License-Identifier: MIT
#include "island/DownloadsColumn.h"

#include "island/DownloadRing.h"
#include "island/FileThumb.h"
#include "island/IslandFiles.h"
#include "island/IslandTiles.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kDownloads{"Downloads", "Загрузки", "Завантаження", "Téléchargements"};
constexpr Phrase kNothingNew{"Nothing new today", "Сегодня ничего нового", "Сьогодні нічого нового",
                             "Rien de neuf aujourd’hui"};


QFont headerFont() { return KitFont::system(12, KitFont::Semibold); }
QFont detailFont() { return KitFont::system(9.5); }

// Name over detail, one line each, the name cut in the middle.
void drawNameAndDetail(QPainter& p, const QRectF& box, const QString& name, const QFont& nameFont, const QString& detail,
                       const QFont& smallFont) {
    const QFontMetricsF nm(nameFont), dm(smallFont);
    const double block = nm.height() + 1 + dm.height();
    const double y = box.center().y() - block / 2;
    p.setFont(nameFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(box.left(), y, box.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(name, Qt::ElideMiddle, box.width()));
    p.setFont(smallFont);
    p.setPen(Palette::tertiary());
    p.drawText(QRectF(box.left(), y + nm.height() + 1, box.width(), dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(detail, smallFont, box.width()));
}

} // namespace

// ------------------------------------------------------------------ FinishedRow

FinishedRow::FinishedRow(DownloadWatcher::Finished item, DownloadWatcher& downloads, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_downloads(downloads) {
    setAttribute(Qt::WA_Hover);
    setFixedHeight(rowHeight);
    m_thumb = new FileThumb(m_item.url.toLocalFile().toStdString(), thumb, this);
    m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    DownloadWatcher* watcher = &m_downloads;
    const QUrl url = m_item.url;
    m_reveal = new RoundIcon("magnifyingglass", std::string(Phrases::reveal.text()), [watcher, url] { watcher->reveal(url); },
                             this);
    m_reveal->hide();
}

std::string FinishedRow::detail() const { return Say::bytes(m_item.size) + " · " + Say::time(m_item.date); }

void FinishedRow::setHover(bool on) {
    m_hover = on;
    m_reveal->setVisible(on);
    update();
}

void FinishedRow::enterEvent(QEnterEvent*) { setHover(true); }
void FinishedRow::leaveEvent(QEvent*) { setHover(false); }

void FinishedRow::resizeEvent(QResizeEvent*) {
    m_thumb->move(inset, (rowHeight - thumb) / 2);
    m_reveal->move(width() - inset - RoundIcon::side, (rowHeight - RoundIcon::side) / 2);
}

void FinishedRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position();
    event->accept();
}

void FinishedRow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || m_pressAt.x() < 0 ||
        (event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressAt = {-1, -1};
    // A file that cannot be read any more is dragged as nothing.
    auto* mime = new QMimeData;
    if (QFileInfo(m_item.url.toLocalFile()).isReadable())
        mime->setUrls({m_item.url});
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

void FinishedRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_downloads.open(m_item.url);
}

std::unique_ptr<QMenu> FinishedRow::menu() {
    auto menu = std::make_unique<QMenu>();
    DownloadWatcher* watcher = &m_downloads;
    const QUrl url = m_item.url;
    menu->addAction(qs(Phrases::open.text()), [watcher, url] { watcher->open(url); });
    menu->addAction(qs(Phrases::reveal.text()), [watcher, url] { watcher->reveal(url); });
    const IslandFiles::Hooks& hooks = IslandFiles::hooks();
    if (hooks.convert && hooks.convertTitle) {
        const std::filesystem::path path = url.toLocalFile().toStdString();
        menu->addAction(qs(hooks.convertTitle->text()), [path] {
            if (const auto convert = IslandFiles::hooks().convert)
                convert(path);
        });
    }
    return menu;
}

void FinishedRow::contextMenuEvent(QContextMenuEvent* event) {
    const auto shown = menu();
    shown->exec(event->globalPos());
}

void FinishedRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.07));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    const double left = inset + thumb + spacing;
    const double right = width() - inset - (m_hover ? RoundIcon::side + spacing : 0);
    drawNameAndDetail(p, QRectF(left, 0, std::max(0.0, right - left), rowHeight), qs(m_item.name),
                      KitFont::system(11, KitFont::Medium), qs(detail()), detailFont());
}

// ------------------------------------------------------------------ ActiveRow

ActiveRow::ActiveRow(DownloadWatcher::Active item, QWidget* parent) : QWidget(parent), m_item(std::move(item)) {
    setFixedHeight(rowHeight);
    auto* ringView = new DownloadRing(m_item.progress(), ring, this);
    ringView->move(inset, (rowHeight - ring) / 2);
}

std::string ActiveRow::amount() const {
    if (const auto progress = m_item.progress())
        return Say::percent(*progress * 100);
    return Say::bytes(m_item.bytes);
}

void ActiveRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double left = inset + ring + spacing;
    drawNameAndDetail(p, QRectF(left, 0, std::max(0.0, width() - inset - left), rowHeight), qs(m_item.name),
                      KitFont::system(11, KitFont::Semibold), qs(amount()), KitFont::rounded(9.5));
}

// ------------------------------------------------------------------ DownloadsColumn

DownloadsColumn::DownloadsColumn(DownloadWatcher& downloads, QWidget* parent) : QWidget(parent), m_downloads(downloads) {
    DownloadWatcher* watcher = &m_downloads;
    m_folder = new RoundIcon("arrow.up.forward.app", std::string(Phrases::open.text()), [watcher] { watcher->openFolder(); },
                             this);
    std::weak_ptr<int> life = m_life;
    m_observer = m_downloads.observe([life, this] {
        if (life.lock())
            rebuild();
    });
    rebuild();
}

DownloadsColumn::~DownloadsColumn() { m_downloads.unobserve(m_observer); }

double DownloadsColumn::headerHeight() const {
    return std::max(double(RoundIcon::side), std::ceil(QFontMetricsF(headerFont()).height()));
}

void DownloadsColumn::rebuild() {
    // Old rows go later: the press that changed the list may be one of theirs.
    for (QWidget* old : m_active) {
        old->hide();
        old->deleteLater();
    }
    for (QWidget* old : m_finished) {
        old->hide();
        old->deleteLater();
    }
    m_active.clear();
    m_finished.clear();
    const auto& active = m_downloads.active();
    const auto& finished = m_downloads.finished();
    const std::size_t running = std::min<std::size_t>(active.size(), maxActive);
    for (std::size_t i = 0; i < running; ++i)
        m_active.push_back(new ActiveRow(active[i], this));
    // Running downloads push finished ones out: never more than four rows.
    const std::size_t done = std::min<std::size_t>(finished.size(), maxRows - running);
    for (std::size_t i = 0; i < done; ++i)
        m_finished.push_back(new FinishedRow(finished[i], m_downloads, this));
    place();
    for (QWidget* row : m_active)
        row->show();
    for (QWidget* row : m_finished)
        row->show();
    update();
}

QRectF DownloadsColumn::titleBox() const {
    const double left = FinishedRow::inset;
    return {left, 0, std::max(0.0, double(width() - FinishedRow::inset - RoundIcon::side - 8) - left), headerHeight()};
}

void DownloadsColumn::place() {
    const double header = headerHeight();
    // The header keeps the rows' inset at both ends: the button over the rows' reveal buttons.
    m_folder->move(width() - FinishedRow::inset - RoundIcon::side, int((header - RoundIcon::side) / 2));
    double y = header + spacing;
    for (QWidget* row : m_active) {
        row->setGeometry(0, int(y), width(), ActiveRow::rowHeight);
        y += ActiveRow::rowHeight + rowSpacing;
    }
    for (QWidget* row : m_finished) {
        row->setGeometry(0, int(y), width(), FinishedRow::rowHeight);
        y += FinishedRow::rowHeight + rowSpacing;
    }
}

void DownloadsColumn::resizeEvent(QResizeEvent*) { place(); }

void DownloadsColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double header = headerHeight();
    p.setFont(headerFont());
    p.setPen(Palette::ink());
    p.drawText(titleBox(), Qt::AlignLeft | Qt::AlignVCenter, qs(kDownloads.text()));
    if (showsNothingNew()) {
        p.setFont(KitFont::system(11));
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(0, header + spacing, width(), 60), Qt::AlignCenter, qs(kNothingNew.text()));
    }
}

} // namespace pelmora
