// SPDX-License-Identifier: MIT
// The sound tab offscreen over devices, programs and taps held in memory: what each card shows in
// each language and state, and what every control changes in the devices, the mixer and the
// settings.
#include "panes/SoundPane.h"

#include "panel/AppModel.h"
#include "panel/Suite.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"
#include "host/MemorySoundPlayer.h"

#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassIconButton.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/Palette.h"
#include "sound/SoundExtras.h"
#include "spine/Language.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace pelmora;

namespace soundpane_test {

AudioDevice dev(std::uint32_t id, std::string name, std::optional<double> volume = 0.5,
                std::optional<bool> muted = false, std::optional<double> balance = std::nullopt) {
    AudioDevice d;
    d.id = id;
    d.uid = "device-" + std::to_string(id);
    d.name = std::move(name);
    d.volume = volume;
    d.muted = muted;
    d.balance = balance;
    return d;
}

AudioProcess stream(std::uint32_t object, std::int32_t pid) {
    AudioProcess p;
    p.object = object;
    p.pid = pid;
    p.output = true;
    p.playback = true;
    return p;
}

PlayingApp describe(const AudioProcess& process) {
    return {"app-" + std::to_string(process.pid), "App " + std::to_string(process.pid), std::nullopt};
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The visible one: a card's previous face lingers hidden until the loop deletes it.
// The kit's widgets have no meta-object of their own: found as widgets, told apart by type.
template <typename T = QWidget> T* child(const QWidget* root, const QString& name) {
    if (!root)
        return nullptr;
    for (QWidget* found : root->findChildren<QWidget*>(name))
        if (auto* typed = dynamic_cast<T*>(found); typed && found->isVisibleTo(root))
            return typed;
    return nullptr;
}

QString textOf(const QWidget* root, const char* name) {
    const QLabel* label = child<QLabel>(root, name);
    return label ? label->text() : QString();
}

QStringList texts(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(root))
            out << label->text();
    return out;
}

QColor colourOf(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

void mouse(QWidget* widget, QEvent::Type type, double x, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(x, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

// Where on the slider a value sits.
double xOf(const FineSlider* slider, double value) {
    const double track = FineSlider::trackWidth(slider->width());
    return FineSlider::kKnob / 2 + (value - slider->lo()) / (slider->hi() - slider->lo()) * track;
}

// Drags the slider from its start to where the value sits, and lets go.
void drag(FineSlider* slider, double value) {
    const double x = xOf(slider, value);
    mouse(slider, QEvent::MouseButtonPress, FineSlider::kKnob / 2);
    mouse(slider, QEvent::MouseMove, x);
    mouse(slider, QEvent::MouseButtonRelease, x);
}

// Right-clicks the middle of a widget and clicks the entry of the menu that opens, as a person
// does: the menu may run a loop of its own until it closes, so the entry is clicked from a timer,
// whichever loop runs it. While the menu is open, `meanwhile` runs first, and the entry is clicked
// once `ready` holds. Tells whether the entry was there to click.
bool chooseFromContextMenu(QWidget* widget, const QString& entry, const std::function<void()>& meanwhile = {},
                           const std::function<bool()>& ready = {}) {
    bool clicked = false;
    bool opened = false;
    bool ran = !meanwhile;
    int turns = 0;
    QTimer picker;
    picker.setInterval(0);
    QObject::connect(&picker, &QTimer::timeout, [&] {
        ++turns;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (clicked || (!menu && !opened))
            return;
        opened = true;
        if (!menu) {
            // It closed before its entry was clicked.
            picker.stop();
            return;
        }
        if (!ran) {
            ran = true;
            meanwhile();
            return;
        }
        if (ready && !ready() && turns < 1000)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == entry) {
                clicked = true;
                const QPointF at = QRectF(menu->actionGeometry(action)).center();
                const QPointF global = menu->mapToGlobal(at);
                QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &release);
                return;
            }
        menu->close();
    });
    picker.start();
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &event);
    while (picker.isActive() && !clicked && turns < 2000)
        QCoreApplication::processEvents();
    picker.stop();
    return clicked;
}

class SoundPaneTest : public ::testing::Test {
protected:
    SoundPaneTest() {
        setCurrentLanguage(Language::en);
        host.system().connected = true;
        host.system().outputs = {dev(1, "Speakers", 0.475, false, 0.5), dev(2, "Desk DAC", 0.8), dev(3, "Display", std::nullopt,
                                                                                                      std::nullopt)};
        host.system().inputs = {dev(1, "Desk Mic", 0.6, false), dev(2, "Headset Mic", 0.3, std::nullopt)};
        host.system().defaultOutput = 1;
        host.system().defaultInput = 1;
        AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player};
        hosts.audio = &host;
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->audio().start();
        model->audio().reload(true);
    }
    ~SoundPaneTest() override {
        pane.reset();
        settle();
        if (extras) {
            model->hub().toggleMics = nullptr;
            model->hub().cycleOutput = nullptr;
            extras.reset();
        }
        if (mixer)
            model->hub().mixer = nullptr;
        mixer.reset();
        model.reset();
    }

