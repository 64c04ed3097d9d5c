// SPDX-License-Identifier: MIT
#include "platform/kit/Environment.h"

#include "platform/Shell.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace pelmora {

namespace {

constexpr const char* kWallpaper = "pelmora.wallpaperBehind";
constexpr const char* kMotion = "pelmora.motionPaused";

bool lookUp(const QWidget* view, const char* key) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        const QVariant v = w->property(key);
        if (v.isValid())
            return v.toBool();
    }
    return false;
}

void set(QWidget* container, const char* key, bool on) {
    if (!container)
        return;
    container->setProperty(key, on);
    QEvent event(Environment::changeEvent());
    QCoreApplication::sendEvent(container, &event);
    for (QWidget* child : container->findChildren<QWidget*>())
        QCoreApplication::sendEvent(child, &event);
    container->update();
}

} // namespace

void Environment::setWallpaperBehind(QWidget* container, bool on) {
    set(container, kWallpaper, on);
}
bool Environment::wallpaperBehind(const QWidget* view) {
    return lookUp(view, kWallpaper);
}
void Environment::setMotionPaused(QWidget* container, bool on) {
    set(container, kMotion, on);
}
bool Environment::motionPaused(const QWidget* view) {
    return lookUp(view, kMotion);
}

QEvent::Type Environment::changeEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool Environment::reduceMotion() {
    static const bool reduced = [] {
        const auto out = Shell::run("/usr/bin/gsettings", {"get", "org.gnome.desktop.interface", "enable-animations"}, 2);
        return out && out->status == 0 && out->text.find("false") != std::string::npos;
    }();
    return reduced;
}

} // namespace pelmora
