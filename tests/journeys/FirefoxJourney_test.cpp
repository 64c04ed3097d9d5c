// SPDX-License-Identifier: MIT
// The browser bridge with Debian's Firefox ESR: the program started in a fresh home, then Firefox
// for the first time, headless, with a fresh profile, shut in a network of its own that holds only
// its loopback, with a site on 127.0.0.1 that lets no other origin read it. The extension's
// Firefox build is installed as a temporary add-on from the program's copy; the host starts from
// Firefox with Firefox's arguments and answers the popup; the popup mutes the sound and sets its
// level; a picture put on the shelf through the page's context menu lands there; a slow
// download's progress moves on the island. Firefox is driven over its remote protocol
// (Marionette), whose port inside that network a relay carries out to this test.
#include "BrowserSites.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <numeric>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::BrowserSites;
using pelmora::test::eventually;
using pelmora::test::fileText;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

namespace fs = std::filesystem;

// Inside Firefox's own network, where no other program listens.
constexpr int kMarionettePort = 2828;

// Marionette's protocol: each message its length in decimal, a colon and a JSON array; a command
// [0, id, name, parameters] is answered [1, id, error, result].
class Marionette {
public:
    explicit Marionette(int fd) : m_fd(fd) {}
    ~Marionette() { ::close(m_fd); }

    // The greeting Firefox sends first, once its remote protocol listens.
    bool greeted(std::chrono::milliseconds timeout) { return next(timeout).has_value(); }

    // The command's result ("value" for most); none on an error (its words in `error`).
    std::optional<QJsonValue> call(const QString& name, const QJsonObject& params = {},
                                   std::chrono::milliseconds timeout = 30s) {
        const int id = ++m_next;
        const QByteArray body = QJsonDocument(QJsonArray{0, id, name, params}).toJson(QJsonDocument::Compact);
        const QByteArray bytes = QByteArray::number(body.size()) + ':' + body;
        if (::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
            error = "the connection is gone";
            return std::nullopt;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const auto message = next(std::max(left, 0ms));
            if (!message) {
                error = name.toStdString() + " got no answer";
                return std::nullopt;
            }
            if (message->size() < 4 || message->at(0).toInt() != 1 || message->at(1).toInt() != id)
                continue;
            if (!message->at(2).isNull()) {
                error = QJsonDocument(message->at(2).toObject()).toJson(QJsonDocument::Compact).left(600).toStdString();
                return std::nullopt;
            }
            const QJsonValue result = message->at(3);
            return result.isObject() && result.toObject().contains("value") ? result.toObject().value("value") : result;
        }
    }
    // A script's value in the browser's own windows (its menus and prompts), promises awaited.
    std::optional<QJsonValue> inBrowser(const QString& script) {
        if (!call("Marionette:SetContext", {{"value", "chrome"}}))
            return std::nullopt;
        auto value = call("WebDriver:ExecuteScript", {{"script", "return (async () => {" + script + "})();"}, {"args", QJsonArray{}}});
        call("Marionette:SetContext", {{"value", "content"}});
        return value;
    }
    // The same in the page in front.
    std::optional<QJsonValue> inPage(const QString& script) {
        return call("WebDriver:ExecuteScript", {{"script", "return (async () => {" + script + "})();"}, {"args", QJsonArray{}}});
    }
    // The page element the selector finds first, as the protocol names it.
    std::optional<QJsonObject> element(const QString& selector) {
        const auto found = call("WebDriver:FindElement", {{"using", "css selector"}, {"value", selector}});
        if (!found || !found->isObject())
            return std::nullopt;
        return found->toObject();
    }
    static QString elementId(const QJsonObject& element) { return element.begin().value().toString(); }

    std::string error;

private:
    std::optional<QJsonArray> next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto colon = m_buffer.find(':');
            if (colon != std::string::npos) {
                const std::size_t length = std::stoul(m_buffer.substr(0, colon));
                if (m_buffer.size() >= colon + 1 + length) {
                    const QByteArray body = QByteArray::fromStdString(m_buffer.substr(colon + 1, length));
                    m_buffer.erase(0, colon + 1 + length);
                    const QJsonDocument document = QJsonDocument::fromJson(body);
                    return document.isArray() ? document.array() : QJsonArray{};
                }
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

    int m_fd;
    int m_next = 0;
    std::string m_buffer;
};

class FirefoxJourney : public Journey {
protected:
    JourneyDesktop::Options options() const override {
        JourneyDesktop::Options o;
        o.sound = true;
        return o;
    }
    std::vector<std::string> peers() const override { return {"firefox-esr", "unshare", "ip", "bash", "tesseract", "pactl"}; }

    fs::path copy() const { return desktop->home() / ".local/share/PELMORA/Extension-Firefox"; }
    fs::path hostManifest() const { return desktop->home() / ".mozilla/native-messaging-hosts/com.pelmora.bridge.json"; }

