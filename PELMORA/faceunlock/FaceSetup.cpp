// SPDX-License-Identifier: MIT
#include "faceunlock/FaceSetup.h"

#include "faceunlock/FacePhrases.h"
#include "faceunlock/FaceSetupView.h"
#include "faceunlock/FaceUnlock.h"
#include "faceunlock/FaceUnlockRow.h"

#include "island/FeatureHub.h"
#include "spine/FeatureRows.h"
#include "spine/SuiteSettings.h"

#include "host/PamPasswordCheck.h"
#include "host/Paths.h"
#include "host/SecretServiceKeychain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace pelmora {

namespace {

FaceSetup* g_setup = nullptr;

class FaceSetupWindow : public QWidget {
public:
    explicit FaceSetupWindow(std::function<void()> closing) : m_closing(std::move(closing)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (auto closing = m_closing)
            closing();
    }

private:
    std::function<void()> m_closing;
};

// Hands every second picture of the window's camera, made small, to the live preview on the main
// thread; the analysis gets the pictures unchanged.
class PreviewTap final : public CameraSource {
public:
    PreviewTap(std::unique_ptr<CameraSource> inner, RunLoop& loop, std::function<void(QImage)> picture)
        : m_inner(std::move(inner)), m_loop(loop), m_picture(std::move(picture)) {}
    bool open() override { return m_inner->open(); }
    void close() override { m_inner->close(); }
    void interrupt() override { m_inner->interrupt(); }
    std::optional<CameraImage> next() override {
        auto image = m_inner->next();
        if (image && !image->empty() && (m_count++ % 2) == 0 && m_picture) {
            const QImage whole(image->rgb.data(), image->width, image->height, image->width * 3,
                               QImage::Format_RGB888);
            QImage small = whole.scaledToHeight(std::min(image->height, 480), Qt::SmoothTransformation);
            m_loop.post([picture = m_picture, small = std::move(small)]() mutable { picture(std::move(small)); });
        }
        return image;
    }

private:
    std::unique_ptr<CameraSource> m_inner;
    RunLoop& m_loop;
    std::function<void(QImage)> m_picture;
    int m_count = 0;
};

} // namespace

FaceSetup::FaceSetup(Hosts hosts) : m_hosts(std::move(hosts)) {
    g_setup = this;
}

FaceSetup::~FaceSetup() {
    if (g_setup == this)
        g_setup = nullptr;
    if (m_model)
        m_model->stopCamera();
    m_view = nullptr;
    m_window.reset();
    m_model.reset();
}

FaceSetup* FaceSetup::shared() {
    return g_setup;
}

