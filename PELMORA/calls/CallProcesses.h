// SPDX-License-Identifier: MIT
#pragma once

#include <Base/SystemReader.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// A running application as the call detector names it.
struct CallProcessApp {
    std::string id;                     // its desktop id
    std::optional<std::string> name;    // its name for a person, when known
    std::optional<std::string> appPath; // its desktop entry, when found
    std::int32_t pid = 0;               // the application's own process
    bool operator==(const CallProcessApp&) const = default;
};

// What the call detector asks of the system about processes. The Linux answers read /proc under
// a root folder (a fixture tree in tests). Any thread.
class CallProcesses {
public:
    virtual ~CallProcesses() = default;
    // The process's short name; empty when it cannot be read.
    virtual std::string name(std::int32_t pid) = 0;
    // The application process that answers for this one (a browser's or a call app's helper
    // belongs to the application that started it); none when only the process itself is known.
    virtual std::optional<std::int32_t> responsible(std::int32_t pid) = 0;
    // The application a process is, none when it is none the desktop knows.
    virtual std::optional<CallProcessApp> app(std::int32_t pid) = 0;
    // Whether any process holds a camera open.
    virtual bool cameraRunning() = 0;
};

// The Linux answers: an application is known by the systemd scope the desktop started it in
// ("app-gnome-zoom-1234.scope", "app-flatpak-us.zoom.Zoom-…", "snap.zoom-client…") or, failing
// that, by its executable's name; its responsible process is the outermost ancestor of the same
// application; a camera is in use while some process has a /dev/video* device open.
class ProcCallProcesses final : public CallProcesses {
public:
    // `applications`: where desktop entries are looked for, in order; none: the XDG data folders.
    explicit ProcCallProcesses(std::filesystem::path root = "/", std::vector<std::filesystem::path> applications = {});

    std::string name(std::int32_t pid) override;
    std::optional<std::int32_t> responsible(std::int32_t pid) override;
    std::optional<CallProcessApp> app(std::int32_t pid) override;
    bool cameraRunning() override;
    // Whether the process still runs.
    bool alive(std::int32_t pid) const;
    // The application process (its outermost one) of an application id; none when none runs.
    std::optional<std::int32_t> find(const std::string& id);

    // The application id in a cgroup line ("0::/user.slice/…/app-gnome-zoom-1234.scope"); none
    // when the process is in no application's scope.
    static std::optional<std::string> scopeApp(const std::string& cgroup);

private:
    std::optional<std::string> idOf(std::int32_t pid);
    std::filesystem::path m_root;
    base::SystemReader m_reader;
    std::vector<std::filesystem::path> m_applications;
};

} // namespace pelmora
