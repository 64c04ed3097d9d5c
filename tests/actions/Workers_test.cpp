// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/Clipboard.h"
#include "actions/Notes.h"
#include "actions/QRCode.h"
#include "actions/WebPage.h"

#include <Base/ChildProcess.h>

#include <httplib.h>

#include <atomic>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Pages on loopback.
class Pages {
public:
    Pages() {
        m_server.Get("/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests;
            if (const auto to = redirects.find(request.matches[1].str()); to != redirects.end()) {
                response.set_redirect(to->second);
                return;
            }
            const auto it = pages.find(request.matches[1].str());
            if (it == pages.end()) {
                response.status = 404;
                response.set_content("<html><body><p>" + std::string(120, 'n') + "</p></body></html>", "text/html");
                return;
            }
            userAgent = request.get_header_value("User-Agent");
            response.set_content(it->second, "text/html");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing to a server that has not started listening yet.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Pages() {
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path; }

    std::string url(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(m_port) + "/" + path;
    }

    std::map<std::string, std::string> pages;
    std::map<std::string, std::string> redirects; // path: where it sends the reader
    std::atomic<int> requests = 0;
    std::string userAgent;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

std::string words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "word ";
    return text;
}

} // namespace

TEST(WebPage, ExtractsTheReadableText) {
    const std::string body = "<html><head><title>A &amp; <b>B</b> </title><SCRIPT>x()</SCRIPT><style>p{}</style></head>"
                             "<body><nav>menu</nav><script>one()</script>kept<script>two()</script>"
                             "<h1>Head</h1><p>First&nbsp;para &lt;b&gt; &amp;lt; it&#39;s &rsquo; &mdash; &copy;</p>\n\n\n  \n"
                             "<div>Second   \t para<br/>line<BR >next</div><footer>foot</footer>" +
                             words(10) + "</body></html>";
    auto text = WebPage::extract(body, "https://ex.example/a");
    ASSERT_TRUE(text.ok()) << text.error().description();
    EXPECT_EQ(*text, "Page: A &amp; B\nURL: https://ex.example/a\n\nA & B kept Head\n First para <b> &lt; it's ’ — &copy;\n\n"
                     " Second para\nline\nnext\n " + words(10).substr(0, 49));
}

TEST(WebPage, ShortPagesAreUnreadableAndLongOnesAreCut) {
    const std::string eighty(80, 'a');
    auto shortPage = WebPage::extract("<p>" + eighty + "</p>", "u");
    ASSERT_FALSE(shortPage.ok());
    EXPECT_EQ(shortPage.error().description(), "This page has no readable text");
    auto enough = WebPage::extract("<p>" + eighty + "é</p>", "u");
    ASSERT_TRUE(enough.ok());
    EXPECT_EQ(*enough, "Page: \nURL: u\n\n" + eighty + "é");
    // Combining marks make one character with their base: 80 of them are still too few.
    std::string combined;
    for (int i = 0; i < 80; ++i)
        combined += "e\u0301";
    EXPECT_FALSE(WebPage::extract(combined + "  ", "u").ok());

    auto cut = WebPage::extract(std::string(50'000, 'z'), "u");
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->size(), std::string("Page: \nURL: u\n\n").size() + WebPage::maxCharacters);
    // Bytes that are not UTF-8 become replacement characters.
    auto latin = WebPage::extract(std::string(100, '\xE9'), "u");
    ASSERT_TRUE(latin.ok());
    EXPECT_NE(latin->find("\uFFFD\uFFFD"), std::string::npos);
}

TEST(WebPage, HostilePagesStayLinear) {
    // Unclosed elements and endless "<" would make a backtracking pattern crawl.
    std::string page = "<title>" + std::string(1'500'000, '<') + std::string(1'400'000, 'a');
    auto text = WebPage::extract(page, "u");
    ASSERT_TRUE(text.ok());
    std::string scripts;
    for (int i = 0; i < 100'000; ++i)
        scripts += "<script x";
    auto unclosed = WebPage::extract(scripts, "u");
    ASSERT_TRUE(unclosed.ok());
    EXPECT_NE(unclosed->find("<script x<script x"), std::string::npos);
}

TEST(WebPage, DownloadsOverLoopbackHttpOnly) {
    Pages pages;
    pages.pages["article"] = "<html><title>T</title><body><p>" + words(30) + "</p></body></html>";
    pages.pages["big"] = std::string(3'500'000, 'q');
    auto text = WebPage::text(pages.url("article"));
    ASSERT_TRUE(text.ok()) << text.error().description();
    EXPECT_TRUE(text->starts_with("Page: T\nURL: " + pages.url("article") + "\n\nT word word"));
    EXPECT_NE(pages.userAgent.find("Mozilla/5.0"), std::string::npos);

    auto missing = WebPage::text(pages.url("nothing-here"));
    ASSERT_TRUE(missing.ok()); // an error page with enough text is read like any other
    EXPECT_NE(missing->find("nnnn"), std::string::npos);

    auto big = WebPage::text(pages.url("big"));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(std::count(big->begin(), big->end(), 'q'), static_cast<long>(WebPage::maxCharacters));

    EXPECT_FALSE(WebPage::text("file:///etc/passwd").ok());
    EXPECT_FALSE(WebPage::text("javascript:alert(1)").ok());
    auto refused = WebPage::text("http://127.0.0.1:1/x");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ActionError::Kind::other);
}

TEST(QRCode, ImagesDecodeBackToTheirText) {
    EXPECT_FALSE(QRCode::image(""));
    EXPECT_FALSE(QRCode::image(std::string(2001, 'a')));
    std::string wide;
    for (int i = 0; i < 700; ++i)
        wide += "€";
    EXPECT_FALSE(QRCode::image(wide));
    ASSERT_TRUE(QRCode::image(std::string(2000, 'a')));

    ActionsFolder dir;
    for (const std::string& text : {std::string("pelmora://pair?code=42&x=Привет"), std::string(1200, 'k')}) {
        auto image = QRCode::image(text);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width() % QRCode::moduleSize, 0);
        const auto file = dir / "qr.png";
        ASSERT_TRUE(image->save(QString::fromStdString(file.string()), "PNG"));
        base::ChildProcess zbar({"zbarimg", "--quiet", "--raw", "-Sbinary", file.string()});
        zbar.timeLimit = std::chrono::seconds(20);
        auto decoded = zbar.run();
        ASSERT_TRUE(decoded.ok()) << "zbarimg (zbar-tools) is needed";
        std::string out = decoded->standardOutput;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        EXPECT_EQ(out, text);
    }
}

TEST(Notes, HtmlEscapesAndSplitsLines) {
    EXPECT_EQ(Notes::html("  a & <b> \"q\" \\ \n"), "<div>a &amp; &lt;b&gt; \"q\" \\</div>");
    EXPECT_EQ(Notes::html("one\n\ntwo"), "<div>one</div><div><br></div><div>two</div>");
    EXPECT_EQ(Notes::html("one\r\ntwo"), "<div>one</div><div><br></div><div>two</div>");
    EXPECT_EQ(Notes::html("one\u2028two"), "<div>one</div><div>two</div>");
    EXPECT_EQ(Notes::html(" \n "), "<div><br></div>");
    EXPECT_EQ(Notes::html("a\n \nb"), "<div>a</div><div> </div><div>b</div>");
}

TEST(Notes, NotesAreFilesThatNeverReplaceEachOther) {
    ActionsFolder dir;
    const auto when = base::WallTime{std::chrono::seconds{1'800'000'000}};
    auto first = Notes::create("Hello <you>", dir / "Notes", when);
    auto second = Notes::create("Again", dir / "Notes", when);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(second->filename().string(), first->stem().string() + " 2.html");
    std::ifstream in(*first);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(content.find("<div>Hello &lt;you&gt;</div>"), std::string::npos);

    dir.write("blocked", "a file where the folder should be");
    auto failed = Notes::create("x", dir / "blocked", when);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description(), "Couldn’t save the file");
}

TEST(Clipboard, CopyLeavesOnlyPlainText) {
    auto* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setHtml("<b>old</b>");
    data->setText("old");
    clipboard->setMimeData(data);
    Clipboard::copy("новый текст");
    const QMimeData* now = clipboard->mimeData();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->text().toStdString(), "новый текст");
    EXPECT_FALSE(now->hasHtml());
}

TEST(WebPage, OnlyInternetAddressesArePublic) {
    for (const char* address : {"8.8.8.8", "1.1.1.1", "93.184.216.34", "172.15.255.255", "172.32.0.1", "100.63.255.255",
                                "100.128.0.1", "169.253.1.1", "192.169.0.1", "223.255.255.255", "2606:4700::1111",
                                "2001:4860:4860::8888", "::ffff:8.8.8.8", "64:ff9b::808:808", "2002:808:808::1"})
        EXPECT_TRUE(WebPage::publicAddress(address)) << address;
    for (const char* address : {"127.0.0.1", "127.255.0.9", "0.0.0.0", "0.1.2.3", "10.0.0.1", "172.16.0.1",
                                "172.31.255.255", "192.168.1.1", "169.254.169.254", "100.64.0.1", "100.127.255.255",
                                "224.0.0.1", "239.255.255.250", "255.255.255.255", "::1", "::", "::127.0.0.1", "fe80::1",
                                "febf::1", "fec0::1", "fc00::1", "fd12:3456::1", "ff02::1", "::ffff:127.0.0.1",
                                "::ffff:192.168.0.1", "64:ff9b::7f00:1", "2002:a00:1::1", "localhost", "example.com", "",
                                "127.1", "fe80::1%lo"})
        EXPECT_FALSE(WebPage::publicAddress(address)) << address;
}

// The page's own address may be on this machine when the person named it; where it leads is
// held to the same rule.
TEST(WebPage, RedirectsReachThisMachineOnlyAtTheAddressAskedFor) {
    CurrentLanguage english(Language::en);
    Pages site, elsewhere;
    site.pages["article"] = "<html><title>T</title><body><p>" + words(30) + "</p></body></html>";
    elsewhere.pages["secret"] = "<html><body><p>" + words(30) + "</p></body></html>";
    site.redirects["away"] = elsewhere.url("secret");
    site.redirects["here"] = "/article";
    site.redirects["named"] = site.url("localhost", "article");
    site.redirects["loop"] = "/loop";

    auto refused = WebPage::text(site.url("away"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ActionError::Kind::phrase);
    EXPECT_EQ(refused.error().description(), "This page leads to this computer or its local network, so it wasn’t read");
    EXPECT_EQ(elsewhere.requests, 0);

    // The other server itself, named by the person, is read.
    ASSERT_TRUE(WebPage::text(elsewhere.url("secret")).ok());
    for (const std::string path : {"here", "named"}) {
        auto followed = WebPage::text(site.url(path));
        ASSERT_TRUE(followed.ok()) << path << ": " << followed.error().description();
        EXPECT_TRUE(followed->starts_with("Page: T\nURL: " + site.url(path) + "\n\n")) << *followed;
    }
    auto byName = WebPage::text(site.url("localhost", "article"));
    EXPECT_TRUE(byName.ok());

    auto looping = WebPage::text(site.url("loop"));
    ASSERT_FALSE(looping.ok());
    EXPECT_EQ(looping.error().kind(), ActionError::Kind::other);
}

// A name that only resolves to this machine (as this machine's own name often does) is not the
// person asking for this machine.
TEST(WebPage, ANameResolvingToThisMachineIsRefused) {
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (std::string(name) == "localhost" || ::getaddrinfo(name, nullptr, &hints, &found) != 0)
        GTEST_SKIP() << "this machine's name does not resolve";
    bool loopback = true;
    for (const addrinfo* at = found; at; at = at->ai_next)
        loopback = loopback && at->ai_family == AF_INET &&
                   (ntohl(reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr.s_addr) >> 24) == 127;
    ::freeaddrinfo(found);
    if (!loopback)
        GTEST_SKIP() << name << " does not resolve to loopback only";
    Pages site;
    site.pages["article"] = "<html><body><p>" + words(30) + "</p></body></html>";
    auto refused = WebPage::text(site.url(name, "article"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ActionError::Kind::phrase);
    EXPECT_EQ(site.requests, 0);
}