    void setLanguage(Language language) {
        model->setLanguage(language);
        setCurrentLanguage(language);
    }

    QWidget& show() {
        pane = std::make_unique<SoundPane>(*model);
        pane->setFixedWidth(372);
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->show();
        settle();
        pane->adjustSize();
        settle();
        return *pane;
    }

    // The mixer over the memory taps, with programs 100, 200… playing.
    Mixer& withMixer(int programs = 2) {
        host.system().processes.clear();
        for (int i = 0; i < programs; ++i)
            host.system().processes.push_back(stream(std::uint32_t(i + 1), 100 * (i + 1)));
        mixer = std::make_unique<Mixer>(Mixer::Hosts{loop, host, host.memoryTaps, &store, &describe, 4242});
        model->hub().mixer = mixer.get();
        mixer->refresh();
        return *mixer;
    }

    // The sound feature with its slots in the hub, as the program's assembly gives them.
    SoundExtras& withExtras() {
        extras = std::make_unique<SoundExtras>(
            SoundExtras::Hosts{model->hub(), host, [this] { return &model->audio(); }, &store, nullptr});
        SoundExtras* feature = extras.get();
        model->hub().toggleMics = [feature] { feature->toggleMics(); };
        model->hub().cycleOutput = [feature] { feature->cycleOutput(); };
        extras->start();
        loop.runPending();
        return *extras;
    }

    const Mixer::App& app(const std::string& id) {
        for (const Mixer::App& a : mixer->apps())
            if (a.id == id)
                return a;
        throw std::runtime_error("no app " + id);
    }

    void press(const char* name) {
        auto* button = child<QAbstractButton>(pane.get(), name);
        ASSERT_TRUE(button) << name;
        button->click();
        loop.runPending();
        settle();
    }

    QWidget* row(const std::string& id) { return child(pane.get(), QString::fromStdString("app-" + id)); }

    MemoryDefaults store;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    MemoryAudioHost host{loop};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<SoundExtras> extras;
    std::unique_ptr<QWidget> pane;
};

TEST_F(SoundPaneTest, TheOutputCardShowsTheCurrentOutputsVolumeInTheLanguagesDecimals) {
    QWidget& view = show();
    auto* output = child(&view, "outputCard");
    ASSERT_TRUE(output);
    EXPECT_EQ(textOf(output, "deviceName"), "Speakers");
    EXPECT_EQ(textOf(output, "volumeNumber"), "47.5");
    EXPECT_EQ(textOf(output, "balanceReadout"), "Center");
    EXPECT_FALSE(child(output, "balanceReset"));
    EXPECT_EQ(child<GlassIconButton>(output, "outputMute")->toolTip(), "Mute");
    // The four steps share the capsule equally.
    const int width = child(output, "step0")->width();
    for (const char* step : {"step1", "step2", "step3"})
        EXPECT_NEAR(child(output, step)->width(), width, 1) << step;
    EXPECT_TRUE(texts(output).contains(QString::fromUtf8("\u22120.1")));
    setLanguage(Language::ru);
    static_cast<OutputCard*>(output)->refresh();
    settle();
    EXPECT_EQ(textOf(output, "volumeNumber"), "47,5");
    EXPECT_TRUE(texts(output).contains(QString::fromUtf8("+0,1")));
    EXPECT_EQ(textOf(output, "balanceReadout"), QString::fromUtf8("Центр"));
}

