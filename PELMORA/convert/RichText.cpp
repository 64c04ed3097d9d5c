// SPDX-License-Identifier: MIT
#include "convert/RichText.h"

#include "Base/Markup.h"

#include <QFontInfo>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <cmath>
#include <map>

namespace pelmora::RichText {
namespace {

bool blank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string s(const QString& text) { return text.toStdString(); }

// The size the layout gives a fragment: its own point size, else the document's, scaled by the
// relative size HTML headings carry.
double pointSize(const QTextCharFormat& format, const QTextDocument& document)
{
    double size = document.defaultFont().pointSizeF();
    if (size <= 0)
        size = 12;
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return format.fontPointSize();
    if (format.hasProperty(QTextFormat::FontPixelSize) && format.intProperty(QTextFormat::FontPixelSize) > 0)
        return format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    if (format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        static constexpr double scale[] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
        const int step = std::clamp(format.intProperty(QTextFormat::FontSizeAdjustment), -2, 4) + 2;
        size *= scale[step];
    }
    return size;
}

bool monospaced(const QFont& font)
{
    for (const QString& family : font.families() + QStringList{font.family()}) {
        const QString name = family.toLower();
        if (name.contains(u"mono") || name.contains(u"courier") || name.contains(u"menlo") || name.contains(u"consolas")
            || name == u"monospace" || name == u"fixed")
            return true;
    }
    return font.fixedPitch() || QFontInfo(font).fixedPitch();
}

Run runOf(const QTextFragment& fragment, const QTextDocument& document)
{
    const QTextCharFormat format = fragment.charFormat();
    const QFont font = format.font().resolve(document.defaultFont());
    Run run;
    QString text = fragment.text();
    text.replace(QChar::LineSeparator, u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    text.remove(QChar::ObjectReplacementCharacter);
    run.text = s(text);
    run.bold = font.weight() >= QFont::DemiBold;
    run.italic = font.italic();
    run.code = format.fontFixedPitch() || monospaced(font);
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        run.link = s(format.anchorHref());
    return run;
}

std::vector<Run> runsOf(const QTextBlock& block, const QTextDocument& document)
{
    std::vector<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        Run run = runOf(fragment, document);
        if (run.text.empty())
            continue;
        if (!runs.empty() && runs.back().styledLike(run))
            runs.back().text += run.text;
        else
            runs.push_back(std::move(run));
    }
    return runs;
}

double bodySize(const QTextDocument& document)
{
    std::map<long, long> count;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                count[std::lround(pointSize(it.fragment().charFormat(), document))] += it.fragment().length();
    long best = 12;
    long most = -1;
    for (const auto& [size, characters] : count)
        if (characters > most) {
            best = size;
            most = characters;
        }
    return static_cast<double>(best);
}

std::vector<Run> unbolded(std::vector<Run> runs)
{
    for (Run& run : runs)
        run.bold = false;
    return runs;
}

std::string markup(const std::vector<Run>& runs)
{
    std::string out;
    for (const Run& run : runs) {
        std::string text = base::escapedMarkup(run.text);
        if (run.code)
            text = "<code>" + text + "</code>";
        if (run.italic)
            text = "<em>" + text + "</em>";
        if (run.bold)
            text = "<strong>" + text + "</strong>";
        if (run.link && safeLink(*run.link))
            text = "<a href=\"" + base::escapedMarkup(*run.link) + "\">" + text + "</a>";
        out += text;
    }
    return out;
}

std::string inlineForm(const std::vector<Run>& runs)
{
    std::string out;
    for (const Run& run : runs) {
        const QString text = q(run.text);
        const QString core = trimmed(text);
        if (core.isEmpty()) {
            out += run.text;
            continue;
        }
        qsizetype lead = 0;
        while (lead < text.size() && (text[lead] == u' ' || text[lead] == u'\t'))
            ++lead;
        qsizetype trail = 0;
        while (trail < text.size() - lead && (text[text.size() - 1 - trail] == u' ' || text[text.size() - 1 - trail] == u'\t'))
            ++trail;
        std::string body;
        if (run.code) {
            body = "`" + s(core) + "`";
        } else {
            const std::string mark = run.bold && run.italic ? "***" : run.bold ? "**" : run.italic ? "*" : "";
            body = mark + escape(s(core)) + mark;
        }
        if (run.link && safeLink(*run.link))
            body = "[" + body + "](" + *run.link + ")";
        out += s(text.left(lead)) + body + s(text.right(trail));
    }
    return out;
}

std::string trimmedInline(const std::vector<Run>& runs) { return s(trimmed(q(inlineForm(runs)))); }

} // namespace

bool safeLink(const std::string& target)
{
    const std::size_t colon = target.find(':');
    const std::size_t other = target.find_first_of("/?#");
    if (colon == std::string::npos || (other != std::string::npos && other < colon))
        return true;
    std::string scheme = target.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']')
            out += '\\';
        out += c;
    }
    return out;
}

