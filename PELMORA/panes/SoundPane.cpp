// SPDX-License-Identifier: MIT
#include "panes/SoundPane.h"

#include "panes/PaneParts.h"

#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/Suite.h"

#include "host/MemoryAudioHost.h"
#include "platform/kit/AppIconView.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassIconButton.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/RowIcon.h"
#include "spine/MixerPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"
#include "spine/SoundPhrases.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

QString soundQs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The minus sign of the step labels.
constexpr const char* kMinus = "\u2212";

// Above 100 % a row's readout and slider warn.
bool loud(const Mixer::Rule& rule) { return rule.volume > 1.005; }

QColor readoutColour(const Mixer::Rule& rule) {
    return loud(rule) ? Palette::warning() : rule.muted ? Palette::tertiary() : Palette::secondary();
}

QColor volumeTint(const Mixer::Rule& rule) { return loud(rule) ? Palette::warning() : Palette::accent(); }

void setColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// A rounded fill behind a block (the device list, the mixer rows, the permission strip).
class Plate : public QWidget {
public:
    Plate(QColor fill, double radius, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    double m_radius;
};

// A text that wraps to as many lines as its width needs: its height follows each new width, so
// the card grows with it instead of cutting it.
class WrapLabel : public QLabel {
public:
    WrapLabel(const std::string& value, const QFont& font, const QColor& color) {
        setText(QString::fromStdString(value));
        setTextFormat(Qt::PlainText);
        setFont(font);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 10000),
                                                        Qt::TextWordWrap | Qt::AlignLeft, text());
        return bounds.height() + 1;
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, heightForWidth(200)}; }
};

QLabel* wrapped(const std::string& value, const QFont& font, const QColor& color) {
    return new WrapLabel(value, font, color);
}

QLabel* transparent(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QToolButton* menuButton(const std::string& title, const QColor& color, double points, QMenu* menu,
                        const char* name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(soundQs(title));
    button->setFont(KitFont::system(points, KitFont::Semibold));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::WindowText, color);
    button->setPalette(pal);
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    return button;
}

// The header of a device card: the device's icon, caption and name, and the chevron; the whole
// row opens or closes the list.
QWidget* deviceHeader(const std::string& caption, const std::optional<AudioEndpoint>& device,
                      const std::string& fallback, bool expanded, std::function<void()> toggle, const char* name) {
    auto* button = new TapButton(std::move(toggle), 0);
    button->setObjectName(name);
    auto* row = parts::hstack(12);
    button->setLayout(row);
    auto* icon = new RowIcon(device ? device->symbol : "speaker.slash", Palette::accent(), 34);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* texts = parts::vstack(2);
    texts->addWidget(transparent(parts::text(caption, KitFont::system(11.5, KitFont::Medium), Palette::secondary())));
    auto* title = transparent(parts::text(device ? device->name : fallback, KitFont::system(14.5, KitFont::Semibold),
                                          Palette::ink()));
    title->setObjectName(QStringLiteral("deviceName"));
    texts->addWidget(title);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto* chevron = transparent(parts::symbol(expanded ? "chevron.up" : "chevron.down", 11, Palette::secondary()));
    chevron->setObjectName(expanded ? QStringLiteral("open") : QStringLiteral("closed"));
    row->addWidget(chevron);
    return button;
}

// A list of devices; the selected one is marked and set in semibold.
QWidget* deviceList(const std::vector<AudioEndpoint>& devices, std::uint32_t selected,
                    std::function<void(std::uint32_t)> choose, const char* name) {
    auto* plate = new Plate(Palette::black(0.2), 14);
    plate->setObjectName(name);
    auto* column = parts::vstack(2);
    column->setContentsMargins(4, 4, 4, 4);
    plate->setLayout(column);
    for (const AudioEndpoint& device : devices) {
        const bool on = device.id == selected;
        const std::uint32_t id = device.id;
        auto* row = new TapButton([choose, id] { choose(id); }, 10);
        row->setObjectName(QStringLiteral("device-%1").arg(id));
        row->setFill(on ? Palette::white(0.07) : Qt::transparent, Palette::white(0.07));
        row->setFixedHeight(34);
        auto* line = parts::hstack(10);
        line->setContentsMargins(10, 0, 10, 0);
        row->setLayout(line);
        line->addWidget(transparent(parts::symbol(device.symbol, 13, on ? Palette::accent() : Palette::secondary())));
        line->addWidget(transparent(parts::text(device.name, KitFont::system(13, on ? KitFont::Semibold : KitFont::Regular),
                                                Palette::ink())),
                        1);
        if (on)
            line->addWidget(transparent(parts::symbol("checkmark", 11, Palette::accent())));
        column->addWidget(row);
    }
    return plate;
}

} // namespace

// --- SoundText

