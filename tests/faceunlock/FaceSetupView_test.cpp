// SPDX-License-Identifier: MIT
#include "faceunlock/FacePhrases.h"
#include "faceunlock/FaceSetup.h"
#include "faceunlock/FaceSetupRender.h"
#include "faceunlock/FaceNetwork.h"
#include "faceunlock/FaceSetupView.h"
#include "faceunlock/FaceUnlock.h"
#include "faceunlock/FaceUnlockRow.h"
#include "faceunlock/SetupPhrases.h"

#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/TextFit.h"
#include "spine/FeatureRows.h"
#include "spine/SuiteSettings.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryKeychain.h"
#include "host/MemoryPermissions.h"

#include "FacePrints.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <set>

#include <unistd.h>

using namespace pelmora;
using Step = FaceSetupModel::Step;

namespace {

QString q(const Phrase& phrase) {
    return QString::fromUtf8(phrase.text().data(), qsizetype(phrase.text().size()));
}

bool shows(const FaceSetupView& view, const Phrase& phrase) {
    const auto texts = view.texts();
    return std::find(texts.begin(), texts.end(), q(phrase)) != texts.end();
}

// A model on the manual loop whose check and store answer as told.
struct Harness {
    ManualRunLoop loop;
    bool allowed = true;
    bool available = true;
    bool right = true;
    bool stores = true;
    bool hold = false;
    int closes = 0;
    int stops = 0;
    FaceCamera::Handler handler;
    std::deque<std::function<void()>> jobs;

    FaceSetupModel::Hosts hosts() {
        return {loop,
                [this](int, FaceCamera::Handler h) { handler = std::move(h); },
                [this] { ++stops; },
                [this] { return allowed; },
                [this] { return available; },
                [this](std::string_view) { return right; },
                [this](const std::vector<FacePrint>&, const std::string&) { return stores; },
                [this](const std::string&) { return stores; },
                [] {},
                [this](std::function<void()> job) {
                    jobs.push_back(std::move(job));
                    if (!hold)
                        run();
                }};
    }
    std::unique_ptr<FaceSetupModel> model(bool passwordOnly) {
        return std::make_unique<FaceSetupModel>(hosts(), passwordOnly, [this] { ++closes; });
    }
    void run() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        loop.runPending();
    }
    void attempt(FaceSetupModel& model, std::string_view password = "pw") {
        model.typePassword(password);
        model.submitPassword();
        loop.runPending();
    }
};

void pressReturn(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(target, &press);
}

