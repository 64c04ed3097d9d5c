// SPDX-License-Identifier: MIT
#include "clipboard/ShelfPanelView.h"

#include "clipboard/ShelfPanel.h"
#include "island/IslandTiles.h"
#include "island/ShelfZone.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "spine/Phrases.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr double kShelfSymbolSize = 13;
constexpr double kShelfHintSymbol = 26;
constexpr double kShelfHintGap = 6;
constexpr double kShelfDashWidth = 1.4;

QFont shelfTitleFont() { return KitFont::system(13, KitFont::Semibold); }
QFont shelfCountFont() {
    QFont font = KitFont::system(11, KitFont::Semibold);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

// What the shelf takes: file URLs or URLs, a picture, or text.
bool shelfTakes(const QMimeData* mime) { return mime && (mime->hasUrls() || mime->hasImage() || mime->hasText()); }

// The shelf keeps a copy: taken as a move, an editor cuts the dragged text out of its document
// and a file manager takes the file away from where the shelf points.
void takeAsCopy(QDropEvent* event) {
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

} // namespace

ShelfPanelView::ShelfPanelView(ShelfStore& shelf, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_shelf(shelf), m_close(std::move(close)), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_bounce(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
    resize(ShelfPanel::width, ShelfPanel::height);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet("background: transparent");
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(0, 2, 0, 2);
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

ShelfPanelView::~ShelfPanelView() { m_shelf.unobserve(m_observer); }

void ShelfPanelView::setTargeted(bool targeted) {
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    m_bounce->stop();
    if (m_tiles.empty() && isVisible())
        m_bounce->start();
    update();
}

bool ShelfPanelView::bouncing() const { return m_bounce->state() == QAbstractAnimation::Running; }

std::string ShelfPanelView::hintSymbol() const {
    if (!m_tiles.empty())
        return {};
    return m_targeted ? "tray.and.arrow.down.fill" : "tray.and.arrow.down";
}

int ShelfPanelView::headerHeight() const {
    return std::max(RoundIcon::side, int(std::ceil(QFontMetricsF(shelfTitleFont()).height())));
}

QRect ShelfPanelView::body() const {
    const int top = inset + headerHeight() + spacing;
    return {inset, top, std::max(0, width() - 2 * inset), std::max(0, height() - top - inset)};
}

void ShelfPanelView::rebuild() {
    ShelfTile::refill(m_shelf, m_strip, m_tiles, m_buttons);
    const std::vector<ShelfItem>& items = m_shelf.items();
    ShelfStore* shelf = &m_shelf;
    const bool files = std::any_of(items.begin(), items.end(),
                                   [](const ShelfItem& i) { return i.kind == ShelfItem::Kind::file && i.path; });
    if (files)
        m_buttons.push_back(new RoundIcon("folder", std::string(Phrases::reveal.text()), [shelf] { shelf->reveal(std::nullopt); }, this));
    if (!items.empty())
        m_buttons.push_back(new RoundIcon("trash", std::string(Phrases::clear.text()), [shelf] { shelf->clear(); }, this));
    std::weak_ptr<int> life = m_life;
    m_buttons.push_back(new RoundIcon("xmark", std::string(Phrases::done.text()), [life, this] {
        if (life.lock() && m_close)
            m_close();
    }, this));
    for (QWidget* button : m_buttons)
        button->show();
    m_scroll->setVisible(!items.empty());
    place();
    update();
}

void ShelfPanelView::place() {
    const int header = headerHeight();
    int x = width() - inset;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        x -= RoundIcon::side;
        (*it)->move(x, inset + (header - RoundIcon::side) / 2);
        x -= headerSpacing;
    }
    m_scroll->setGeometry(body());
}

void ShelfPanelView::resizeEvent(QResizeEvent*) { place(); }

void ShelfPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double header = headerHeight();
    // The header: the tray, the title and the number of items.
    double x = inset;
    const double middle = inset + header / 2;
    Symbols::paint(p, "tray.full.fill", QPointF(x + kShelfSymbolSize / 2, middle), kShelfSymbolSize, Palette::accent());
    x += kShelfSymbolSize + headerSpacing;
    const QFont title = shelfTitleFont();
    const QString text = qs(ShelfPhrases::title.text());
    const double titleWidth = QFontMetricsF(title).horizontalAdvance(text);
    p.setFont(title);
    p.setPen(Palette::ink());
    p.drawText(QRectF(x, inset, titleWidth + 1, header), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += titleWidth + headerSpacing;
    const std::size_t count = m_shelf.items().size();
    if (count > 0) {
        const QFont font = shelfCountFont();
        const QString digits = QString::number(qulonglong(count));
        p.setFont(font);
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, inset, QFontMetricsF(font).horizontalAdvance(digits) + 1, header),
                   Qt::AlignLeft | Qt::AlignVCenter, digits);
    }

    const QRectF area = body();
    if (count > 0) {
        if (m_targeted) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::withOpacity(Palette::accent(), 0.12));
            p.drawRoundedRect(area, areaRadius, areaRadius);
        }
        return;
    }
    // The empty shelf: a dashed outline drawn on its inside, the tray and the hint.
    const double half = kShelfDashWidth / 2;
    QPen dash(m_targeted ? Palette::accent() : Palette::white(0.18), kShelfDashWidth, Qt::CustomDashLine, Qt::FlatCap,
              Qt::MiterJoin);
    dash.setDashPattern({6 / kShelfDashWidth, 5 / kShelfDashWidth});
    dash.setMiterLimit(10);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(half, half, -half, -half), areaRadius - half, areaRadius - half);
    const QFont hint = KitFont::system(12);
    const QFontMetricsF hm(hint);
    const double block = kShelfHintSymbol + kShelfHintGap + hm.height();
    const double top = area.center().y() - block / 2;
    const double t = bouncing() ? m_bounce->currentValue().toDouble() : 0;
    Symbols::paint(p, hintSymbol(), QPointF(area.center().x(), top + kShelfHintSymbol / 2),
                   kShelfHintSymbol * (1 + 0.18 * std::sin(M_PI * t)), m_targeted ? Palette::accent() : Palette::secondary());
    p.setFont(hint);
    p.setPen(Palette::secondary());
    const QString words = elideText(qs(ShelfPhrases::drop.text()), hint, area.width() - 16);
    p.drawText(QRectF(area.left(), top + kShelfHintSymbol + kShelfHintGap, area.width(), hm.height()), Qt::AlignHCenter,
               words);
}

void ShelfPanelView::dragEnterEvent(QDragEnterEvent* event) {
    if (!shelfTakes(event->mimeData())) {
        event->ignore();
        return;
    }
    takeAsCopy(event);
    setTargeted(true);
}

void ShelfPanelView::dragMoveEvent(QDragMoveEvent* event) {
    if (shelfTakes(event->mimeData()))
        takeAsCopy(event);
    else
        event->ignore();
}

void ShelfPanelView::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void ShelfPanelView::dropEvent(QDropEvent* event) {
    setTargeted(false);
    // A refused drop reports failure to the source and changes nothing.
    if (event->mimeData() && m_shelf.accept(*event->mimeData()))
        takeAsCopy(event);
    else
        event->ignore();
}

QImage ShelfPanelView::picture() {
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace pelmora
