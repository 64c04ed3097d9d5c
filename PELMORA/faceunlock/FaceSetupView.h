// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceSetupModel.h"

#include "platform/kit/PressableStyle.h"

#include "host/RunLoop.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace pelmora {

class Spinner;

// The ring of 60 ticks around the camera picture, lit clockwise from the top by progress.
class ScanRing : public QWidget {
public:
    static constexpr int ticks = 60;
    static constexpr double fadeSeconds = 0.3;
    ScanRing(RunLoop& loop, double progress, QWidget* parent = nullptr);
    // A change fades the ticks it lights or darkens, ease-out over fadeSeconds.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    // How lit tick i is drawn now, 0 to 1.
    double shownLight(int tick) const;
    // Tick i is lit when progress is greater than i / 60.
    static bool lit(int tick, double progress);
    static int litCount(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RunLoop& m_loop;
    double m_progress = 0;
    double m_before = 0;
    base::WallTime m_changed;
    Timer m_frames;
};

// A boxed note: a symbol in its tint beside wrapped text.
class Note : public QWidget {
public:
    Note(std::string symbol, QColor tint, std::string text, QWidget* parent = nullptr);
    const std::string& text() const { return m_text; }
    const std::string& symbol() const { return m_symbol; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    QColor m_tint;
    std::string m_text;
};

// The window's full-width capsule button; prominent ones are the Return key's.
class SetupButton : public QAbstractButton {
public:
    SetupButton(RunLoop& loop, std::string title, bool prominent, bool busy,
                std::function<void()> action, QWidget* parent = nullptr);
    bool prominent() const { return m_prominent; }
    bool busy() const { return m_busy; }
    const std::string& title() const { return m_title; }
    // Busy, the button shows its spinner alone; a download's shows it beside the title, which
    // carries the percent.
    void showTitleWhileBusy() { m_titleWhileBusy = true; }
    // The least room between the title and the button's rounded ends.
    static constexpr int padding = 18;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_title;
    bool m_prominent;
    bool m_busy;
    bool m_titleWhileBusy = false;
    Spinner* m_spinner = nullptr;
    PressableStyle m_press;
};

// The masked password field. The typed text goes straight into the model's one buffer; the
// field itself keeps nothing but draws a dot per character.
class SecureField : public QWidget {
public:
    SecureField(FaceSetupModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    FaceSetupModel& m_model;
};

// The live camera picture, a circle 236 points across.
class CameraPicture : public QWidget {
public:
    explicit CameraPicture(QWidget* parent = nullptr);
    void setPicture(QImage picture);
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

// The desktop's lock shortcut as key caps, from the GSettings media-keys value "screensaver"
// ("['<Super>l']"); Super and L when there is none or it does not read.
std::vector<std::string> lockShortcutKeys(const std::optional<std::string>& screensaverValue);
// The value as the desktop has it now; none without gsettings or the key.
std::optional<std::string> desktopScreensaverShortcut();

// The whole content of the set-up window: the screen of the model's step, 440 × 600 points.
class FaceSetupView : public QWidget {
public:
    static constexpr int width = 440;
    static constexpr int height = 600;

    FaceSetupView(FaceSetupModel& model, RunLoop& loop, std::vector<std::string> lockKeys,
                  QWidget* parent = nullptr);
    ~FaceSetupView() override;

    // The newest camera picture, shown during the scan.
    void setPicture(QImage picture);

    // Builds the window's texts again in the language now current.
    void retranslate();
    // What is on screen, for tests and pictures.
    std::vector<QString> texts() const;
    std::vector<SetupButton*> buttons() const;
    SetupButton* defaultButton() const;
    QAbstractButton* cancelButton() const { return m_cancel; }
    SecureField* field() const { return m_field; }
    ScanRing* ring() const { return m_ring; }
    // The scan's hint as shown, and how far its newest text has faded in (1 when settled).
    QString hintText() const;
    double hintFade() const;
    std::vector<Note*> notes() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Shape {
        FaceSetupModel::Step step;
        bool denied, checking, wrong, failed, pausing, hasPassword;
        // The network's download as the introduction shows it: whether the recognizer is in,
        // the download's state and its whole percent.
        bool available;
        int network, percent;
        bool operator==(const Shape&) const = default;
    };
    Shape shape() const;
    void modelChanged();
    void rebuild();
    void buildIntro(QVBoxLayout* column);
    void buildScanning(QVBoxLayout* column);
    void buildPassword(QVBoxLayout* column);
    void buildDone(QVBoxLayout* column);
    void addCancel(QVBoxLayout* column);

    FaceSetupModel& m_model;
    RunLoop& m_loop;
    std::vector<std::string> m_lockKeys;
    int m_observer = 0;
    std::optional<Shape> m_shape;
    QWidget* m_screen = nullptr;
    ScanRing* m_ring = nullptr;
    CameraPicture* m_picture = nullptr;
    class TextBlock* m_hint = nullptr;
    SecureField* m_field = nullptr;
    QAbstractButton* m_cancel = nullptr;
    QImage m_lastPicture;
};

} // namespace pelmora
