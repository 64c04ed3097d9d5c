// SPDX-License-Identifier: MIT
#include "island/NoticeRow.h"

#include "island/IslandAnimation.h"
#include "island/IslandMascotSlot.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/Symbols.h"
#include "island/PandaPhrases.h"
#include "spine/Say.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {


constexpr double kNoticePad = 16;
constexpr double kNoticeSpacing = 12;
constexpr double kButtonHeight = 26;
constexpr double kButtonPad = 12;
constexpr double kButtonSpacing = 8;
constexpr double kLevelWidth = 110;
constexpr double kNoticeMinSpacer = 8;

// The body: a box with the text, "+N more lines" under it, room for the outline's corners.
constexpr double kBodyInset = 6;
constexpr double kBodyBar = 6;
constexpr double kBodyBarRoom = 10;
constexpr double kBodyMoreGap = 3;
constexpr double kBodyBottom = 12;
// One notch of a mouse wheel moves three lines.
constexpr int kWheelPerLine = 40;

QFont bodyFont() { return KitFont::monospaced(11.5); }
QFont bodyMoreFont() { return KitFont::system(11, KitFont::Semibold); }

// Lines of `lines` broken to fit `width`, at word boundaries where there are some; a line break
// inside a word rather than a line cut.
QStringList wrappedBodyLines(const QStringList& lines, const QFont& font, double width) {
    QStringList out;
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(line, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine piece = layout.createLine();
            if (!piece.isValid())
                break;
            piece.setLineWidth(std::max(1.0, width));
            out << line.mid(piece.textStart(), piece.textLength());
        }
        layout.endLayout();
    }
    return out;
}

double bodyTextWidth(double width) { return std::max(1.0, width - 2 * kBodyInset - kBodyBarRoom); }

double clamped01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

void capsule(QPainter& p, const QRectF& r, const QBrush& fill, const QPen& pen = Qt::NoPen) {
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// The title and the detail go on onto further lines rather than being cut: a notice is read in
// passing, and "…nothing se…" says nothing. A text longer than these lines is shortened at the
// end of its last one.
constexpr int kTitleLines = 2;
constexpr int kDetailLines = 3;
// The least room above and below the text in the notice's line.
constexpr double kTextPad = 8;

QFont noticeTitleFont() { return KitFont::system(13, KitFont::Semibold); }
QFont noticeDetailFont() { return KitFont::system(11.5); }

QStringList noticeLines(const QString& text, const QFont& font, double width, int most) {
    QStringList lines = wrappedBodyLines(QStringList{text}, font, width);
    for (QString& line : lines)
        line = line.trimmed();
    if (lines.size() > most) {
        QString last = lines.mid(most - 1).join(' ');
        lines = lines.mid(0, most - 1);
        lines << elideText(last, font, width);
    }
    return lines;
}

double noticeButtonWidth(const std::string& title) {
    return std::ceil(QFontMetricsF(KitFont::system(12, KitFont::Semibold)).horizontalAdvance(qs(title))) + 2 * kButtonPad;
}

bool noticeButtons(const IslandNotice& n) { return !n.level && n.actionTitle && n.action; }

// The room the title and the detail have across, in a row of that width.
double noticeTextWidth(const IslandNotice& n, double width) {
    double trailing = width - kNoticePad;
    if (n.level)
        trailing = width - kNoticePad - kLevelWidth;
    else if (noticeButtons(n)) {
        trailing -= noticeButtonWidth(*n.actionTitle);
        if (n.secondTitle && n.second)
            trailing -= kButtonSpacing + noticeButtonWidth(*n.secondTitle);
    }
    const double badge = kNoticePad + (n.mascot ? 52 : 34);
    return std::max(0.0, trailing - kNoticeMinSpacer - (badge + kNoticeSpacing));
}

struct NoticeText {
    QStringList title;
    QStringList detail;
    double height = 0;
};

NoticeText noticeText(const IslandNotice& n, double width) {
    const double w = noticeTextWidth(n, width);
    NoticeText text;
    const QFontMetricsF tm(noticeTitleFont()), dm(noticeDetailFont());
    if (w <= 1) {
        text.title = QStringList{qs(n.title)};
        if (n.detail)
            text.detail = QStringList{qs(*n.detail)};
    } else {
        text.title = noticeLines(qs(n.title), noticeTitleFont(), w, kTitleLines);
        if (n.detail)
            text.detail = noticeLines(qs(*n.detail), noticeDetailFont(), w, kDetailLines);
    }
    text.height = tm.height() + (text.title.size() - 1) * tm.lineSpacing();
    if (!text.detail.isEmpty())
        text.height += 2 + dm.height() + (text.detail.size() - 1) * dm.lineSpacing();
    return text;
}

// The notice's own line: the peek's row, taller when its text takes more lines.
double noticeHead(const IslandNotice& n, double width) {
    return std::max(double(IslandModel::peekContent), std::ceil(noticeText(n, width).height + 2 * kTextPad));
}

} // namespace