namespace SoundText {

std::string volume(const AppModel& model, double volume) { return model.decimal(volume * 100, 1); }

std::string balance(const AppModel& model, double balance) {
    // Rounded to a millionth first, so 0.5025 gives the half point it is meant to be.
    const double offset = std::round((balance - 0.5) * 200 * 1e6) / 1e6;
    if (std::abs(offset) < 0.5)
        return std::string(model.text(Copy::centerWord));
    return std::string(model.text(offset < 0 ? Copy::leftShort : Copy::rightShort)) + " " +
           model.integer(std::int64_t(std::round(std::abs(offset))));
}

bool balanceOffCentre(double balance) { return std::abs(balance - 0.5) > 0.001; }

std::string mixerReadout(const AppModel& model, const Mixer::Rule& rule) {
    if (rule.muted)
        return std::string(MixerPhrases::off.text(model.language()));
    return Say::percent(rule.volume * 100);
}

double wholePercent(double value) { return std::round(value * 100) / 100; }

} // namespace SoundText

// --- LevelMeter

LevelMeter::LevelMeter(double level, QWidget* parent) : QWidget(parent), m_level(level) {
    setFixedHeight(26);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelMeter::setLevel(double level) {
    m_level = level;
    update();
}

double LevelMeter::fill() const { return std::clamp(std::isfinite(m_level) ? m_level : 0.0, 0.0, 1.0); }

void LevelMeter::paintEvent(QPaintEvent*) {
    const double w = width() * fill();
    if (w <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, Palette::withOpacity(Palette::positive(), 0.5));
    g.setColorAt(1, Palette::withOpacity(Palette::warning(), 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, height() - 3, w, 3), 1.5, 1.5);
}

// --- TapButton

TapButton::TapButton(std::function<void()> action, double radius, QWidget* parent)
    : QAbstractButton(parent), m_radius(radius) {
    // A button's children would draw in the button text colour (dark) by the roles they take
    // from it; its texts are the card's own, in the colours they were given.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize TapButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(40, 30); }
QSize TapButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(20, 20); }

void TapButton::paintEvent(QPaintEvent*) {
    const QColor fill = underMouse() ? m_hover : m_rest;
    if (fill.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// --- SoundCard

bool SoundCard::dragging() const {
    // The kit's widgets carry no meta-object of their own, so they are told apart by their C++ type.
    const auto widgets = findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
        const auto* s = dynamic_cast<const FineSlider*>(w);
        return s && s->isDragging();
    });
}

void SoundCard::changedOutside() {
    if (dragging()) {
        m_stale = true;
        liveUpdate();
        return;
    }
    schedule();
}

FineSlider* SoundCard::slider(double value, std::function<void(double)> onChange, double lo, double hi,
                              std::optional<double> detent, QColor tint) {
    QPointer<SoundCard> self(this);
    // The card rebuilds after the drag, with whatever changed during it.
    return new FineSlider(value, std::move(onChange), lo, hi, detent, tint, [self] {
        if (self && self->m_stale) {
            self->m_stale = false;
            self->schedule();
        }
    });
}

// --- OutputCard

OutputCard::OutputCard(AppModel& model, bool& expanded, QWidget* parent)
    : SoundCard(parent, 20, 18), m_model(model), m_expanded(expanded) {
    setObjectName(QStringLiteral("outputCard"));
    m_observer = model.audio().observe([this](AudioService::Field field) {
        if (field != AudioService::Field::inputs && field != AudioService::Field::defaultInput &&
            field != AudioService::Field::playing)
            changedOutside();
    });
    refresh();
}

OutputCard::~OutputCard() { m_model.audio().unobserve(m_observer); }

void OutputCard::liveUpdate() {
    AudioService& audio = m_model.audio();
    const auto device = audio.currentOutput();
    if (m_number && device && device->volume)
        m_number->setText(soundQs(SoundText::volume(m_model, *device->volume)));
    if (m_balance)
        m_balance->setText(soundQs(SoundText::balance(m_model, audio.balance())));
}

void OutputCard::build(QVBoxLayout* column) {
    column->setSpacing(14);
    m_number = nullptr;
    m_balance = nullptr;
    AudioService& audio = m_model.audio();
    AppModel& model = m_model;
    const auto device = audio.currentOutput();
    column->addWidget(deviceHeader(std::string(model.text(Copy::output)), device, std::string(model.text(Copy::noDevices)),
                                   m_expanded, [this] { m_expanded = !m_expanded; schedule(); }, "outputHeader"));
    if (m_expanded)
        column->addWidget(deviceList(audio.outputs(), audio.defaultOutput(), [this](std::uint32_t id) {
            m_model.audio().select(id, AudioScope::output);
            m_expanded = false;
            schedule();
        }, "outputList"));
    if (!device)
        return;
    const std::uint32_t id = device->id;
    if (!device->volume) {
        auto* note = new Footnote(std::string(model.text(Copy::noVolume)));
        note->setObjectName(QStringLiteral("noVolume"));
        note->setAccessibleName(soundQs(model.text(Copy::noVolume)));
        column->addWidget(note);
    } else {
        const bool muted = device->muted.value_or(false);
        auto* readout = parts::hstack(3);
        m_number = parts::text(SoundText::volume(model, *device->volume), KitFont::rounded(36, KitFont::Semibold),
                               muted ? Palette::tertiary() : Palette::ink());
        m_number->setObjectName(QStringLiteral("volumeNumber"));
        readout->addWidget(m_number, 0, Qt::AlignBottom);
        readout->addWidget(parts::text("%", KitFont::rounded(17, KitFont::Semibold), Palette::secondary()), 0,
                           Qt::AlignBottom);
        readout->addStretch(1);
        auto* mute = new GlassIconButton(muted ? "speaker.slash.fill" : "speaker.wave.2.fill",
                                         std::string(model.text(muted ? Copy::unmute : Copy::mute)),
                                         [&model, id, muted] { model.audio().setMuted(!muted, id, AudioScope::output); },
                                         38, muted);
        mute->setObjectName(QStringLiteral("outputMute"));
        readout->addWidget(mute, 0, Qt::AlignVCenter);
        column->addLayout(readout);
        auto* volume = slider(*device->volume, [&model, id](double v) { model.audio().setVolume(v, id, AudioScope::output); },
                              0, 1, std::nullopt, Palette::accent());
        volume->setObjectName(QStringLiteral("outputVolume"));
        column->addWidget(volume);
        // The four steps share the capsule equally.
        auto* steps = new Plate(Palette::white(0.08), 15);
        steps->setObjectName(QStringLiteral("steps"));
        steps->setFixedHeight(30);
        auto* line = parts::hstack(0);
        steps->setLayout(line);
        const std::string fine = model.decimal(0.1, 1);
        const std::pair<std::string, double> labels[] = {
            {std::string(kMinus) + "1", -0.01}, {std::string(kMinus) + fine, -0.001}, {"+" + fine, 0.001}, {"+1", 0.01}};
        for (std::size_t i = 0; i < std::size(labels); ++i) {
            if (i > 0) {
                auto* divider = new Plate(Palette::white(0.1), 0);
                divider->setFixedSize(1, 14);
                line->addWidget(divider, 0, Qt::AlignVCenter);
            }
            const double step = labels[i].second;
            auto* button = new TapButton([&model, id, step] { model.audio().nudge(id, AudioScope::output, step); }, 15);
            button->setObjectName(QStringLiteral("step%1").arg(i));
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
            auto* inner = parts::hstack(0);
            button->setLayout(inner);
            auto* label = transparent(parts::text(labels[i].first, KitFont::system(12.5, KitFont::Semibold), Palette::ink()));
            label->setAlignment(Qt::AlignCenter);
            inner->addWidget(label);
            line->addWidget(button, 1);
        }
        auto* stepColumn = parts::vstack(8);
        stepColumn->addWidget(steps);
        stepColumn->addWidget(new Footnote(std::string(model.text(Copy::fineHint))));
        column->addLayout(stepColumn);
    }
    if (audio.hasBalance()) {
        column->addWidget(new Hairline(0));
        const double b = audio.balance();
        auto* rows = parts::vstack(8);
        auto* top = parts::hstack(6);
        top->addWidget(parts::text(std::string(model.text(Copy::balance)), KitFont::system(12.5, KitFont::Medium),
                                   Palette::secondary()));
        top->addStretch(1);
        m_balance = parts::text(SoundText::balance(model, b), KitFont::system(12, KitFont::Semibold), Palette::ink());
        m_balance->setObjectName(QStringLiteral("balanceReadout"));
        top->addWidget(m_balance);
        if (SoundText::balanceOffCentre(b)) {
            auto* reset = new GlassIconButton("arrow.counterclockwise", std::string(model.text(Copy::centerWord)),
                                              [&model] { model.audio().setBalance(0.5); }, 22);
            reset->setObjectName(QStringLiteral("balanceReset"));
            top->addWidget(reset);
        }
        rows->addLayout(top);
        auto* bottom = parts::hstack(10);
        bottom->addWidget(parts::text(std::string(model.text(Copy::leftShort)), KitFont::system(11, KitFont::Bold),
                                      Palette::tertiary()));
        auto* balance = slider(b, [&model](double v) { model.audio().setBalance(v); }, 0, 1, 0.5,
                               Palette::withOpacity(Palette::ink(), 0.75));
        balance->setObjectName(QStringLiteral("balance"));
        bottom->addWidget(balance, 1);
        bottom->addWidget(parts::text(std::string(model.text(Copy::rightShort)), KitFont::system(11, KitFont::Bold),
                                      Palette::tertiary()));
        rows->addLayout(bottom);
        column->addLayout(rows);
    }
}

// --- InputCard

InputCard::InputCard(AppModel& model, bool& expanded, QWidget* parent)
    : SoundCard(parent, 20, 18), m_model(model), m_expanded(expanded) {
    setObjectName(QStringLiteral("inputCard"));
    m_observer = model.audio().observe([this](AudioService::Field field) {
        if (field == AudioService::Field::inputs || field == AudioService::Field::defaultInput)
            changedOutside();
    });
    refresh();
}

InputCard::~InputCard() { m_model.audio().unobserve(m_observer); }

void InputCard::liveUpdate() {
    const auto device = m_model.audio().currentInput();
    if (m_percent && device && device->volume)
        m_percent->setText(soundQs(m_model.percent(*device->volume * 100)));
}

void InputCard::build(QVBoxLayout* column) {
    column->setSpacing(12);
    m_percent = nullptr;
    AudioService& audio = m_model.audio();
    AppModel& model = m_model;
    const auto device = audio.currentInput();
    column->addWidget(deviceHeader(std::string(model.text(Copy::input)), device, std::string(model.text(Copy::noDevices)),
                                   m_expanded, [this] { m_expanded = !m_expanded; schedule(); }, "inputHeader"));
    if (m_expanded)
        column->addWidget(deviceList(audio.inputs(), audio.defaultInput(), [this](std::uint32_t id) {
            m_model.audio().select(id, AudioScope::input);
            m_expanded = false;
            schedule();
        }, "inputList"));
    if (!device || !device->volume)
        return;
    const std::uint32_t id = device->id;
    auto* row = parts::hstack(12);
    auto* level = slider(*device->volume, [&model, id](double v) { model.audio().setVolume(v, id, AudioScope::input); },
                         0, 1, std::nullopt, Palette::positive());
    level->setObjectName(QStringLiteral("inputLevel"));
    row->addWidget(level, 1);
    m_percent = parts::text(model.percent(*device->volume * 100), KitFont::system(12.5, KitFont::Semibold),
                            Palette::secondary());
    m_percent->setObjectName(QStringLiteral("inputPercent"));
    m_percent->setFixedWidth(44);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_percent);
    if (device->muted) {
        const bool muted = *device->muted;
        auto* mute = new GlassIconButton(muted ? "mic.slash.fill" : "mic.fill",
                                         std::string(model.text(muted ? Copy::unmute : Copy::mute)),
                                         [&model, id, muted] { model.audio().setMuted(!muted, id, AudioScope::input); }, 32,
                                         muted);
        mute->setObjectName(QStringLiteral("inputMute"));
        row->addWidget(mute);
    }
    column->addLayout(row);
}

