// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>
#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/Locked.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The engine's access guard. It starts with nothing granted: the person's side grants folders
// and single files (read-only or writable, optionally tied to a task and optionally until a
// time) and allows network hosts. Some places stay refused even when granted: the system's
// folders, sensitive places in the home folder, files named like keys or credentials, paths
// through a link to nothing, and the extra places given at creation (the engine passes its
// own storage folder and PELMORA's data folders wherever the environment put them).
//
// Grants match canonical paths exactly, as the file system does (case matters); refusals
// compare lower-cased, so they may match more. A system folder that holds the home folder
// (/root for root, /var/home on some systems) refuses everything in it but the home folder.
// Every test asks the file system afresh.
// Thread-safe: grants and hosts sit in two lock boxes, never held together, and never while
// the file system is asked anything.
class ScopedAccessGuard final : public AccessGuard {
public:
    struct Grant {
        URL root;    // canonical form of the granted place
        bool writable = false;
        bool single = false; // the place was an existing file, not a folder, when granted
        std::optional<std::string> taskID;
        std::optional<base::WallTime> expires; // in force up to and including this moment

        bool operator==(const Grant&) const = default;
    };

    // The system's own folders; the default of the engine configuration's system roots.
    static const std::vector<std::string>& systemRoots();
    // Sensitive places inside the home folder, as paths relative to it.
    static const std::vector<std::string>& homeRoots();
    // Lower-case file-name extensions of key and keychain files.
    static const std::vector<std::string>& keyExtensions();

    // `clock` decides when a grant has ended; it must outlive the guard.
    ScopedAccessGuard(const URL& home, std::vector<std::string> systemRoots, std::vector<URL> extraForbidden,
                      const base::Clock& clock = base::SystemClock::shared());

    // Never fails: the same place may be granted several times, and a forbidden place may be
    // granted (it stays refused).
    void grant(const URL& url, bool writable, std::optional<std::string> taskID = std::nullopt,
               std::optional<base::WallTime> until = std::nullopt);
    // Removes every grant of exactly that place, whatever its task or mode.
    void revoke(const URL& url);
    // Removes every grant tied to the task; grants without a task stay.
    void revokeTask(std::string_view taskID);
    // Allows the host and every name below it.
    void allowHost(std::string_view host);

    Result<URL> readable(const URL& url) override;
    Result<URL> writable(const URL& url) override;
    Result<void> reachable(std::string_view host) override;
    std::vector<GrantedRoot> grantedRoots() override;
    // The refusal test alone: an undo may write back anywhere that is not refused.
    Result<URL> restorable(const URL& url) override;
    // Opens beneath the covering grant, so nothing outside it can be reached.
    Result<FileHandle> open(const URL& url, int flags, mode_t mode = 0600) override;

    const URL& home() const { return m_home; }

    // The existing part of the path followed through its links, the missing rest appended as
    // written, "." and ".." removed.
    static URL canonical(const URL& url);
    // Why the file's name marks it as a secret ("a key or keychain file", "a credentials
    // file", "an SSH key"), or nothing.
    static std::optional<std::string> secretReason(const URL& url);

private:
    struct Covered {
        URL place;
        std::string anchor; // the covering grant's folder, or a single file's folder
    };

    Result<Covered> check(const URL& url, bool write);
    Result<URL> forbiddenCheck(const URL& url) const;
    std::vector<Grant> live();
    static bool danglingLink(const std::string& path);

    Locked<std::vector<Grant>> m_grants;
    Locked<std::set<std::string>> m_hosts;
    std::vector<std::string> m_forbiddenRoots; // lower-cased
    // System roots that hold the home folder: they refuse everything but the home folder.
    std::vector<std::string> m_rootsAroundHome;
    URL m_home;
    std::string m_lowerHome;
    const base::Clock& m_clock;
};

} // namespace ostrel