// ------------------------------------------------------------------ LevelPill

LevelPill::LevelPill(double value, QColor tint, QWidget* parent)
    : QWidget(parent), m_value(value), m_tint(std::move(tint)) {
    setFixedHeight(int(height));
    m_shown = std::make_unique<SpringAnimation>(islandQuick(), clamped01(value), [this] { update(); }, nullptr);
}

LevelPill::~LevelPill() = default;

void LevelPill::setValue(double value, QColor tint) {
    m_value = value;
    m_tint = std::move(tint);
    m_shown->setTarget(clamped01(value), isVisible());
    update();
}

double LevelPill::fillWidth(double value, double width) { return std::max(height, width * clamped01(value)); }

void LevelPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    capsule(p, QRectF(0, 0, w, height), Palette::white(0.12));
    capsule(p, QRectF(0, 0, std::min(w, fillWidth(m_shown->value(), w)), height), m_tint);
}

// ------------------------------------------------------------------ NoticeBody

NoticeBody::NoticeBody(const std::string& text, QWidget* parent)
    : QWidget(parent), m_lines(shownLines(text)), m_bar(new QScrollBar(Qt::Vertical, this)) {
    m_bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 14px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_bar->setSingleStep(1);
    m_bar->setPageStep(visibleLines);
    m_bar->hide();
    QObject::connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) { scrollTo(value); });
    relayout();
}

NoticeBody::~NoticeBody() = default;

QStringList NoticeBody::shownLines(const std::string& text) {
    const QString all = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < all.size();) {
        char32_t code = all.at(i).unicode();
        qsizetype width = 1;
        if (all.at(i).isHighSurrogate() && i + 1 < all.size() && all.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(all.at(i), all.at(i + 1));
            width = 2;
        }
        i += width;
        // Every vertical white space ends a line; CR LF ends one.
        if (code == '\n' || code == '\r' || code == '\v' || code == '\f' || code == 0x85 || code == 0x2028 ||
            code == 0x2029) {
            if (code == '\r' && i < all.size() && all.at(i) == QLatin1Char('\n'))
                ++i;
            lines << line;
            line.clear();
            continue;
        }
        if (code == '\t') {
            line += QStringLiteral("    ");
        } else if (code < 0x20 || code == 0x7F) {
            // The control pictures: a control character takes room and shows.
            line += QChar(char16_t(code == 0x7F ? 0x2421 : 0x2400 + code));
        } else if (QChar::category(code) == QChar::Other_Control || QChar::category(code) == QChar::Other_Format) {
            // Direction overrides, zero-width and other invisible characters, named.
            line += QStringLiteral("[U+%1]").arg(QString::number(uint(code), 16).toUpper().rightJustified(4, u'0'));
        } else {
            line += QString::fromUcs4(&code, 1);
        }
    }
    lines << line;
    return lines;
}