// The introduction open while the network downloads: its button turns busy with the percent at
// once, and a download that fails says so in the same window, without reopening it.
TEST(FaceSetupViewTest, TheOpenWindowShowsTheDownloadAndItsFailure) {
    Harness h;
    h.available = false;
    const auto folder = std::filesystem::temp_directory_path() / ("face-view-network-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // Nothing listens on the discard port of this machine: the download fails at once.
    auto install = std::make_shared<FaceNetworkInstall>(
        FaceNetworkInstall::Hosts{h.loop, folder, {"http://127.0.0.1:9/face.onnx", 1000, std::string(64, '0')}});
    FaceSetupModel::Hosts hosts = h.hosts();
    hosts.network = install;
    FaceSetupModel model(hosts, false, [] {});
    FaceSetupView view(model, h.loop, {});
    const auto button = [&view]() -> SetupButton* {
        for (SetupButton* b : view.findChildren<SetupButton*>())
            if (b->prominent())
                return b;
        return nullptr;
    };
    ASSERT_NE(button(), nullptr);
    EXPECT_FALSE(button()->busy());
    model.downloadNetwork();
    ASSERT_EQ(install->state().kind, FaceNetworkInstall::Kind::downloading);
    ASSERT_NE(button(), nullptr);
    EXPECT_TRUE(button()->busy()) << "the open window shows the download running";
    EXPECT_EQ(button()->title(), SetupPhrases::downloadingNetwork(0)) << button()->title();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (install->state().kind == FaceNetworkInstall::Kind::downloading && std::chrono::steady_clock::now() < limit) {
        h.loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    h.loop.runPending();
    ASSERT_EQ(install->state().kind, FaceNetworkInstall::Kind::failed);
    const auto says = [](const FaceSetupView& shown, Language language) {
        const auto texts = shown.texts();
        const QString failure = QString::fromUtf8(SetupPhrases::networkOffline.text(language).data());
        return std::find(texts.begin(), texts.end(), failure) != texts.end();
    };
    EXPECT_TRUE(says(view, Language::en)) << "the open window says the download failed";
    ASSERT_NE(button(), nullptr);
    EXPECT_FALSE(button()->busy()) << "and offers it again";
    // The failure is told in the language of the moment: in the open window once the language
    // changes, and in a window opened again after the change.
    for (Language language : {Language::fr, Language::ru, Language::uk}) {
        setCurrentLanguage(language);
        view.retranslate();
        EXPECT_TRUE(says(view, language)) << rawValue(language) << ", the open window";
        FaceSetupView again(model, h.loop, {});
        EXPECT_TRUE(says(again, language)) << rawValue(language) << ", opened again";
    }
    setCurrentLanguage(Language::en);
    std::filesystem::remove_all(folder);
}

TEST(ScanRingTest, TicksLightByProgress) {
    const std::vector<std::pair<double, int>> cases{
        {0.0, 0}, {0.001, 1}, {0.5, 30}, {30.0 / 60, 30}, {59.5 / 60, 60}, {1.0, 60}};
    for (const auto& [progress, lit] : cases)
        EXPECT_EQ(ScanRing::litCount(progress), lit) << progress;
    EXPECT_FALSE(ScanRing::lit(30, 0.5));
    EXPECT_TRUE(ScanRing::lit(29, 0.5));
}

TEST(ScanRingTest, ANewlyLitTickFadesInAndTheHintCrossFades) {
    Harness h;
    auto model = h.model(false);
    model->begin();
    FaceSetupView view(*model, h.loop, {"Super", "L"});
    ASSERT_NE(view.ring(), nullptr);
    EXPECT_DOUBLE_EQ(view.ring()->shownLight(0), 0.0);
    EXPECT_DOUBLE_EQ(view.hintFade(), 1.0);
    FaceFrame first;
    first.eyes = 0.3;
    first.size = 0.3;
    first.print = test::axis(0);
    h.handler(first);
    h.loop.runPending();
    EXPECT_EQ(view.hintText(), q(SetupPhrases::move));
    EXPECT_DOUBLE_EQ(view.hintFade(), 0.0);
    EXPECT_DOUBLE_EQ(view.ring()->shownLight(0), 0.0);
    EXPECT_DOUBLE_EQ(view.ring()->shownLight(10), 0.0);
    h.loop.advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(view.hintFade(), 0.75, 1e-9);
    EXPECT_GT(view.ring()->shownLight(0), 0.5);
    EXPECT_LT(view.ring()->shownLight(0), 1.0);
    h.loop.advance(std::chrono::milliseconds(250));
    EXPECT_DOUBLE_EQ(view.ring()->shownLight(0), 1.0);
    EXPECT_DOUBLE_EQ(view.hintFade(), 1.0);
    // The same hint again starts no fade.
    FaceFrame again = first;
    again.print = test::printAt(0.85f, 1);
    h.handler(again);
    h.loop.runPending();
    EXPECT_EQ(view.hintText(), q(SetupPhrases::move));
    EXPECT_DOUBLE_EQ(view.hintFade(), 1.0);
}

TEST(FaceSetupViewTest, TheIntroductionShowsTheFirstCaseThatHolds) {
    Harness h;
    auto model = h.model(false);
    {
        FaceSetupView view(*model, h.loop, {"Super", "L"});
        EXPECT_TRUE(shows(view, SetupPhrases::introBody));
        ASSERT_EQ(view.notes().size(), 2U);
        EXPECT_EQ(view.notes()[0]->symbol(), "exclamationmark.shield.fill");
        ASSERT_NE(view.defaultButton(), nullptr);
        EXPECT_EQ(view.defaultButton()->title(), SetupPhrases::start.text());
        EXPECT_NE(view.cancelButton(), nullptr);
        h.allowed = false;
        pressReturn(&view);
        EXPECT_TRUE(model->cameraDenied());
        // No privacy page to open: the note says what to do and Start looks again.
        EXPECT_TRUE(shows(view, SetupPhrases::noCamera));
        ASSERT_EQ(view.buttons().size(), 1U);
        EXPECT_EQ(view.buttons()[0]->title(), SetupPhrases::start.text());
        h.allowed = true;
        view.buttons()[0]->click();
        EXPECT_EQ(model->step(), Step::scanning);
        EXPECT_NE(view.ring(), nullptr);
        EXPECT_TRUE(shows(view, SetupPhrases::look));
        view.cancelButton()->click();
        EXPECT_EQ(h.closes, 1);
    }
    // Without a recogniser that case wins, even with the camera refused too.
    h.available = false;
    h.allowed = false;
    h.closes = 0;
    auto without = h.model(false);
    without->begin();
    FaceSetupView view(*without, h.loop, {"Super", "L"});
    EXPECT_TRUE(shows(view, SetupPhrases::noRecognizer));
    EXPECT_FALSE(shows(view, SetupPhrases::noCamera));
    ASSERT_EQ(view.buttons().size(), 1U);
    EXPECT_FALSE(view.buttons()[0]->prominent());
    EXPECT_EQ(view.defaultButton(), nullptr);
    pressReturn(&view);
    EXPECT_EQ(h.closes, 0);
    view.buttons()[0]->click();
    EXPECT_EQ(h.closes, 1);
}

TEST(FaceSetupViewTest, ThePasswordStepFollowsTheCheck) {
    Harness h;
    auto model = h.model(true);
    FaceSetupView view(*model, h.loop, {"Super", "L"});
    EXPECT_TRUE(shows(view, SetupPhrases::passwordTitle));
    ASSERT_NE(view.defaultButton(), nullptr);
    EXPECT_FALSE(view.defaultButton()->isEnabled());
    // Return in the empty field asks the model, which does nothing.
    pressReturn(view.field());
    EXPECT_FALSE(model->checking());

    h.hold = true;
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(view.field(), &typed);
    EXPECT_EQ(model->passwordLength(), 1);
    EXPECT_TRUE(view.defaultButton()->isEnabled());
    pressReturn(view.field());
    EXPECT_TRUE(model->checking());
    EXPECT_TRUE(view.defaultButton()->busy());
    EXPECT_FALSE(view.field()->isEnabled());
    h.right = false;
    h.run();
    EXPECT_TRUE(shows(view, SetupPhrases::wrongPassword));
    EXPECT_TRUE(view.field()->isEnabled());

    // Both errors: the wrong password's note wins.
    h.hold = false;
    h.right = true;
    h.stores = false;
    h.attempt(*model);
    EXPECT_TRUE(shows(view, SetupPhrases::couldNotSave));
    h.right = false;
    h.attempt(*model);
    EXPECT_TRUE(model->failed());
    EXPECT_TRUE(shows(view, SetupPhrases::wrongPassword));
    EXPECT_FALSE(shows(view, SetupPhrases::couldNotSave));
}

TEST(FaceSetupViewTest, TheDoneStepShowsTheLockShortcutAndReturnCloses) {
    Harness h;
    auto model = h.model(true);
    h.attempt(*model);
    ASSERT_EQ(model->step(), Step::done);
    FaceSetupView view(*model, h.loop, {"Ctrl", "Alt", "L"});
    EXPECT_TRUE(shows(view, SetupPhrases::doneTitle));
    EXPECT_EQ(view.cancelButton(), nullptr);
    std::vector<KeyCaps*> caps;
    for (QWidget* child : view.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<KeyCaps*>(child))
            caps.push_back(found);
    ASSERT_EQ(caps.size(), 1U);
    EXPECT_EQ(caps[0]->capRects().size(), 3U);
    ASSERT_EQ(view.buttons().size(), 1U);
    pressReturn(&view);
    EXPECT_EQ(h.closes, 1);
}

TEST(FaceSetupViewTest, TheLockShortcutComesFromTheDesktop) {
    using Keys = std::vector<std::string>;
    const std::vector<std::pair<std::optional<std::string>, Keys>> cases{
        {std::nullopt, {"Super", "L"}},
        {"['<Super>l']", {"Super", "L"}},
        {"['<Control><Alt>l', '<Super>l']", {"Ctrl", "Alt", "L"}},
        {"['<Primary>Escape']", {"Ctrl", "Escape"}},
        {"@as []", {"Super", "L"}},
        {"['<Hyper'", {"Super", "L"}},
        {"['<Weird>l']", {"Super", "L"}}};
    for (const auto& [value, keys] : cases)
        EXPECT_EQ(lockShortcutKeys(value), keys) << value.value_or("none");
}

// Before the camera's first picture the circle shows where the face goes, not an empty ring;
// the picture, once there, fills it.
TEST(FaceSetupViewTest, TheCameraCircleShowsAFacesPlaceUntilThePictureComes) {
    const auto lit = [](const CameraPicture& camera, QPointF at) {
        QImage image(camera.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(26, 26, 28));
        const_cast<CameraPicture&>(camera).render(&image);
        return qGray(image.pixel(at.toPoint()));
    };
    CameraPicture camera;
    const QPointF head(118, 96);
    const QPointF shoulders(118, 226);
    const QPointF beside(40, 118);
    EXPECT_GT(lit(camera, head), lit(camera, beside) + 12);
    EXPECT_GT(lit(camera, shoulders), lit(camera, beside) + 12);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 40));
    camera.setPicture(picture);
    EXPECT_EQ(lit(camera, head), lit(camera, beside));
    EXPECT_EQ(lit(camera, beside), qGray(qRgb(200, 60, 40)));
}