TEST_F(SoundPaneTest, TheTabsLineNamesTheOutputWithItsVolumeOrMute) {
    int heard = 0;
    const int id = model->observe([&](AppModel::Field field) { heard += field == AppModel::Field::subtitle; });
    EXPECT_EQ(model->subtitle(Pane::sound), "Speakers \u00B7 48%");
    model->audio().setMuted(true, 1, AudioScope::output);
    EXPECT_EQ(model->subtitle(Pane::sound), "Speakers \u00B7 muted");
    EXPECT_GT(heard, 0);
    model->audio().select(3, AudioScope::output);
    EXPECT_EQ(model->subtitle(Pane::sound), "Display");
    model->unobserve(id);
}

TEST_F(SoundPaneTest, StepsMuteAndTheSliderWriteTheDevice) {
    show();
    press("step3"); // +1
    EXPECT_NEAR(*host.system().outputs[0].volume, 0.485, 1e-6);
    press("step1"); // -0.1
    EXPECT_NEAR(*host.system().outputs[0].volume, 0.484, 1e-6);
    host.change(AudioScope::output, 1, [](AudioDevice& d) { d.volume = 0.995; });
    model->audio().reload(true);
    loop.runPending();
    settle();
    press("step3");
    EXPECT_NEAR(*host.system().outputs[0].volume, 1.0, 1e-6);
    EXPECT_EQ(textOf(pane.get(), "volumeNumber"), "100.0");
    press("outputMute");
    EXPECT_EQ(host.system().outputs[0].muted, true);
    EXPECT_EQ(child<GlassIconButton>(pane.get(), "outputMute")->toolTip(), "Unmute");
    EXPECT_EQ(colourOf(child<QLabel>(pane.get(), "volumeNumber")), Palette::tertiary());
    drag(child<FineSlider>(pane.get(), "outputVolume"), 0.25);
    loop.runPending();
    settle();
    EXPECT_NEAR(*host.system().outputs[0].volume, 0.25, 0.01);
    EXPECT_EQ(textOf(pane.get(), "volumeNumber"), QString::fromStdString(model->decimal(*host.system().outputs[0].volume * 100, 1)));
}

TEST_F(SoundPaneTest, ChoosingAnOutputMakesItTheDefaultAndClosesTheList) {
    show();
    EXPECT_FALSE(child(pane.get(), "outputList"));
    press("outputHeader");
    ASSERT_TRUE(child(pane.get(), "outputList"));
    press("device-2");
    EXPECT_EQ(host.system().defaultOutput, 2u);
    EXPECT_FALSE(child(pane.get(), "outputList"));
    EXPECT_EQ(textOf(child(pane.get(), "outputCard"), "deviceName"), "Desk DAC");
    // Without balance the row is gone; the device without volume says so and has no steps.
    EXPECT_FALSE(child(pane.get(), "balance"));
    press("outputHeader");
    press("device-3");
    ASSERT_TRUE(child(pane.get(), "noVolume"));
    EXPECT_EQ(child(pane.get(), "noVolume")->accessibleName(), "This device has no volume control.");
    EXPECT_FALSE(child(pane.get(), "step0"));
    EXPECT_FALSE(child(pane.get(), "outputVolume"));
}