    // Firefox for the first time, with the site and the relay beside it, in a network of their
    // own: their loopback is all they reach. The reason in `why` when it did not start.
    bool startFirefox(std::string& why) {
        const std::string tools = std::string(PELMORA_BINARY_DIR) + "/tests/journeys/";
        m_log = desktop->home().parent_path() / "firefox.log";
        const std::string browser =
            "'" + tools + "journey_tcp_relay' " + std::to_string(kMarionettePort) +
            " 240 &\nexec firefox-esr --headless --marionette -remote-allow-system-access "
            "--no-remote about:blank 3>&- >>'" + m_log.string() + "' 2>&1\n";
        int control = -1;
        m_firefox = BrowserSites::start(*desktop, browser, control, why);
        if (!m_firefox)
            return false;
        m_remote = std::make_unique<Marionette>(control);
        // A first start makes the profile, which takes long on a loaded machine.
        if (!m_remote->greeted(180s) || !m_remote->call("WebDriver:NewSession", {{"capabilities", QJsonObject{}}})) {
            const auto status = m_firefox->wait(100ms);
            why = "Firefox's remote protocol did not answer (status " +
                  (status ? std::to_string(*status) : std::string("none")) + ", " + m_remote->error +
                  "): " + fileText(m_log).substr(0, 2000);
            return false;
        }
        return true;
    }
    std::string firefoxLog() const { return fileText(m_log).substr(0, 3000); }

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
    // What Firefox has of its downloads, for a failure's message.
    std::string downloads() {
        const auto list = m_remote->inBrowser(R"(
            const { Downloads } = ChromeUtils.importESModule('resource://gre/modules/Downloads.sys.mjs');
            const all = await (await Downloads.getList(Downloads.ALL)).getAll();
            return JSON.stringify(all.map((d) => [d.source.url, d.target.path, d.currentBytes, d.totalBytes, d.succeeded, d.error && String(d.error)]));)");
        return list ? list->toString().toStdString() : m_remote->error;
    }
    std::string folderListing() const {
        std::string out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(desktop->home() / "Downloads", error))
            out += entry.path().filename().string() + " ";
        return out;
    }
    std::string sink(const std::string& what) { return desktop->run({"pactl", what, "@DEFAULT_SINK@"}).output; }

    void TearDown() override {
        m_remote.reset();
        m_firefox.reset();
        Journey::TearDown();
    }

    std::unique_ptr<TestProcess> m_firefox;
    std::unique_ptr<Marionette> m_remote;
    fs::path m_log;
};