// The download's button reads whole in every language, clear of its rounded ends, and running
// it shows the percent beside the spinner.
TEST(FaceSetupViewTest, TheDownloadButtonShowsItsWholeTitleAndThePercent) {
    ManualRunLoop loop;
    const QFont font = KitFont::system(14, KitFont::Semibold);
    const Language before = currentLanguage();
    for (Language language : kAllLanguages) {
        setCurrentLanguage(language);
        SCOPED_TRACE(int(language));
        const double room = FaceSetupView::width - 72 - 2 * SetupButton::padding;
        const std::string offered = SetupPhrases::downloadNetwork(static_cast<double>(FaceNetwork::bytes) / 1e6);
        EXPECT_LE(textWidth(QString::fromStdString(offered), font), room) << offered;
        // Running, the spinner stands beside the title.
        const std::string running = SetupPhrases::downloadingNetwork(100);
        EXPECT_LE(textWidth(QString::fromStdString(running), font), room - 15 - 8) << running;
    }
    setCurrentLanguage(before);
    const auto drawn = [&loop](int percent) {
        SetupButton button(loop, SetupPhrases::downloadingNetwork(percent), true, true, {});
        button.showTitleWhileBusy();
        button.resize(FaceSetupView::width - 72, 42);
        QImage image(button.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        button.render(&image);
        return image;
    };
    EXPECT_NE(drawn(3), drawn(87)) << "the percent is drawn";
}

TEST(FaceSetupRenderTest, EveryStateDrawsAPictureOfItsOwn) {
    std::set<qint64> seen;
    for (const std::string& name : FaceSetupRender::states()) {
        const QImage picture = FaceSetupRender::state(name);
        ASSERT_EQ(picture.size(), QSize(880, 1200)) << name;
        EXPECT_TRUE(seen.insert(qint64(qHashBits(picture.constBits(), std::size_t(picture.sizeInBytes())))).second) << name;
    }
    EXPECT_EQ(FaceSetupRender::picture().width(), 2 * (5 * (440 + 12) + 12));
}

// However many lines a state shows (a warning under the notes among them, in the longest of the
// languages), no item is drawn over another and no text is cut.
TEST(FaceSetupRenderTest, NoStateDrawsOneItemOverAnother) {
    TextFit::clearReported();
    const Language before = currentLanguage();
    for (Language language : kAllLanguages) {
        setCurrentLanguage(language);
        for (const std::string& name : FaceSetupRender::states())
            FaceSetupRender::state(name);
    }
    setCurrentLanguage(before);
    for (const std::string& fault : TextFit::faults())
        ADD_FAILURE() << fault;
    for (const std::string& cut : TextFit::reported())
        ADD_FAILURE() << cut;
}

class FaceSetupWindowTest : public testing::Test {
protected:
    Harness h;
    SuiteSettings settings;
    bool setUp = false;
    int models = 0;
    std::unique_ptr<FaceSetup> setup;

    void SetUp() override {
        setup = std::make_unique<FaceSetup>(FaceSetup::Hosts{
            h.loop, settings, [this] { return setUp; },
            [this](std::function<void(QImage)>) {
                ++models;
                return h.hosts();
            },
            {"Super", "L"}});
    }
};

TEST_F(FaceSetupWindowTest, OneWindowAtATime) {
    EXPECT_EQ(FaceSetup::shared(), setup.get());
    setup->show(false);
    QWidget* window = setup->window();
    FaceSetupModel* model = setup->model();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), q(FacePhrases::title));
    EXPECT_EQ(window->size(), QSize(440, 600));
    setup->show(true);
    EXPECT_EQ(setup->window(), window);
    EXPECT_EQ(setup->model(), model);
    EXPECT_FALSE(model->passwordOnly());
    EXPECT_EQ(models, 1);
}

