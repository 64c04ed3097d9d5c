// SPDX-License-Identifier: MIT
// A call application for the call controls' tests: a main window named like the application, a
// meeting window with the microphone, camera and hang-up buttons in the language given ("en",
// "ru", "uk", "fr"), a settings button that is no toggle, a small control bar, and a "Call" menu.
// Prints "ready" once the main window is in front, then "pressed <label>" for every press.
#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Words {
    QString mute, unmute, camera, leave, settings;
};

void said(const QString& label) {
    std::printf("pressed %s\n", label.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string language = argc > 1 ? argv[1] : "en";
    const std::map<std::string, Words> words = {
        {"en", {"Mute (Ctrl+Shift+M)", "Unmute (Ctrl+Shift+M)", "Stop video", "Leave call", "Microphone settings"}},
        {"ru", {"Выключить микрофон", "Включить микрофон", "Выключить камеру", "Покинуть звонок", "Настройки микрофона"}},
        {"uk", {"Вимкнути мікрофон", "Увімкнути мікрофон", "Вимкнути камеру", "Покинути дзвінок", "Налаштування мікрофона"}},
        {"fr", {"Désactiver le micro", "Réactiver le micro", "Désactiver la caméra", "Terminer l'appel", "Réglages du micro"}},
    };
    const Words w = words.count(language) ? words.at(language) : words.at("en");

    QWidget meeting;
    meeting.setWindowTitle("Weekly sync");
    auto* row = new QHBoxLayout(&meeting);
    auto* settings = new QPushButton(w.settings);
    auto* mic = new QPushButton(w.mute);
    auto* camera = new QPushButton(w.camera);
    auto* leave = new QPushButton(w.leave);
    for (QPushButton* button : {settings, mic, camera, leave}) {
        row->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [button] { said(button->text()); });
    }
    // The microphone's label says what a press would do next.
    QObject::connect(mic, &QPushButton::clicked, [mic, w] { mic->setText(mic->text() == w.mute ? w.unmute : w.mute); });
    meeting.resize(800, 600);
    meeting.move(40, 40);
    meeting.show();

    QWidget bar;
    bar.setWindowTitle("Controls");
    bar.resize(200, 80);
    bar.show();

    QMainWindow main;
    main.setWindowTitle("Call app");
    main.menuBar()->addMenu("Call")->addAction("Hold", [] { said("Hold"); });
    main.resize(500, 400);
    main.show();
    main.activateWindow();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (main.isActiveWindow() && meeting.isVisible()) {
            std::printf("ready\n");
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(50);
    return app.exec();
}