TEST_F(FirefoxJourney, FirefoxStartsTheHostItsPopupMutesAPictureGoesOnTheShelfFromTheMenuAndADownloadMoves) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    // The person's copy of the Firefox build, which they load as an add-on; Firefox never ran here.
    ASSERT_TRUE(eventually([&] { return fs::exists(copy() / "manifest.json"); }, 20s)) << "no copy of the Firefox build";
    ASSERT_FALSE(fs::exists(desktop->home() / ".mozilla"));

    std::string why;
    if (!startFirefox(why)) {
        if (why.starts_with("no network namespace"))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    // Firefox made its profile after the program started: the program writes the manifest where
    // Firefox reads it.
    ASSERT_TRUE(eventually([&] { return fs::exists(hostManifest()); }, 10s)) << "no host manifest for Firefox";
    EXPECT_NE(fileText(hostManifest()).find(PELMORA_PROGRAM), std::string::npos) << fileText(hostManifest());

    const auto installed = m_remote->call("Addon:Install", {{"path", QString::fromStdString(copy().string())}, {"temporary", true}});
    ASSERT_TRUE(installed) << m_remote->error;
    ASSERT_EQ(installed->toString(), "bridge@pelmora.com");

    // The popup, as its button opens it: the program's state came back through the host that
    // Firefox started.
    const auto popup = m_remote->inBrowser("return WebExtensionPolicy.getByID('bridge@pelmora.com').getURL('popup.html');");
    ASSERT_TRUE(popup && popup->isString()) << m_remote->error;
    QString line;
    EXPECT_TRUE(eventually([&] {
        if (!m_remote->call("WebDriver:Navigate", {{"url", popup->toString()}}))
            return false;
        bool answered = false;
        eventually([&] {
            const auto text = m_remote->inPage("return document.getElementById('line').textContent;");
            line = text ? text->toString() : QString();
            answered = line.size() > 8 && line.startsWith("PELMORA ") && line.at(8).isDigit();
            return answered;
        }, 3s);
        return answered;
    }, 40s)) << "the popup says \"" << line.toStdString() << "\"; " << desktop->programLog().substr(0, 1500) << firefoxLog();
    // The program took the browser's word.
    EXPECT_TRUE(eventually([&] { return desktop->settings().find("\"Firefox\"") != std::string::npos; }, 10s))
        << desktop->settings();

    // Mute and the level, from the popup's own controls.
    ASSERT_EQ(sink("get-sink-mute"), "Mute: no\n");
    const auto mute = m_remote->element("#mute");
    ASSERT_TRUE(mute) << m_remote->error;
    ASSERT_TRUE(m_remote->call("WebDriver:ElementClick", {{"id", Marionette::elementId(*mute)}})) << m_remote->error;
    EXPECT_TRUE(eventually([&] { return sink("get-sink-mute") == "Mute: yes\n"; }, 10s)) << sink("get-sink-mute");
    // The slider moved to 30 %: its input event, as a drag gives it, which also unmutes.
    ASSERT_TRUE(m_remote->inPage("const v = document.getElementById('volume'); v.value = '0.3';"
                                 "v.dispatchEvent(new Event('input')); return true;"));
    EXPECT_TRUE(eventually([&] { return sink("get-sink-volume").find(" 30% ") != std::string::npos; }, 10s))
        << sink("get-sink-volume");
    EXPECT_TRUE(eventually([&] { return sink("get-sink-mute") == "Mute: no\n"; }, 10s));

    // The site's picture, right-clicked, and "Put the picture on the PELMORA shelf" chosen from the
    // extension's entries in the page's menu.
    ASSERT_TRUE(m_remote->call("WebDriver:Navigate", {{"url", QString::fromStdString(BrowserSites::site() + "/")}})) << m_remote->error;
    const auto image = m_remote->element("#picture");
    ASSERT_TRUE(image) << m_remote->error;
    const QJsonObject rightClick{
        {"type", "pointer"}, {"id", "mouse"}, {"parameters", QJsonObject{{"pointerType", "mouse"}}},
        {"actions", QJsonArray{QJsonObject{{"type", "pointerMove"}, {"origin", *image}, {"x", 0}, {"y", 0}},
                               QJsonObject{{"type", "pointerDown"}, {"button", 2}},
                               QJsonObject{{"type", "pointerUp"}, {"button", 2}}}}};
    ASSERT_TRUE(m_remote->call("WebDriver:PerformActions", {{"actions", QJsonArray{rightClick}}})) << m_remote->error;
    const auto chosen = m_remote->inBrowser(R"(
        const menu = document.getElementById('contentAreaContextMenu');
        for (let i = 0; i < 50 && menu.state !== 'open'; ++i) await new Promise((r) => setTimeout(r, 100));
        const entry = [...menu.querySelectorAll('menuitem')].find((e) => e.getAttribute('label') === 'Put the picture on the PELMORA shelf');
        if (!entry) return 'the menu has no entry of the extension: ' + [...menu.querySelectorAll('menuitem')].map((e) => e.getAttribute('label')).join(', ');
        const group = entry.closest('menu');
        if (group) {
            const shown = new Promise((r) => group.menupopup.addEventListener('popupshown', r, { once: true }));
            group.openMenu(true);
            await shown;
        }
        entry.parentNode.activateItem(entry);
        return 'chosen';)");
    ASSERT_TRUE(chosen) << m_remote->error;
    ASSERT_EQ(chosen->toString(), "chosen");
    // The first save asks for the sites; "Deny": the page that shows the picture reads it.
    const auto denied = m_remote->inBrowser(R"(
        for (let i = 0; i < 100; ++i) {
            const asked = [...PopupNotifications.panel.children].find((n) => n.id.startsWith('addon-webext-permissions'));
            if (asked) { asked.secondaryButton.click(); return 'denied'; }
            await new Promise((r) => setTimeout(r, 100));
        }
        return 'not asked';)");
    ASSERT_TRUE(denied) << m_remote->error;
    EXPECT_EQ(denied->toString(), "denied");
    const fs::path shelved = desktop->home() / ".local/share/PELMORA/Shelf/picture.png";
    EXPECT_TRUE(eventually([&] { return fs::exists(shelved); }, 15s)) << "the picture did not reach the shelf";
    EXPECT_EQ(fileText(shelved), fileText(BrowserSites::picture())) << "the file is not the site's picture";

    // A download that comes slowly: the island shows its part received, growing.
    const auto link = m_remote->element("#download");
    ASSERT_TRUE(link) << m_remote->error;
    ASSERT_TRUE(m_remote->call("WebDriver:ElementClick", {{"id", Marionette::elementId(*link)}})) << m_remote->error;
    std::set<int> seen;
    std::set<std::string> listed;
    EXPECT_TRUE(eventually([&] {
        listed.insert(folderListing());
        for (int value : islandPercents())
            if (value < 100)
                seen.insert(value);
        return seen.size() >= 2;
    }, 30s)) << "the island showed " << seen.size() << " percentages of the download: "
             << desktop->screenText({JourneyDesktop::kWidth / 2 - 380, JourneyDesktop::kPanelHeight, 760, 44})
             << "; Firefox's downloads: " << downloads() << "; the folder held: "
             << std::accumulate(listed.begin(), listed.end(), std::string(), [](std::string all, const std::string& one) {
                    return all + "[" + one + "]";
                });
}

} // namespace
