// SPDX-License-Identifier: MIT
#include "island/ShelfZone.h"

#include "island/FileThumb.h"
#include "island/IslandFiles.h"
#include "island/IslandTiles.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "spine/Phrases.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kShelf{"Shelf", "Полка", "Полиця", "Étagère"};
constexpr Phrase kDropHint{"Drop files here to keep them handy", "Бросьте файлы сюда — пусть полежат под рукой",
                           "Киньте файли сюди — хай будуть під рукою",
                           "Déposez des fichiers ici pour les garder sous la main"};
constexpr Phrase kShakeHint{"Or shake the pointer while dragging", "Или встряхните курсор во время перетаскивания",
                            "Або струсніть курсор під час перетягування", "Ou secouez le pointeur en glissant"};
constexpr Phrase kShareNearby{"Share nearby", "Отправить на устройство рядом", "Надіслати на пристрій поруч",
                              "Partager à proximité"};


QFont tileTitleFont() { return KitFont::system(9.5, KitFont::Medium); }
QFont headerFont() { return KitFont::system(12, KitFont::Semibold); }
QFont badgeFont() { return KitFont::rounded(10, KitFont::Bold); }

// The remove badge: an ink disc with the mark cut in the dark colour.
class RemoveBadge : public IslandButton {
public:
    static constexpr int side = 14;
    RemoveBadge(std::function<void()> action, QWidget* parent) : IslandButton(std::move(action), parent) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPress(p);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::ink());
        p.drawEllipse(r);
        QPen mark(Palette::onLight(), 1.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(mark);
        const QPointF c = r.center();
        const double d = side * 0.18;
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
    }
};

} // namespace

// ------------------------------------------------------------------ ShelfTile

ShelfTile::ShelfTile(ShelfItem item, ShelfStore& shelf, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_shelf(shelf) {
    setAttribute(Qt::WA_Hover);
    setToolTip(qs(m_item.title()));
    const QRectF visual = visualRect();
    if (m_item.kind == ShelfItem::Kind::file) {
        m_thumb = new FileThumb(m_item.path.value_or(std::string()), visualSide, this);
        m_thumb->move(visual.topLeft().toPoint());
        m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QUuid id = m_item.id;
    m_remove = new RemoveBadge([this, id] { m_shelf.remove(id); }, this);
    // Top-trailing on the picture, 6 right and 6 up, kept inside the tile.
    m_remove->move(int(visual.right() + 6 - RemoveBadge::side), std::max(0, int(visual.top() - 6)));
    m_remove->hide();
    setFixedSize(sizeHint());
}

QSize ShelfTile::sizeHint() const {
    const double title = QFontMetricsF(tileTitleFont()).height();
    return {titleWidth, int(std::ceil(inset + visualSide + spacing + title + inset))};
}

QRectF ShelfTile::visualRect() const { return {(titleWidth - visualSide) / 2.0, double(inset), visualSide, visualSide}; }

void ShelfTile::setHover(bool on) {
    m_hover = on;
    m_remove->setVisible(on);
}

void ShelfTile::enterEvent(QEnterEvent*) { setHover(true); }
void ShelfTile::leaveEvent(QEvent*) { setHover(false); }

void ShelfTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position();
    event->accept();
}

void ShelfTile::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || m_pressAt.x() < 0 ||
        (event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressAt = {-1, -1};
    auto* drag = new QDrag(this);
    drag->setMimeData(m_shelf.provider(m_item));
    drag->exec(Qt::CopyAction);
}

void ShelfTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_shelf.open(m_item);
}

std::unique_ptr<QMenu> ShelfTile::menu() {
    auto menu = std::make_unique<QMenu>();
    const ShelfItem item = m_item;
    ShelfStore* shelf = &m_shelf;
    menu->addAction(qs(Phrases::open.text()), [shelf, item] { shelf->open(item); });
    menu->addAction(qs(Phrases::copy.text()), [shelf, item] { shelf->copy(item); });
    const bool file = item.kind == ShelfItem::Kind::file;
    if (file)
        menu->addAction(qs(Phrases::reveal.text()), [shelf, item] { shelf->reveal(std::vector{item}); });
    const IslandFiles::Hooks& hooks = IslandFiles::hooks();
    if (file && item.url() && hooks.convert && hooks.convertTitle) {
        const std::filesystem::path path = item.url()->toLocalFile().toStdString();
        menu->addAction(qs(hooks.convertTitle->text()), [path] {
            if (const auto convert = IslandFiles::hooks().convert)
                convert(path);
        });
    }
    if (shelf->canShareNearby())
        menu->addAction(qs(kShareNearby.text()), [shelf, item] { shelf->airDrop(std::vector{item}); });
    if (hooks.actions && hooks.actionsTitle)
        menu->addAction(qs(hooks.actionsTitle->text()), [item] {
            if (const auto actions = IslandFiles::hooks().actions)
                actions(item);
        });
    menu->addSeparator();
    const QUuid id = item.id;
    menu->addAction(qs(Phrases::remove.text()), [shelf, id] { shelf->remove(id); });
    return menu;
}

