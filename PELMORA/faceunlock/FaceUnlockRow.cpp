// SPDX-License-Identifier: MIT
#include "faceunlock/FaceUnlockRow.h"

#include "faceunlock/FaceSetup.h"
#include "faceunlock/FaceUnlock.h"
#include "faceunlock/SetupPhrases.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

namespace pelmora {

namespace {

constexpr double rowSymbolSize = 13;
constexpr int rowSpacing = 8;
constexpr int rowPadding = 7;

QFont statusFont() {
    return KitFont::system(12, KitFont::Medium);
}

} // namespace

FaceUnlockRow::FaceUnlockRow(FaceUnlock* face, QWidget* parent) : QWidget(parent), m_face(face) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_first = new PillButton(std::string(SetupPhrases::setUp.text()),
                             [] {
                                 if (FaceSetup* setup = FaceSetup::shared())
                                     setup->show(false);
                             },
                             std::string("faceid"), false, Palette::ink(), this);
    m_remove = new PillButton(std::string(SetupPhrases::remove.text()),
                              [this] {
                                  if (m_face)
                                      m_face->remove();
                                  refresh();
                              },
                              std::nullopt, false, Palette::danger(), this);
    if (m_face)
        m_observer = m_face->observe([this] { refresh(); });
    refresh();
}

FaceUnlockRow::~FaceUnlockRow() {
    if (m_face && m_observer && FaceUnlock::shared() == m_face)
        m_face->unobserve(m_observer);
}

std::string FaceUnlockRow::status() const {
    // Why the switch went back off, until it is switched on again.
    if (m_face && m_face->blocker() == FaceUnlock::Blocker::noNetwork)
        return std::string(SetupPhrases::cannotNoNetwork.text());
    if (m_face && m_face->blocker() == FaceUnlock::Blocker::noCamera)
        return std::string(SetupPhrases::cannotNoCamera.text());
    return std::string((m_saved ? SetupPhrases::saved : SetupPhrases::notSaved).text());
}

void FaceUnlockRow::refresh() {
    m_saved = m_face && m_face->ready();
    m_first->setTitle(std::string((m_saved ? SetupPhrases::scanAgain : SetupPhrases::setUp).text()));
    m_remove->setVisible(m_saved);
    // The line may be cut short in a narrow pane: the whole of it on hover.
    setToolTip(QString::fromStdString(status()));
    place();
    update();
}

QSize FaceUnlockRow::sizeHint() const {
    return {320, int(PillButton::kHeight) + 2 * rowPadding};
}

void FaceUnlockRow::resizeEvent(QResizeEvent*) {
    place();
}

void FaceUnlockRow::place() {
    int right = width();
    const int top = (height() - int(PillButton::kHeight)) / 2;
    if (m_saved) {
        const int w = m_remove->sizeHint().width();
        right -= w;
        m_remove->setGeometry(right, top, w, int(PillButton::kHeight));
        right -= rowSpacing;
    }
    const int w = m_first->sizeHint().width();
    right -= w;
    m_first->setGeometry(right, top, w, int(PillButton::kHeight));
}

void FaceUnlockRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    Symbols::paint(p, m_saved ? "checkmark.seal.fill" : "faceid", QPointF(rowSymbolSize / 2, middle),
                   rowSymbolSize, m_saved ? Palette::positive() : Palette::secondary());
    const double left = rowSymbolSize + rowSpacing;
    const double room = m_first->geometry().left() - rowSpacing - left;
    if (room <= 0)
        return;
    const QFont font = statusFont();
    const QString shown = elideText(QString::fromStdString(status()), font, room);
    drawLines(p, {shown}, font, Palette::secondary(),
              QRectF(left, middle - lineHeight(font) / 2, room, lineHeight(font)), Qt::AlignLeft);
}

} // namespace pelmora
