// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"

#include "actions/Clipboard.h"
#include "actions/Notes.h"
#include "actions/QRCode.h"
#include "actions/WebPage.h"

#include <Base/ChildProcess.h>

#include <httplib.h>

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

    std::map<std::string, std::string> pages;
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