TEST_F(FaceSetupWindowTest, ClosingAFirstSetUpSwitchesFaceUnlockOff) {
    settings.faceUnlock.set(true);
    setup->show(false);
    setup->model()->begin();
    ASSERT_EQ(setup->model()->step(), Step::scanning);
    setup->window()->close();
    EXPECT_EQ(h.stops, 1);
    EXPECT_EQ(setup->window(), nullptr);
    EXPECT_EQ(setup->model(), nullptr);
    EXPECT_FALSE(settings.faceUnlock.get());
    // A camera frame still on its way finds nothing.
    h.handler(std::nullopt);
    h.loop.runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With a set-up stored the setting stays; the model's own close asks the window to go.
    setUp = true;
    settings.faceUnlock.set(true);
    setup->show(true);
    setup->model()->close()();
    h.loop.runPending();
    EXPECT_EQ(setup->window(), nullptr);
    EXPECT_TRUE(settings.faceUnlock.get());
    EXPECT_EQ(models, 2);
}

class FaceUnlockRowTest : public testing::Test {
protected:
    ManualRunLoop loop;
    SuiteSettings settings;
    MemoryDefaults defaults;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<FaceVault> vault = std::make_shared<FaceVault>(
        keychain, [](std::string_view password) { return password == "login secret"; });
    std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("face-row-" + std::to_string(::getpid()));
    std::deque<std::function<void()>> jobs;
    std::unique_ptr<FaceUnlock> service;

