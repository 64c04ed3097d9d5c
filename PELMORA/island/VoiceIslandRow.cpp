// SPDX-License-Identifier: MIT
#include "island/VoiceIslandRow.h"

#include "island/IslandMascotSlot.h"
#include "island/PandaView.h"
#include "platform/kit/Environment.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr double kVoiceEpoch = 978307200; // 1 January 2001 in Unix seconds
constexpr auto kVoiceFrame = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr std::array<double, 5> kVoiceBarShape{0.55, 0.85, 1.0, 0.8, 0.5};
constexpr std::array<double, 5> kVoiceBarSpeed{7, 8.7, 10.4, 12.1, 13.8};
constexpr double kVoicePad = 16, kVoiceSpacing = 12;
constexpr double kVoiceFadeSeconds = 0.2;

PandaTalk voiceTalkOf(bool listening) { return listening ? PandaTalk::listening : PandaTalk::speaking; }

} // namespace

VoiceBars::VoiceBars(bool listening, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_listening(listening), m_loop(loop) {
    setFixedSize(int(frameWidth), int(frameHeight));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_heights = heights(PandaView::voiceLevel(voiceTalkOf(m_listening)).value_or(0.0), seconds());
}

std::vector<double> VoiceBars::heights(double level, double t) {
    // A meter that reports nonsense draws the bars at rest, never outside their frame.
    level = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    std::vector<double> out;
    for (std::size_t i = 0; i < kVoiceBarShape.size(); ++i) {
        const double h = (std::sin(t * kVoiceBarSpeed[i] + double(i)) * 0.45 + 0.55) * (level * kVoiceBarShape[i]) + 0.12;
        out.push_back(h < 1 ? std::max(h * frameHeight, 3.0) : frameHeight);
    }
    return out;
}

double VoiceBars::seconds() const {
    return std::chrono::duration<double>(m_loop.now().time_since_epoch()).count() - kVoiceEpoch;
}

void VoiceBars::tick() {
    m_heights = heights(PandaView::voiceLevel(voiceTalkOf(m_listening)).value_or(0.0), seconds());
    update();
}

void VoiceBars::refresh() {
    const bool run = isVisible() && !Environment::motionPaused(this) && PandaView::voiceLevel(voiceTalkOf(m_listening));
    if (run && !m_timeline.active()) {
        m_timeline = Timer(m_loop, m_loop.every(kVoiceFrame, [this] { tick(); }));
        tick();
    } else if (!run) {
        // Paused bars stand at the heights of their last redraw.
        m_timeline.cancel();
    }
}

bool VoiceBars::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        refresh();
        break;
    default:
        if (e->type() == Environment::changeEvent())
            refresh();
        break;
    }
    return QWidget::event(e);
}

void VoiceBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_listening ? Palette::accent() : Palette::ink());
    const std::vector<double>& bars = m_heights;
    const double width = 3, gap = 3;
    double x = (frameWidth - (5 * width + 4 * gap)) / 2;
    for (double h : bars) {
        p.drawRoundedRect(QRectF(x, (height() - h) / 2, width, h), width / 2, width / 2);
        x += width + gap;
    }
}

