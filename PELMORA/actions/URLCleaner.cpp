// SPDX-License-Identifier: MIT
#include "actions/URLCleaner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace pelmora {

namespace {

constexpr std::array<std::string_view, 15> kPrefixes = {"utm_", "pk_",  "mtm_", "hsa_", "ga_",  "_hs",    "oly_",  "vero_",
                                                        "trk_", "aff_", "at_",  "sc_",  "wt_",  "pd_rd_", "pf_rd_"};

const std::set<std::string, std::less<>>& anywhere() {
    static const std::set<std::string, std::less<>> names = {
        "fbclid",  "gclid",     "gclsrc",  "dclid",   "gbraid",       "wbraid",     "msclkid",     "yclid",
        "ysclid",  "_openstat", "igshid",  "igsh",    "mc_cid",       "mc_eid",     "mkt_tok",     "rb_clickid",
        "s_cid",   "wickedid",  "twclid",  "ttclid",  "li_fat_id",    "epik",       "srsltid",     "ref_src",
        "ref_url", "_ga",       "_gl",     "cmpid",   "zanpid",       "xtor",       "irclickid",   "admitad_uid",
        "tduid",   "awc",       "obclid",  "dicbo",   "_branch_match_id", "_bta_tid", "_bta_c",    "mbid",
        "soc_src", "soc_trk",   "mibextid", "__cft__", "__tn__",      "hsctatracking", "spm",      "scm",
        "share_id", "si"};
    return names;
}

constexpr std::array<std::string_view, 4> kSiHosts = {"youtube.com", "youtu.be", "spotify.com", "instagram.com"};

// A host pattern: the start of the host or a dot, then one of the domains, then the end; a
// domain given with `anyEnding` is a second-level name followed by "." and one or more
// lower-case letters or dots.
struct HostPattern {
    std::vector<std::string_view> domains;
    bool anyEnding = false;

    bool matches(std::string_view host) const {
        for (std::string_view domain : domains) {
            if (!anyEnding) {
                if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                       host[host.size() - domain.size() - 1] == '.'))
                    return true;
                continue;
            }
            const std::string label = std::string(domain) + ".";
            for (std::size_t at = host.find(label); at != std::string_view::npos; at = host.find(label, at + 1)) {
                if (at != 0 && host[at - 1] != '.')
                    continue;
                const std::string_view rest = host.substr(at + label.size());
                if (!rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '.'; }))
                    return true;
            }
        }
        return false;
    }
};

struct Site {
    HostPattern host;
    std::set<std::string, std::less<>> names;
};

const HostPattern& amazon() {
    static const HostPattern pattern{{"amazon"}, true};
    return pattern;
}

