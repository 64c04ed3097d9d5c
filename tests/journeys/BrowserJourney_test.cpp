// SPDX-License-Identifier: MIT
// The browser bridge with Debian's Chromium: the program started in a fresh home, then Chromium
// for the first time on the journey's desktop with the extension loaded unpacked from the
// program's copy, shut in a network of its own that holds only its loopback, with two sites on
// 127.0.0.1 that let no other origin read them. The host starts, the program's state reaches the
// extension, a picture right-clicked and saved from the extension's entry of the page's menu
// lands as a file, one of another site lands only once the sites are allowed (refused, the
// extension's notice says why), and a slow download's progress moves on the island. The pointer
// and the keys go through xdotool as a person's; the DevTools pipe reads the extension's state,
// opens the page and reads where the page is on the screen.
#include "BrowserSites.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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


using Rect = JourneyDesktop::Rect;

struct Point {
    int x = 0, y = 0;
};

class BrowserJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"chromium", "unshare", "ip", "bash", "tesseract"}; }

    fs::path profile() const { return desktop->home() / ".config/chromium"; }
    fs::path copy() const { return desktop->home() / ".local/share/PELMORA/Extension"; }
    // Where "Save picture to PELMORA" keeps a picture.
    fs::path saved(const std::string& name) const { return desktop->home() / "Pictures/PELMORA" / name; }
    std::string savedFiles() const {
        std::string out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(desktop->home() / "Pictures/PELMORA", error))
            out += entry.path().filename().string() + " ";
        return out;
    }

    // Chromium for the first time, on the desktop, with the sites beside it in a network of their
    // own. Its window stays clear of the island and of the edge where its notices show. The
    // reason in `why` when it did not start.
    bool startChromium(std::string& why) {
        const std::string log = (desktop->home().parent_path() / "chromium.log").string();
        std::string flags;
        for (const std::string& flag : std::vector<std::string>{
                 "--no-sandbox", "--user-data-dir=" + profile().string(), "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-default-browser-check", "--password-store=basic",
                 "--disable-features=Translate,OptimizationHints,MediaRouter", "--window-position=0,200",
                 "--window-size=1000,700", "--load-extension=" + copy().string(), "--remote-debugging-pipe",
                 "about:blank"})
            flags += " '" + flag + "'";
        int control = -1;
        m_chromium = BrowserSites::start(*desktop, "chromium" + flags + " 4>&3 2>>'" + log + "'\n", control, why);
        if (!m_chromium)
            return false;
        m_devtools = std::make_unique<DevTools>(control);
        // A first start makes the profile, which takes long on a loaded machine.
        if (!m_devtools->call("Browser.getVersion", {}, {}, 60s)) {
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

    // The program, then Chromium for the first time: the host starts and the program's state
    // comes back through it. Skipped where no network of its own can be made.
    void startBoth() {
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
        m_worker = worker(id);
        ASSERT_FALSE(m_worker.isEmpty()) << "the extension's worker did not start";
        std::optional<QJsonValue> running;
        EXPECT_TRUE(eventually([&] {
            running = m_devtools->evaluate(m_worker, "latest.app.running === true && latest.app.version");
            return running && running->isString();
        }, 30s)) << "the program's state never reached the extension";
        // The program took the browser's word: the tools card says where it works.
        EXPECT_TRUE(eventually([&] { return desktop->settings().find("\"Chromium\"") != std::string::npos; }, 10s))
            << desktop->settings();
    }

    // The site's page in a tab in front, both its pictures shown.
    void openPage() {
        const auto opened = m_devtools->call("Target.createTarget", {{"url", QString::fromStdString(BrowserSites::site() + "/")}});
        ASSERT_TRUE(opened && opened->contains("result"));
        const QString target = opened->value("result").toObject().value("targetId").toString();
        m_page = m_devtools->attach(target);
        ASSERT_TRUE(eventually([&] {
            const auto ready = m_devtools->evaluate(
                m_page, "document.readyState === 'complete' && Math.min(document.getElementById('picture').naturalWidth, "
                        "document.getElementById('far').naturalWidth)");
            return ready && ready->toInt() > 0;
        }, 30s)) << "the site's page did not load with both its pictures: "
                 << m_devtools->evaluate(m_page, "location.href + ' ' + document.documentElement.outerHTML")
                        .value_or(QJsonValue("?"))
                        .toString()
                        .toStdString();
        m_devtools->call("Target.activateTarget", {{"targetId", target}});
    }

    // The middle of a page's element on the screen: the page says where its own top left corner is
    // as it sees the pointer pass over it. None, with why in `why`, when it did not see it.
    std::optional<Point> onScreen(const QString& selector, std::string& why) {
        m_devtools->evaluate(m_page, "if (!window.journeyWatched) { window.journeyWatched = true; "
                                     "addEventListener('mousemove', (e) => { window.journeyCorner = "
                                     "[e.screenX - e.clientX, e.screenY - e.clientY]; }, true); } "
                                     "window.journeyCorner = null; true");
        const auto frame = m_devtools->evaluate(m_page, "[screenX, screenY, outerWidth, outerHeight]");
        if (!frame || frame->toArray().size() != 4) {
            why = "the page did not say where its window is";
            return std::nullopt;
        }
        const QJsonArray f = frame->toArray();
        const Point inside{f[0].toInt() + f[2].toInt() / 2, f[1].toInt() + f[3].toInt() * 3 / 4};
        std::optional<QJsonValue> corner;
        if (!eventually([&] {
                desktop->hover(inside.x, inside.y);
                corner = m_devtools->evaluate(m_page, "window.journeyCorner");
                return corner && corner->toArray().size() == 2;
            }, 15s)) {
            why = "the page never saw the pointer at " + std::to_string(inside.x) + "," + std::to_string(inside.y);
            return std::nullopt;
        }
        const auto box = m_devtools->evaluate(m_page, "(() => { const r = document.querySelector('" + selector +
                                                          "').getBoundingClientRect(); "
                                                          "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()");
        if (!box || box->toArray().size() != 2) {
            why = "the page has no " + selector.toStdString();
            return std::nullopt;
        }
        return Point{corner->toArray()[0].toInt() + box->toArray()[0].toInt(),
                     corner->toArray()[1].toInt() + box->toArray()[1].toInt()};
    }

    // The page's element right-clicked, and an entry of the extension chosen from the page's menu,
    // where its entries are a submenu under its name. Empty when done, else what was not there.
    std::string chooseFromMenu(const QString& selector, const std::string& entry) {
        std::string why;
        const auto at = onScreen(selector, why);
        if (!at)
            return why;
        if (!desktop->click(at->x, at->y, 3))
            return "xdotool did not right-click";
        const Rect around{at->x - 10, at->y - 300, 1000, 760};
        std::optional<Rect> group;
        if (!eventually([&] { return (group = desktop->findText(around, "PELMORA")).has_value(); }, 20s))
            return "the page's menu showed no \"PELMORA\": " + desktop->screenText(around);
        if (!desktop->click(group->x + group->width / 2, group->y + group->height / 2))
            return "xdotool did not click";
        const Rect beside{group->x, group->y - 200, 900, 400};
        std::optional<Rect> found;
        if (!eventually([&] { return (found = desktop->findText(beside, entry)).has_value(); }, 20s))
            return "the extension's submenu showed no \"" + entry + "\": " + desktop->screenText(beside);
        if (!desktop->click(found->x + found->width / 2, found->y + found->height / 2))
            return "xdotool did not click";
        return {};
    }

    // The extension's question for the sites, as Chromium shows it over the page: its title.
    std::optional<Rect> sitesQuestion() {
        const Rect upper{0, JourneyDesktop::kPanelHeight, 1000, 600};
        std::optional<Rect> title;
        eventually([&] { return (title = desktop->findText(upper, "requested additional")).has_value(); }, 20s);
        return title;
    }
    // Where Chromium shows its notices on this desktop: the top right corner, under the panel.
    // Mostly the notice's light box, so its text is read as it is.
    static Rect noticeCorner() { return {JourneyDesktop::kWidth - 400, JourneyDesktop::kPanelHeight, 400, 200}; }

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
    QString m_worker, m_page;
};

TEST_F(BrowserJourney, ChromiumStartsTheHostAPictureOfAnotherSiteIsRefusedTheSitesOwnIsSavedFromTheMenuAndADownloadMoves) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(openPage());

    // "Save picture to PELMORA" on the other site's picture: the first save asks for the sites,
    // and the person refuses (Escape, as the question's default button is its refusal). That site
    // lets no other origin read it, so nothing lands and the extension's notice says why.
    std::string failed = chooseFromMenu("#far", "Save picture to");
    ASSERT_EQ(failed, "");
    const auto question = sitesQuestion();
    ASSERT_TRUE(question) << "Chromium did not ask for the sites: " << desktop->screenText({0, 0, 1000, 700});
    ASSERT_TRUE(desktop->key("Escape"));
    EXPECT_TRUE(eventually([&] { return desktop->findFaintText(noticeCorner(), "does not let the picture").has_value(); }, 20s))
        << "no notice that the site did not let the picture be read: " << desktop->screenText(noticeCorner());
    EXPECT_TRUE(desktop->findFaintText(noticeCorner(), "was not saved to").has_value()) << desktop->screenText(noticeCorner());
    EXPECT_EQ(savedFiles(), "") << "a refused picture of another site was kept";

    // The page's own picture: the page that shows it reads it, so it lands without the sites.
    failed = chooseFromMenu("#picture", "Save picture to");
    ASSERT_EQ(failed, "");
    EXPECT_TRUE(eventually([&] { return fs::exists(saved("picture.png")); }, 20s))
        << "the site's own picture did not land; the folder holds: " << savedFiles();
    EXPECT_TRUE(fileText(saved("picture.png")) == fileText(BrowserSites::picture())) << "the file is not the site's picture";
    EXPECT_FALSE(fs::exists(saved("far.png")));

    // A download that comes slowly, its link clicked: the island shows its part received, growing.
    std::string why;
    const auto link = onScreen("#download", why);
    ASSERT_TRUE(link) << why;
    ASSERT_TRUE(desktop->click(link->x, link->y));
    std::set<int> seen;
    EXPECT_TRUE(eventually([&] {
        for (int value : islandPercents())
            if (value < 100)
                seen.insert(value);
        return seen.size() >= 2;
    }, 30s)) << "the island showed " << seen.size() << " percentages of the download: "
             << desktop->screenText({JourneyDesktop::kWidth / 2 - 380, JourneyDesktop::kPanelHeight, 760, 44});
}