void ShelfTile::contextMenuEvent(QContextMenuEvent* event) {
    // The entries work on copies: removing the item may take this tile away.
    const auto shown = menu();
    shown->exec(event->globalPos());
}

void ShelfTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF visual = visualRect();
    switch (m_item.kind) {
    case ShelfItem::Kind::file:
        break; // the thumbnail is a view of its own
    case ShelfItem::Kind::text: {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.1));
        p.drawRoundedRect(visual, 11, 11);
        const QFont font = KitFont::system(6.5);
        const QRectF box = visual.adjusted(5, 5, -5, -5);
        drawLines(p, wrapText(qs(m_item.text.value_or(std::string())), font, box.width(), 6), font,
                  Palette::secondary(), box, Qt::AlignLeft);
        break;
    }
    case ShelfItem::Kind::link: {
        const QColor blue(10, 132, 255);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(blue, 0.18));
        p.drawRoundedRect(visual, 11, 11);
        Symbols::paint(p, "link", visual.center(), 18, blue);
        break;
    }
    }
    const QFont font = tileTitleFont();
    const QFontMetricsF fm(font);
    const QRectF title(0, visual.bottom() + spacing, titleWidth, fm.height());
    p.setFont(font);
    p.setPen(Palette::secondary());
    p.drawText(title, Qt::AlignCenter, fm.elidedText(qs(m_item.title()), Qt::ElideMiddle, titleWidth));
}

// ------------------------------------------------------------------ ShelfZone

ShelfZone::ShelfZone(ShelfStore& shelf, QWidget* parent)
    : QWidget(parent), m_shelf(shelf), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_bounce(new QVariantAnimation(this)) {
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet("background: transparent");
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(stripInset, 0, stripInset, 0);
    row->setSpacing(tileSpacing);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setWidget(m_strip);
    m_bounce->setStartValue(0.0);
    m_bounce->setEndValue(1.0);
    m_bounce->setDuration(350);
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this] { update(); });
    std::weak_ptr<int> life = m_life;
    m_observer = m_shelf.observe([life, this] {
        if (life.lock())
            rebuild();
    });
    rebuild();
}

ShelfZone::~ShelfZone() { m_shelf.unobserve(m_observer); }

std::vector<RoundIcon*> ShelfZone::buttons() const { return m_buttons; }

bool ShelfZone::bouncing() const { return m_bounce->state() == QAbstractAnimation::Running; }

void ShelfZone::setTargeted(bool targeted) {
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    // The empty hint's tray bounces at every change.
    m_bounce->stop();
    if (m_tiles.empty() && isVisible())
        m_bounce->start();
    update();
}

std::string ShelfZone::hintSymbol() const {
    if (!m_tiles.empty())
        return {};
    return m_targeted ? "tray.and.arrow.down.fill" : "tray.and.arrow.down";
}

double ShelfZone::headerHeight() const {
    return std::max(double(RoundIcon::side), std::ceil(QFontMetricsF(headerFont()).height()));
}

QRectF ShelfZone::dropArea() const {
    const double top = headerHeight() + spacing;
    return {0, top, double(width()), std::max(0.0, height() - top)};
}

void ShelfTile::refill(ShelfStore& shelf, QWidget* strip, std::vector<ShelfTile*>& tiles, std::vector<RoundIcon*>& buttons) {
    for (QWidget* old : tiles) {
        old->hide();
        old->deleteLater();
    }
    tiles.clear();
    for (QWidget* old : buttons) {
        old->hide();
        old->deleteLater();
    }
    buttons.clear();
    auto* row = static_cast<QHBoxLayout*>(strip->layout());
    for (const ShelfItem& item : shelf.items()) {
        auto* tile = new ShelfTile(item, shelf, strip);
        row->addWidget(tile);
        tiles.push_back(tile);
    }
}

