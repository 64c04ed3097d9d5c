// SPDX-License-Identifier: MIT
#include "app/SingleInstance.h"

namespace pelmora::SingleInstance {

std::vector<std::string> linksIn(const std::vector<std::string>& arguments) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].starts_with("pelmora:"))
            links.push_back(arguments[i]);
    return links;
}

std::string filesField(const std::vector<std::filesystem::path>& files) {
    std::string paths;
    for (const std::filesystem::path& file : files)
        if (!AppBus::controlCharacterIn(file.string()))
            paths += (paths.empty() ? "" : "\n") + file.string();
    return paths;
}

bool handOff(AppBus& bus, bool present, const std::vector<std::string>& links,
             const std::vector<std::filesystem::path>& files) {
    if (bus.claim() != AppBus::Claim::taken)
        return false;
    // The running copy answers or not; either way this launch has nothing more to do.
    for (const std::string& link : links)
        bus.post(kOpen, link);
    // Files come from a launcher that runs the desktop entry's command line instead of asking
    // the running copy on the bus: they go where the bus's own "Open" sends them.
    const std::string paths = filesField(files);
    if (!paths.empty())
        (void)bus.call(kConvertFiles, {{"files", paths}}, kFilesWait);
    if (links.empty() && paths.empty() && present)
        bus.post(kPresent, "");
    return true;
}

int listen(AppBus& bus, std::function<void()> handler) {
    return bus.observe(std::string(kPresent), [handler = std::move(handler)](const std::string&) { handler(); });
}

int listenForLinks(AppBus& bus, std::function<void(const std::string&)> handler) {
    return bus.observe(std::string(kOpen), std::move(handler));
}

} // namespace pelmora::SingleInstance