// --- MixerCard

MixerCard::MixerCard(AppModel& model, QWidget* parent) : SoundCard(parent), m_model(model) {
    setObjectName(QStringLiteral("mixerCard"));
    m_audioObserver = model.audio().observe([this](AudioService::Field field) {
        if (field == AudioService::Field::outputs || field == AudioService::Field::playing)
            changedOutside();
    });
    m_settingObserver = model.hub().settings.mixer.observe([this] { changedOutside(); });
    m_observed = mixer();
    if (m_observed)
        m_mixerObserver = m_observed->observe([this](Mixer::Field field) {
            if (field == Mixer::Field::peaks)
                liveUpdate();
            else
                changedOutside();
        });
    refresh();
}

MixerCard::~MixerCard() {
    m_model.audio().unobserve(m_audioObserver);
    m_model.hub().settings.mixer.unobserve(m_settingObserver);
    if (m_observed && m_observed == mixer()) {
        m_observed->unobserve(m_mixerObserver);
        m_observed->setMetering(false);
    }
}

Mixer* MixerCard::mixer() const { return m_model.hub().mixer; }

void MixerCard::showEvent(QShowEvent* event) {
    SoundCard::showEvent(event);
    if (Mixer* m = mixer())
        m->setMetering(true);
}

void MixerCard::hideEvent(QHideEvent* event) {
    SoundCard::hideEvent(event);
    if (Mixer* m = mixer())
        m->setMetering(false);
}

