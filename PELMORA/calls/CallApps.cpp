// SPDX-License-Identifier: MIT
#include "calls/CallApps.h"

#include <map>
#include <set>

namespace pelmora::CallApps {

namespace {

const std::map<std::string, std::string, std::less<>>& callAppTable() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Microsoft Teams"},
        {"com.microsoft.teams", "Microsoft Teams"},
        {"com.apple.FaceTime", "FaceTime"},
        {"com.apple.mobilephone", "Phone"},
        {"com.cisco.webexmeetingsapp", "Webex"},
        {"Cisco-Systems.Spark", "Webex"},
        {"com.tinyspeck.slackmacgap", "Slack"},
        {"com.hnc.Discord", "Discord"},
        {"com.hnc.DiscordPTB", "Discord"},
        {"com.hnc.DiscordCanary", "Discord"},
        {"com.skype.skype", "Skype"},
        {"ru.keepcoder.Telegram", "Telegram"},
        {"org.telegram.desktop", "Telegram"},
        {"net.whatsapp.WhatsApp", "WhatsApp"},
        {"desktop.WhatsApp", "WhatsApp"},
        {"org.whispersystems.signal-desktop", "Signal"},
        {"com.viber.osx", "Viber"},
        {"im.riot.app", "Element"},
        {"jp.naver.line.mac", "LINE"},
        {"com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan", "Google Meet"},
        // The same applications as Linux packages and Flathub install them.
        {"zoom", "Zoom"},
        {"Zoom", "Zoom"},
        {"us.zoom.Zoom", "Zoom"},
        {"teams-for-linux", "Microsoft Teams"},
        {"com.github.IsmaelMartinez.teams_for_linux", "Microsoft Teams"},
        {"webex", "Webex"},
        {"slack", "Slack"},
        {"com.slack.Slack", "Slack"},
        {"discord", "Discord"},
        {"discord-ptb", "Discord"},
        {"discord-canary", "Discord"},
        {"com.discordapp.Discord", "Discord"},
        {"com.discordapp.DiscordCanary", "Discord"},
        {"skypeforlinux", "Skype"},
        {"com.skype.Client", "Skype"},
        {"telegramdesktop", "Telegram"},
        {"telegram-desktop", "Telegram"},
        {"whatsapp-for-linux", "WhatsApp"},
        {"com.github.eneshecan.WhatsAppForLinux", "WhatsApp"},
        {"signal-desktop", "Signal"},
        {"org.signal.Signal", "Signal"},
        {"viber", "Viber"},
        {"com.viber.Viber", "Viber"},
        {"element-desktop", "Element"},
        {"im.riot.Riot", "Element"},
        {"chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default", "Google Meet"},
    };
    return table;
}

const std::map<std::string, std::string, std::less<>>& browserTable() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"com.google.Chrome", "Google Chrome"},
        {"com.google.Chrome.beta", "Google Chrome Beta"},
        {"com.google.Chrome.dev", "Google Chrome Dev"},
        {"com.google.Chrome.canary", "Google Chrome Canary"},
        {"org.chromium.Chromium", "Chromium"},
        {"com.apple.Safari", "Safari"},
        {"com.apple.SafariTechnologyPreview", "Safari Technology Preview"},
        {"company.thebrowser.Browser", "Arc"},
        {"com.microsoft.edgemac", "Microsoft Edge"},
        {"com.microsoft.edgemac.Beta", "Microsoft Edge Beta"},
        {"com.microsoft.edgemac.Dev", "Microsoft Edge Dev"},
        {"com.brave.Browser", "Brave"},
        {"com.brave.Browser.beta", "Brave Beta"},
        {"org.mozilla.firefox", "Firefox"},
        {"com.operasoftware.Opera", "Opera"},
        {"com.vivaldi.Vivaldi", "Vivaldi"},
        {"ru.yandex.desktop.yandex-browser", "Yandex Browser"},
        // Linux packages' desktop ids.
        {"google-chrome", "Google Chrome"},
        {"google-chrome-beta", "Google Chrome Beta"},
        {"google-chrome-unstable", "Google Chrome Dev"},
        {"chromium", "Chromium"},
        {"chromium-browser", "Chromium"},
        {"microsoft-edge", "Microsoft Edge"},
        {"microsoft-edge-beta", "Microsoft Edge Beta"},
        {"microsoft-edge-dev", "Microsoft Edge Dev"},
        {"brave-browser", "Brave"},
        {"brave-browser-beta", "Brave Beta"},
        {"firefox", "Firefox"},
        {"firefox-esr", "Firefox"},
        {"opera", "Opera"},
        {"vivaldi-stable", "Vivaldi"},
        {"yandex-browser", "Yandex Browser"},
        {"yandex-browser-stable", "Yandex Browser"},
    };
    return table;
}

} // namespace

std::optional<std::string> app(std::string_view id) {
    const auto& table = callAppTable();
    const auto found = table.find(id);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

bool browser(std::string_view id) { return browserTable().contains(id); }

bool browserApp(std::string_view id) {
    // Chrome's installed web apps: "com.google.Chrome.app.<id>" elsewhere, "chrome-<id>-<profile>" here.
    return id.starts_with("com.google.Chrome.app.") || (id.starts_with("chrome-") && id.size() > 7);
}

std::optional<std::string> browserName(std::string_view id) {
    const auto& table = browserTable();
    const auto found = table.find(id);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

} // namespace pelmora::CallApps
