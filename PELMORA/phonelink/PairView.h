// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/PairModel.h"

#include "host/RunLoop.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace pelmora {

class PillButton;

// The content of the pairing window: the title, a white card with the QR code, the phone's
// six-digit code or a result symbol, and the footer of the phase with its buttons. Dark always;
// rebuilt from the model whenever its phase or `copied` changes. Main thread only.
class PairView : public QWidget {
public:
    // What the buttons do; in the window they call the model.
    struct Actions {
        std::function<void(const PairLink&)> copy;
        std::function<void(const CloudService::PairRequest&)> allow;
        std::function<void(const CloudService::PairRequest&)> deny;
        std::function<void()> again;
        std::function<void()> close;
    };

    static constexpr int kWidth = 380;
    static constexpr int kHeight = 560;
    static constexpr int kCard = 264;
    static constexpr int kCode = 232;

    PairView(RunLoop& loop, Actions actions, QWidget* parent = nullptr);
    ~PairView() override;

    // Shows a phase; `usesLocalServer` picks the steps text of the QR code.
    void show(const PairModel::Phase& phase, bool copied, bool usesLocalServer);
    // Follows a model (and the service's relay choice) until the view goes or unfollow().
    void follow(PairModel& model, CloudService& service);
    void unfollow();

    const PairModel::Phase& phase() const { return m_phase; }
    // The QR image of the shown link; none when none could be made.
    const std::optional<QImage>& codeImage() const { return m_image; }
    // The countdown as shown, empty outside `showing`.
    QString countdownText() const;
    // The footer's buttons, for tests: copy, refuse, allow or new code as the phase has them.
    std::vector<PillButton*> buttons() const { return m_buttons; }
    // The label holding the phone's code ("pair-code"), when the phase is `confirm`.
    QLabel* codeLabel() const { return m_codeLabel; }
    // The close button at the top right ("pairClose").
    QAbstractButton* closeButton() const { return m_close; }

    // The countdown text for a number of seconds left (never below zero).
    static std::string countdown(double secondsLeft);

    // Pictures of every phase into folder (pair-*.png); false when one cannot be written.
    static bool dump(RunLoop& loop, const std::filesystem::path& folder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class CodeCard;
    void rebuildFooter();
    void tick();

    RunLoop& m_loop;
    Actions m_actions;
    PairModel::Phase m_phase;
    bool m_copied = false;
    bool m_local = false;
    std::optional<QImage> m_image;
    std::string m_imageFor;
    CodeCard* m_card = nullptr;
    QWidget* m_footer = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_countdown = nullptr;
    QLabel* m_codeLabel = nullptr;
    QAbstractButton* m_close = nullptr;
    std::vector<PillButton*> m_buttons;
    Timer m_ticks;
    std::function<void()> m_unfollow;
};

// The pairing window: one at a time, made on demand, forgotten when closed. `show` opens it
// into a new flow, or brings the open one forward (with the waiting request, if any).
class PairWindow {
public:
    PairWindow(RunLoop& loop, CloudService& service, std::function<void(const std::string&)> copySecret);
    ~PairWindow();
    PairWindow(const PairWindow&) = delete;
    PairWindow& operator=(const PairWindow&) = delete;

    void show();
    void close();
    bool isOpen() const { return m_window != nullptr; }
    PairModel* model() const { return m_model.get(); }
    PairView* view() const { return m_view; }
    QWidget* window() const { return m_window; }

    // Writes text to the clipboard with the marker that clipboard histories skip.
    static void copyConcealed(const std::string& text);

private:
    void raise();
    void forget();

    RunLoop& m_loop;
    CloudService& m_service;
    std::function<void(const std::string&)> m_copySecret;
    QWidget* m_window = nullptr;
    PairView* m_view = nullptr;
    std::unique_ptr<PairModel> m_model;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
