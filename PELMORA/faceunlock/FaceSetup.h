// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceSetupModel.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace pelmora {

class FaceSetupView;
class FaceUnlock;
class SuiteSettings;

// The face set-up window, one at a time. Closing it stops its camera and, when the keychain
// holds no set-up, switches face unlock off, so a first set-up left early leaves it off.
class FaceSetup {
public:
    struct Hosts {
        RunLoop& loop;
        SuiteSettings& settings;
        std::function<bool()> isSetUp;
        // A fresh model's hosts for each window; `picture` takes the camera's newest picture.
        std::function<FaceSetupModel::Hosts(std::function<void(QImage)> picture)> modelHosts;
        std::vector<std::string> lockKeys;
    };

    explicit FaceSetup(Hosts hosts);
    ~FaceSetup();
    FaceSetup(const FaceSetup&) = delete;
    FaceSetup& operator=(const FaceSetup&) = delete;

    // The window while one is installed (the running program's).
    static FaceSetup* shared();
    // Makes the shared window's owner when the hub starts, lets the service open it and puts
    // the settings row into the features pane's "faceUnlock" card.
    static void install();

    // Opens the window, or brings the open one forward (the mode then stays as it was).
    void show(bool passwordOnly);
    QWidget* window() const { return m_window.get(); }
    FaceSetupModel* model() const { return m_model.get(); }
    FaceSetupView* view() const { return m_view; }
    // What closing the window does; also run by its close button.
    void windowWillClose();
    // The open window's texts again, in the language now current.
    void retranslate();

private:
    Hosts m_hosts;
    std::unique_ptr<FaceSetupModel> m_model;
    std::unique_ptr<QWidget> m_window;
    FaceSetupView* m_view = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