void FaceSetup::show(bool passwordOnly) {
    if (!m_window) {
        std::weak_ptr<int> alive = m_alive;
        auto* window = new FaceSetupWindow([this, alive] {
            if (!alive.expired())
                windowWillClose();
        });
        m_window.reset(window);
        window->setWindowTitle(QString::fromUtf8(FacePhrases::title.text().data(),
                                                 qsizetype(FacePhrases::title.text().size())));
        window->setFixedSize(FaceSetupView::width, FaceSetupView::height);
        FaceSetupView** view = &m_view;
        QWidget* shown = window;
        auto pictures = [alive, view, shown](QImage picture) {
            if (!alive.expired() && *view && shown)
                (*view)->setPicture(std::move(picture));
        };
        m_model = std::make_unique<FaceSetupModel>(m_hosts.modelHosts(pictures), passwordOnly,
                                                   [this, alive] {
                                                       // Later: the press that asks is still running.
                                                       m_hosts.loop.post([this, alive] {
                                                           if (!alive.expired() && m_window)
                                                               m_window->close();
                                                       });
                                                   });
        m_view = new FaceSetupView(*m_model, m_hosts.loop, m_hosts.lockKeys, window);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FaceSetup::retranslate() {
    if (!m_window)
        return;
    m_window->setWindowTitle(QString::fromUtf8(FacePhrases::title.text().data(), qsizetype(FacePhrases::title.text().size())));
    if (m_view)
        m_view->retranslate();
}

void FaceSetup::windowWillClose() {
    if (!m_window)
        return;
    if (m_model)
        m_model->stopCamera();
    if (!(m_hosts.isSetUp && m_hosts.isSetUp()))
        m_hosts.settings.faceUnlock.set(false);
    // The view before its model; the window itself after this event, which it is handling.
    delete m_view;
    m_view = nullptr;
    QWidget* window = m_window.release();
    window->hide();
    window->deleteLater();
    m_model.reset();
}

void FaceSetup::install() {
    FeatureRows::add(
        "faceUnlock",
        [](const FeatureRows::Place& place) -> QWidget* {
            return new FaceUnlockRow(FaceUnlock::shared(), place.parent);
        },
        true);
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        if (!hub.interactive())
            return nullptr;
        auto check = std::make_shared<PamPasswordCheck>();
        auto vault = std::make_shared<FaceVault>(
            std::make_shared<SecretServiceKeychain>(), [check](std::string_view password) {
                return check->verify(PamPasswordCheck::currentUser(), password);
            });
        const auto models = Paths::fromEnvironment().applicationSupport / "Models";
        auto engine = FaceEngine::fromModels(models);
        RunLoop& loop = hub.loop();
        auto network = std::make_shared<FaceNetworkInstall>(FaceNetworkInstall::Hosts{
            loop, models, FaceNetwork::source(), nullptr, nullptr, [engine] { engine->reopen(); }});
        auto modelHosts = [&loop, vault, engine, network](std::function<void(QImage)> picture) {
            FaceCamera::SourceMaker maker = [&loop, picture, system = FaceCamera::systemSource()]()
                -> std::unique_ptr<CameraSource> {
                auto source = system ? system() : nullptr;
                if (!source)
                    return nullptr;
                return std::make_unique<PreviewTap>(std::move(source), loop, picture);
            };
            auto camera = std::make_shared<FaceCamera>(std::move(maker), engine);
            return FaceSetupModel::Hosts{
                loop,
                [camera](int every, FaceCamera::Handler handler) { camera->start(every, std::move(handler)); },
                [camera] { camera->stop(); },
                [] { return FaceCamera::allowed() || std::getenv("PELMORA_CAMERA_FILE"); },
                [engine] { return engine && engine->available(); },
                [vault](std::string_view password) { return vault->verify(password); },
                [](const std::vector<FacePrint>& prints, const std::string& password) {
                    FaceUnlock* service = FaceUnlock::shared();
                    return service && service->store(prints, password);
                },
                [](const std::string& password) {
                    FaceUnlock* service = FaceUnlock::shared();
                    return service && service->replacePassword(password);
                },
                [] {
                    if (FaceUnlock* service = FaceUnlock::shared())
                        service->saved();
                },
                nullptr, network};
        };
        auto setup = std::make_shared<FaceSetup>(FaceSetup::Hosts{
            loop, hub.settings, [vault] { return vault->isSetUp(); }, modelHosts,
            lockShortcutKeys(desktopScreensaverShortcut())});
        FaceUnlock::setSetupOpener([](bool passwordOnly) {
            if (FaceSetup* shown = FaceSetup::shared())
                shown->show(passwordOnly);
        });
        // The open window follows a change of language at once.
        struct Installed {
            std::shared_ptr<FaceSetup> setup;
            FeatureHub& hub;
            int languageObserver;
            ~Installed() { hub.unobserve(languageObserver); }
        };
        FaceSetup* shown = setup.get();
        const int observer = hub.observe([shown](FeatureHub::Field field) {
            if (field == FeatureHub::Field::language)
                shown->retranslate();
        });
        return std::shared_ptr<Installed>(new Installed{setup, hub, observer});
    });
}

} // namespace pelmora
