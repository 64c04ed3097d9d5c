// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Book.h"
#include "spine/Language.h"

#include <regex>

namespace pelmora::testing {
namespace {

class BookTest : public ConvertTest {
protected:
    // One entry of the book, through an independent reader.
    static std::string entry(const fs::path& book, const std::string& name) { return output({"unzip", "-p", book.string(), name}); }
    static std::string identifier(const fs::path& book)
    {
        std::smatch match;
        const std::string opf = entry(book, "OEBPS/content.opf");
        return std::regex_search(opf, match, std::regex("urn:uuid:([0-9A-F-]{36})")) ? match[1].str() : std::string();
    }
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> out;
        for (const auto& name : names(temporary()))
            if (name.starts_with("pelmora-book-"))
                out.push_back(name);
        return out;
    }
};

TEST_F(BookTest, BooksPassTheCheckerWithMimetypeStoredFirst)
{
    const fs::path book = work() / "Tom.epub";
    ASSERT_TRUE(Book::write("Tom & Jerry <1>", "<h1>Chapter</h1>\n<p>Text &amp; more</p>", "uk", book).ok());
    const std::string checked = epubCheck(book);
    EXPECT_EQ(checked.find("ERROR"), std::string::npos) << checked;

    const std::string info = output({"zipinfo", "-v", book.string()});
    const auto first = info.find("Central directory entry #1:");
    ASSERT_NE(first, std::string::npos);
    const std::string one = info.substr(first, info.find("Central directory entry #2:") - first);
    EXPECT_NE(one.find("mimetype"), std::string::npos);
    EXPECT_NE(one.find("compression method:                             none (stored)"), std::string::npos) << one;
    EXPECT_NE(one.find("length of extra field:                          0 bytes"), std::string::npos) << one;
    EXPECT_EQ(entry(book, "mimetype"), "application/epub+zip");

    const std::string opf = entry(book, "OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:title>Tom &amp; Jerry &lt;1&gt;</dc:title>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:language>uk</dc:language>"), std::string::npos);
    EXPECT_NE(opf.find("xml:lang=\"uk\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(opf, std::regex("<meta property=\"dcterms:modified\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</meta>")));
    const std::string nav = entry(book, "OEBPS/nav.xhtml");
    EXPECT_NE(nav.find("<title>Tom &amp; Jerry &lt;1&gt;</title>"), std::string::npos);
    EXPECT_NE(nav.find("<a href=\"text.xhtml\">Tom &amp; Jerry &lt;1&gt;</a>"), std::string::npos);
    EXPECT_EQ(entry(book, "OEBPS/style.css"), std::string(Book::style()));
    EXPECT_EQ(Book::style().size(), 926u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(BookTest, EveryBookIsNewAndEmptyBodiesStayEmpty)
{
    const fs::path book = work() / "a.epub";
    ASSERT_TRUE(Book::write("a", "<p>old</p>", "en", book).ok());
    const std::string before = identifier(book);
    ASSERT_TRUE(Book::write("a", "", "en", book).ok());
    EXPECT_NE(identifier(book), before);
    EXPECT_EQ(before.size(), 36u);
    const std::string text = entry(book, "OEBPS/text.xhtml");
    EXPECT_NE(text.find("<body>\n\n</body>"), std::string::npos) << text;
    EXPECT_EQ(text.find("old"), std::string::npos);
}

TEST_F(BookTest, FailuresLeaveNothingBehind)
{
    // An unwritable folder.
    const fs::path locked = work() / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const auto refused = Book::write("x", "<p/>", "en", locked / "x.epub");
    fs::permissions(locked, fs::perms::owner_all);
    if (::geteuid() != 0) {
        ASSERT_FALSE(refused.ok());
        EXPECT_FALSE(fs::exists(locked / "x.epub"));
    }
    // An archiver that fails keeps the old book and says it couldn't save.
    const fs::path kept = work() / "kept.epub";
    write(kept, "old bytes");
    Book::setZipProgram("false");
    const auto failed = Book::write("x", "<p/>", "en", kept);
    Book::setZipProgram("zip");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ConvertError::of(FormatPhrases::cantWrite));
    EXPECT_EQ(read(kept), "old bytes");
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace pelmora::testing