std::vector<Block> blocks(const QTextDocument& document)
{
    static const QRegularExpression marker(QStringLiteral(u"^\\t?(?:[•◦▪▫‣⁃●○■□–—\\-*+]|\\d{1,3}[.)]|[a-zA-Z][.)])\\t"));
    const double body = bodySize(document);
    std::vector<Block> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString plain = block.text();
        plain.remove(QChar::ObjectReplacementCharacter);
        if (plain.isEmpty() || trimmed(plain).isEmpty())
            continue;
        std::vector<Run> runs = runsOf(block, document);
        if (const QTextList* list = block.textList()) {
            if (!runs.empty())
                runs.front().text = s(q(runs.front().text).remove(marker));
            out.emplace_back(Item{list->format().style() == QTextListFormat::ListDecimal, std::move(runs)});
            continue;
        }
        if (std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.code; })) {
            QString text = plain;
            text.replace(QChar::LineSeparator, u'\n');
            if (!out.empty())
                if (auto* previous = std::get_if<Code>(&out.back())) {
                    previous->text += "\n" + s(text);
                    continue;
                }
            out.emplace_back(Code{s(text)});
            continue;
        }
        const auto first = block.begin();
        const double size = first.atEnd() ? body : pointSize(first.fragment().charFormat(), document);
        if (trimmed(plain).size() <= 140) {
            const int level = size >= body * 1.6 ? 1 : size >= body * 1.3 ? 2 : size >= body * 1.12 ? 3 : 0;
            if (level > 0) {
                out.emplace_back(Heading{level, std::move(runs)});
                continue;
            }
        }
        out.emplace_back(Paragraph{std::move(runs)});
    }
    return out;
}

std::string xhtml(const std::vector<Block>& blocks)
{
    std::vector<std::string> lines;
    enum class List { none, unordered, ordered } open = List::none;
    auto close = [&] {
        if (open != List::none)
            lines.emplace_back(open == List::ordered ? "</ol>" : "</ul>");
        open = List::none;
    };
    for (const Block& block : blocks) {
        if (const auto* item = std::get_if<Item>(&block)) {
            const List kind = item->ordered ? List::ordered : List::unordered;
            if (open != kind) {
                close();
                lines.emplace_back(item->ordered ? "<ol>" : "<ul>");
                open = kind;
            }
            lines.push_back("<li>" + markup(item->runs) + "</li>");
            continue;
        }
        close();
        if (const auto* heading = std::get_if<Heading>(&block)) {
            const std::string level = std::to_string(heading->level);
            lines.push_back("<h" + level + ">" + markup(unbolded(heading->runs)) + "</h" + level + ">");
        } else if (const auto* code = std::get_if<Code>(&block)) {
            lines.push_back("<pre><code>" + base::escapedMarkup(code->text) + "</code></pre>");
        } else if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
            lines.push_back("<p>" + markup(paragraph->runs) + "</p>");
        }
    }
    close();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

std::string markdown(const std::vector<Block>& blocks)
{
    std::vector<std::string> lines;
    int number = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (const auto* item = std::get_if<Item>(&block)) {
            ++number;
            lines.push_back((item->ordered ? std::to_string(number) + ". " : "- ") + trimmedInline(item->runs));
            if (i + 1 == blocks.size() || !std::holds_alternative<Item>(blocks[i + 1]))
                lines.emplace_back();
            continue;
        }
        number = 0;
        if (const auto* heading = std::get_if<Heading>(&block)) {
            lines.push_back(std::string(static_cast<std::size_t>(heading->level), '#') + " " + inlineForm(unbolded(heading->runs)));
        } else if (const auto* code = std::get_if<Code>(&block)) {
            lines.emplace_back("```");
            lines.push_back(code->text);
            lines.emplace_back("```");
        } else if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
            lines.push_back(trimmedInline(paragraph->runs));
        }
        lines.emplace_back();
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    QString whole = q(joined);
    qsizetype start = 0;
    qsizetype end = whole.size();
    auto space = [](QChar c) { return c.isSpace(); };
    while (start < end && space(whole[start]))
        ++start;
    while (end > start && space(whole[end - 1]))
        --end;
    return s(whole.mid(start, end - start)) + "\n";
}

} // namespace pelmora::RichText
