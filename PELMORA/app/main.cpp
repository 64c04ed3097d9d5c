// SPDX-License-Identifier: MIT
// The program's front. The command-line modes run here on plain C++; every other mode belongs to
// the desktop part, a shared library beside the program (bin/../lib, in the build tree and
// installed alike), which is opened only then. Either way it is this one process: its pid,
// /proc/self/exe and name stay the program's.
#include "app/AppMain.h"
#include "app/CommandLineModes.h"
#include "host/StartTrace.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>

namespace {

constexpr const char* kDesktopLibrary = "libPELMORADesktop.so";
constexpr const char* kDesktopEntry = "pelmora_desktop_main";

int openDesktop(int argc, char** argv) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "PELMORA: cannot find the program's own folder: %s\n", error.message().c_str());
        return 127;
    }
    const std::filesystem::path library = executable.parent_path().parent_path() / "lib" / kDesktopLibrary;
    pelmora::startMark("front main");
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "PELMORA: cannot open the desktop part: %s\n", why ? why : library.c_str());
        return 127;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kDesktopEntry));
    if (!entry) {
        std::fprintf(stderr, "PELMORA: %s has no entry %s\n", library.c_str(), kDesktopEntry);
        return 127;
    }
    pelmora::startMark("desktop part opened");
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    const pelmora::LaunchDecision decision = pelmora::decideLaunch(arguments, error ? std::filesystem::path("/") : cwd);
    if (pelmora::CommandLineModes::runsAlone(decision.mode))
        return pelmora::CommandLineModes::run(decision);
    return openDesktop(argc, argv);
}
