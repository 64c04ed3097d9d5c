// SPDX-License-Identifier: MIT
#include "platform/kit/LevelBar.h"

#include "platform/kit/GlassField.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/TextFit.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
constexpr double kGap = 6;
const QString kMinus = QString(QChar(0x2212));
} // namespace

CodeLine::CodeLine(Tally tally, Formats formats, double size, QWidget* parent)
    : QWidget(parent), m_tally(tally), m_formats(std::move(formats)), m_size(size) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(lineHeight(KitFont::system(size, KitFont::Semibold)))));
}

void CodeLine::setTally(Tally tally) {
    m_tally = tally;
    updateGeometry();
    update();
}

bool CodeLine::isEmpty() const {
    return m_tally.added == 0 && m_tally.removed == 0 && m_tally.filesCreated == 0 &&
           m_tally.filesEdited == 0;
}

QString CodeLine::format(const std::function<std::string(long long)>& f, long long n) const {
    return f ? QString::fromStdString(f(n)) : QString::number(n);
}

QStringList CodeLine::pieces() const {
    QStringList out;
    if (m_tally.added > 0 || m_tally.removed > 0) {
        out << "+" + format(m_formats.compact, m_tally.added);
        out << kMinus + format(m_formats.compact, m_tally.removed);
    }
    if (m_tally.filesCreated >= 1)
        out << format(m_formats.number, m_tally.filesCreated);
    if (m_tally.filesEdited >= 1)
        out << format(m_formats.number, m_tally.filesEdited);
    return out;
}

std::string CodeLine::help(const std::string& language, const std::string& added,
                           const std::string& removed, const std::string& created,
                           const std::string& edited) {
    const char* text = "%@ lines added, %@ removed · %@ new files · %@ files edited";
    if (language == "ru")
        text = "%@ строк добавлено, %@ удалено · новых файлов: %@ · изменено файлов: %@";
    else if (language == "uk")
        text = "%@ рядків додано, %@ видалено · нових файлів: %@ · змінено файлів: %@";
    else if (language == "fr")
        text = "%@ lignes ajoutées, %@ supprimées · %@ nouveaux fichiers · %@ fichiers modifiés";
    std::string out;
    const std::string* args[] = {&added, &removed, &created, &edited};
    size_t next = 0;
    for (const char* c = text; *c; ++c) {
        if (c[0] == '%' && c[1] == '@' && next < 4) {
            out += *args[next++];
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

QSize CodeLine::sizeHint() const {
    const QFont font = KitFont::system(m_size, KitFont::Semibold);
    const QStringList parts = pieces();
    double w = 0;
    int i = 0;
    const bool counts = m_tally.added > 0 || m_tally.removed > 0;
    for (const QString& part : parts) {
        const bool label = !counts || i >= 2;
        w += (label ? CompactLabel::measure(part, font, m_size) : textWidth(part, font)) +
             (i ? kGap : 0);
        ++i;
    }
    return {int(std::ceil(w)), height()};
}

void CodeLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = KitFont::system(m_size, KitFont::Semibold);
    const double mid = height() / 2.0;
    double x = 0;
    auto text = [&](const QString& s, const QColor& c) {
        const double w = textWidth(s, font);
        p.setFont(font);
        p.setPen(c);
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, s);
        TextFit::painted(p, QRectF(x, 0, w + 1, height()), s, font, Qt::AlignLeft | Qt::AlignVCenter);
        x += w + kGap;
    };
    if (m_tally.added > 0 || m_tally.removed > 0) {
        text("+" + format(m_formats.compact, m_tally.added), Palette::positive());
        text(kMinus + format(m_formats.compact, m_tally.removed),
             Palette::withOpacity(Palette::danger(), 0.9));
    }
    if (m_tally.filesCreated >= 1)
        x += CompactLabel::paint(p, x, mid, "doc.badge.plus",
                                 format(m_formats.number, m_tally.filesCreated), font, m_size,
                                 Palette::accent()) +
             kGap;
    if (m_tally.filesEdited >= 1)
        CompactLabel::paint(p, x, mid, "pencil.line", format(m_formats.number, m_tally.filesEdited),
                            font, m_size, Palette::secondary());
}

} // namespace pelmora
