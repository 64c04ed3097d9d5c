// SPDX-License-Identifier: MIT
#pragma once

#include "media/LyricsLook.h"
#include "media/LyricsText.h"
#include "media/MusicStage.h"
#include "spine/Phrase.h"
#include "media/VinylSpin.h"

#include <QAbstractButton>
#include <QWidget>

#include "host/RunLoop.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>
#include <string>

class QElapsedTimer;
class QTextLayout;

namespace pelmora {

class FeatureHub;
class NowPlaying;
struct NowPlayingItem;

// What the stage shows of the sound outputs, which the sound feature owns.
struct StageOutput {
    struct Device {
        std::string name;
        std::string symbol;
    };
    // The current output; none without the panel's model or an output.
    std::function<std::optional<Device>()> current = nullptr;
    std::function<void()> cycle = nullptr;
};

// The stage's frosted card: a dark translucent fill (nothing behind a window can be blurred
// here), a faint white gradient, a darker veil and a gradient rim.
struct StageGlass {
    static void paint(QPainter& p, const QRectF& rect, double radius, bool withinWindow);
};

// A round button of the stage: a symbol on a circle that lights on hover.
class StageButton : public QAbstractButton {
public:
    StageButton(std::string symbol, double size, QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    void setLit(bool lit);
    const std::string& symbol() const { return m_symbol; }
    bool lit() const { return m_lit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::string m_symbol;
    double m_size;
    bool m_lit = false;
    bool m_hover = false;
};

// The player card: title and subtitle (with the player's icon on the full stage), the progress
// row and the buttons.
class StagePlayer : public QWidget {
public:
    StagePlayer(MusicStage& stage, FeatureHub& suite, StageOutput output, QWidget* parent = nullptr);
    ~StagePlayer() override;

    static std::string subtitle(const NowPlaying* source);
    // The fraction shown: the drag's while dragging, else the position's.
    double shownFraction() const;
    std::optional<double> scrub() const { return m_scrub; }
    QRectF barRect() const;
    void setWidth(double width);
    void refresh();

    StageButton* lyricsButton() const { return m_lyrics; }
    StageButton* playButton() const { return m_play; }
    StageButton* outputButton() const { return m_output; }
    QString title() const { return m_title; }
    QString subtitleText() const { return m_subtitle; }
    static constexpr double kHeight = 132;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void timerEvent(QTimerEvent*) override { update(); }
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    NowPlaying* source() const;
    void scrubTo(double x);

    MusicStage& m_stage;
    FeatureHub& m_suite;
    StageOutput m_outputs;
    StageButton* m_lyrics;
    StageButton* m_previous;
    StageButton* m_play;
    StageButton* m_next;
    StageButton* m_output;
    QWidget* m_icon = nullptr;
    std::optional<double> m_scrub;
    QString m_title;
    QString m_subtitle;
    int m_stageObserver = 0;
    int m_feedObserver = 0;
    NowPlaying* m_observed = nullptr;
    int m_tick = 0;
};

// The whole stage: on the full stage the blurred cover behind everything, the clock, the hint
// and the close button around the body; on the lock-screen card the body alone. The body is the
// cover (or the lyrics) above the player card.
class MusicStageView : public QWidget {
public:
    MusicStageView(MusicStage& stage, FeatureHub& suite, StageOutput output = {}, QWidget* parent = nullptr);
    ~MusicStageView() override;

    StagePlayer* player() const { return m_player; }
    // Where the parts are now, in the view's coordinates. The cover's place holds the lyrics card
    // while it is open.
    QRectF coverRect() const;
    // The lyrics card's parts: the small cover of its header, the lyrics below the header, the
    // "Turn on" button of switched-off lyrics (empty unless shown).
    QRectF headerCoverRect() const;
    QRectF lyricsArea() const;
    QRectF turnOnRect() const { return m_turnOn; }
    // How far the cover has flown into the lyrics card, 0 to 1.
    double lyricsShown() const;
    const LyricsListMotion& lyricsMotion() const { return m_motion; }
    // Where each synced row was drawn last: its place (scaled as drawn) and its look.
    struct DrawnRow {
        int index;
        QRectF place;
        LyricsLook::Row look;
    };
    const std::vector<DrawnRow>& drawnRows() const { return m_drawn; }
    // The message the lyrics area showed last, in the current language; empty while it shows lyrics.
    const std::string& messageShown() const { return m_message; }
    // How far plain lyrics are scrolled, from 0 to as far as their text reaches past the area.
    double plainScroll() const { return m_plain.scroll; }
    double plainScrollLimit() const;
    QRectF closeRect() const;
    QRectF hintRect() const;
    QRectF clockRect() const;
    // The clock's texts at a moment, in the clock's locale.
    static std::pair<std::string, std::string> clockTexts(base::WallTime at);
    // The date the clock shows; none: now.
    std::optional<base::WallTime> clockDate;
    // The backdrop's drift, 0 (zoom 1.06, −3°) to 1 (1.18, +3°), eased there and back in 26 s.
    // The blurred cover moves a few points a second at most: ten steps a second look continuous,
    // and an open stage does not redraw the whole screen on every frame of the display.
    double drift() const { return m_drift; }
    static constexpr std::chrono::milliseconds kDriftStep{100};
    // The sleeve: the cover (moved left while the record is out) and the record beside it.
    QRectF sleeveCoverRect() const;
    QRectF recordRect() const;
    // Where the cover with its glow and shadows and the record beside it reach, however far the
    // record is out and the cover raised: all that a frame of their springs repaints.
    QRectF sleeveReach() const;
    // How far the record is out, 0 to 1, and how high the cover stands (1 raised, 0 lowered).
    double recordOut() const;
    double coverRaise() const;
    // Frames come while the record turns or coasts.
    bool recordMoving() const { return m_moving; }
    const VinylSpin& spin() const { return m_spin; }
    // The record's label, the only part of the turning record the eye sees turn (the grooves,
    // gaps and rim are rings): what a turning frame repaints.
    QRectF labelRect() const;
    // A turning frame comes when a point on the label's edge has moved this far since the last
    // one, at most 60 and at least 10 times a second; a frame that would move it less than the
    // least visible step is skipped. At full speed that is 30 frames a second on a screen 1000
    // pixels high and 40 on one 1440 high: the rate of video, which reads as smooth turning, while
    // every frame is drawn by the processor (the stage's window is painted in software).
    static constexpr double kLabelStepPixels = 6;
    static constexpr double kLeastVisiblePixels = 0.5;
    // Another window covers the stage whole (the X server says so): nothing it draws is seen, so
    // the record's frames, the drift and the lyrics' timer wait.
    void setCovered(bool covered);
    bool covered() const { return m_covered; }
    // The time until the next turning frame at the record's speed now.
    std::chrono::microseconds frameInterval() const;
    // The backdrop is drawn again only once a point at the screen's corner has drifted this far:
    // the blurred cover changes by about a shade per pixel there, so smaller steps go unseen.
    static constexpr double kDriftVisiblePixels = 3;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void layoutBody();
    void paintBackdrop(QPainter& p, const QRect& asked);
    void drawBackdrop(QPainter& p);
    void paintClock(QPainter& p);
    void paintHint(QPainter& p);
    void paintClose(QPainter& p);
    void paintCover(QPainter& p, bool withArt = true);
    void paintArtwork(QPainter& p, const QRectF& box, double radius);
    QRectF areaRect(bool lyrics) const;
    void paintCard(QPainter& p, const QRectF& box);
    void paintMessage(QPainter& p, const QRectF& area, const Phrase& text, bool button);
    void paintFinding(QPainter& p, const QRectF& area);
    // The plain lyrics the card shows now, if it shows plain lyrics.
    const std::string* shownPlain() const;
    void layoutPlain(const std::string& text);
    void scrollPlain(double to);
    void paintPlain(QPainter& p, const QRectF& area, const std::string& text);
    void paintSynced(QPainter& p, const QRectF& area, const std::vector<LyricsLine>& lines);
    double paintRow(QPainter& p, std::size_t i, const std::vector<LyricsLine>& lines, QPointF at,
                    std::optional<double> position, base::WallTime now);
    void measureRows(const std::vector<LyricsLine>& lines, double width);
    void tuneLyricsTimer();
    void paintRecord(QPainter& p);
    void updateMotion();
    void turnFrame();
    void armFrame();
    void runDrift(bool on);
    void stepDrift();

    MusicStage& m_stage;
    FeatureHub& m_suite;
    StagePlayer* m_player;
    int m_stageObserver = 0;
    int m_hubObserver = 0;
    double m_drift = 0;
    Timer m_driftTimer;
    // Seconds of drift before the current run, and when the run began.
    double m_driftSeconds = 0;
    base::WallTime m_driftFrom{};
    // The backdrop as drawn last, for the frames between two drift steps, and what it showed.
    QImage m_backdropLayer;
    std::tuple<QSize, qint64, QRgb, double> m_backdropLayerKey{};
    int m_minuteTimer = 0;
    int m_lyricsTimer = 0;
    Timer m_frame;
    class SpringAnimation* m_out = nullptr;
    class SpringAnimation* m_raise = nullptr;
    VinylSpin m_spin;
    // The angle the record was last asked to be drawn at.
    double m_shownAngle = 0;
    // The drift the backdrop layer was last drawn with.
    double m_drawnDrift = 0;
    bool m_moving = false;
    bool m_covered = false;
    std::optional<base::WallTime> m_coastUntil;
    QImage m_disc;
    std::tuple<qint64, QRgb, int> m_discKey{};
    QImage m_sheen;
    std::tuple<QRgb, int> m_sheenKey{};
    NowPlaying* m_observed = nullptr;
    int m_feedObserver = 0;
    // Where each lyric line was drawn last, and its time.
    std::vector<std::pair<QRectF, double>> m_lineHits;
    class SpringAnimation* m_fly = nullptr;
    QRectF m_turnOn;
    LyricsListMotion m_motion;
    std::vector<DrawnRow> m_drawn;
    std::string m_message;
    // The synced rows as measured for the lines, width and size they were laid out for.
    struct Measured {
        std::vector<LyricsLine> lines;
        double width = -1;
        bool full = false;
        std::vector<std::vector<LyricsWord>> words;
        std::vector<double> heights;
        std::vector<double> tops;
    } m_rows;
    // Rows not sung as drawn, by row and blur in eighths of a point; emptied with the measure.
    std::map<std::pair<std::size_t, int>, QImage> m_blurred;
    int m_lyricsInterval = 0;
    // The plain lyrics as laid out for their text, track, width and size, and how far they are
    // scrolled; a new track or text starts at the top.
    struct Plain {
        std::string text;
        std::string track;
        double width = -1;
        bool full = false;
        std::unique_ptr<QTextLayout> layout;
        double height = 0;
        double scroll = 0;
        // A drag's start on the lyrics (pointer y, scroll), and whether it moved the text.
        std::optional<std::pair<double, double>> drag;
        bool dragged = false;
    } m_plain;
};

} // namespace pelmora
