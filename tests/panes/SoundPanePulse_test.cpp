// SPDX-License-Identifier: MIT
// The sound tab over a real PulseAudio daemon on a private socket: what its controls change,
// read back with pactl.
#include "PulseDaemon.h"

#include "panes/SoundPane.h"

#include "panel/AppModel.h"
#include "panel/Suite.h"

#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"
#include "host/PulseAudioHost.h"

#include "spine/Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pulsetest;

namespace {

template <typename T = QWidget> T* visible(const QWidget* root, const QString& name) {
    for (QWidget* found : root->findChildren<QWidget*>(name))
        if (auto* typed = dynamic_cast<T*>(found); typed && found->isVisibleTo(root))
            return typed;
    return nullptr;
}

std::uint32_t idOf(const std::vector<AudioDevice>& devices, const std::string& uid) {
    for (const AudioDevice& device : devices)
        if (device.uid == uid)
            return device.id;
    return 0;
}

class SoundPanePulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.server().empty()) << daemon.log();
        ASSERT_TRUE(daemon.load("module-null-sink",
                                {"sink_name=dac", "sink_properties='device.description=\"Desk DAC\" device.bus=usb'"}));
        ASSERT_TRUE(daemon.load("module-remap-source",
                                {"source_name=mic", "master=" + std::string(PulseDaemon::sinkName) + ".monitor",
                                 "source_properties='device.description=\"Desk Mic\" device.bus=usb'"}));
        ASSERT_TRUE(daemon.pactl({"set-default-sink", PulseDaemon::sinkName}));
        ASSERT_TRUE(daemon.pactl({"set-sink-volume", PulseDaemon::sinkName, "50%"}));
        setCurrentLanguage(Language::en);
        host = std::make_unique<PulseAudioHost>(loop, daemon.server());
        AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player};
        hosts.audio = host.get();
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->audio().start();
        pane = std::make_unique<SoundPane>(*model);
        pane->setFixedWidth(372);
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->show();
        settle();
    }
    void TearDown() override {
        pane.reset();
        settle();
        model.reset();
        host.reset();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            loop.runPending();
            QCoreApplication::processEvents();
        }
    }
    void press(const char* name) {
        auto* button = visible<QAbstractButton>(pane.get(), name);
        ASSERT_TRUE(button) << name;
        button->click();
        settle();
    }

    PulseDaemon daemon;
    ManualRunLoop loop;
    MemoryDefaults store;
    MemorySoundPlayer player{loop};
    std::unique_ptr<PulseAudioHost> host;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> pane;
};

TEST_F(SoundPanePulseTest, ChoosingAnOutputOrAnInputChangesTheDaemonsDefault) {
    const AudioSystem system = host->read();
    press("outputHeader");
    press(QStringLiteral("device-%1").arg(idOf(system.outputs, "dac")).toUtf8().constData());
    EXPECT_EQ(daemon.get("get-default-sink", ""), "dac");
    press("inputHeader");
    press(QStringLiteral("device-%1").arg(idOf(system.inputs, "mic")).toUtf8().constData());
    EXPECT_EQ(daemon.get("get-default-source", ""), "mic");
}

TEST_F(SoundPanePulseTest, StepsAndMuteReachTheDefaultSink) {
    press("step3"); // +1 point
    EXPECT_NE(daemon.get("get-sink-volume", PulseDaemon::sinkName).find("51%"), std::string::npos)
        << daemon.get("get-sink-volume", PulseDaemon::sinkName);
    press("outputMute");
    EXPECT_EQ(daemon.get("get-sink-mute", PulseDaemon::sinkName), "Mute: yes");
}

TEST_F(SoundPanePulseTest, PinningAMicrophoneMakesItTheDefaultSource) {
    auto* pin = visible<QToolButton>(pane.get(), "pinMenu");
    ASSERT_TRUE(pin);
    const std::uint32_t mic = idOf(host->read().inputs, "mic");
    QAction* entry = pin->menu()->findChild<QAction*>(QStringLiteral("pin-%1").arg(mic));
    ASSERT_TRUE(entry);
    entry->trigger();
    settle();
    EXPECT_EQ(model->hub().settings.pinnedInput.get(), "mic");
    EXPECT_EQ(daemon.get("get-default-source", ""), "mic");
}

} // namespace
