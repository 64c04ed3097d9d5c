// SPDX-License-Identifier: MIT
#include "host/FileManagerBus.h"
#include "host/FileManagerHost.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace pelmora;

namespace {

using Windows = QMap<QString, QStringList>;

// A file manager on a connection and thread of its own on the test's private bus: it owns
// org.freedesktop.FileManager1 and publishes its windows' locations, or (publishes = false) only
// has the methods every file manager has.
class FakeFileManager final : public QDBusVirtualObject {
public:
    Windows windows;
    bool publishes = true;
    std::atomic<int> asked{0};

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get"))
            return false;
        ++asked;
        if (!publishes || message.arguments().value(1).toString() != QLatin1String("OpenWindowsWithLocations")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                     QStringLiteral("No such property")));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(windows)))));
        return true;
    }
};

// The stand-in answers on a thread of its own, since the program's call blocks the test's.
class FileManagerBusTest : public ::testing::Test {
protected:
    void start() {
        qDBusRegisterMetaType<Windows>();
        m_thread.reset(QThread::create([this] {
            FakeFileManager fake;
            fake.windows = windows;
            fake.publishes = publishes;
            {
                QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-files"));
                bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake);
                bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
                m_ready = true;
                while (!m_stop)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                asked = fake.asked.load();
                bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
                bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-files"));
        }));
        m_thread->start();
        while (!m_ready)
            QThread::yieldCurrentThread();
    }
    // Stops the stand-in; `asked` then holds how often it was asked.
    void stop() {
        m_stop = true;
        if (m_thread)
            m_thread->wait();
        m_thread.reset();
    }
    void TearDown() override { stop(); }

    Windows windows;
    bool publishes = true;
    std::atomic<int> asked{0};

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
};

} // namespace

TEST(FileManagerFolderTest, OnlyALocalFolderEveryWindowShowsIsThePastesFolder) {
    struct Case {
        FileManagerWindows windows;
        std::optional<std::filesystem::path> folder;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{{"/w/1", {"file:///home/ada/Pictures", "file:///tmp"}}}, "/home/ada/Pictures"},
        {{{"/w/1", {"file:///home/ada/My%20Photos/"}}}, "/home/ada/My Photos/"},
        {{{"/w/1", {"file://localhost/srv/x"}}}, "/srv/x"},
        {{{"/w/1", {"file:///a"}}, {"/w/2", {"file:///a"}}}, "/a"},
        {{{"/w/1", {"file:///a"}}, {"/w/2", {"file:///b"}}}, std::nullopt},
        {{{"/w/1", {}}, {"/w/2", {"file:///b"}}}, "/b"},
        {{{"/w/1", {"trash:///"}}}, std::nullopt},
        {{{"/w/1", {"sftp://host/home"}}}, std::nullopt},
        {{{"/w/1", {"file://elsewhere/home"}}}, std::nullopt},
        {{{"/w/1", {"file:///a%00b"}}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxFileManagers::shownFolder(c.windows), c.folder) << (c.folder ? c.folder->string() : "none");
}

TEST_F(FileManagerBusTest, NoFileManagerOnTheBusTellsNoFolder) {
    EXPECT_EQ(readFileManagerWindows(), std::nullopt);
    LinuxFileManagers managers([] { return readFileManagerWindows(); });
    EXPECT_FALSE(managers.tellsFolders());
    EXPECT_EQ(managers.folder(), std::nullopt);
}

TEST_F(FileManagerBusTest, TheFolderOfTheFileManagersWindowIsReadFromTheBus) {
    windows = {{QStringLiteral("/org/gnome/Nautilus/window/1"),
                      {QStringLiteral("file:///home/ada/Pictures"), QStringLiteral("file:///home/ada")}}};
    start();
    const auto windows = readFileManagerWindows();
    ASSERT_TRUE(windows);
    EXPECT_EQ(*windows, (FileManagerWindows{{"/org/gnome/Nautilus/window/1", {"file:///home/ada/Pictures", "file:///home/ada"}}}));
    LinuxFileManagers managers([] { return readFileManagerWindows(); });
    EXPECT_TRUE(managers.tellsFolders());
    EXPECT_EQ(managers.folder(), std::filesystem::path("/home/ada/Pictures"));
}

TEST_F(FileManagerBusTest, AFileManagerWithoutTheWindowsPropertyTellsNoFolder) {
    publishes = false;
    start();
    EXPECT_EQ(readFileManagerWindows(), std::nullopt);
    EXPECT_EQ(LinuxFileManagers([] { return readFileManagerWindows(); }).folder(), std::nullopt);
    stop();
    EXPECT_EQ(asked, 2);
}