    void TearDown() override {
        service.reset();
        std::filesystem::remove_all(logs);
    }
    FaceUnlock& make() {
        auto engine = std::make_shared<FaceEngine>(FaceEngine::systemPredictor(), std::nullopt);
        service = std::make_unique<FaceUnlock>(FaceUnlock::Hosts{
            loop, settings, defaults, vault, engine,
            std::make_unique<FaceCamera>([]() -> std::unique_ptr<CameraSource> { return nullptr; }, engine),
            std::make_shared<MemorySessionPresence>(),
            std::make_shared<FaceLog>(logs, [this] { return loop.now(); }),
            std::make_shared<FaceAccess>(std::make_shared<MemoryPermissions>(), [] { return true; }),
            [](IslandNotice) {}, [] { return std::optional<double>(); },
            [this](std::function<void()> job) { jobs.push_back(std::move(job)); }});
        return *service;
    }
};

TEST_F(FaceUnlockRowTest, ShowsWhetherAFaceIsSavedAndRemovesIt) {
    FaceVault::Secret secret;
    secret.revision = 1;
    secret.prints = {test::axis(0)};
    secret.password = "login secret";
    ASSERT_TRUE(vault->save(secret));
    FaceUnlock& face = make();
    settings.faceUnlock.set(true);
    FaceUnlockRow row(&face);
    row.resize(200, row.sizeHint().height());
    EXPECT_TRUE(row.showsSaved());
    EXPECT_EQ(row.status(), SetupPhrases::saved.text());
    EXPECT_EQ(row.firstButton()->shownTitle().isEmpty(), false);
    EXPECT_FALSE(row.removeButton()->isHidden());
    row.removeButton()->click();
    EXPECT_FALSE(row.showsSaved());
    EXPECT_TRUE(row.removeButton()->isHidden());
    EXPECT_EQ(row.status(), SetupPhrases::notSaved.text());
    EXPECT_FALSE(settings.faceUnlock.get());
    while (!jobs.empty()) {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
    }
    EXPECT_FALSE(vault->isSetUp());
}

