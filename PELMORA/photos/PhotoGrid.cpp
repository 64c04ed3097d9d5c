// SPDX-License-Identifier: MIT
#include "photos/PhotoGrid.h"

#include "photos/PhotoPhrases.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Spinner.h"
#include "spine/LanguageLocale.h"
#include "spine/Phrases.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <filesystem>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace pelmora {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

PhotoGrid::PhotoGrid(std::vector<PhotoHit> photos, std::shared_ptr<PhotoActions> actions, QWidget* parent)
    : QWidget(parent), m_photos(std::move(photos)) {
    setObjectName(QStringLiteral("photoGrid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, columnMinimum);
    }
    for (std::size_t i = 0; i < m_photos.size(); ++i)
        grid->addWidget(m_tiles.emplace_back(new PhotoTile(m_photos[i], actions)), int(i) / columns, int(i) % columns);
    column->addLayout(grid);
    // Shelving needs a shelf: without one the button would do nothing.
    if (m_photos.size() >= 2 && actions && actions->canShelve()) {
        auto* all = new PillButton(std::string(PhotoPhrases::shelveAll.text()),
                                   [actions, photos = m_photos] { actions->shelve(photos); },
                                   std::string("tray.and.arrow.down"), false, Palette::ink());
        all->setObjectName(QStringLiteral("shelveAll"));
        m_shelveAll = all;
        column->addWidget(all, 0, Qt::AlignLeft);
    }
    // Given more height than it needs, the grid keeps to the top.
    column->addStretch(1);
}

PhotoTile::PhotoTile(PhotoHit photo, std::shared_ptr<PhotoActions> actions, QWidget* parent)
    : QWidget(parent), m_photo(std::move(photo)), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("photoTile"));
    setFixedHeight(PhotoGrid::tileHeight);
    setMinimumWidth(PhotoGrid::columnMinimum);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // A picture without a name goes by its file's.
    setToolTip(qs(m_photo.name.empty() ? std::filesystem::path(m_photo.location).filename().string() : m_photo.name));
    setCursor(Qt::PointingHandCursor);
    if (m_actions) {
        if (auto known = m_actions->remembered(m_photo.id()))
            m_image = *known;
        else
            m_spinner = new Spinner(m_actions->loop(), 14, Palette::secondary(), this);
    }
}

QString PhotoTile::dateText() const {
    if (!m_photo.taken)
        return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(currentLanguage())));
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(UDate(std::chrono::duration_cast<std::chrono::milliseconds>(m_photo.taken->time_since_epoch()).count()),
                   text);
    std::string out;
    text.toUTF8String(out);
    return QString::fromStdString(out);
}

void PhotoTile::load() {
    if (!m_actions || m_loading || !m_image.isNull())
        return;
    m_loading = true;
    m_load = std::make_shared<int>(0);
    m_actions->thumbnail(m_photo, PhotoActions::tileSize, m_load, [this](QImage image) {
        // An empty thumbnail leaves the spinner turning, as for a picture that has gone.
        if (image.isNull())
            return;
        m_image = std::move(image);
        if (m_spinner) {
            m_spinner->deleteLater();
            m_spinner = nullptr;
        }
        update();
    });
}

void PhotoTile::resizeEvent(QResizeEvent*) {
    if (m_spinner)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void PhotoTile::paintEvent(QPaintEvent*) {
    load();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(shape);
    painter.fillRect(rect(), Palette::white(0.06));
    if (!m_image.isNull()) {
        // Scaled to fill, the middle kept.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, m_image);
    }
    if (m_hover) {
        const QString date = dateText();
        if (!date.isEmpty()) {
            const QFont font = KitFont::system(10.5, KitFont::Semibold);
            const QFontMetricsF metrics(font);
            const QRectF label(6, height() - 6 - (metrics.height() + 6), metrics.horizontalAdvance(date) + 12,
                               metrics.height() + 6);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
            painter.drawRoundedRect(label, label.height() / 2, label.height() / 2);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(label, Qt::AlignCenter, date);
        }
    }
}

void PhotoTile::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void PhotoTile::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void PhotoTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressing = true;
    m_pressed = event->position().toPoint();
}

void PhotoTile::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressing || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressed).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressing = false;
    QMimeData* data = m_actions ? m_actions->dragData(m_photo) : nullptr;
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!m_image.isNull())
        drag->setPixmap(QPixmap::fromImage(m_image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction);
}

void PhotoTile::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressing && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressing = false;
    if (click && m_actions)
        m_actions->open(m_photo);
}

QMenu* PhotoTile::menu() {
    auto* menu = new QMenu(this);
    if (!m_actions)
        return menu;
    std::shared_ptr<PhotoActions> actions = m_actions;
    const PhotoHit photo = m_photo;
    menu->addAction(qs(Phrases::open.text()), [actions, photo] { actions->open(photo); });
    menu->addAction(qs(PhotoPhrases::reveal.text()), [actions, photo] { actions->reveal(photo); });
    if (actions->canShelve())
        menu->addAction(qs(PhotoPhrases::shelve.text()), [actions, photo] { actions->shelve({photo}); });
    menu->addAction(qs(PhotoPhrases::copy.text()), [actions, photo] { actions->copy(photo); });
    return menu;
}

void PhotoTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* shown = menu();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

} // namespace pelmora
