// SPDX-License-Identifier: MIT
#include "actions/WebPage.h"

#include <Base/Utf8.h>

#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

// The page is read in one linear pass per step; no backtracking pattern runs over outside text.
namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
constexpr auto kPageTime = std::chrono::seconds(20);

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (lower case) starts in `text` at or after `from`, ASCII letters in any case.
std::size_t findFolded(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty() || text.size() < needle.size())
        return std::string_view::npos;
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (lower(text[at]) != needle[0])
            continue;
        std::size_t i = 1;
        while (i < needle.size() && lower(text[at + i]) == needle[i])
            ++i;
        if (i == needle.size())
            return at;
    }
    return std::string_view::npos;
}

// Every "<name[^>]*>…</name>" (nearest closing tag, any case) replaced by one space.
std::string removeElements(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto start = findFolded(text, open, at);
        if (start == std::string_view::npos)
            break;
        const auto gt = text.find('>', start + open.size());
        if (gt == std::string_view::npos)
            break;
        const auto end = findFolded(text, close, gt + 1);
        if (end == std::string_view::npos)
            break;
        out.append(text.substr(at, start - at)).append(" ");
        at = end + close.size();
    }
    out.append(text.substr(at));
    return out;
}

// Every "<[^>]+>" replaced by `with`.
std::string replaceTags(std::string_view text, std::string_view with) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto start = text.find('<', at);
        if (start == std::string_view::npos)
            break;
        // "<>" is no tag; the next "<" may start one.
        if (start + 1 < text.size() && text[start + 1] == '>') {
            out.append(text.substr(at, start + 2 - at));
            at = start + 2;
            continue;
        }
        const auto gt = text.find('>', start + 1);
        if (gt == std::string_view::npos)
            break;
        out.append(text.substr(at, start - at)).append(with);
        at = gt + 1;
    }
    out.append(text.substr(at));
    return out;
}

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "<br\s*/?>|</p>|</div>|</h[1-6]>|</li>" (any case) replaced by a line feed.
std::string markBreaks(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<')
            continue;
        std::size_t end = 0;
        if (findFolded(text.substr(i, 3), "<br", 0) == 0) {
            std::size_t j = i + 3;
            while (j < text.size() && asciiSpace(text[j]))
                ++j;
            if (j < text.size() && text[j] == '/')
                ++j;
            if (j < text.size() && text[j] == '>')
                end = j + 1;
        } else {
            for (std::string_view tag : {"</p>", "</div>", "</li>"})
                if (findFolded(text.substr(i, tag.size()), tag, 0) == 0) {
                    end = i + tag.size();
                    break;
                }
            if (!end && i + 4 < text.size() && text[i + 1] == '/' && lower(text[i + 2]) == 'h' && text[i + 3] >= '1' &&
                text[i + 3] <= '6' && text[i + 4] == '>')
                end = i + 5;
        }
        if (end) {
            out.append(text.substr(at, i - at)).append("\n");
            at = end;
            i = end - 1;
        }
    }
    out.append(text.substr(at));
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
        out.append(text, at, hit - at).append(to);
    out.append(text, at, std::string::npos);
    return out;
}

// The length of the white-space character at `at` (Unicode White_Space), or 0.
std::size_t spaceAt(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    if (c >= 0 && u_isUWhiteSpace(c))
        return static_cast<std::size_t>(i) - at;
    return 0;
}

std::string collapseBlanks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t') {
            while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'))
                ++i;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// "\n\s*\n+" replaced by two line feeds: from a line feed to the last line feed of the white
// space after it.
std::string collapseEmptyLines(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\n') {
            out += text[i++];
            continue;
        }
        std::size_t j = i + 1;
        std::size_t lastFeed = std::string_view::npos;
        while (std::size_t length = spaceAt(text, j)) {
            if (text[j] == '\n')
                lastFeed = j;
            j += length;
        }
        if (lastFeed == std::string_view::npos) {
            out += '\n';
            ++i;
        } else {
            out += "\n\n";
            i = lastFeed + 1;
        }
    }
    return out;
}

