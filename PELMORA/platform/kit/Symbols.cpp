// SPDX-License-Identifier: MIT
#include "platform/kit/Symbols.h"

#include "platform/kit/IconTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

namespace pelmora {

namespace {

// Symbol name → Adwaita symbolic icon (the "-symbolic" suffix is added on lookup).
const std::unordered_map<std::string_view, const char*>& table() {
    static const std::unordered_map<std::string_view, const char*> map = {
        {"app.badge.fill", "view-app-grid"},
        {"app.dashed", "application-x-executable"},
        {"archivebox", "package-x-generic"},
        {"archivebox.fill", "package-x-generic"},
        {"arrow.down", "go-down"},
        {"arrow.down.circle.fill", "folder-download"},
        {"arrow.down.right.and.arrow.up.left", "view-restore"},
        {"arrow.triangle.2.circlepath", "emblem-synchronizing"},
        {"arrow.up.forward.app", "document-open"},
        {"arrow.up.right", "send-to"},
        {"backward.fill", "media-skip-backward"},
        {"battery.0percent", "battery-level-0"},
        {"battery.100percent.bolt", "battery-level-100-charged"},
        {"battery.25percent", "battery-level-20"},
        {"battery.75percent", "battery-level-70"},
        {"bell.slash.fill", "notifications-disabled"},
        {"bolt", "thunderbolt"},
        {"bolt.fill", "thunderbolt"},
        {"book", "accessories-dictionary"},
        {"bubble.left.fill", "chat-message-new"},
        {"calendar", "x-office-calendar"},
        {"camera.fill", "camera-photo"},
        {"capsule.inset.filled", "video-display"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark.seal.fill", "emblem-default"},
        {"checkmark.shield.fill", "security-high"},
        {"chevron.down", "pan-down"},
        {"chevron.left.forwardslash.chevron.right", "applications-engineering"},
        {"chevron.up", "pan-up"},
        {"circle.dashed", "content-loading"},
        {"circle.slash", "action-unavailable"},
        {"command", "preferences-desktop-keyboard-shortcuts"},
        {"cpu", "computer"},
        {"cpu.fill", "computer"},
        {"curlybraces", "text-x-generic"},
        {"diamond.fill", "emblem-favorite"},
        {"doc.badge.plus", "document-new"},
        {"doc.on.clipboard.fill", "edit-paste"},
        {"doc.richtext", "x-office-document"},
        {"doc.richtext.fill", "x-office-document"},
        {"doc.text", "text-x-generic"},
        {"dot.radiowaves.left.and.right", "network-wireless"},
        {"ellipsis", "view-more-horizontal"},
        {"exclamationmark.octagon.fill", "dialog-error"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"eye", "view-reveal"},
        {"eye.slash", "view-conceal"},
        {"faceid", "avatar-default"},
        {"film", "video-x-generic"},
        {"film.fill", "video-x-generic"},
        {"film.stack", "folder-videos"},
        {"folder", "folder"},
        {"forward.fill", "media-skip-forward"},
        {"gearshape", "emblem-system"},
        {"gearshape.fill", "emblem-system"},
        {"globe", "web-browser"},
        {"hand.raised.fill", "dialog-question"},
        {"info.circle", "dialog-information"},
        {"iphone", "phone"},
        {"keyboard", "input-keyboard"},
        {"link", "insert-link"},
        {"lock.fill", "changes-prevent"},
        {"macwindow.on.rectangle", "preferences-desktop-multitasking"},
        {"magnifyingglass", "system-search"},
        {"mic.fill", "audio-input-microphone"},
        {"mic.slash.fill", "microphone-disabled"},
        {"music.note", "emblem-music"},
        {"music.note.tv", "emblem-music"},
        {"network", "network-workgroup"},
        {"paintpalette", "preferences-color"},
        {"pause.fill", "media-playback-pause"},
        {"pawprint.fill", "emblem-favorite"},
        {"pencil.line", "document-edit"},
        {"phone.down.fill", "call-stop"},
        {"phone.fill", "call-start"},
        {"photo", "image-x-generic"},
        {"photo.fill", "image-x-generic"},
        {"photo.on.rectangle", "emblem-photos"},
        {"photo.stack", "folder-pictures"},
        {"pin", "view-pin"},
        {"pin.fill", "view-pin"},
        {"play.fill", "media-playback-start"},
        {"play.rectangle", "media-playback-start"},
        {"plus", "list-add"},
        {"point.3.connected.trianglepath.dotted", "emblem-shared"},
        {"point.3.filled.connected.trianglepath.dotted", "emblem-shared"},
        {"power", "system-shutdown"},
        {"powerplug.fill", "ac-adapter"},
        {"rectangle.on.rectangle.angled", "view-dual"},
        {"rectangle.on.rectangle.angled.fill", "view-dual"},
        {"shippingbox.and.arrow.backward.fill", "package-x-generic"},
        {"slider.horizontal.3", "preferences-system"},
        {"sparkles", "starred"},
        {"speaker.wave.2", "audio-volume-medium"},
        {"speaker.wave.2.fill", "audio-volume-medium"},
        {"speaker.wave.3.fill", "audio-volume-high"},
        {"square.grid.2x2", "view-app-grid"},
        {"square.grid.2x2.fill", "view-app-grid"},
        {"square.stack", "edit-copy"},
        {"tablecells", "x-office-spreadsheet"},
        {"text.alignleft", "format-justify-left"},
        {"text.viewfinder", "edit-find"},
        {"timer", "alarm"},
        {"trash", "user-trash"},
        {"tray.and.arrow.down", "folder-download"},
        {"tray.and.arrow.down.fill", "folder-download"},
        {"video.fill", "camera-video"},
        {"wand.and.stars", "starred"},
        {"wand.and.stars.inverse", "starred"},
        {"waveform", "audio-x-generic"},
        {"wifi.slash", "network-wireless-offline"},
        {"xmark", "window-close"},
        {"xmark.octagon.fill", "process-stop"},
    };
    return map;
}

QImage tinted(QImage image, const QColor& color) {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

QImage render(std::string_view symbol, int px, const QColor& color, const IconTheme& theme) {
    if (auto path = Symbols::file(symbol, theme)) {
        QSvgRenderer svg(*path);
        if (svg.isValid()) {
            QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            svg.render(&p, QRectF(0, 0, px, px));
            p.end();
            return tinted(std::move(image), color);
        }
    }
    return Symbols::genericGlyph(px, color);
}

} // namespace

std::optional<QString> Symbols::themeName(std::string_view symbol) {
    auto it = table().find(symbol);
    if (it == table().end())
        return std::nullopt;
    return QString::fromLatin1(it->second) + "-symbolic";
}

std::optional<QString> Symbols::file(std::string_view symbol, const IconTheme& theme) {
    auto name = themeName(symbol);
    if (!name)
        return std::nullopt;
    return theme.find(*name);
}

QImage Symbols::image(std::string_view symbol, double pointSize, const QColor& color, double dpr) {
    // Drawing repeats the same few symbols: keep what was made, bounded by emptying it whole.
    using Key = std::tuple<std::string, int, QRgb>;
    static std::map<Key, QImage> cache;
    const int px = std::max(1, int(std::lround((std::isfinite(pointSize) ? pointSize : 0) * dpr)));
    const Key key{std::string(symbol), px, color.rgba()};
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    if (cache.size() > 512)
        cache.clear();
    QImage out = render(symbol, px, color, IconTheme::system());
    cache.emplace(key, out);
    return out;
}

QImage Symbols::image(std::string_view symbol, double pointSize, const QColor& color, double dpr,
                      const IconTheme& theme) {
    const int px = std::max(1, int(std::lround((std::isfinite(pointSize) ? pointSize : 0) * dpr)));
    return render(symbol, px, color, theme);
}

void Symbols::paint(QPainter& painter, std::string_view symbol, QPointF centre, double pointSize,
                    const QColor& color) {
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage img = image(symbol, pointSize, color, dpr);
    img.setDevicePixelRatio(dpr);
    const QRectF box(centre.x() - pointSize / 2, centre.y() - pointSize / 2, pointSize, pointSize);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, img);
    painter.restore();
}

QImage Symbols::genericGlyph(int pixels, const QColor& color) {
    const int px = std::max(pixels, 1);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double line = std::max(1.0, px * 0.1);
    const QRectF box = QRectF(0, 0, px, px).adjusted(line, line, -line, -line);
    QPen pen(color, line);
    pen.setDashPattern({1.6, 1.2});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, px * 0.22, px * 0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double dot = std::max(1.5, px * 0.22);
    p.drawEllipse(QRectF(px / 2.0 - dot / 2, px / 2.0 - dot / 2, dot, dot));
    return image;
}

} // namespace pelmora