double NoticeBody::heightFor(const std::string& text, double width) {
    const int count = int(wrappedBodyLines(shownLines(text), bodyFont(), bodyTextWidth(width)).size());
    const double lineH = lineHeight(bodyFont());
    double h = 2 * kBodyInset + std::min(count, visibleLines) * lineH;
    if (count > visibleLines)
        h += kBodyMoreGap + lineHeight(bodyMoreFont());
    return h + kBodyBottom;
}

void NoticeBody::setSettledWidth(double width) {
    if (width == m_settledWidth)
        return;
    m_settledWidth = width;
    relayout();
}

double NoticeBody::wrapWidth() const { return m_settledWidth >= 0 ? m_settledWidth : width(); }

int NoticeBody::linesBelow() const { return std::max(0, lineCount() - m_first - visibleLines); }

QStringList NoticeBody::linesInSight() const { return m_wrapped.mid(m_first, visibleLines); }

void NoticeBody::relayout() {
    m_wrapped = wrappedBodyLines(m_lines, bodyFont(), bodyTextWidth(wrapWidth()));
    const int hidden = std::max(0, lineCount() - visibleLines);
    const double lineH = lineHeight(bodyFont());
    const double shown = std::min(lineCount(), visibleLines) * lineH;
    m_bar->setGeometry(QRectF(width() - kBodyInset - kBodyBar, kBodyInset, kBodyBar, shown).toRect());
    {
        const QSignalBlocker quiet(m_bar);
        m_bar->setRange(0, hidden);
    }
    m_bar->setVisible(hidden > 0);
    scrollTo(m_first);
}

void NoticeBody::scrollTo(int firstLine) {
    const int first = std::clamp(firstLine, 0, std::max(0, lineCount() - visibleLines));
    const bool moved = first != m_first;
    m_first = first;
    {
        const QSignalBlocker quiet(m_bar);
        m_bar->setValue(first);
    }
    // Only a real layout counts: before the body has a width every character is a line.
    const bool whole = wrapWidth() > 0 && m_first + visibleLines >= lineCount();
    const bool seen = whole && !m_seenWhole;
    m_seenWhole = m_seenWhole || whole;
    if (moved || seen) {
        update();
        if (onChange)
            onChange();
    }
}

QRectF NoticeBody::moreRect() const {
    if (linesBelow() == 0)
        return {};
    const double lineH = lineHeight(bodyFont());
    const double top = 2 * kBodyInset + visibleLines * lineH + kBodyMoreGap;
    return {kBodyInset, top, std::max(0.0, width() - 2 * kBodyInset), lineHeight(bodyMoreFont())};
}

void NoticeBody::resizeEvent(QResizeEvent*) { relayout(); }

void NoticeBody::wheelEvent(QWheelEvent* event) {
    m_wheel += event->angleDelta().y();
    const int steps = m_wheel / kWheelPerLine;
    m_wheel -= steps * kWheelPerLine;
    if (steps != 0)
        scrollTo(m_first - steps);
    event->accept();
}

void NoticeBody::mousePressEvent(QMouseEvent* event) { event->accept(); }

void NoticeBody::mouseReleaseEvent(QMouseEvent* event) {
    // The body is read, never a tap that ends the notice; "+N more lines" shows the next ones.
    if (event->button() == Qt::LeftButton && moreRect().contains(event->position()))
        scrollTo(m_first + visibleLines);
    event->accept();
}

void NoticeBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = bodyFont();
    const double lineH = lineHeight(font);
    const int shown = std::min(lineCount(), visibleLines);
    const QRectF box(0, 0, width(), 2 * kBodyInset + shown * lineH);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.07));
    p.drawRoundedRect(box, 8, 8);
    p.setFont(font);
    p.setPen(Palette::ink());
    const double textW = bodyTextWidth(width());
    const QStringList lines = linesInSight();
    for (int k = 0; k < lines.size(); ++k)
        p.drawText(QRectF(kBodyInset, kBodyInset + k * lineH, textW, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   lines[k]);
    if (const QRectF more = moreRect(); !more.isEmpty()) {
        p.setFont(bodyMoreFont());
        p.setPen(Palette::secondary());
        p.drawText(more, Qt::AlignLeft | Qt::AlignVCenter, qs(PandaPhrases::moreLines(linesBelow())));
    }
}

// ------------------------------------------------------------------ NoticeRow

NoticeRow::NoticeRow(IslandNotice notice, std::function<void()> dismiss, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_notice(std::move(notice)), m_dismiss(std::move(dismiss)), m_loop(loop),
      m_placed(loop.now()) {
    if (m_notice.body) {
        m_body = new NoticeBody(*m_notice.body, this);
        m_body->onChange = [this] { update(); };
    }
    // The mascot in the default tint; without a mascot view the symbol badge stands in.
    if (m_notice.mascot && IslandMascotSlot::maker())
        m_mascot = IslandMascotSlot::maker()(*m_notice.mascot, 52, Palette::accent(), this);
    if (m_notice.level)
        m_level = new LevelPill(*m_notice.level, m_notice.tint, this);
}

double NoticeRow::heightFor(const IslandNotice& notice, double width) {
    double h = noticeHead(notice, width);
    if (notice.body)
        h += NoticeBody::heightFor(*notice.body, std::max(0.0, width - 2 * kNoticePad));
    return std::ceil(h);
}

void NoticeRow::setSettledWidth(double width) {
    if (m_body)
        m_body->setSettledWidth(std::max(0.0, width - 2 * kNoticePad));
}

bool NoticeRow::offersAction() const {
    return showsButtons() && (!m_body || m_body->seenWhole() || m_notice.actionRefuses);
}

bool NoticeRow::buttonsReady() const {
    const base::WallTime now = m_loop.now();
    m_placed = std::min(m_placed, now);
    return now - m_placed >= buttonsWait;
}

bool NoticeRow::showsButtons() const {
    // A level notice never has buttons; a button needs both its title and its action.
    return !m_notice.level && m_notice.actionTitle && m_notice.action;
}

bool NoticeRow::showsSecond() const { return showsButtons() && m_notice.secondTitle && m_notice.second; }

double NoticeRow::buttonWidth(const std::string& title) const { return noticeButtonWidth(title); }

double NoticeRow::headHeight() const { return noticeHead(m_notice, width()); }

QStringList NoticeRow::shownText() const {
    const NoticeText text = noticeText(m_notice, width());
    return text.title + text.detail;
}

QRectF NoticeRow::badgeRect() const {
    const double w = m_notice.mascot ? 52 : 34;
    return {kNoticePad, (headHeight() - 34) / 2.0, w, 34};
}

QRectF NoticeRow::mainButton() const {
    if (!showsButtons())
        return {};
    const double w = buttonWidth(*m_notice.actionTitle);
    return {width() - kNoticePad - w, (headHeight() - kButtonHeight) / 2, w, kButtonHeight};
}

QRectF NoticeRow::secondButton() const {
    if (!showsSecond())
        return {};
    const double w = buttonWidth(*m_notice.secondTitle);
    return {mainButton().left() - kButtonSpacing - w, (headHeight() - kButtonHeight) / 2, w, kButtonHeight};
}

QRectF NoticeRow::levelRect() const {
    if (!m_notice.level)
        return {};
    return {width() - kNoticePad - kLevelWidth, (headHeight() - LevelPill::height) / 2, kLevelWidth,
            LevelPill::height};
}

double NoticeRow::textWidth() const { return noticeTextWidth(m_notice, width()); }

void NoticeRow::resizeEvent(QResizeEvent*) {
    if (m_body)
        m_body->setGeometry(QRectF(kNoticePad, headHeight(), std::max(0.0, width() - 2 * kNoticePad),
                                   std::max(0.0, height() - headHeight()))
                                .toRect());
    if (m_level)
        m_level->setGeometry(levelRect().toRect());
    if (m_mascot) {
        const QRectF b = badgeRect();
        m_mascot->setGeometry(QRectF(b.center().x() - 26, b.center().y() - 26 - 1, 52, 52).toRect());
    }
}

void NoticeRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF badge = badgeRect();
    const QPointF centre = badge.center();
    if (m_mascot) {
        if (!m_notice.image.isNull())
            p.drawImage(QRectF(centre.x() + 17 - 10, centre.y() + 12 - 10, 20, 20), m_notice.image);
    } else if (!m_notice.image.isNull()) {
        const QSize fitted = m_notice.image.size().scaled(30, 30, Qt::KeepAspectRatio);
        p.drawImage(QRectF(centre.x() - fitted.width() / 2.0, centre.y() - fitted.height() / 2.0, fitted.width(),
                           fitted.height()),
                    m_notice.image);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(m_notice.tint, 0.18));
        p.drawEllipse(centre, 16, 16);
        Symbols::paint(p, m_notice.symbol, centre, 15, m_notice.tint);
    }

    // Title and detail, each on as many lines as it takes (up to its most), in the middle of the
    // notice's line.
    const double left = badge.right() + kNoticeSpacing;
    const double textW = textWidth();
    const QFont titleFont = noticeTitleFont();
    const QFont detailFont = noticeDetailFont();
    const QFontMetricsF tm(titleFont), dm(detailFont);
    const NoticeText text = noticeText(m_notice, width());
    double y = (headHeight() - text.height) / 2;
    const auto line = [&](const QString& shown, const QFont& font, double h) {
        const QRectF box(left, y, textW, h);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
        TextFit::painted(p, box, shown, font, int(Qt::AlignLeft | Qt::AlignVCenter));
    };
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    for (const QString& shown : text.title) {
        line(shown, titleFont, tm.height());
        y += tm.lineSpacing();
    }
    if (!text.detail.isEmpty()) {
        y += tm.height() - tm.lineSpacing() + 2;
        p.setFont(detailFont);
        p.setPen(Palette::secondary());
        for (const QString& shown : text.detail) {
            line(shown, detailFont, dm.height());
            y += dm.lineSpacing();
        }
    }

    if (showsButtons()) {
        const QFont buttonFont = KitFont::system(12, KitFont::Semibold);
        p.setFont(buttonFont);
        if (showsSecond()) {
            const QRectF r = secondButton();
            capsule(p, r.adjusted(0.5, 0.5, -0.5, -0.5), Qt::NoBrush, QPen(Palette::white(0.3), 1));
            p.setPen(Palette::ink());
            p.drawText(r, Qt::AlignCenter, qs(*m_notice.secondTitle));
        }
        const QRectF r = mainButton();
        // Not offered until the whole body has been in sight.
        p.setOpacity(offersAction() ? 1 : 0.35);
        capsule(p, r, m_notice.tint);
        p.setPen(Palette::onLight());
        p.drawText(r, Qt::AlignCenter, qs(*m_notice.actionTitle));
        p.setOpacity(1);
    }
}