void MixerCard::liveUpdate() {
    Mixer* m = mixer();
    if (!m)
        return;
    for (const Live& row : m_live) {
        const auto peak = m->peaks().find(row.app);
        row.meter->setLevel(peak == m->peaks().end() ? 0.0 : double(peak->second));
        for (const Mixer::App& app : m->apps())
            if (app.id == row.app) {
                const Mixer::Rule rule = m->rule(app);
                row.readout->setText(soundQs(SoundText::mixerReadout(m_model, rule)));
                setColour(row.readout, readoutColour(rule));
                row.volume->setTint(volumeTint(rule));
            }
    }
}

void MixerCard::build(QVBoxLayout* column) {
    column->setSpacing(12);
    m_live.clear();
    AppModel& model = m_model;
    const Language language = model.language();
    SuiteSettings& settings = model.hub().settings;
    auto* header = parts::hstack(10);
    auto* titles = parts::vstack(2);
    titles->addWidget(parts::text(std::string(MixerPhrases::title.text(language)), KitFont::system(14, KitFont::Semibold),
                                  Palette::ink()));
    titles->addWidget(wrapped(std::string(MixerPhrases::subtitle.text(language)), KitFont::system(11.5),
                                  Palette::secondary()));
    header->addLayout(titles, 1);
    header->addSpacing(8);
    auto* toggle = new GlassSwitch(model.loop(), settings.mixer, [&settings] { settings.mixer = !settings.mixer.get(); });
    toggle->setObjectName(QStringLiteral("mixerSwitch"));
    header->addWidget(toggle);
    column->addLayout(header);

    auto silence = [&](std::string_view text, const char* name) {
        auto* line = parts::hstack(10);
        line->addWidget(parts::symbol("speaker.zzz", 13, Palette::tertiary()));
        auto* label = parts::text(std::string(text), KitFont::system(12.5), Palette::secondary());
        label->setObjectName(name);
        line->addWidget(label, 1);
        column->addLayout(line);
    };

    Mixer* m = mixer();
    if (!settings.mixer.get()) {
        const auto& playing = model.audio().playing();
        if (playing.empty()) {
            silence(model.text(Copy::silence), "silence");
            return;
        }
        auto* strip = parts::hstack(14);
        for (const PlayingApp& app : playing) {
            auto* cell = new QWidget;
            cell->setObjectName(QStringLiteral("playing"));
            cell->setFixedWidth(58);
            auto* stack = parts::vstack(6);
            cell->setLayout(stack);
            auto* icon = new AppIconView(AppIconOptions{std::nullopt, app.appPath, 34, "waveform"});
            stack->addWidget(icon, 0, Qt::AlignHCenter);
            auto* name = parts::text(app.name, KitFont::system(10.5, KitFont::Medium), Palette::secondary());
            name->setAlignment(Qt::AlignHCenter);
            name->setText(elideText(name->text(), name->font(), 58));
            stack->addWidget(name);
            strip->addWidget(cell, 0, Qt::AlignTop);
        }
        strip->addStretch(1);
        column->addLayout(strip);
        return;
    }
    if (m && m->permission() != AudioCapturePermission::State::granted) {
        auto* strip = new Plate(Palette::withOpacity(Palette::warning(), 0.08), 12);
        strip->setObjectName(QStringLiteral("permission"));
        auto* line = parts::hstack(10);
        line->setContentsMargins(10, 10, 10, 10);
        strip->setLayout(line);
        line->addWidget(parts::symbol("lock.fill", 12, Palette::warning()));
        line->addWidget(wrapped(std::string(MixerPhrases::needsAccess.text(language)), KitFont::system(11.5),
                                    Palette::secondary()),
                        1);
        line->addSpacing(6);
        const bool denied = m->permission() == AudioCapturePermission::State::denied;
        auto* button = new PillButton(std::string((denied ? Phrases::openSettings : Phrases::allow).text(language)),
                                      [m] { m->requestPermission(); }, std::nullopt, true);
        button->setObjectName(QStringLiteral("permissionButton"));
        line->addWidget(button);
        column->addWidget(strip);
    }
    if (!m || m->apps().empty()) {
        silence(MixerPhrases::silent.text(language), "silent");
        return;
    }
    const std::vector<AudioEndpoint> outputs = model.audio().outputs();
    // The outputs' names on the server, read once for all rows: each read is a round trip.
    std::vector<std::string> uids;
    {
        const AudioSystem system = model.audio().host().read();
        for (const AudioEndpoint& out : outputs) {
            const AudioDevice* device = system.find(AudioScope::output, out.id);
            uids.push_back(device ? device->uid : std::string());
        }
    }
    auto* rows = parts::vstack(6);
    for (const Mixer::App& app : m->apps()) {
        const Mixer::Rule rule = m->rule(app);
        const auto peak = m->peaks().find(app.id);
        const double level = peak == m->peaks().end() ? 0.0 : double(peak->second);
        const std::string appId = app.id;
        // Rows act on the app by its id, so a row outliving a refresh of the list acts on the
        // app as it is then, or on nothing once it is gone.
        auto withApp = [m, appId](auto&& action) {
            for (const Mixer::App& a : m->apps())
                if (a.id == appId) {
                    action(a);
                    return;
                }
        };
        auto* row = new Plate(Palette::black(0.18), 14);
        row->setObjectName(soundQs("app-" + app.id));
        // The row's context menu: back to 100 %, unmuted, the system output. It belongs to the
        // card and opens without a loop of its own, because the card draws its rows anew under an
        // open menu (any change of the apps), and a menu owned by its row would go with the row.
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(row, &QWidget::customContextMenuRequested, this, [this, row, m, withApp, language](QPoint at) {
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            auto* reset = menu->addAction(soundQs(MixerPhrases::reset.text(language)), menu, [m, withApp] {
                withApp([m](const Mixer::App& a) { m->reset(a); });
            });
            reset->setObjectName(QStringLiteral("reset"));
            menu->popup(row->mapToGlobal(at));
        });
        auto* stack = parts::vstack(6);
        stack->setContentsMargins(10, 8, 10, 8);
        row->setLayout(stack);
        auto* first = parts::hstack(10);
        auto* iconBox = new QWidget;
        iconBox->setFixedSize(30, 30);
        auto* icon = new AppIconView(AppIconOptions{std::nullopt, app.path, 28, "waveform"}, nullptr, iconBox);
        icon->move(0, 0);
        if (app.playing) {
            auto* dot = new Plate(Palette::positive(), 3.5, iconBox);
            dot->setObjectName(QStringLiteral("playingDot"));
            dot->setGeometry(23, 23, 7, 7);
        }
        first->addWidget(iconBox);
        auto* names = parts::vstack(1);
        names->addWidget(parts::text(app.name, KitFont::system(12.5, KitFont::Semibold), Palette::ink()));
        // The output menu: the system output, then each listed output; the chosen one is marked.
        const AudioEndpoint* chosen = nullptr;
        auto* menu = new QMenu;
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (!chosen && rule.output && !uids[i].empty() && uids[i] == *rule.output)
                chosen = &outputs[i];
        auto* system = menu->addAction(soundQs(MixerPhrases::systemOutput.text(language)), [m, withApp] {
            withApp([m](const Mixer::App& a) { m->setOutput(std::nullopt, a); });
        });
        system->setObjectName(QStringLiteral("systemOutput"));
        system->setCheckable(true);
        system->setChecked(!rule.output);
        menu->addSeparator();
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const std::string uid = uids[i];
            auto* entry = menu->addAction(soundQs(outputs[i].name), [m, withApp, uid] {
                withApp([m, &uid](const Mixer::App& a) {
                    m->setOutput(uid.empty() ? std::nullopt : std::optional<std::string>(uid), a);
                });
            });
            entry->setObjectName(QStringLiteral("output-%1").arg(outputs[i].id));
            entry->setCheckable(true);
            entry->setChecked(chosen == &outputs[i]);
        }
        const std::string label = chosen ? chosen->name : std::string(MixerPhrases::systemOutput.text(language));
        names->addWidget(menuButton(label, rule.output ? Palette::accent() : Palette::tertiary(), 10.5, menu, "outputMenu"),
                         0, Qt::AlignLeft);
        first->addLayout(names, 1);
        first->addSpacing(6);
        auto* readout = parts::text(SoundText::mixerReadout(model, rule), KitFont::rounded(12, KitFont::Semibold),
                                    readoutColour(rule));
        readout->setObjectName(QStringLiteral("readout"));
        readout->setFixedWidth(46);
        readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        first->addWidget(readout);
        auto* mute = new GlassIconButton(rule.muted ? "speaker.slash.fill" : "speaker.wave.2.fill",
                                         std::string((rule.muted ? MixerPhrases::unmute : MixerPhrases::mute).text(language)),
                                         [m, withApp] { withApp([m](const Mixer::App& a) { m->toggleMute(a); }); }, 26,
                                         rule.muted);
        mute->setObjectName(QStringLiteral("mute"));
        first->addWidget(mute);
        stack->addLayout(first);
        auto* second = new QWidget;
        second->setFixedHeight(26);
        auto* meter = new LevelMeter(level, second);
        meter->setObjectName(QStringLiteral("meter"));
        auto* volume = slider(rule.volume, [m, withApp](double v) {
            withApp([m, v](const Mixer::App& a) { m->setVolume(v, a); });
        }, 0, 2, 1.0, volumeTint(rule));
        volume->setObjectName(QStringLiteral("volume"));
        m_live.push_back({app.id, readout, volume, meter});
        volume->setParent(second);
        auto* layers = new QGridLayout(second);
        layers->setContentsMargins(0, 0, 0, 0);
        layers->addWidget(meter, 0, 0);
        layers->addWidget(volume, 0, 0, Qt::AlignVCenter);
        stack->addWidget(second);
        rows->addWidget(row);
    }
    column->addLayout(rows);
}

