// SPDX-License-Identifier: MIT
#pragma once

#include "panes/ModelCard.h"

#include "sound/AudioService.h"
#include "sound/Mixer.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace pelmora {

class AppModel;
class FineSlider;

// What the sound tab's texts say, in the panel's language.
namespace SoundText {
// The large volume number: 0.475 reads "47.5" ("47,5" in French).
std::string volume(const AppModel& model, double volume);
// The balance readout: "Center" within half a point of the middle, else "L 50" or "R 1".
std::string balance(const AppModel& model, double balance);
// The balance reset shows when the balance is off centre by more than 0.001.
bool balanceOffCentre(double balance);
// A mixer row's readout: "Off" when muted, else the whole percent.
std::string mixerReadout(const AppModel& model, const Mixer::Rule& rule);
// The headphone level stored for a slider's value: whole percent, halves away from zero.
double wholePercent(double value);
} // namespace SoundText

// The level meter under a mixer row's slider: a 3-high capsule as wide as the level, which is
// held to 0…1 (a level that is not a number shows empty).
class LevelMeter : public QWidget {
public:
    explicit LevelMeter(double level, QWidget* parent = nullptr);
    void setLevel(double level);
    double fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level;
};

// A button drawn by its children and a rounded fill: the device header and rows, the step
// buttons, the trick buttons.
class TapButton : public QAbstractButton {
public:
    TapButton(std::function<void()> action, double radius, QWidget* parent = nullptr);
    void setFill(QColor rest, QColor hover) {
        m_rest = rest;
        m_hover = hover;
        update();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    QColor m_rest = Qt::transparent;
    QColor m_hover = Qt::transparent;
};

// A card over the models that keeps a dragged slider alive: changes heard during a drag
// redraw only the card's readouts, and the card rebuilds when the drag ends.
class SoundCard : public ModelCard {
public:
    using ModelCard::ModelCard;

protected:
    void changedOutside();
    // Called instead of a rebuild while a slider is dragged.
    virtual void liveUpdate() {}
    FineSlider* slider(double value, std::function<void(double)> onChange, double lo, double hi,
                       std::optional<double> detent, QColor tint);

private:
    bool dragging() const;
    bool m_stale = false;
};

// The output card: the current output with its list, the large volume, mute, the slider, the
// four steps and the balance.
class OutputCard : public SoundCard {
public:
    OutputCard(AppModel& model, bool& expanded, QWidget* parent = nullptr);
    ~OutputCard() override;

protected:
    void build(QVBoxLayout* column) override;
    void liveUpdate() override;

private:
    AppModel& m_model;
    bool& m_expanded;
    int m_observer = 0;
    QLabel* m_number = nullptr;
    QLabel* m_balance = nullptr;
};

// The input card: the current input with its list, its level slider, percent and mute.
class InputCard : public SoundCard {
public:
    InputCard(AppModel& model, bool& expanded, QWidget* parent = nullptr);
    ~InputCard() override;

protected:
    void build(QVBoxLayout* column) override;
    void liveUpdate() override;

private:
    AppModel& m_model;
    bool& m_expanded;
    int m_observer = 0;
    QLabel* m_percent = nullptr;
};

// Per-app volume: the switch, the capture strip, one row per app; the apps playing while off.
// Meters run while the card is on screen.
class MixerCard : public SoundCard {
public:
    explicit MixerCard(AppModel& model, QWidget* parent = nullptr);
    ~MixerCard() override;

protected:
    void build(QVBoxLayout* column) override;
    void liveUpdate() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Mixer* mixer() const;
    AppModel& m_model;
    int m_audioObserver = 0;
    int m_mixerObserver = 0;
    int m_settingObserver = 0;
    Mixer* m_observed = nullptr;
    // What a row redraws in place while a slider is dragged, by app id.
    struct Live {
        std::string app;
        QLabel* readout;
        FineSlider* volume;
        LevelMeter* meter;
    };
    std::vector<Live> m_live;
};

// The two tricks with their keys, the headphone guard with its level, the pinned microphone.
class SoundTricksCard : public SoundCard {
public:
    explicit SoundTricksCard(AppModel& model, QWidget* parent = nullptr);
    ~SoundTricksCard() override;

protected:
    void build(QVBoxLayout* column) override;
    void liveUpdate() override;

private:
    AppModel& m_model;
    int m_audioObserver = 0;
    int m_hubObserver = 0;
    std::vector<int> m_settingObservers;
    QLabel* m_guardDetail = nullptr;
};

// The sound tab: output, mixer, input and tricks cards. The two device lists start closed.
class SoundPane : public QWidget {
public:
    explicit SoundPane(AppModel& model, QWidget* parent = nullptr);

private:
    bool m_outputsOpen = false;
    bool m_inputsOpen = false;
};

// Brings the sound tab to the main panel; its picture shows sample devices.
struct SoundFeature {
    static void install();
};

} // namespace pelmora