std::string trimSpaces(std::string_view text) {
    std::size_t start = 0;
    while (std::size_t length = spaceAt(text, start))
        start += length;
    std::size_t end = text.size();
    while (end > start) {
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
            --back;
        if (spaceAt(text, back) != end - back)
            break;
        end = back;
    }
    return std::string(text.substr(start, end - start));
}

// The number of user-perceived characters, and the byte length of the first `limit` of them.
std::pair<std::size_t, std::size_t> graphemes(const std::string& text, std::size_t limit) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return {text.size(), text.size()};
    iterator->setText(unicode);
    std::size_t count = 0;
    int32_t cut = unicode.length();
    for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
        ++count;
        if (count == limit)
            cut = at;
    }
    std::string prefix;
    unicode.tempSubString(0, cut).toUTF8String(prefix);
    return {count, prefix.size()};
}

} // namespace

const Phrase WebPage::unreadable("This page has no readable text", "На странице нет читаемого текста",
                                 "На сторінці немає тексту", "Cette page n’a pas de texte lisible");
const Phrase WebPage::privateAddress("This page leads to this computer or its local network, so it wasn’t read",
                                     "Эта страница ведёт на этот компьютер или в его локальную сеть, поэтому она не прочитана",
                                     "Ця сторінка веде на цей комп’ютер або в його локальну мережу, тому її не прочитано",
                                     "Cette page mène à cet ordinateur ou à son réseau local : elle n’a pas été lue");

base::Result<std::string, ActionError> WebPage::extract(std::string_view bytes, const std::string& url) {
    std::string text = base::makeValidUtf8(bytes.substr(0, std::min(bytes.size(), maxBytes)));
    for (std::string_view name : {"script", "style", "noscript", "svg", "nav", "footer", "header"})
        text = removeElements(text, name);

    std::string title;
    if (const auto start = findFolded(text, "<title", 0); start != std::string::npos) {
        const auto gt = text.find('>', start + 6);
        const auto end = gt == std::string::npos ? std::string::npos : findFolded(text, "</title>", gt + 1);
        if (end != std::string::npos)
            title = trimSpaces(replaceTags(std::string_view(text).substr(start, end + 8 - start), ""));
    }

    text = replaceTags(markBreaks(text), " ");
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEntities = {{
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
        {"&rsquo;", "\u2019"}, {"&mdash;", "\u2014"}, {"&amp;", "&"},
    }};
    for (const auto& [entity, character] : kEntities)
        text = replaceAll(std::move(text), entity, character);
    const std::string body = trimSpaces(collapseEmptyLines(collapseBlanks(text)));

    const auto [count, cut] = graphemes(body, maxCharacters);
    if (count < 81)
        return base::Failure{ActionError::phrase(unreadable)};
    return "Page: " + title + "\nURL: " + url + "\n\n" + body.substr(0, cut);
}

bool WebPage::publicAddress(std::string_view address) {
    const std::string text(address);
    unsigned char bytes[16] = {};
    auto publicV4 = [](const unsigned char* a) {
        const bool local = a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= 224 // this network, loopback, multicast, reserved
                           || (a[0] == 100 && (a[1] & 0xC0) == 64)                // shared address space
                           || (a[0] == 169 && a[1] == 254)                        // link-local
                           || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
        return !local;
    };
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1)
        return publicV4(bytes);
    if (::inet_pton(AF_INET6, text.c_str(), bytes) != 1)
        return false;
    auto zeros = [&](int from, int to) { return std::all_of(bytes + from, bytes + to, [](unsigned char b) { return b == 0; }); };
    if (zeros(0, 10) && bytes[10] == 0xFF && bytes[11] == 0xFF) // an IPv4 address written as IPv6
        return publicV4(bytes + 12);
    if (zeros(0, 12)) // unspecified, loopback and the old IPv4-compatible form
        return false;
    static constexpr unsigned char nat64[12] = {0x00, 0x64, 0xFF, 0x9B};
    if (std::equal(bytes, bytes + 12, nat64))
        return publicV4(bytes + 12);
    if (bytes[0] == 0x20 && bytes[1] == 0x02) // 6to4 carries an IPv4 address
        return publicV4(bytes + 2);
    if (bytes[0] == 0xFF || (bytes[0] & 0xFE) == 0xFC) // multicast, unique local
        return false;
    if (bytes[0] == 0xFE && (bytes[1] & 0x80) == 0x80) // link-local and the old site-local
        return false;
    return true;
}