// The device names in the headers and the opened lists are drawn light on the dark card, in the
// colour they were given, not in the buttons' dark text colour.
TEST_F(SoundPaneTest, DeviceNamesAreDrawnLightOnTheDarkCard) {
    QWidget& shown = show();
    press("outputHeader");
    QImage image(shown.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    shown.render(&image);
    std::vector<const QLabel*> names;
    for (const QLabel* label : shown.findChildren<QLabel*>())
        if (label->isVisibleTo(&shown) && (label->text() == "Speakers" || label->text() == "Desk DAC" || label->text() == "Output"))
            names.push_back(label);
    ASSERT_GE(names.size(), 4u) << "the header's caption and name, and the list's rows";
    for (const QLabel* label : names) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect place(label->mapTo(&shown, QPoint(0, 0)), label->size());
        int light = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                if (qGray(image.pixel(x, y)) > 150)
                    ++light;
        EXPECT_GT(light, 10) << "the text stands out light";
    }
}

TEST_F(SoundPaneTest, WithoutDevicesEachCardShowsItsHeaderAlone) {
    host.system().outputs.clear();
    host.system().inputs.clear();
    host.system().defaultOutput = 0;
    host.system().defaultInput = 0;
    model->audio().reload(true);
    show();
    for (const char* card : {"outputCard", "inputCard"}) {
        EXPECT_EQ(textOf(child(pane.get(), card), "deviceName"), "No devices") << card;
        EXPECT_FALSE(child(child(pane.get(), card), "open")) << card;
    }
    EXPECT_FALSE(child(pane.get(), "outputVolume"));
    EXPECT_FALSE(child(pane.get(), "inputLevel"));
    press("outputHeader");
    EXPECT_TRUE(child(pane.get(), "outputList"));
}