NoticeRow::Part NoticeRow::partAt(QPointF at) const {
    if (showsSecond() && secondButton().contains(at))
        return Part::second;
    if (showsButtons() && mainButton().contains(at))
        return Part::main;
    return rect().contains(at.toPoint()) ? Part::row : Part::none;
}

void NoticeRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The row is laid out at the island's animated width: a notice still growing moves its
    // buttons under a pointer that stays put, and a press on "+1 min" released a moment later
    // would find the button gone from under it.
    m_pressed = partAt(event->position());
    const QRectF button = m_pressed == Part::second ? secondButton() : m_pressed == Part::main ? mainButton() : QRectF();
    m_pressedButton = button.translated(mapToGlobal(QPointF(0, 0)));
    event->accept();
}

void NoticeRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const Part pressed = std::exchange(m_pressed, Part::none);
    const QPointF at = event->position();
    // A button answers a release where it was pressed or where it is now; slid off, nothing.
    const auto onButton = [&](const QRectF& now) {
        return now.contains(at) || m_pressedButton.contains(event->globalPosition());
    };
    // Copies: the callbacks may end the notice and with it this row.
    const auto dismiss = m_dismiss;
    // A click meant for the request that was here before reaches no button of this one.
    if ((pressed == Part::second || pressed == Part::main) && !buttonsReady())
        return;
    if (pressed == Part::second && showsSecond()) {
        if (!onButton(secondButton()))
            return;
        const auto second = m_notice.second;
        second();
        if (dismiss)
            dismiss();
        return;
    }
    if (pressed == Part::main && showsButtons()) {
        if (!onButton(mainButton()) || !offersAction())
            return;
        const auto action = m_notice.action;
        action();
        if (dismiss)
            dismiss();
        return;
    }
    // A question goes only by one of its buttons; a tap on the row, pressed and released on it.
    if (pressed == Part::row && partAt(at) != Part::none && !m_notice.secondTitle && dismiss)
        dismiss();
}