namespace {

// The numeric addresses a host name stands for, as the resolver gives them.
std::vector<std::string> pageHostAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* at = found; at; at = at->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (at->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
        else if (at->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
        if (raw && ::inet_ntop(at->ai_family, raw, text, sizeof text) &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

struct PageHop {
    QUrl url;
    std::string host; // as the resolver takes it: ASCII, no brackets
    int port = 0;
};

std::optional<PageHop> pageHop(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return std::nullopt;
    PageHop hop{url, url.host(QUrl::FullyEncoded).toLower().toStdString(), url.port(scheme == "https" ? 443 : 80)};
    if (hop.host.starts_with('[') && hop.host.ends_with(']'))
        hop.host = hop.host.substr(1, hop.host.size() - 2);
    return hop;
}

bool pageLiteralAddress(const std::string& host) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

} // namespace

base::Result<std::string, ActionError> WebPage::text(const std::string& url, std::stop_token stop,
                                                     const base::HttpClient* http) {
    const auto first = pageHop(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    if (!first)
        return base::Failure{ActionError::phrase(unreadable)};

    // An address on this machine or its networks is read only when the person named it: as
    // a number or as "localhost", at that port. A name that merely resolves there, or a
    // redirect that leads there, is refused.
    std::vector<std::pair<std::string, int>> asked;
    if (pageLiteralAddress(first->host) || first->host == "localhost")
        for (auto& address : pageHostAddresses(first->host))
            asked.emplace_back(std::move(address), first->port);

    base::HttpClient ownClient{std::string(kUserAgent)};
    const base::HttpClient& client = http ? *http : ownClient;
    PageHop hop = *first;
    for (int redirects = 0;; ++redirects) {
        const auto resolved = pageHostAddresses(hop.host);
        if (resolved.empty())
            return base::Failure{ActionError::other("Could not resolve host: " + hop.host)};
        std::vector<std::string> allowed;
        for (const auto& address : resolved)
            if (publicAddress(address) ||
                std::find(asked.begin(), asked.end(), std::pair{address, hop.port}) != asked.end())
                allowed.push_back(address);
        if (allowed.empty())
            return base::Failure{ActionError::phrase(privateAddress)};

        base::HttpRequest request(hop.url.toString(QUrl::FullyEncoded).toStdString());
        request.headers.emplace_back("User-Agent", std::string(kUserAgent));
        request.totalTimeout = kPageTime;
        request.stallTimeout = kPageTime;
        request.hostAddresses = pageLiteralAddress(hop.host) ? std::vector<std::string>{} : allowed;

        std::string bytes;
        bool full = false;
        std::optional<std::string> location;
        base::HttpStreamHandler handler;
        handler.onHead = [&](const base::HttpResponseHead& head) {
            if (head.status >= 300 && head.status < 400)
                location = head.header("location");
            return !location;
        };
        handler.onChunk = [&](std::string_view chunk) {
            bytes.append(chunk.substr(0, std::min(chunk.size(), maxBytes - bytes.size())));
            full = bytes.size() >= maxBytes;
            return !full;
        };
        auto result = client.stream(request, handler, stop);
        if (location && !stop.stop_requested()) {
            if (redirects >= 10)
                return base::Failure{ActionError::other("Maximum (10) redirects followed")};
            auto next = pageHop(hop.url.resolved(QUrl(QString::fromStdString(*location))));
            if (!next)
                return base::Failure{ActionError::other("The page redirects to an address that is not http or https.")};
            hop = std::move(*next);
            continue;
        }
        if (!result && !(full && result.error().kind == base::HttpErrorKind::cancelled))
            return base::Failure{ActionError::other(result.error().description)};
        return extract(bytes, url);
    }
}

} // namespace pelmora