// --- SoundTricksCard

SoundTricksCard::SoundTricksCard(AppModel& model, QWidget* parent) : SoundCard(parent), m_model(model) {
    setObjectName(QStringLiteral("tricksCard"));
    m_audioObserver = model.audio().observe([this](AudioService::Field field) {
        if (field == AudioService::Field::inputs)
            changedOutside();
    });
    m_hubObserver = model.hub().observe([this](FeatureHub::Field field) {
        if (field == FeatureHub::Field::micMuted)
            changedOutside();
    });
    SuiteSettings& settings = model.hub().settings;
    m_settingObservers = {settings.headphoneGuard.observe([this] { changedOutside(); }),
                          settings.headphoneLevel.observe([this] { changedOutside(); }),
                          settings.pinnedInput.observe([this] { changedOutside(); })};
    refresh();
}

SoundTricksCard::~SoundTricksCard() {
    m_model.audio().unobserve(m_audioObserver);
    m_model.hub().unobserve(m_hubObserver);
    SuiteSettings& settings = m_model.hub().settings;
    settings.headphoneGuard.unobserve(m_settingObservers[0]);
    settings.headphoneLevel.unobserve(m_settingObservers[1]);
    settings.pinnedInput.unobserve(m_settingObservers[2]);
}

void SoundTricksCard::liveUpdate() {
    if (m_guardDetail)
        m_guardDetail->setText(soundQs(MixerPhrases::guardDetail(
            int(std::round(m_model.hub().settings.headphoneLevel.get() * 100)))));
}

