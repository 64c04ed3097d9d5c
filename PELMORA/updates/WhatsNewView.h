// SPDX-License-Identifier: MIT
#pragma once

#include "updates/ReleaseNotes.h"

#include "host/RunLoop.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;

namespace pelmora {

class PillButton;
class SpringAnimation;

// One release-note item: its icon, title, detail and, while it still leads somewhere, its
// button. Comes in with a fade and a short rise.
class WhatsNewCard : public QWidget {
public:
    WhatsNewCard(const ReleaseNote::Item& item, std::function<void()> close, QWidget* parent = nullptr);
    const std::string& id() const { return m_id; }
    // The item's button; none when the item offers nothing now.
    PillButton* button() const { return m_button; }
    // 0 before its entrance, 1 after.
    double presence() const { return m_presence; }
    void setPresence(double presence);
    // How far down the card still is, in points.
    double offset() const;
    static constexpr double kRise = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_id;
    PillButton* m_button = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    double m_presence = 1;
};

// The What's New window's content: the header naming the newest note's version, the cards
// grouped by version in a scrolling column, and Continue. Cards come in one after another
// once the view is first shown, unless motion is reduced.
class WhatsNewView : public QWidget {
public:
    static constexpr int kWidth = 540;
    // The window's height follows its notes between these.
    static constexpr int kMinHeight = 320;
    static constexpr int kHeight = 660;

    // notes: at least one, newest first; still: the desktop asks for less motion; mascotMoment:
    // the mascot drawn still at that moment of its timeline (pictures).
    WhatsNewView(RunLoop& loop, std::vector<ReleaseNote> notes, std::function<void()> close, bool still,
                 QWidget* parent = nullptr, std::optional<double> mascotMoment = std::nullopt);
    ~WhatsNewView() override;

    const std::vector<ReleaseNote>& notes() const { return m_notes; }
    bool still() const { return m_still; }
    bool shown() const { return m_shown; }
    const std::vector<WhatsNewCard*>& cards() const { return m_cards; }
    // The version labels above the second and later notes, in order.
    const std::vector<QLabel*>& versionLabels() const { return m_labels; }
    QLabel* title() const { return m_title; }
    // The line under the title: the update is installed, or (opened by hand) the recent versions.
    QLabel* subtitle() const { return m_subtitle; }
    void setOpenedByHand();
    PillButton* done() const { return m_done; }
    QWidget* mascot() const { return m_mascot; }
    double iconScale() const { return m_iconScale; }
    // When card k begins its entrance after the view comes on screen.
    static Duration entranceDelay(int k);
    // Whether card k has begun its entrance.
    bool entering(std::size_t k) const;
    // Starts the entrance (the first time the view is shown does this).
    void appear();
    // Called when the window closes, however it closes.
    std::function<void()> onClosed;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    RunLoop& m_loop;
    std::vector<ReleaseNote> m_notes;
    std::function<void()> m_close;
    bool m_still;
    bool m_shown = false;
    double m_iconScale = 1;
    std::vector<WhatsNewCard*> m_cards;
    std::vector<SpringAnimation*> m_springs;
    std::vector<Timer> m_timers;
    std::vector<QLabel*> m_labels;
    QLabel* m_subtitle = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_icon = nullptr;
    QWidget* m_mascot = nullptr;
    PillButton* m_done = nullptr;
    SpringAnimation* m_iconSpring = nullptr;
};

// The --dump-panels picture of the window with the two newest notes up to `current`, as it
// stands once every card has come in.
namespace WhatsNewRender {
// Writes "panels-whats-new.png"; with no note due for `current` writes nothing. False only
// when the picture could not be written.
bool dump(RunLoop& loop, const std::filesystem::path& folder, const std::string& current);
} // namespace WhatsNewRender

} // namespace pelmora
