// SPDX-License-Identifier: MIT
// The card's Journal button on a private session bus: the file manager's ShowItems call, and
// xdg-open when no file manager answers.
#include "assistant/MindCard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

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

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(MindCardBus, JournalShowsTheFolderOrOpensIt) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test program runs on a session bus of its own";
    std::string pattern = (fs::temp_directory_path() / "mindcard-bus-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path journal = root / "Ostrel" / "journal";
    const auto reveal = pelmora::MindCard::desktop().reveal;

    FileManagerRecorder recorder;
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &recorder));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    reveal(journal);
    ASSERT_TRUE(waitFor([&] { return !recorder.shown.isEmpty(); }));
    EXPECT_EQ(recorder.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(journal.string())).toString()});

    // Nobody on the bus: the folder goes to xdg-open (a stand-in on the PATH records it).
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path record = root / "opened";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf %s \"$1\" > '" << record.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    reveal(journal);
    ASSERT_TRUE(waitFor([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    std::ifstream in(record);
    std::string opened((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(opened, journal.string());
    fs::remove_all(root);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
