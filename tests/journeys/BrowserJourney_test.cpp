// SPDX-License-Identifier: MIT
// The browser bridge with Debian's Chromium: the program started in a fresh home, then Chromium
// for the first time with the extension loaded unpacked from the program's copy, shut in a
// network of its own that holds only its loopback, with a site on 127.0.0.1 that lets no other
// origin read it. The host starts, the program's state reaches the extension, a picture saved
// through the extension lands as a file, and a slow download's progress moves on the island.
// Chromium is driven through its DevTools pipe, the way a person's clicks cannot be headless.
#include "JourneyDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

namespace fs = std::filesystem;

// Inside Chromium's own network, where no other program listens.
constexpr int kBrowserSitePort = 18080;
const std::string kBrowserSite = "http://127.0.0.1:" + std::to_string(kBrowserSitePort);

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The DevTools protocol over the pipe Chromium reads on its descriptor 3 and writes on 4 (both
// one socket here): JSON messages, each ended by a NUL.
class DevTools {
public:
    explicit DevTools(int fd) : m_fd(fd) {}
    ~DevTools() { ::close(m_fd); }

    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params = {}, const QString& session = {},
                                    std::chrono::milliseconds timeout = 10s) {
        const int id = ++m_next;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            message["sessionId"] = session;
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        if (::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t end; (end = m_buffer.find('\0')) != std::string::npos;) {
                const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(m_buffer.substr(0, end))).object();
                m_buffer.erase(0, end + 1);
                if (answer.value("id").toInt() == id)
                    return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, std::size_t(n));
        }
    }
    // The value of an expression in a target's page or worker, promises awaited; none on an
    // exception or no answer.
    std::optional<QJsonValue> evaluate(const QString& session, const QString& expression) {
        const auto answer = call("Runtime.evaluate",
                                 {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
        if (!answer || answer->contains("error") || answer->value("result").toObject().contains("exceptionDetails"))
            return std::nullopt;
        return answer->value("result").toObject().value("result").toObject().value("value");
    }
    std::vector<QJsonObject> targets() {
        std::vector<QJsonObject> out;
        if (const auto answer = call("Target.getTargets", {{"filter", QJsonArray{QJsonObject{}}}}))
            for (const QJsonValue& target : answer->value("result").toObject().value("targetInfos").toArray())
                out.push_back(target.toObject());
        return out;
    }
    QString attach(const QString& targetId) {
        const auto answer = call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
        return answer ? answer->value("result").toObject().value("sessionId").toString() : QString();
    }

private:
    int m_fd;
    int m_next = 0;
    std::string m_buffer;
};

class BrowserJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"chromium", "unshare", "ip", "tesseract"}; }

    fs::path profile() const { return desktop->home() / ".config/chromium"; }
    fs::path copy() const { return desktop->home() / ".local/share/PELMORA/Extension"; }
    static fs::path picture() { return fs::path(PELMORA_SOURCE_DIR) / "PELMORA/browser/Extension/icons/48.png"; }

    // Chromium for the first time, with the site beside it, in a network of their own: their
    // loopback is all they reach. The reason in `why` when it did not start.
    bool startChromium(std::string& why) {
        const auto probe = desktop->run({"unshare", "--user", "--map-root-user", "--net", "--pid", "--fork", "--kill-child",
                                         "--mount-proc", "/bin/sh", "-c", "ip link set lo up"});
        if (probe.status != 0) {
            why = "no network namespace with a loopback can be made here";
            return false;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            why = "no socket pair";
            return false;
        }
        const std::string server = std::string(PELMORA_BINARY_DIR) + "/tests/journeys/journey_web_server";
        const std::string log = (desktop->home().parent_path() / "chromium.log").string();
        std::string flags;
        for (const std::string& flag : std::vector<std::string>{
                 "--headless=new", "--no-sandbox", "--user-data-dir=" + profile().string(), "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--no-default-browser-check", "--password-store=basic", "--disable-features=Translate,OptimizationHints,MediaRouter",
              "--load-extension=" + copy().string(), "--remote-debugging-pipe", "about:blank"})
            flags += " '" + flag + "'";
        const std::string script = "ip link set lo up || exit 90\n'" + server + "' " + std::to_string(kBrowserSitePort) + " '" +
                                   picture().string() + "' 3>&- 4>&- >/dev/null &\nchromium" + flags + " 4>&3 2>>'" + log +
                                   "'\n";
        // The browser's processes end with the namespace's first one, which ends with unshare.
        m_chromium = TestProcess::start(pelmora::test::endingWithTheTest({"unshare", "--user", "--map-root-user", "--net",
                                                                          "--pid", "--fork", "--kill-child",
                                                                          "--mount-proc", "/bin/sh", "-c", script}),
                                        desktop->env(), pair[1], false);
        ::close(pair[1]);
        if (!m_chromium) {
            ::close(pair[0]);
            why = "unshare did not start";
            return false;
        }
        m_devtools = std::make_unique<DevTools>(pair[0]);
        if (!m_devtools->call("Browser.getVersion", {}, {}, 20s)) {
            const auto status = m_chromium->wait(100ms);
            why = "Chromium gave no DevTools answer (status " + (status ? std::to_string(*status) : std::string("none")) +
                  "): " + fileText(log).substr(0, 2000);
            return false;
        }
        return true;
    }
    // The extension's background worker, attached; its identifier in `id`.
    QString worker(QString& id) {
        QString session;
        eventually([&] {
            for (const QJsonObject& target : m_devtools->targets()) {
                const QString url = target.value("url").toString();
                if (target.value("type").toString() == "service_worker" && url.startsWith("chrome-extension://") &&
                    url.endsWith("/background.js")) {
                    id = url.section('/', 2, 2);
                    session = m_devtools->attach(target.value("targetId").toString());
                    return !session.isEmpty();
                }
            }
            return false;
        }, 30s);
        return session;
    }
    // The percentages the island shows now.
    std::set<int> islandPercents() {
        const JourneyDesktop::Rect top{JourneyDesktop::kWidth / 2 - 380, JourneyDesktop::kPanelHeight, 760, 44};
        std::set<int> found;
        const std::string text = desktop->screenText(top);
        static const std::regex percent("([0-9]{1,3}) ?%");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), percent); it != std::sregex_iterator(); ++it)
            found.insert(std::stoi((*it)[1]));
        return found;
    }

    void TearDown() override {
        m_devtools.reset();
        m_chromium.reset();
        Journey::TearDown();
    }

    std::unique_ptr<TestProcess> m_chromium;
    std::unique_ptr<DevTools> m_devtools;
};