TEST_F(BrowserJourney, APictureOfAnotherSiteIsSavedFromThePagesMenuOnceThePersonAllowsTheSites) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(openPage());

    // The first save asks for the sites; "Allow": the extension reads the picture itself.
    ASSERT_EQ(chooseFromMenu("#far", "Save picture to"), "");
    const auto question = sitesQuestion();
    ASSERT_TRUE(question) << "Chromium did not ask for the sites: " << desktop->screenText({0, 0, 1000, 700});
    const Rect buttons{question->x - 260, question->y - 10, 480, 230};
    std::optional<Rect> allow;
    ASSERT_TRUE(eventually([&] { return (allow = desktop->findText(buttons, "Allow")).has_value(); }, 10s))
        << "the question has no \"Allow\": " << desktop->screenText(buttons);
    ASSERT_TRUE(desktop->click(allow->x + allow->width / 2, allow->y + allow->height / 2));
    EXPECT_TRUE(eventually([&] { return fs::exists(saved("far.png")); }, 20s))
        << "the other site's picture did not land; the folder holds: " << savedFiles()
        << "; the corner shows: " << desktop->screenText(noticeCorner());
    EXPECT_TRUE(fileText(saved("far.png")) == fileText(BrowserSites::picture())) << "the file is not the other site's picture";
}

} // namespace
