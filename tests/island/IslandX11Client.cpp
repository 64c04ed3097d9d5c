// SPDX-License-Identifier: MIT
// A small Qt client for the island's desktop tests. "target": a frameless window over the
// top of the screen that reports "click X Y" for each press reaching it. "drag FILE": a frameless
// window at 0,500 that starts a file drag of FILE once the pointer moves with the button held
// and reports "dragging", then "dropped N" with the action the target took.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Client : public QWidget {
public:
    explicit Client(QString file) : m_file(std::move(file)) { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed = true;
        const QPoint p = event->globalPosition().toPoint();
        std::printf("click %d %d\n", p.x(), p.y());
        std::fflush(stdout);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }
    void mouseMoveEvent(QMouseEvent*) override {
        if (m_file.isEmpty() || !m_pressed || m_dragging)
            return;
        m_dragging = true;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_file)});
        drag->setMimeData(mime);
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
        m_dragging = false;
        m_pressed = false;
    }

private:
    QString m_file;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString mode = argv[1];
    Client client(mode == "drag" && argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    client.setWindowTitle("island-" + mode);
    if (mode == "target")
        client.setGeometry(0, 0, 1280, 700);
    else
        client.setGeometry(0, 500, 400, 300);
    client.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
