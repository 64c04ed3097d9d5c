// SPDX-License-Identifier: MIT
// The shelf's desktop test's two windows, as another application would show them: "shelf-source"
// at 0,300 (300 × 300) starts a drag of the file given once the pointer moves with the button
// held and reports "dragging", then "dropped N" with the action the target took; "shelf-target"
// at 320,200 (600 × 500) is a window the drag is shaken over, which takes no drops.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QString file) : m_file(std::move(file)) { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void mousePressEvent(QMouseEvent*) override { m_pressed = true; }
    void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }
    void mouseMoveEvent(QMouseEvent*) override {
        if (!m_pressed || m_dragging)
            return;
        m_dragging = true;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_file)});
        drag->setMimeData(mime);
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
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
    Source source(QString::fromLocal8Bit(argv[1]));
    source.setWindowTitle("shelf-source");
    source.setGeometry(0, 300, 300, 300);
    QWidget target;
    target.setWindowFlags(Qt::FramelessWindowHint);
    target.setWindowTitle("shelf-target");
    target.setGeometry(320, 200, 600, 500);
    target.show();
    source.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