TEST_F(BrowserJourney, ChromiumStartsTheHostSavesAPictureFromASiteWithoutCORSAndShowsADownloadMoving) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    // The person's copy of the extension, which they load unpacked; Chromium has never run here.
    ASSERT_TRUE(eventually([&] { return fs::exists(copy() / "manifest.json"); }, 20s)) << "no copy of the extension";
    ASSERT_FALSE(fs::exists(profile()));

    std::string why;
    if (!startChromium(why)) {
        if (why.starts_with("no network namespace"))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    // Chromium made its folder after the program started: the program writes the manifest there.
    const fs::path manifest = profile() / "NativeMessagingHosts/com.pelmora.bridge.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(manifest); }, 10s)) << "no host manifest in the new profile";
    EXPECT_NE(fileText(manifest).find(PELMORA_PROGRAM), std::string::npos) << fileText(manifest);

    QString id;
    const QString worker = this->worker(id);
    ASSERT_FALSE(worker.isEmpty()) << "the extension's worker did not start";
    // The host started, and the program's state came back through it.
    std::optional<QJsonValue> running;
    EXPECT_TRUE(eventually([&] {
        running = m_devtools->evaluate(worker, "latest.app.running === true && latest.app.version");
        return running && running->isString();
    }, 15s)) << "the program's state never reached the extension";
    // The program took the browser's word: the tools card says where it works.
    EXPECT_TRUE(eventually([&] { return desktop->settings().find("\"Chromium\"") != std::string::npos; }, 10s))
        << desktop->settings();

    // The site's page, and the toolbar button pressed on it, as a person's click gives the
    // extension that page.
    const auto opened = m_devtools->call("Target.createTarget", {{"url", QString::fromStdString(kBrowserSite + "/")}});
    ASSERT_TRUE(opened && opened->contains("result"));
    const QString pageTarget = opened->value("result").toObject().value("targetId").toString();
    const QString page = m_devtools->attach(pageTarget);
    ASSERT_TRUE(eventually([&] {
        const auto ready = m_devtools->evaluate(page, "document.readyState === 'complete' && document.getElementById('picture').naturalWidth");
        return ready && ready->toInt() > 0;
    }, 30s)) << "the site's page did not load: "
             << m_devtools->evaluate(page, "location.href + ' ' + document.documentElement.outerHTML").value_or(QJsonValue("?")).toString().toStdString();
    QString tab;
    for (const QJsonObject& target : m_devtools->targets())
        if (target.value("type").toString() == "tab" && target.value("url").toString().startsWith(QString::fromStdString(kBrowserSite)))
            tab = target.value("targetId").toString();
    ASSERT_FALSE(tab.isEmpty());
    const auto pressed = m_devtools->call("Extensions.triggerAction", {{"id", id}, {"targetId", tab}});
    ASSERT_TRUE(pressed && !pressed->contains("error")) << QJsonDocument(pressed.value_or(QJsonObject{})).toJson().toStdString();

    // "Save picture to PELMORA" on the picture, through the extension's own entry.
    const auto saved = m_devtools->evaluate(
        worker, QString::fromStdString("chrome.tabs.query({url: 'http://127.0.0.1/*'}).then(([tab]) => savePicture({srcUrl: '" +
                                       kBrowserSite + "/picture.png', frameId: 0}, tab)).then((answer) => JSON.stringify(answer))"));
    ASSERT_TRUE(saved) << "the save did not finish";
    const fs::path landed = desktop->home() / "Pictures/PELMORA/picture.png";
    EXPECT_NE(saved->toString().toStdString().find(landed.string()), std::string::npos) << saved->toString().toStdString();
    EXPECT_TRUE(eventually([&] { return fs::exists(landed); }, 5s));
    EXPECT_EQ(fileText(landed), fileText(picture())) << "the file is not the site's picture";

    // A download that comes slowly: the island shows its part received, growing.
    ASSERT_TRUE(m_devtools->evaluate(page, "document.getElementById('download').click(), true"));
    std::set<int> seen;
    EXPECT_TRUE(eventually([&] {
        for (int value : islandPercents())
            if (value < 100)
                seen.insert(value);
        return seen.size() >= 2;
    }, 20s)) << "the island showed " << seen.size() << " percentages of the download: "
             << desktop->screenText({JourneyDesktop::kWidth / 2 - 380, JourneyDesktop::kPanelHeight, 760, 44});
}

} // namespace
