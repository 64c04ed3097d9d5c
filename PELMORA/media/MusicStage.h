// SPDX-License-Identifier: MIT
#pragma once

#include "media/StageRules.h"

#include "island/Observers.h"

#include "host/Geometry.h"
#include "host/RunLoop.h"
#include "host/SessionPresence.h"
#include "host/SleepAssertionHost.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class FeatureHub;

// The window the stage shows in, as the controller drives it. Frames are in the bottom-left
// convention of the screens.
class StageSurface {
public:
    virtual ~StageSurface() = default;
    // Puts the window over the frame; a window not shown fades in. Full: above every window, on
    // every desktop, with the keyboard and the pointer's movements; compact: neither.
    virtual void present(const Rect& frame, bool full) = 0;
    virtual bool visible() const = 0;
    // Fades to nothing over 0.3 s; the window stays mapped until orderOut().
    virtual void fadeOut() = 0;
    virtual void orderOut() = 0;
    // Raises the window above the lock screen; false where the session lets no window there.
    virtual bool lift() = 0;
    // The window in front before the full stage took over: noted, and activated again later.
    virtual void rememberFront() = 0;
    virtual void restoreFront() = 0;
    // Hides the pointer over the stage until it moves.
    virtual void hideCursor() = 0;
};

// The music stage: once a second it gathers the facts (locked, playing, idle time, a call,
// another program holding the display on), asks StageRules where the stage belongs and shows,
// moves or hides its window. While full it takes the keyboard (space and the arrows drive the
// player, any other key closes it), wakes its controls when the pointer moves, holds the display
// on while playing on the adapter, blurs the cover into a backdrop and lets the record slide out
// after a moment. Main thread only.
class MusicStage {
public:
    using Place = StageRules::Place;
    enum class Field { place, lyricsOpen, vinylOut, pointerAwake, backdrop, screenSize, screenDark };
    enum class Key { space, left, right, other };

    static constexpr const char* kHoldName = "PELMORA music stage";
    static constexpr Duration kTick = std::chrono::seconds(1);
    static constexpr Duration kLockDelay = std::chrono::milliseconds(300);
    static constexpr Duration kHideAfterFade = std::chrono::milliseconds(320);
    static constexpr Duration kPointerSleep = std::chrono::seconds(3);
    static constexpr double kVinylDelay = 2.5;

    struct Hosts {
        RunLoop& loop;
        // Lock and idle time; none: never locked, idle time unknown (read as endless).
        std::shared_ptr<SessionPresence> presence = nullptr;
        // Another process keeps the display on; none: nobody does.
        std::function<bool()> displayHeldElsewhere = nullptr;
        // Whether the computer runs on its adapter; none (or no answer): not asked.
        std::function<std::optional<bool>()> onAdapter = nullptr;
        // The stage's own hold on the display; none: never held.
        std::shared_ptr<SleepAssertionHost> displayHold = nullptr;
        // Makes the window on first show; none (tests without windows, no display): windowless.
        std::function<std::unique_ptr<StageSurface>(MusicStage&, FeatureHub&)> makeSurface = nullptr;
    };

    explicit MusicStage(Hosts hosts);
    ~MusicStage();
    MusicStage(const MusicStage&) = delete;
    MusicStage& operator=(const MusicStage&) = delete;

    // Keeps the hub (each call); the first call also starts the 1-second decision.
    void start(FeatureHub& suite);
    // Stops deciding and hides the stage.
    void stop();
    void preview();
    // Hides a full stage; nothing for the lock-screen card or a hidden stage.
    void dismiss();
    void toggleLyrics();
    void toggleVinyl();
    void decide();
    // The session was locked or unlocked: decides a moment later.
    void lockChanged();
    // The screens came, went or changed size: a stage that shows takes its place again.
    void screensChanged();

    // Input while full. A key in the stage: true when it was taken. A held key's repeats drive
    // nothing twice.
    bool key(Key key, bool repeat = false);
    // A key went to another program.
    void keyElsewhere();
    void pointerMoved();

    // --- observed by the views
    Place place() const { return m_place; }
    bool full() const { return StageRules::full(m_place); }
    bool lyricsOpen() const { return m_lyricsOpen; }
    bool vinylOut() const { return m_vinylOut; }
    // The display is powered down, the X screen saver blanks it or the session's lock covers it
    // while the stage shows: nothing it draws can be seen.
    bool screenDark() const { return m_screenDark; }
    bool pointerAwake() const { return m_pointerAwake; }
    const QImage& backdrop() const { return m_backdrop; }
    Size screenSize() const { return m_screenSize; }
    StageMetrics metrics() const { return {m_screenSize}; }
    FeatureHub* suite() const { return m_suite; }
    int observe(std::function<void(Field)> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

    // The rules the settings give; a stored delay below a second counts as the default.
    static StageRules rules(const class SuiteSettings& settings);

    // Puts the stage in a place over a screen of the given size without any window or hub
    // facts: the panel pictures and the views' tests draw it so.
    void showForPicture(Place place, Size screen, bool pointerAwake, bool lyricsOpen);

    // --- read by tests
    bool running() const { return m_running; }
    bool holdsDisplay() const { return m_awake != 0; }
    StageSurface* surface() const { return m_surface.get(); }

private:
    void show(Place place);
    void hide();
    void refreshBackdrop();
    void refreshBackdrop(bool forFull);
    void releaseHold();
    void set(bool& field, bool value, Field which);

    Hosts m_hosts;
    FeatureHub* m_suite = nullptr;
    std::unique_ptr<StageSurface> m_surface;
    Observers<Field> m_observers;

    Place m_place = Place::hidden;
    bool m_lyricsOpen = false;
    bool m_vinylOut = false;
    bool m_screenDark = false;
    bool m_pointerAwake = false;
    QImage m_backdrop;
    Size m_screenSize{1512, 982};

    Timer m_timer;
    Timer m_lockTimer;
    Timer m_hiding;
    Timer m_asleep;
    base::WallTime m_lastPlayed{};
    base::WallTime m_shownAt{};
    std::optional<qint64> m_backdropKey;
    std::uint32_t m_awake = 0;
    bool m_running = false;
    bool m_vinylOnItsOwn = true;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The backdrop of the full stage: the cover drawn at 96 × 96, blurred (radius 14) and its
// colours made 1.4 times as saturated. Null for a null image.
QImage stageBlurred(const QImage& image);

} // namespace pelmora