TEST_F(SoundPaneTest, BalanceReadsCenterLeftOrRightAndResets) {
    struct Case {
        double balance;
        const char* reads;
        bool reset;
    } cases[] = {{0.5, "Center", false}, {0.5005, "Center", false}, {0.5015, "Center", true}, {0.5025, "R 1", true},
                 {0.25, "L 50", true},   {1.0, "R 100", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(SoundText::balance(*model, c.balance), c.reads) << c.balance;
        EXPECT_EQ(SoundText::balanceOffCentre(c.balance), c.reset) << c.balance;
    }
    host.change(AudioScope::output, 1, [](AudioDevice& d) { d.balance = 0.25; });
    model->audio().reload(true);
    show();
    EXPECT_EQ(textOf(pane.get(), "balanceReadout"), "L 50");
    press("balanceReset");
    EXPECT_NEAR(*host.system().outputs[0].balance, 0.5, 1e-9);
    EXPECT_FALSE(child(pane.get(), "balanceReset"));
    // The slider's detent catches the centre.
    drag(child<FineSlider>(pane.get(), "balance"), 0.51);
    EXPECT_NEAR(*host.system().outputs[0].balance, 0.5, 1e-9);
}

TEST_F(SoundPaneTest, TheInputCardShowsItsLevelAndMuteOnlyWhenKnown) {
    show();
    auto* input = child(pane.get(), "inputCard");
    EXPECT_EQ(textOf(input, "deviceName"), "Desk Mic");
    EXPECT_EQ(textOf(input, "inputPercent"), "60%");
    press("inputMute");
    EXPECT_EQ(host.system().inputs[0].muted, true);
    press("inputHeader");
    press("device-2");
    EXPECT_EQ(host.system().defaultInput, 2u);
    input = child(pane.get(), "inputCard");
    EXPECT_TRUE(child(input, "inputLevel"));
    EXPECT_FALSE(child(input, "inputMute"));
    setLanguage(Language::fr);
    static_cast<InputCard*>(input)->refresh();
    settle();
    EXPECT_EQ(textOf(input, "inputPercent"), QString::fromUtf8("30\u202f%"));
}

TEST_F(SoundPaneTest, WhileTheMixerIsOffTheCardShowsWhatPlays) {
    show();
    auto* card = child(pane.get(), "mixerCard");
    EXPECT_EQ(textOf(card, "silence"), "Nothing is playing");
    host.system().processes = {stream(1, 100), stream(2, 200), stream(3, 300)};
    model->audio().refreshPlaying();
    loop.runPending();
    settle();
    settle();
    int cells = 0;
    for (QWidget* cell : card->findChildren<QWidget*>("playing"))
        cells += cell->isVisibleTo(card) ? 1 : 0;
    EXPECT_EQ(cells, 3);
    EXPECT_FALSE(child(card, "silence"));
}

TEST_F(SoundPaneTest, MixerRowsSetVolumeMuteOutputAndReset) {
    Mixer& m = withMixer();
    model->hub().settings.mixer = true;
    show();
    EXPECT_TRUE(m.metering());
    QWidget* browser = row("app-100");
    ASSERT_TRUE(browser);
    EXPECT_EQ(textOf(browser, "readout"), "100%");
    EXPECT_FALSE(child(pane.get(), "permission"));
    // Volume: the detent catches 100 %, above it the readout warns.
    drag(child<FineSlider>(browser, "volume"), 1.03);
    EXPECT_DOUBLE_EQ(m.rule(app("app-100")).volume, 1.0);
    drag(child<FineSlider>(browser, "volume"), 1.5);
    loop.runPending();
    settle();
    browser = row("app-100");
    EXPECT_NEAR(m.rule(app("app-100")).volume, 1.5, 0.01);
    EXPECT_EQ(colourOf(child<QLabel>(browser, "readout")), Palette::warning());
    // Mute.
    child<QAbstractButton>(browser, "mute")->click();
    settle();
    browser = row("app-100");
    EXPECT_TRUE(m.rule(app("app-100")).muted);
    EXPECT_EQ(textOf(browser, "readout"), "Off");
    EXPECT_EQ(child<GlassIconButton>(browser, "mute")->toolTip(), "Unmute");
    // Output: the DAC by its uid; the label names it in the accent.
    auto* menuButton = child<QToolButton>(browser, "outputMenu");
    menuButton->menu()->findChild<QAction*>("output-2")->trigger();
    settle();
    EXPECT_EQ(m.rule(app("app-100")).output, "device-2");
    browser = row("app-100");
    menuButton = child<QToolButton>(browser, "outputMenu");
    EXPECT_TRUE(menuButton->text().startsWith("Desk DAC"));
    EXPECT_TRUE(menuButton->menu()->findChild<QAction*>("output-2")->isChecked());
    EXPECT_FALSE(menuButton->menu()->findChild<QAction*>("systemOutput")->isChecked());
    // Reset from the row's context menu, still above 100 %: back to the system output at 100 %.
    EXPECT_GT(m.rule(app("app-100")).volume, 1.0);
    ASSERT_TRUE(chooseFromContextMenu(browser, "Reset to 100 %"));
    loop.runPending();
    settle();
    EXPECT_EQ(m.rule(app("app-100")), Mixer::Rule{});
    browser = row("app-100");
    EXPECT_TRUE(child<QToolButton>(browser, "outputMenu")->text().startsWith("System output"));
    EXPECT_EQ(textOf(browser, "readout"), "100%");
    pane->hide();
    EXPECT_FALSE(m.metering());
}

TEST_F(SoundPaneTest, ARowsMenuStaysUsableWhileTheListChangesUnderIt) {
    Mixer& m = withMixer();
    model->hub().settings.mixer = true;
    show();
    drag(child<FineSlider>(row("app-100"), "volume"), 1.5);
    loop.runPending();
    settle();
    QPointer<QWidget> before = row("app-100");
    ASSERT_TRUE(before);
    ASSERT_GT(m.rule(app("app-100")).volume, 1.0);
    // While the menu is open a third program starts playing, and the card is drawn anew.
    ASSERT_TRUE(chooseFromContextMenu(
        before, "Reset to 100 %",
        [&] {
            host.system().processes.push_back(stream(3, 300));
            m.refresh();
        },
        [&] { return !before; }));
    loop.runPending();
    settle();
    EXPECT_FALSE(before) << "the card was drawn anew while the menu was open";
    EXPECT_EQ(m.apps().size(), 3u);
    EXPECT_EQ(m.rule(app("app-100")), Mixer::Rule{});
    EXPECT_EQ(textOf(row("app-100"), "readout"), "100%");
}

TEST_F(SoundPaneTest, AChosenOutputThatIsGoneFallsBackToTheSystemOutputInTheAccent) {
    Mixer& m = withMixer();
    model->hub().settings.mixer = true;
    m.setOutput(std::string("device-9"), app("app-200"));
    show();
    auto* label = child<QToolButton>(row("app-200"), "outputMenu");
    EXPECT_TRUE(label->text().startsWith("System output"));
    EXPECT_EQ(label->palette().color(QPalette::ButtonText), Palette::accent());
    for (QAction* action : label->menu()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    // Programs that play carry the green dot.
    EXPECT_TRUE(child(row("app-200"), "playingDot"));
}

TEST_F(SoundPaneTest, AMetersFillIsTheLevelHeldToItsWidth) {
    struct Case {
        double level;
        double fill;
    } cases[] = {{0, 0}, {0.5, 0.5}, {1, 1}, {1.7, 1}, {-0.2, 0}, {std::nan(""), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LevelMeter(c.level).fill(), c.fill) << c.level;
}

TEST_F(SoundPaneTest, EachRowsMeterFollowsItsProgramsLevel) {
    Mixer& m = withMixer(3);
    model->hub().settings.mixer = true;
    m.start();
    // Through an engine each: 100 plays at half level, 200 is silent, 300 has none.
    m.setVolume(0.99, app("app-100"));
    m.setVolume(1.5, app("app-200"));
    show();
    ASSERT_TRUE(m.metering());
    auto tapOf = [&](std::uint32_t object) -> MemoryAudioTaps::Record* {
        for (const auto& record : host.memoryTaps.running())
            if (record->request.processes == std::vector<std::uint32_t>{object})
                return record.get();
        return nullptr;
    };
    ASSERT_TRUE(tapOf(1));
    ASSERT_TRUE(tapOf(2));
    EXPECT_FALSE(tapOf(3));
    auto fill = [&](const char* id) { return child<LevelMeter>(row(id), "meter")->fill(); };
    for (const char* id : {"app-100", "app-200", "app-300"})
        EXPECT_EQ(fill(id), 0.0) << id << " before any sound";
    MemoryAudioTaps::feed(*tapOf(1), std::vector<float>(200, 0.5f));
    loop.advance(Mixer::kMeter);
    settle();
    const double half = fill("app-100");
    EXPECT_GT(half, 0.45);
    EXPECT_DOUBLE_EQ(half, double(m.peaks().at("app-100")));
    EXPECT_EQ(fill("app-200"), 0.0);
    EXPECT_EQ(fill("app-300"), 0.0);
    // Loud enough to clip: the meter is nearly full and never beyond it; the quiet one falls.
    MemoryAudioTaps::feed(*tapOf(2), std::vector<float>(200, 1.7f));
    loop.advance(Mixer::kMeter);
    settle();
    EXPECT_GT(fill("app-200"), 0.95);
    EXPECT_LE(fill("app-200"), 1.0);
    EXPECT_NEAR(fill("app-100"), half * 0.86, 1e-6);
}

TEST_F(SoundPaneTest, WhileARowIsDraggedItsReadoutAndSliderWarnAbove100Percent) {
    Mixer& m = withMixer();
    model->hub().settings.mixer = true;
    show();
    QWidget* browser = row("app-100");
    auto* volume = child<FineSlider>(browser, "volume");
    auto* readout = child<QLabel>(browser, "readout");
    ASSERT_TRUE(volume && readout);
    mouse(volume, QEvent::MouseButtonPress, xOf(volume, 0.5));
    struct Step {
        double value;
        bool loud;
    } steps[] = {{1.5, true}, {0.6, false}, {1.8, true}, {0.9, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        mouse(volume, QEvent::MouseMove, xOf(volume, step.value));
        loop.runPending();
        settle();
        ASSERT_EQ(row("app-100"), browser) << "the dragged row stays";
        EXPECT_NEAR(m.rule(app("app-100")).volume, step.value, 0.02);
        EXPECT_EQ(readout->text().toStdString(), SoundText::mixerReadout(*model, m.rule(app("app-100"))));
        EXPECT_EQ(colourOf(readout), step.loud ? Palette::warning() : Palette::secondary());
        EXPECT_EQ(volume->tint(), step.loud ? Palette::warning() : Palette::accent());
    }
    mouse(volume, QEvent::MouseButtonRelease, xOf(volume, 0.9));
    loop.runPending();
    settle();
    EXPECT_EQ(colourOf(child<QLabel>(row("app-100"), "readout")), Palette::secondary());
}

TEST_F(SoundPaneTest, TwentyProgramsOverFourOutputsReadTheServerOncePerBuild) {
    host.system().outputs.push_back(dev(4, "Headphones", 0.3));
    model->audio().reload(true);
    Mixer& m = withMixer(20);
    model->hub().settings.mixer = true;
    m.setOutput(std::string("device-4"), app("app-2000"));
    show();
    auto* card = dynamic_cast<MixerCard*>(child(pane.get(), "mixerCard"));
    ASSERT_TRUE(card);
    const int before = host.reads;
    card->refresh();
    settle();
    EXPECT_EQ(host.reads - before, 1);
    for (const Mixer::App& a : m.apps()) {
        auto* menu = child<QToolButton>(row(a.id), "outputMenu");
        ASSERT_TRUE(menu) << a.id;
        const bool chosen = a.id == "app-2000";
        EXPECT_EQ(menu->menu()->findChild<QAction*>("output-4")->isChecked(), chosen) << a.id;
        EXPECT_EQ(menu->text().startsWith("Headphones"), chosen) << a.id;
    }
    EXPECT_EQ(m.apps().size(), 20u);
}

TEST_F(SoundPaneTest, MixerSwitchWritesTheSettingAndShowsTheRows) {
    withMixer();
    model->hub().settings.mixer = false;
    show();
    EXPECT_FALSE(row("app-100"));
    press("mixerSwitch");
    EXPECT_TRUE(model->hub().settings.mixer.get());
    EXPECT_TRUE(row("app-100"));
    EXPECT_TRUE(row("app-200"));
}

TEST_F(SoundPaneTest, TheGuardLevelIsStoredInWholePercent) {
    EXPECT_DOUBLE_EQ(SoundText::wholePercent(0.333), 0.33);
    EXPECT_DOUBLE_EQ(SoundText::wholePercent(0.255), 0.26);
    show();
    SuiteSettings& settings = model->hub().settings;
    drag(child<FineSlider>(pane.get(), "guardLevel"), 0.333);
    settle();
    const double stored = settings.headphoneLevel.get();
    EXPECT_DOUBLE_EQ(stored, std::round(stored * 100) / 100);
    EXPECT_EQ(textOf(pane.get(), "guardDetail"),
              QString::fromStdString("Speakers drop to " + std::to_string(int(std::round(stored * 100))) + "% instead of blasting"));
    press("guardSwitch");
    EXPECT_FALSE(settings.headphoneGuard.get());
    EXPECT_FALSE(child(pane.get(), "guardLevel"));
    setLanguage(Language::fr);
    settings.headphoneLevel = 0.25;
    settle();
    EXPECT_EQ(textOf(pane.get(), "guardDetail"), "Les haut-parleurs baissent à 25 %");
}

TEST_F(SoundPaneTest, PinningAMicrophoneStoresItAndMakesItTheDefault) {
    host.system().inputs[1].uid.clear(); // its name on the server cannot be read
    host.system().inputs.push_back(dev(3, "Studio Mic", 0.4));
    model->audio().reload(true);
    show();
    SuiteSettings& settings = model->hub().settings;
    auto* pin = child<QToolButton>(pane.get(), "pinMenu");
    EXPECT_EQ(pin->text(), "Any");
    EXPECT_FALSE(pin->menu()->findChild<QAction*>("pin-2"));
    pin->menu()->findChild<QAction*>("pin-3")->trigger();
    loop.runPending();
    settle();
    EXPECT_EQ(settings.pinnedInput.get(), "device-3");
    EXPECT_EQ(host.system().defaultInput, 3u);
    pin = child<QToolButton>(pane.get(), "pinMenu");
    EXPECT_EQ(pin->text(), "Studio Mic");
    pin->menu()->findChild<QAction*>("pinNone")->trigger();
    loop.runPending();
    settle();
    EXPECT_EQ(settings.pinnedInput.get(), "");
    EXPECT_EQ(host.system().defaultInput, 3u);
    // A pinned microphone that is not connected reads "Any", in the accent.
    settings.pinnedInput = "device-9";
    settle();
    pin = child<QToolButton>(pane.get(), "pinMenu");
    EXPECT_EQ(pin->text(), "Any");
    EXPECT_EQ(pin->palette().color(QPalette::ButtonText), Palette::accent());
}

TEST_F(SoundPaneTest, TheMicrophoneTrickMutesEveryMicrophoneAndGivesThemBack) {
    withExtras();
    show();
    auto* trick = child(pane.get(), "muteMics");
    EXPECT_EQ(textOf(trick, "title"), "Mute all mics");
    press("muteMics");
    EXPECT_TRUE(model->hub().micMuted());
    // The desk microphone by its mute; the headset's, which has none, by its volume.
    EXPECT_EQ(host.system().inputs[0].muted, true);
    EXPECT_EQ(host.system().inputs[1].volume, 0.0);
    trick = child(pane.get(), "muteMics");
    EXPECT_EQ(textOf(trick, "title"), "Microphones off");
    EXPECT_TRUE(child(trick, "mic.slash.fill"));
    press("muteMics");
    EXPECT_FALSE(model->hub().micMuted());
    EXPECT_EQ(host.system().inputs[0].muted, false);
    EXPECT_NEAR(*host.system().inputs[1].volume, 0.3, 1e-9);
    EXPECT_EQ(textOf(child(pane.get(), "muteMics"), "title"), "Mute all mics");
}

TEST_F(SoundPaneTest, NextOutputMakesTheFollowingOutputTheDefault) {
    withExtras();
    show();
    EXPECT_EQ(textOf(child(pane.get(), "nextOutput"), "title"), "Next output");
    press("nextOutput");
    EXPECT_EQ(host.system().defaultOutput, 2u);
    EXPECT_EQ(textOf(child(pane.get(), "outputCard"), "deviceName"), "Desk DAC");
    press("nextOutput");
    press("nextOutput");
    EXPECT_EQ(host.system().defaultOutput, 1u) << "after the last output, the first";
}

TEST_F(SoundPaneTest, WithoutTheSoundFeatureTheTricksClaimNothing) {
    show();
    for (const char* name : {"muteMics", "nextOutput"}) {
        auto* trick = child<QAbstractButton>(pane.get(), name);
        ASSERT_TRUE(trick) << name;
        EXPECT_FALSE(trick->isEnabled()) << name;
        trick->click();
        loop.runPending();
        settle();
    }
    EXPECT_FALSE(model->hub().micMuted());
    EXPECT_EQ(host.system().inputs[0].muted, false);
    EXPECT_EQ(host.system().defaultOutput, 1u);
    EXPECT_EQ(textOf(child(pane.get(), "muteMics"), "title"), "Mute all mics");
    EXPECT_TRUE(host.writes.empty());
}

} // namespace soundpane_test