VoiceIslandRow::VoiceIslandRow(IslandVoice voice, bool panda, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_voice(std::move(voice)), m_loop(loop) {
    setFixedHeight(int(IslandModel::peekContent));
    if (panda && IslandMascotSlot::maker()) {
        m_mascot = IslandMascotSlot::maker()(PandaMood::hello, 52, Palette::accent(), this);
        if (m_mascot)
            m_mascot->show();
    }
    setVoice(m_voice);
}

void VoiceIslandRow::setVoice(const IslandVoice& voice) {
    const bool phaseChanged = !m_bars || voice.phase != m_voice.phase;
    // What was heard before gives way to the new words, unless motion is paused.
    const bool heardChanged = m_bars && !phaseChanged && voice.phase == IslandVoice::Phase::listening && voice.text != m_voice.text;
    if (heardChanged && !Environment::motionPaused(this)) {
        m_fadingOut = lines().value(1);
        m_fadeStart = m_loop.now();
        if (!m_fade.active())
            m_fade = Timer(m_loop, m_loop.every(kVoiceFrame, [this] {
                if (fade() >= 1)
                    m_fade.cancel();
                update();
            }));
    } else if (!heardChanged) {
        m_fade.cancel();
        m_fadingOut.clear();
    }
    m_voice = voice;
    const bool listening = m_voice.phase == IslandVoice::Phase::listening;
    if (auto* mascot = dynamic_cast<PandaView*>(m_mascot))
        mascot->setTalk(voiceTalkOf(listening));
    if (phaseChanged)
        remakeBars();
    place();
    update();
}

double VoiceIslandRow::fade() const {
    if (!m_fade.active())
        return 1;
    const double seconds = std::chrono::duration<double>(m_loop.now() - m_fadeStart).count();
    return std::clamp(seconds / kVoiceFadeSeconds, 0.0, 1.0);
}

void VoiceIslandRow::remakeBars() {
    delete m_bars;
    m_bars = new VoiceBars(m_voice.phase == IslandVoice::Phase::listening, m_loop, this);
    m_bars->show();
}

double VoiceIslandRow::textWidth() const {
    return std::max(0.0, width() - kVoicePad - VoiceBars::frameWidth - 8 - textLeft());
}

void VoiceIslandRow::place() {
    const double mid = height() / 2.0;
    if (m_mascot)
        m_mascot->setGeometry(QRectF(kVoicePad, mid - 26 - 1, 52, 52).toRect());
    if (m_bars)
        m_bars->move(int(width() - kVoicePad - VoiceBars::frameWidth), int(std::lround(mid - VoiceBars::frameHeight / 2)));
}

void VoiceIslandRow::resizeEvent(QResizeEvent*) { place(); }

QStringList VoiceIslandRow::lines() const {
    const double w = textWidth();
    if (m_voice.phase == IslandVoice::Phase::speaking)
        return wrapText(qs(m_voice.text), KitFont::system(12.5, KitFont::Semibold), w, 2);
    const QString heard =
        m_voice.text.empty() ? qs(sayWhat.text()) : QStringLiteral("«") + qs(m_voice.text) + QStringLiteral("»");
    // The latest words stay in sight: a long transcript gives way at its start.
    const QFontMetricsF small(KitFont::system(11.5));
    return {elideText(qs(listeningTitle.text()), KitFont::system(13, KitFont::Semibold), w),
            small.elidedText(heard, Qt::ElideLeft, w)};
}

void VoiceIslandRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool listening = m_voice.phase == IslandVoice::Phase::listening;
    const double mid = height() / 2.0;
    if (!m_mascot) {
        const QPointF centre(kVoicePad + 17, mid);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::accent(), 0.18));
        p.drawEllipse(centre, 16, 16);
        const std::string_view speaking =
            Symbols::themeName("person.wave.2.fill") ? "person.wave.2.fill" : "speaker.wave.2.fill";
        Symbols::paint(p, listening ? "waveform" : speaking, centre, 15, Palette::accent());
    }
    const double left = textLeft(), w = textWidth();
    const QStringList shown = lines();
    if (listening) {
        const QFont title = KitFont::system(13, KitFont::Semibold), heard = KitFont::system(11.5);
        const double th = lineHeight(title), hh = lineHeight(heard);
        const double top = mid - (th + 2 + hh) / 2;
        drawLines(p, {shown.value(0)}, title, Palette::ink(), QRectF(left, top, w, th), Qt::AlignLeft);
        const QRectF below(left, top + th + 2, w, hh);
        const double in = fade();
        if (in < 1) {
            p.setOpacity(1 - in);
            drawLines(p, {m_fadingOut}, heard, Palette::secondary(), below, Qt::AlignLeft);
            p.setOpacity(in);
        }
        drawLines(p, {shown.value(1)}, heard, Palette::secondary(), below, Qt::AlignLeft);
        p.setOpacity(1);
    } else {
        const QFont font = KitFont::system(12.5, KitFont::Semibold);
        const double h = linesHeight(int(shown.size()), font);
        drawLines(p, shown, font, Palette::ink(), QRectF(left, mid - h / 2, w, h), Qt::AlignLeft);
    }
}

} // namespace pelmora