void ShelfZone::rebuild() {
    ShelfTile::refill(m_shelf, m_strip, m_tiles, m_buttons);
    const std::vector<ShelfItem>& items = m_shelf.items();
    if (!items.empty()) {
        ShelfStore* shelf = &m_shelf;
        if (shelf->canShareNearby()) {
            // What is missing, if anything, is said where the button is.
            const std::string missing = shelf->shareNearbyMissing();
            const std::string help = missing.empty() ? std::string(kShareNearby.text()) : std::string(kShareNearby.text()) + ": " + missing;
            m_buttons.push_back(new RoundIcon("dot.radiowaves.left.and.right", help, [shelf] { shelf->airDrop(std::nullopt); }, this));
        }
        m_buttons.push_back(new RoundIcon("folder", std::string(Phrases::reveal.text()), [shelf] { shelf->reveal(std::nullopt); }, this));
        m_buttons.push_back(new RoundIcon("trash", std::string(Phrases::clear.text()), [shelf] { shelf->clear(); }, this));
        for (QWidget* b : m_buttons)
            b->show();
    }
    m_scroll->setVisible(!items.empty());
    place();
    update();
}

void ShelfZone::place() {
    const double header = headerHeight();
    double x = width();
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        x -= RoundIcon::side;
        (*it)->move(int(x), int((header - RoundIcon::side) / 2));
        x -= headerSpacing;
    }
    m_scroll->setGeometry(dropArea().adjusted(1, 1, -1, -1).toRect());
}

void ShelfZone::resizeEvent(QResizeEvent*) { place(); }

void ShelfZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double header = headerHeight();
    // Header: the title, then the count on an accent capsule.
    const QFont title = headerFont();
    const QFontMetricsF tm(title);
    const QString text = qs(kShelf.text());
    p.setFont(title);
    p.setPen(Palette::ink());
    p.drawText(QRectF(0, 0, tm.horizontalAdvance(text) + 1, header), Qt::AlignLeft | Qt::AlignVCenter, text);
    const std::size_t count = m_shelf.items().size();
    if (count > 0) {
        const QString digits = QString::number(qulonglong(count));
        const QFont font = badgeFont();
        const double w = QFontMetricsF(font).horizontalAdvance(digits) + 12;
        const QRectF badge(tm.horizontalAdvance(text) + headerSpacing, (header - 16) / 2, std::max(w, 16.0), 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent());
        p.drawRoundedRect(badge, 8, 8);
        p.setFont(font);
        p.setPen(Palette::onLight());
        p.drawText(badge, Qt::AlignCenter, digits);
    }

    // The drop area: tinted and a thicker accent dash while a drag is near.
    const QRectF area = dropArea();
    const double line = m_targeted ? 1.5 : 1;
    const QRectF inside = area.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(m_targeted ? Palette::withOpacity(Palette::accent(), 0.14) : Palette::white(0.05));
    p.drawRoundedRect(area, radius, radius);
    QPen dash(m_targeted ? Palette::accent() : Palette::white(0.14), line, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dash.setDashPattern({5 / line, 4 / line});
    dash.setMiterLimit(10);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inside, radius - line / 2, radius - line / 2);

    if (!m_tiles.empty())
        return;
    // The empty hint, centred: the tray, then two lines.
    const QFont first = KitFont::system(11.5), second = KitFont::system(10);
    const double width = std::max(0.0, area.width() - 24);
    const QStringList firstLines = wrapText(qs(kDropHint.text()), first, width, 0);
    const QStringList secondLines = wrapText(qs(kShakeHint.text()), second, width, 0);
    const double block = 24 + 6 + linesHeight(int(firstLines.size()), first) + 6 + linesHeight(int(secondLines.size()), second);
    double y = area.center().y() - block / 2;
    const double t = bouncing() ? m_bounce->currentValue().toDouble() : 0;
    const double scale = 1 + 0.18 * std::sin(M_PI * t);
    Symbols::paint(p, hintSymbol(), QPointF(area.center().x(), y + 12), 24 * scale,
                   m_targeted ? Palette::accent() : Palette::tertiary());
    y += 24 + 6;
    drawLines(p, firstLines, first, Palette::secondary(), QRectF(area.left() + 12, y, width, 1000), Qt::AlignHCenter);
    y += linesHeight(int(firstLines.size()), first) + 6;
    drawLines(p, secondLines, second, Palette::tertiary(), QRectF(area.left() + 12, y, width, 1000), Qt::AlignHCenter);
}

} // namespace pelmora