void SoundTricksCard::build(QVBoxLayout* column) {
    column->setSpacing(10);
    AppModel& model = m_model;
    FeatureHub& hub = model.hub();
    SuiteSettings& settings = hub.settings;
    const Language language = model.language();

    auto trick = [&](const std::string& symbol, std::string_view title, std::vector<std::string> keys, bool active,
                     QColor tint, std::function<void()> action, const char* name) {
        // Without the sound feature nothing could do what the button says: it stays, dimmed and idle.
        // The panel's picture, whose hub never starts, shows it as the running program does.
        const bool usable = bool(action);
        auto* button = new TapButton(std::move(action), 14);
        button->setObjectName(name);
        button->setEnabled(usable);
        if (!usable && !model.preview()) {
            auto* dim = new QGraphicsOpacityEffect(button);
            dim->setOpacity(0.45);
            button->setGraphicsEffect(dim);
        }
        button->setFill(active ? tint : Palette::white(0.055), active ? tint : Palette::white(0.09));
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* stack = parts::vstack(8);
        stack->setContentsMargins(10, 10, 10, 10);
        button->setLayout(stack);
        auto* top = parts::hstack(6);
        auto* glyph = transparent(parts::symbol(symbol, 15, active ? Palette::onLight() : tint));
        glyph->setObjectName(soundQs(symbol));
        top->addWidget(glyph);
        top->addStretch(1);
        auto* caps = new KeyCaps(std::move(keys), 18);
        caps->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (active) {
            auto* dim = new QGraphicsOpacityEffect(caps);
            dim->setOpacity(0.7);
            caps->setGraphicsEffect(dim);
        }
        top->addWidget(caps);
        stack->addLayout(top);
        auto* label = transparent(parts::text(std::string(title), KitFont::system(12, KitFont::Semibold),
                                              active ? Palette::onLight() : Palette::ink()));
        label->setObjectName(QStringLiteral("title"));
        // Half the card's width: a longer translation takes a second line.
        label->setWordWrap(true);
        stack->addWidget(label);
        return button;
    };
    // Reached through the hub at each press: the feature that fills the slot may go before the card.
    auto through = [&hub](std::function<void()> FeatureHub::*slot) -> std::function<void()> {
        if (!(hub.*slot))
            return nullptr;
        return [&hub, slot] {
            if (hub.*slot)
                (hub.*slot)();
        };
    };
    const bool micMuted = hub.micMuted();
    auto* tricks = parts::hstack(8);
    tricks->addWidget(trick(micMuted ? "mic.slash.fill" : "mic.fill",
                            (micMuted ? SoundPhrases::micsOff : MixerPhrases::muteMics).text(language),
                            {"Ctrl", "Alt", "M"}, micMuted, Palette::danger(), through(&FeatureHub::toggleMics), "muteMics"),
                      1);
    tricks->addWidget(trick("arrow.triangle.swap", MixerPhrases::nextOutput.text(language), {"Ctrl", "Alt", "O"}, false,
                            Palette::accent(), through(&FeatureHub::cycleOutput), "nextOutput"),
                      1);
    column->addLayout(tricks);
    column->addWidget(new Hairline(16));

    auto* guard = parts::hstack(10);
    auto* guardTexts = parts::vstack(2);
    guardTexts->addWidget(parts::text(std::string(MixerPhrases::guardTitle.text(language)),
                                      KitFont::system(12.5, KitFont::Semibold), Palette::ink()));
    m_guardDetail = wrapped(MixerPhrases::guardDetail(int(std::round(settings.headphoneLevel.get() * 100))),
                                KitFont::system(11), Palette::secondary());
    m_guardDetail->setObjectName(QStringLiteral("guardDetail"));
    guardTexts->addWidget(m_guardDetail);
    guard->addLayout(guardTexts, 1);
    guard->addSpacing(6);
    auto* guardSwitch = new GlassSwitch(model.loop(), settings.headphoneGuard,
                                        [&settings] { settings.headphoneGuard = !settings.headphoneGuard.get(); });
    guardSwitch->setObjectName(QStringLiteral("guardSwitch"));
    guard->addWidget(guardSwitch);
    column->addLayout(guard);
    if (settings.headphoneGuard.get()) {
        auto* level = slider(settings.headphoneLevel, [&settings](double v) {
            settings.headphoneLevel = SoundText::wholePercent(v);
        }, 0, 1, std::nullopt, Palette::accent());
        level->setObjectName(QStringLiteral("guardLevel"));
        column->addWidget(level);
    }
    column->addWidget(new Hairline(16));

    auto* pin = parts::hstack(10);
    auto* pinTexts = parts::vstack(2);
    pinTexts->addWidget(parts::text(std::string(MixerPhrases::pinTitle.text(language)),
                                    KitFont::system(12.5, KitFont::Semibold), Palette::ink()));
    pinTexts->addWidget(wrapped(std::string(MixerPhrases::pinDetail.text(language)), KitFont::system(11),
                                    Palette::secondary()));
    pin->addLayout(pinTexts, 1);
    pin->addSpacing(6);
    const std::string pinned = settings.pinnedInput;
    const AudioSystem system = model.audio().host().read();
    std::string shown(MixerPhrases::pinNone.text(language));
    auto* menu = new QMenu;
    auto* none = menu->addAction(soundQs(MixerPhrases::pinNone.text(language)), [&settings] { settings.pinnedInput = ""; });
    none->setObjectName(QStringLiteral("pinNone"));
    menu->addSeparator();
    bool named = false;
    for (const AudioEndpoint& input : model.audio().inputs()) {
        const AudioDevice* device = system.find(AudioScope::input, input.id);
        // A microphone whose name on the server cannot be read cannot be kept.
        if (!device || device->uid.empty())
            continue;
        const std::string uid = device->uid;
        const std::uint32_t id = input.id;
        if (!named && !pinned.empty() && uid == pinned) {
            shown = input.name;
            named = true;
        }
        auto* entry = menu->addAction(soundQs(input.name), [&settings, &model, uid, id] {
            settings.pinnedInput = uid;
            model.audio().select(id, AudioScope::input);
        });
        entry->setObjectName(QStringLiteral("pin-%1").arg(id));
    }
    pin->addWidget(menuButton(shown, pinned.empty() ? Palette::secondary() : Palette::accent(), 11.5, menu, "pinMenu"));
    column->addLayout(pin);
}

