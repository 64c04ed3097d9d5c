// SPDX-License-Identifier: MIT
#include "assistant/BrowserPage.h"

#include "host/X11Display.h"

#include <QUrl>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

namespace pelmora::BrowserPage {

const std::vector<std::string_view>& chromium() {
    static const std::vector<std::string_view> classes{"Google-chrome", "Microsoft-edge", "Brave-browser",
                                                       "Chromium",      "Vivaldi-stable", "Opera",
                                                       "Yandex-browser"};
    return classes;
}

std::optional<std::string> supported(const std::optional<std::string>& windowClass) {
    if (!windowClass)
        return std::nullopt;
    const auto& list = chromium();
    if (std::find(list.begin(), list.end(), *windowClass) == list.end())
        return std::nullopt;
    return windowClass;
}

std::optional<std::string> frontApplication() {
    auto display = X11Display::open();
    if (!display || !display->connected())
        return std::nullopt;
    const auto window = display->activeWindow();
    if (!window)
        return std::nullopt;
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display->display(), *window, &hint))
        return std::nullopt;
    std::optional<std::string> result;
    if (hint.res_class)
        result = std::string(hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return result;
}

std::optional<std::string> currentURL(const Bridge& bridge, const std::string& browser,
                                      std::chrono::milliseconds limit) {
    if (!bridge)
        return std::nullopt;
    // A bridge that hangs is left to finish on its own; its late answer goes nowhere.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    std::thread([bridge, browser, answer] {
        try {
            answer->set_value(bridge(browser));
        } catch (...) {
            answer->set_value(std::nullopt);
        }
    }).detach();
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    auto url = future.get();
    if (!url)
        return std::nullopt;
    const QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

std::string title(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    const QString host = parsed.host();
    return host.isEmpty() ? url : host.toStdString();
}

} // namespace pelmora::BrowserPage