const std::vector<Site>& bySite() {
    static const std::vector<Site> sites = {
        {{{"google"}, true},
         {"ved", "ei", "oq", "sxsrf", "sca_esv", "gs_lcrp", "gs_lp", "uact", "aqs", "sourceid", "sclient", "iflsig", "rlz",
          "bih", "biw"}},
        {{{"bing.com"}, false}, {"form", "sk", "sp", "cvid", "qs", "sc", "pq", "ghsh", "ghacc", "ghpl"}},
        {amazon(),
         {"_encoding", "psc", "refrid", "qid", "sr", "dib", "dib_tag", "content-id", "ascsubtag", "linkcode",
          "creativeasin", "smid", "th", "sprefix", "crid", "ref", "tag"}},
        {{{"youtube.com", "youtu.be"}, false}, {"feature", "pp", "embeds_referring_euri", "source_ve_path", "ab_channel"}},
        {{{"twitter.com", "x.com"}, false}, {"s", "t"}},
        {{{"facebook.com"}, false}, {"ref", "rdid", "refsrc", "hc_ref", "fref"}},
        {{{"yandex"}, true}, {"suggest_reqid", "from"}},
    };
    return sites;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Characters a URL may hold as written; anything else (spaces, quotes, angle brackets, bytes
// outside ASCII) makes the text no URL.
bool urlCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

// The parts of an absolute URL, kept as written.
struct Components {
    std::string scheme;
    std::optional<std::string> authority; // after "//"
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<Components> parse(std::string_view text) {
        if (text.empty() || !std::all_of(text.begin(), text.end(), urlCharacter))
            return std::nullopt;
        Components parts;
        const auto colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
            return std::nullopt;
        for (char c : text.substr(0, colon))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
                return std::nullopt;
        parts.scheme = std::string(text.substr(0, colon));
        std::string_view rest = text.substr(colon + 1);
        if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
            parts.fragment = std::string(rest.substr(hash + 1));
            rest = rest.substr(0, hash);
        }
        if (const auto question = rest.find('?'); question != std::string_view::npos) {
            parts.query = std::string(rest.substr(question + 1));
            rest = rest.substr(0, question);
        }
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const auto slash = rest.find('/');
            parts.authority = std::string(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        }
        parts.path = std::string(rest);
        return parts;
    }

    std::string host() const {
        if (!authority)
            return {};
        std::string_view hostPort = *authority;
        if (const auto at = hostPort.rfind('@'); at != std::string_view::npos)
            hostPort.remove_prefix(at + 1);
        if (hostPort.starts_with("[")) {
            const auto close = hostPort.find(']');
            return std::string(hostPort.substr(0, close == std::string_view::npos ? hostPort.size() : close + 1));
        }
        return percentDecoded(hostPort.substr(0, hostPort.find(':')));
    }

    std::string string() const {
        std::string text = scheme + ":";
        if (authority)
            text += "//" + *authority;
        text += path;
        if (query)
            text += "?" + *query;
        if (fragment)
            text += "#" + *fragment;
        return text;
    }
};

} // namespace

bool URLCleaner::isTracker(std::string_view rawName, std::string_view rawHost) {
    const std::string name = lowered(rawName);
    const std::string host = lowered(rawHost);
    if (anywhere().contains(name)) {
        if (name != "si")
            return true;
        return std::any_of(kSiHosts.begin(), kSiHosts.end(), [&](std::string_view domain) {
            return host == domain || host.ends_with("." + std::string(domain));
        });
    }
    if (std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view prefix) { return name.starts_with(prefix); }))
        return true;
    for (const Site& site : bySite())
        if (site.host.matches(host) && site.names.contains(name))
            return true;
    return false;
}

URLCleaner::Clean URLCleaner::clean(std::string_view text) {
    auto parts = Components::parse(text);
    if (!parts)
        return {std::string(text), 0};
    const std::string scheme = lowered(parts->scheme);
    if (scheme != "http" && scheme != "https")
        return {std::string(text), 0};
    const std::string host = lowered(parts->host());
    int removed = 0;

    if (parts->query) {
        std::vector<std::string_view> items;
        std::string_view query = *parts->query;
        if (!query.empty()) {
            for (std::size_t start = 0;;) {
                const auto amp = query.find('&', start);
                items.push_back(query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
                if (amp == std::string_view::npos)
                    break;
                start = amp + 1;
            }
        }
        std::string kept;
        int keptCount = 0;
        for (std::string_view item : items) {
            const std::string name = percentDecoded(item.substr(0, item.find('=')));
            if (isTracker(name, host)) {
                ++removed;
                continue;
            }
            kept += (keptCount++ ? "&" : "") + std::string(item);
        }
        if (keptCount == 0)
            parts->query.reset();
        else
            parts->query = kept;
    }

    if (amazon().matches(host)) {
        const auto slash = parts->path.rfind('/');
        if (slash != std::string::npos && percentDecoded(std::string_view(parts->path).substr(slash + 1)).starts_with("ref=")) {
            parts->path.erase(slash);
            ++removed;
        }
    }

    if (parts->fragment) {
        if (parts->fragment->starts_with(":~:") || lowered(*parts->fragment).starts_with("utm_")) {
            parts->fragment.reset();
            ++removed;
        }
    }
    return {parts->string(), removed};
}

} // namespace pelmora