// ------------------------------------------------------------------ HUDRow

HUDRow::HUDRow(IslandHUD hud, QWidget* parent) : QWidget(parent), m_hud(std::move(hud)) {
    setFixedHeight(int(IslandModel::peekContent));
    m_pill = new LevelPill(m_hud.muted ? 0 : m_hud.level, m_hud.muted ? Palette::tertiary() : Palette::ink(), this);
}

void HUDRow::setHUD(const IslandHUD& hud) {
    m_hud = hud;
    m_pill->setValue(m_hud.muted ? 0 : m_hud.level, m_hud.muted ? Palette::tertiary() : Palette::ink());
    update();
}

std::string HUDRow::amount() const { return m_hud.muted ? "—" : Say::percent(m_hud.level * 100); }

void HUDRow::resizeEvent(QResizeEvent*) {
    const double left = kNoticePad + 34 + kNoticeSpacing;
    const double w = std::max(0.0, width() - kNoticePad - left);
    const QFontMetricsF tm(KitFont::system(13, KitFont::Semibold));
    const double top = (height() - (tm.height() + 7 + LevelPill::height)) / 2;
    m_pill->setGeometry(QRectF(left, top + tm.height() + 7, w, LevelPill::height).toRect());
}

void HUDRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kNoticePad + 17, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(m_hud.muted ? 0.07 : 0.12));
    p.drawEllipse(centre, 16, 16);
    Symbols::paint(p, m_hud.symbol, centre, 14, m_hud.muted ? Palette::danger() : Palette::ink());

    const double left = kNoticePad + 34 + kNoticeSpacing;
    const double w = std::max(0.0, width() - kNoticePad - left);
    const QFont titleFont = KitFont::system(13, KitFont::Semibold);
    const QFont amountFont = KitFont::rounded(12, KitFont::Semibold);
    const QFontMetricsF tm(titleFont), am(amountFont);
    const double top = (height() - (tm.height() + 7 + LevelPill::height)) / 2;
    const QString amountText = qs(amount());
    const double amountW = am.horizontalAdvance(amountText);
    p.setFont(amountFont);
    p.setPen(Palette::secondary());
    p.drawText(QRectF(left + w - amountW, top, amountW, tm.height()), Qt::AlignRight | Qt::AlignVCenter, amountText);
    const double titleW = std::max(0.0, w - amountW - kNoticeMinSpacer);
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(left, top, titleW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(m_hud.title), titleFont, titleW));
}

} // namespace pelmora
