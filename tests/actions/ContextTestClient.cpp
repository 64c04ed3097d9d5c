// SPDX-License-Identifier: MIT
// A window with a line of text, part of it selected and the focus in it; prints "ready" once it
// has the focus. With "--nothing" nothing is selected.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool nothing = argc > 1 && std::strcmp(argv[1], "--nothing") == 0;
    QLineEdit line("alpha beta gamma");
    line.resize(300, 40);
    line.show();
    line.activateWindow();
    line.setFocus();
    if (nothing)
        line.deselect();
    else
        line.setSelection(6, 4);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (line.hasFocus() && line.isActiveWindow()) {
            std::printf("ready\n");
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(50);
    return app.exec();
}