TEST_F(FaceUnlockRowTest, SwitchedOnWithoutANetworkItSaysWhyItStaysOff) {
    // This machine's engine: Debian's landmark model and no recognition network.
    FaceUnlock& face = make();
    FaceUnlockRow row(&face);
    EXPECT_EQ(row.status(), SetupPhrases::notSaved.text());
    settings.faceUnlock.set(true);
    face.apply(true);
    EXPECT_FALSE(settings.faceUnlock.get());
    EXPECT_EQ(row.status(), SetupPhrases::cannotNoNetwork.text());
    EXPECT_EQ(row.toolTip().toStdString(), SetupPhrases::cannotNoNetwork.text());
}

TEST_F(FaceUnlockRowTest, SetUpOpensTheOneWindow) {
    FaceUnlockRow row(&make());
    EXPECT_FALSE(row.showsSaved());
    EXPECT_TRUE(row.removeButton()->isHidden());
    Harness h;
    int models = 0;
    FaceSetup setup({h.loop, settings, [] { return false; },
                     [&](std::function<void(QImage)>) {
                         ++models;
                         return h.hosts();
                     },
                     {"Super", "L"}});
    row.firstButton()->click();
    QWidget* window = setup.window();
    ASSERT_NE(window, nullptr);
    row.firstButton()->click();
    EXPECT_EQ(setup.window(), window);
    EXPECT_EQ(models, 1);
}

TEST(FaceSetupInstallTest, TheCardGetsItsRow) {
    FaceSetup::install();
    ASSERT_TRUE(FeatureRows::has("faceUnlock"));
    EXPECT_TRUE(FeatureRows::ruled("faceUnlock"));
    SuiteSettings settings;
    ManualRunLoop loop;
    QWidget parent;
    std::unique_ptr<QWidget> row(FeatureRows::make("faceUnlock", {settings, loop, true, nullptr, &parent}));
    ASSERT_NE(dynamic_cast<FaceUnlockRow*>(row.get()), nullptr);
}

} // namespace