// --- SoundPane

SoundPane::SoundPane(AppModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("soundPane"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QWidget* card : std::initializer_list<QWidget*>{new OutputCard(model, m_outputsOpen), new MixerCard(model),
                                                         new InputCard(model, m_inputsOpen), new SoundTricksCard(model)}) {
        QSizePolicy policy = card->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        card->setSizePolicy(policy);
        column->addWidget(card);
    }
}

// --- SoundFeature

namespace {

// The picture's devices: speakers with balance, headphones, a display; a microphone pair.
void samplePreview(AppModel& model) {
    auto* host = dynamic_cast<MemoryAudioHost*>(&model.audio().host());
    if (!host || !host->system().outputs.empty())
        return;
    AudioSystem& system = host->system();
    system.connected = true;
    system.outputs = {
        {1, "builtin-speakers", "Built-in Speakers", AudioTransport::builtIn, "speaker", false, 0.475, false, 0.5},
        {2, "usb-headset", "USB Headset", AudioTransport::usb, "", false, 0.6, false, std::nullopt},
        {3, "hdmi-display", "Display Audio", AudioTransport::display, "", false, std::nullopt, std::nullopt, std::nullopt},
    };
    system.inputs = {
        {1, "builtin-mic", "Built-in Microphone", AudioTransport::builtIn, "", false, 0.72, false, std::nullopt},
        {2, "usb-headset-mic", "USB Headset Microphone", AudioTransport::usb, "", false, 0.5, false, std::nullopt},
    };
    system.defaultOutput = 1;
    system.defaultInput = 1;
    model.audio().reload(true);
}

} // namespace

void SoundFeature::install() {
    PaneViews::add(Pane::sound, [](AppModel& model) -> QWidget* {
        if (model.preview())
            samplePreview(model);
        return new SoundPane(model);
    });
}

} // namespace pelmora
