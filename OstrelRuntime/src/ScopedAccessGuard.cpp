// SPDX-License-Identifier: MIT
#include <OstrelRuntime/ScopedAccessGuard.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// Simple case mapping, one code point at a time, so that a lowered path still begins with its
// lowered folder; bytes that are not UTF-8 stay as they are.
std::string lowered(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        char buffer[U8_MAX_LENGTH];
        int32_t used = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), used, u_tolower(c));
        out.append(buffer, static_cast<std::size_t>(used));
    }
    return out;
}

std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            out.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// "." and ".." removed by text alone; ".." above the root stays at the root.
std::string standardized(std::string_view path)
{
    std::vector<std::string> kept;
    for (auto& part : components(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    return joined(kept);
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No file has a NUL in its path; asking the system would ask about the text before the NUL.
bool askable(const std::string& path) { return path.find('\0') == std::string::npos; }

// Following links; a failing question counts as no.
bool exists(const std::string& path)
{
    struct stat info {};
    return askable(path) && ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return askable(path) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const std::string& path)
{
    struct stat info {};
    return askable(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool under(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::string inFolder(const std::string& folder, std::string_view name)
{
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

} // namespace

const std::vector<std::string>& ScopedAccessGuard::systemRoots()
{
    static const std::vector<std::string> roots{
        "/etc", "/usr",  "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/boot",
        "/root", "/proc", "/sys", "/dev",  "/run", "/var",   "/opt",   "/srv",    "/snap",
    };
    return roots;
}

const std::vector<std::string>& ScopedAccessGuard::homeRoots()
{
    static const std::vector<std::string> roots{
        "Library", ".ssh", ".gnupg", ".aws", ".azure", ".config", ".kube", ".docker", ".netrc", ".npmrc", ".pypirc",
        ".git-credentials", ".zsh_history", ".bash_history", ".zshrc", ".bashrc", ".profile", ".zprofile", ".Trash",
        // Key stores, the trash and PELMORA's own folders where the XDG defaults put them.
        ".local/share/keyrings", ".password-store", ".pki", ".local/share/Trash", ".local/share/PELMORA",
        ".cache/PELMORA", ".local/state/PELMORA",
        // Browser profiles that live outside .config.
        ".mozilla", ".librewolf", ".waterfox", "snap/firefox", "snap/chromium", ".var/app/org.mozilla.firefox",
        ".var/app/com.google.Chrome", ".var/app/org.chromium.Chromium", ".var/app/com.brave.Browser",
        // Shell and interpreter histories.
        ".sh_history", ".history", ".local/share/fish", ".python_history", ".node_repl_history", ".psql_history",
        ".mysql_history", ".sqlite_history",
    };
    return roots;
}

const std::vector<std::string>& ScopedAccessGuard::keyExtensions()
{
    static const std::vector<std::string> extensions{"pem", "key",  "p12", "pfx", "keychain",
                                                     "keychain-db", "kdbx", "ovpn", "gpg", "asc"};
    return extensions;
}

ScopedAccessGuard::ScopedAccessGuard(const URL& home, std::vector<std::string> systemRoots,
                                     std::vector<URL> extraForbidden, const base::Clock& clock)
    : m_home(canonical(home))
    , m_clock(clock)
{
    m_lowerHome = lowered(m_home.path());
    for (const auto& name : homeRoots())
        m_forbiddenRoots.push_back(lowered(inFolder(m_home.path(), name)));
    for (auto root : systemRoots) {
        // "/etc/" means /etc; left as written it would match nothing.
        while (root.size() > 1 && root.ends_with('/'))
            root.pop_back();
        // Root's home is /root, and some systems keep homes under /var/home.
        std::string lower = lowered(root);
        if (under(m_lowerHome, lower) && m_lowerHome != "/")
            m_rootsAroundHome.push_back(std::move(lower));
        else
            m_forbiddenRoots.push_back(std::move(lower));
    }
    for (const auto& place : extraForbidden)
        m_forbiddenRoots.push_back(lowered(canonical(place).path()));
}

URL ScopedAccessGuard::canonical(const URL& url)
{
    std::string path = standardized(url.path());
    std::vector<std::string> missing;
    while (!exists(path) && path != "/") {
        missing.insert(missing.begin(), lastComponent(path));
        path = parentOf(path);
    }
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    for (const auto& part : missing)
        path = inFolder(path, part);
    return URL::fileURL(standardized(path));
}

std::optional<std::string> ScopedAccessGuard::secretReason(const URL& url)
{
    const std::string name = lowered(lastComponent(url.path()));
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    const auto& keys = keyExtensions();
    if (!extension.empty() && std::find(keys.begin(), keys.end(), extension) != keys.end())
        return "a key or keychain file";
    if (name == ".env" || name.starts_with(".env.") || name == ".netrc")
        return "a credentials file";
    if (name == "credentials" || name == "credentials.json")
        return "a credentials file";
    for (const char* prefix : {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"})
        if (name.starts_with(prefix))
            return "an SSH key";
    return std::nullopt;
}

bool ScopedAccessGuard::danglingLink(const std::string& path)
{
    for (std::string current = path; current != "/"; current = parentOf(current)) {
        if (exists(current))
            return false;
        if (isLink(current))
            return true;
    }
    return false;
}

Result<URL> ScopedAccessGuard::forbiddenCheck(const URL& url) const
{
    if (!url.isFileURL() || !url.path().starts_with('/'))
        return OstrelError::outOfScope(url.absoluteString());
    if (url.path().find('\0') != std::string::npos)
        return OstrelError::forbidden("a path with a NUL character");
    URL place = canonical(url);
    const std::string& path = place.path();
    if (danglingLink(path))
        return OstrelError::forbidden(path + " goes through a link to a place that doesn't exist");
    if (auto reason = secretReason(place))
        return OstrelError::forbidden(path + " (" + *reason + ")");
    const std::string lower = lowered(path);
    for (const auto& root : m_forbiddenRoots)
        if (under(lower, root))
            return OstrelError::forbidden(path);
    for (const auto& root : m_rootsAroundHome)
        if (under(lower, root) && !under(lower, m_lowerHome))
            return OstrelError::forbidden(path);
    return place;
}

std::vector<ScopedAccessGuard::Grant> ScopedAccessGuard::live()
{
    const base::WallTime now = m_clock.now();
    return m_grants.with([&](std::vector<Grant>& grants) {
        std::erase_if(grants, [&](const Grant& grant) { return grant.expires && *grant.expires < now; });
        return grants;
    });
}

void ScopedAccessGuard::grant(const URL& url, bool writable, std::optional<std::string> taskID,
                              std::optional<base::WallTime> until)
{
    URL root = canonical(url);
    const bool single = exists(root.path()) && !isFolder(root.path());
    m_grants.with([&](std::vector<Grant>& grants) {
        grants.push_back(Grant{std::move(root), writable, single, std::move(taskID), until});
    });
}

void ScopedAccessGuard::revoke(const URL& url)
{
    const std::string path = canonical(url).path();
    m_grants.with([&](std::vector<Grant>& grants) {
        std::erase_if(grants, [&](const Grant& grant) { return grant.root.path() == path; });
    });
}

void ScopedAccessGuard::revokeTask(std::string_view taskID)
{
    m_grants.with([&](std::vector<Grant>& grants) {
        std::erase_if(grants, [&](const Grant& grant) { return grant.taskID && *grant.taskID == taskID; });
    });
}

void ScopedAccessGuard::allowHost(std::string_view host)
{
    std::string name = lowered(host);
    m_hosts.with([&](std::set<std::string>& hosts) { hosts.insert(std::move(name)); });
}

Result<ScopedAccessGuard::Covered> ScopedAccessGuard::check(const URL& url, bool write)
{
    auto place = forbiddenCheck(url);
    if (!place)
        return place.error();
    const std::string& path = place->path();
    const Grant* chosen = nullptr;
    bool covered = false;
    const std::vector<Grant> grants = live();
    for (const auto& grant : grants) {
        const std::string& root = grant.root.path();
        if (grant.single ? path != root : !under(path, root))
            continue;
        covered = true;
        if (!write || grant.writable) {
            chosen = &grant;
            break;
        }
    }
    if (!covered)
        return OstrelError::outOfScope(path);
    if (!chosen)
        return OstrelError::outOfScope(path + " is granted read-only");
    const std::string& root = chosen->root.path();
    return Covered{std::move(*place), chosen->single ? parentOf(root) : root};
}

Result<URL> ScopedAccessGuard::readable(const URL& url)
{
    auto covered = check(url, false);
    if (!covered)
        return covered.error();
    return std::move(covered->place);
}

Result<URL> ScopedAccessGuard::writable(const URL& url)
{
    auto covered = check(url, true);
    if (!covered)
        return covered.error();
    return std::move(covered->place);
}

Result<URL> ScopedAccessGuard::restorable(const URL& url) { return forbiddenCheck(url); }

Result<void> ScopedAccessGuard::reachable(std::string_view host)
{
    const std::string name = lowered(host);
    const bool allowed = m_hosts.with([&](const std::set<std::string>& hosts) {
        return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& allowedName) {
            return name == allowedName || name.ends_with("." + allowedName);
        });
    });
    if (!allowed)
        return OstrelError::outOfScope("network host " + name);
    return {};
}

std::vector<GrantedRoot> ScopedAccessGuard::grantedRoots()
{
    std::vector<GrantedRoot> out;
    for (const auto& grant : live())
        out.push_back(GrantedRoot{grant.root, grant.writable, grant.single});
    return out;
}

Result<FileHandle> ScopedAccessGuard::open(const URL& url, int flags, mode_t mode)
{
    auto covered = check(url, writes(flags));
    if (!covered)
        return covered.error();
    const std::string& path = covered->place.path();
    const std::string& anchor = covered->anchor;
    const std::string relative = path == anchor ? std::string() : path.substr(anchor == "/" ? 1 : anchor.size() + 1);
    return FileHandle::openBeneath(anchor, relative, flags, mode);
}

} // namespace ostrel
