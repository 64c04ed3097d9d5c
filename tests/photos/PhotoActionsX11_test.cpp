// SPDX-License-Identifier: MIT
// The desktop's photo actions on real files, a private X server and a private session bus:
// opening through xdg-open, showing through the file manager's ShowItems (its folder opened
// when no file manager answers), and copying as other programs read it back.
#include "X11Session.h"
#include "host/ManualRunLoop.h"
#include "photos/PhotoActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QMimeData>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using pelmora::test::X11Session;

// Owns org.freedesktop.FileManager1 and keeps what ShowItems was asked.
class FileManagerRecorder : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown = message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

bool waitFor(pelmora::ManualRunLoop& loop, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 15000) {
        loop.runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

QString xclip(const QString& target) {
    QProcess process;
    process.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    process.waitForStarted(10000);
    QElapsedTimer waited;
    waited.start();
    // The selection is served from this event loop while xclip asks for it.
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(PhotoActionsX11, OpenRevealAndCopyARealPicture) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    auto session = X11Session::start();
    ASSERT_TRUE(session) << "Xvfb did not come up";
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "photo-actions";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    std::string pattern = (fs::temp_directory_path() / "photo-actions-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path pictures = root / "My Pictures";
    fs::create_directories(pictures);
    const fs::path picture = pictures / "owl -x; $(true).png";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    // xdg-open stands in on the PATH and records its arguments, one per line.
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path record = root / "opened";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);

    pelmora::ManualRunLoop loop;
    pelmora::PhotoActions actions(pelmora::PhotoActions::desktop(loop));
    const pelmora::PhotoHit hit{"file", picture.string(), "owl", std::nullopt};

    actions.open(hit);
    ASSERT_TRUE(waitFor(loop, [&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    EXPECT_EQ(read(record), "1\n" + picture.string() + "\n");
    fs::remove(record);

    FileManagerRecorder recorder;
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &recorder));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    actions.reveal(hit);
    ASSERT_TRUE(waitFor(loop, [&] { return !recorder.shown.isEmpty(); }));
    EXPECT_EQ(recorder.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(picture.string())).toString()});
    EXPECT_FALSE(fs::exists(record));

    // Nobody on the bus: the picture's folder opens instead.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    actions.reveal(hit);
    ASSERT_TRUE(waitFor(loop, [&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    EXPECT_EQ(read(record), "1\n" + pictures.string() + "\n");

    actions.copy(hit);
    ASSERT_TRUE(waitFor(loop, [&] { return QGuiApplication::clipboard()->mimeData()->hasUrls(); }));
    const QString url = QUrl::fromLocalFile(QString::fromStdString(picture.string())).toString(QUrl::FullyEncoded);
    EXPECT_EQ(xclip("text/uri-list").trimmed(), url);
    EXPECT_EQ(xclip("x-special/gnome-copied-files"), "copy\n" + url);

    // A picture that has no file does nothing, silently.
    fs::remove(record);
    actions.open({"library", "gone", "gone", std::nullopt});
    actions.open({"file", "relative.png", "relative", std::nullopt});
    for (int i = 0; i < 50; ++i) {
        loop.runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(fs::exists(record));
    fs::remove_all(root);
}

} // namespace
