// SPDX-License-Identifier: MIT
#include "host/LoadableModule.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

namespace pelmora::modules {

namespace {

struct Opened {
    void* handle = nullptr;
    std::string error;
};

std::string lastError() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

Opened openModule(const std::string& file) {
    ::dlerror();
    // RTLD_LOCAL: a module's libraries stay its own, so two modules never see each other's symbols.
    if (void* loaded = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        return {loaded, {}};
    std::string tried;
    for (const auto& folder : folders()) {
        const auto path = folder / file;
        std::error_code missing;
        if (!std::filesystem::exists(path, missing)) {
            tried += (tried.empty() ? "" : ", ") + folder.string();
            continue;
        }
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return {handle, {}};
        // A module that is there but does not open (a library of its own missing) says why.
        return {nullptr, "The module " + path.string() + " cannot be opened: " + lastError()};
    }
    // Last, the places the dynamic loader knows for the program (its run path: a test program's
    // build folder).
    if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
        return {handle, {}};
    return {nullptr, "The module " + file + " is not installed (looked in " + (tried.empty() ? "no folder" : tried) +
                         " and the library path)."};
}

} // namespace

std::vector<std::filesystem::path> folders() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty())
        return {};
    const auto beside = program.parent_path();
    return {beside.parent_path() / "lib", beside};
}

base::Result<void*, std::string> entry(std::string_view file, std::string_view symbol) {
    static std::mutex lock;
    static std::map<std::string, Opened, std::less<>> opened;
    std::lock_guard hold(lock);
    auto found = opened.find(file);
    if (found == opened.end())
        found = opened.emplace(std::string(file), openModule(std::string(file))).first;
    if (!found->second.handle)
        return base::Failure{found->second.error};
    ::dlerror();
    void* address = ::dlsym(found->second.handle, std::string(symbol).c_str());
    if (!address)
        return base::Failure{"The module " + std::string(file) + " has no entry " + std::string(symbol) + ": " +
                             lastError()};
    return address;
}

} // namespace pelmora::modules
