// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandModel.h"
#include "spine/Phrase.h"

#include "host/RunLoop.h"

#include <QWidget>

#include <vector>

namespace pelmora {

// Five small level bars: the microphone's level in the accent colour while listening, the
// speech's level in ink while speaking, read where the mascot reads them
// (PandaView::setVoiceLevels). Redrawn up to 30 times a second on the loop while shown and
// levels are set; standing at 3 points without, and still while motion is paused.
class VoiceBars : public QWidget {
public:
    static constexpr double frameWidth = 30, frameHeight = 18;

    VoiceBars(bool listening, RunLoop& loop, QWidget* parent = nullptr);

    bool listening() const { return m_listening; }
    // The bars' heights at t seconds since 1 January 2001 for a level from 0 to 1.
    static std::vector<double> heights(double level, double t);
    // The heights drawn now: those of the last redraw of the timeline.
    const std::vector<double>& barHeights() const { return m_heights; }
    bool isMoving() const { return m_timeline.active(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    double seconds() const;
    void tick();
    void refresh();

    bool m_listening;
    RunLoop& m_loop;
    Timer m_timeline;
    std::vector<double> m_heights;
};

// The voice assistant's row in the island's peek: the mascot in its talk pose (or a plain
// icon), what is heard or said, and the level bars.
class VoiceIslandRow : public QWidget {
public:
    static constexpr Phrase listeningTitle{"Listening", "Слушаю", "Слухаю", "J’écoute"};
    static constexpr Phrase sayWhat{"Say what to do", "Скажите, что сделать", "Скажіть, що зробити",
                                    "Dites ce qu’il faut faire"};

    VoiceIslandRow(IslandVoice voice, bool panda, RunLoop& loop, QWidget* parent = nullptr);

    void setVoice(const IslandVoice& voice);
    const IslandVoice& voice() const { return m_voice; }
    bool panda() const { return m_mascot != nullptr; }
    // The lines the row shows now: the title and what was heard while listening, the reply's
    // lines (at most two) while speaking.
    QStringList lines() const;
    // How far the heard line's cross-fade to its new words has come: 0 just changed, 1 done.
    double fade() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double iconWidth() const { return m_mascot ? 52 : 34; }
    double textLeft() const { return 16 + iconWidth() + 12; }
    double textWidth() const;
    void place();
    void remakeBars();

    IslandVoice m_voice;
    RunLoop& m_loop;
    QWidget* m_mascot = nullptr;
    VoiceBars* m_bars = nullptr;
    QString m_fadingOut;
    base::WallTime m_fadeStart{};
    Timer m_fade;
};

} // namespace pelmora
