// SPDX-License-Identifier: MIT
#include "platform/kit/Symbols.h"

#include "platform/kit/IconTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>
#include <unordered_map>

namespace pelmora {

namespace {

// Symbol name → Adwaita symbolic icon (the "-symbolic" suffix is added on lookup).
const std::unordered_map<std::string_view, const char*>& table() {
    static const std::unordered_map<std::string_view, const char*> map = {
        {"airplane", "airplane-mode"},
        {"airplayaudio", "network-wireless"},
        {"airpods", "audio-headphones"},
        {"airpodsmax", "audio-headphones"},
        {"airpodspro", "audio-headphones"},
        {"app", "application-x-executable"},
        {"app.badge.checkmark", "view-app-grid"},
        {"app.badge.fill", "view-app-grid"},
        {"app.dashed", "application-x-executable"},
        {"archivebox", "package-x-generic"},
        {"archivebox.fill", "package-x-generic"},
        {"arrow.clockwise", "view-refresh"},
        {"arrow.counterclockwise", "edit-undo"},
        {"arrow.down", "go-down"},
        {"arrow.down.app.fill", "system-software-install"},
        {"arrow.down.circle", "folder-download"},
        {"arrow.down.circle.fill", "folder-download"},
        {"arrow.down.right.and.arrow.up.left", "view-restore"},
        {"arrow.left.arrow.right.circle.fill", "object-flip-horizontal"},
        {"arrow.right", "go-next"},
        {"arrow.triangle.2.circlepath", "emblem-synchronizing"},
        {"arrow.triangle.swap", "emblem-synchronizing"},
        {"arrow.up", "go-up"},
        {"arrow.up.forward.app", "document-open"},
        {"arrow.up.right.square", "go-jump"},
        {"arrow.uturn.backward", "edit-undo"},
        {"backward.fill", "media-skip-backward"},
        {"battery.0percent", "battery-level-0"},
        {"battery.100percent", "battery-level-100"},
        {"battery.100percent.bolt", "battery-level-100-charged"},
        {"battery.25percent", "battery-level-20"},
        {"battery.50percent", "battery-level-50"},
        {"battery.75percent", "battery-level-70"},
        {"beats.headphones", "audio-headphones"},
        {"bell.badge", "preferences-system-notifications"},
        {"bell.slash", "notifications-disabled"},
        {"bell.slash.fill", "notifications-disabled"},
        {"bolt", "thunderbolt"},
        {"bolt.fill", "thunderbolt"},
        {"book", "accessories-dictionary"},
        {"bubble.left.fill", "chat-message-new"},
        {"calendar", "x-office-calendar"},
        {"camera.fill", "camera-photo"},
        {"camera.viewfinder", "camera-photo"},
        {"capsule.fill", "video-display"},
        {"capsule.inset.filled", "video-display"},
        {"character.book.closed", "accessories-dictionary"},
        {"character.cursor.ibeam", "insert-text"},
        {"checkmark", "object-select"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark.seal.fill", "emblem-default"},
        {"checkmark.shield.fill", "security-high"},
        {"checkmark.square.fill", "checkbox-checked"},
        {"chevron.down", "pan-down"},
        {"chevron.left", "pan-start"},
        {"chevron.right", "pan-end"},
        {"chevron.up", "pan-up"},
        {"circle.circle", "radio-checked"},
        {"circle.dashed", "content-loading"},
        {"circle.grid.cross", "view-grid"},
        {"circle.slash", "action-unavailable"},
        {"clipboard", "edit-paste"},
        {"clock.badge.xmark", "appointment-missed"},
        {"command", "preferences-desktop-keyboard-shortcuts"},
        {"cpu", "computer"},
        {"cpu.fill", "computer"},
        {"cup.and.saucer", "changes-prevent"},
        {"curlybraces", "text-x-generic"},
        {"cursorarrow.rays", "input-mouse"},
        {"diamond.fill", "emblem-favorite"},
        {"display", "video-display"},
        {"doc", "text-x-generic"},
        {"doc.badge.plus", "document-new"},
        {"doc.on.clipboard", "edit-paste"},
        {"doc.on.clipboard.fill", "edit-paste"},
        {"doc.on.doc", "edit-copy"},
        {"doc.on.doc.fill", "edit-copy"},
        {"doc.richtext", "x-office-document"},
        {"doc.richtext.fill", "x-office-document"},
        {"doc.text", "text-x-generic"},
        {"doc.zipper", "package-x-generic"},
        {"dock.rectangle", "view-app-grid"},
        {"dollarsign.circle.fill", "accessories-calculator"},
        {"dot.radiowaves.left.and.right", "network-wireless"},
        {"ellipsis", "view-more-horizontal"},
        {"equal.circle.fill", "accessories-calculator"},
        {"exclamationmark.octagon.fill", "dialog-error"},
        {"exclamationmark.shield.fill", "security-low"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"eye", "view-reveal"},
        {"eye.slash", "view-conceal"},
        {"eye.slash.fill", "view-conceal"},
        {"faceid", "avatar-default"},
        {"fanblades", "weather-windy"},
        {"fanblades.fill", "weather-windy"},
        {"filemenu.and.selection", "open-menu"},
        {"film", "video-x-generic"},
        {"film.fill", "video-x-generic"},
        {"film.stack", "folder-videos"},
        {"flag.checkered", "emoji-flags"},
        {"folder", "folder"},
        {"folder.badge.gearshape", "folder-templates"},
        {"folder.badge.plus", "folder-new"},
        {"folder.fill", "folder"},
        {"folder.terminal", "utilities-terminal"},
        {"forward.fill", "media-skip-forward"},
        {"gauge.with.dots.needle.33percent", "power-profile-balanced"},
        {"gearshape", "emblem-system"},
        {"gearshape.2", "emblem-system"},
        {"gearshape.fill", "emblem-system"},
        {"globe", "web-browser"},
        {"hand.draw", "input-touchpad"},
        {"hand.point.up.left.fill", "input-touchpad"},
        {"headphones", "audio-headphones"},
        {"hifispeaker", "audio-speakers"},
        {"hifispeaker.fill", "audio-speakers"},
        {"house.fill", "user-home"},
        {"info.circle", "dialog-information"},
        {"info.circle.fill", "dialog-information"},
        {"ipad", "computer-apple-ipad"},
        {"iphone", "phone"},
        {"iphone.gen3", "phone-apple-iphone"},
        {"iphone.gen3.radiowaves.left.and.right", "phone-apple-iphone"},
        {"key.fill", "dialog-password"},
        {"keyboard", "input-keyboard"},
        {"laptopcomputer", "computer"},
        {"lightbulb", "dialog-information"},
        {"line.3.horizontal", "open-menu"},
        {"line.3.horizontal.decrease", "format-justify-center"},
        {"link", "insert-link"},
        {"list.bullet.rectangle", "view-list-bullet"},
        {"lock.fill", "changes-prevent"},
        {"lock.shield", "security-high"},
        {"macwindow", "window-new"},
        {"macwindow.on.rectangle", "preferences-desktop-multitasking"},
        {"magnifyingglass", "system-search"},
        {"magnifyingglass.circle.fill", "system-search"},
        {"internaldrive", "drive-harddisk"},
        {"memorychip", "media-flash"},
        {"menubar.rectangle", "video-display"},
        {"mic", "audio-input-microphone"},
        {"mic.fill", "audio-input-microphone"},
        {"mic.slash.fill", "microphone-disabled"},
        {"moon", "weather-clear-night"},
        {"moon.fill", "weather-clear-night"},
        {"moon.zzz", "weather-clear-night"},
        {"moon.zzz.fill", "weather-clear-night"},
        {"music.note", "emblem-music"},
        {"music.note.tv", "emblem-music"},
        {"network", "network-workgroup"},
        {"note.text", "accessories-text-editor"},
        {"note.text.badge.plus", "document-new"},
        {"number", "input-dialpad"},
        {"paintpalette", "preferences-color"},
        {"paperplane.fill", "mail-send"},
        {"pause.circle", "media-playback-pause"},
        {"pause.fill", "media-playback-pause"},
        {"pawprint.fill", "emblem-favorite"},
        {"pencil.and.outline", "document-edit"},
        {"pencil.line", "document-edit"},
        {"person.crop.circle", "avatar-default"},
        {"phone.down.fill", "call-stop"},
        {"phone.fill", "call-start"},
        {"photo", "image-x-generic"},
        {"photo.fill", "image-x-generic"},
        {"photo.on.rectangle", "emblem-photos"},
        {"photo.on.rectangle.angled", "emblem-photos"},
        {"photo.stack", "folder-pictures"},
        {"pin", "view-pin"},
        {"pin.fill", "view-pin"},
        {"pin.slash", "view-pin"},
        {"play.circle", "media-playback-start"},
        {"play.fill", "media-playback-start"},
        {"play.rectangle", "media-playback-start"},
        {"play.rectangle.fill", "media-playback-start"},
        {"playpause.fill", "media-playback-start"},
        {"plus", "list-add"},
        {"point.3.connected.trianglepath.dotted", "emblem-shared"},
        {"point.3.filled.connected.trianglepath.dotted", "emblem-shared"},
        {"power", "system-shutdown"},
        {"powerplug", "ac-adapter"},
        {"powerplug.fill", "ac-adapter"},
        {"puzzlepiece.extension", "application-x-addon"},
        {"qrcode", "view-grid"},
        {"quote.bubble", "media-view-subtitles"},
        {"quote.bubble.fill", "media-view-subtitles"},
        {"record.circle", "media-record"},
        {"camera.viewfinder", "camera-photo"},
        {"rectangle.dashed", "edit-select-all"},
        {"rectangle.dashed.badge.record", "applets-screenshooter"},
        {"rectangle.on.rectangle.angled", "view-dual"},
        {"rectangle.on.rectangle.angled.fill", "view-dual"},
        {"rectangle.split.2x1", "view-dual"},
        {"return", "mail-reply-sender"},
        {"safari", "web-browser"},
        {"safari.fill", "web-browser"},
        {"scissors", "edit-cut"},
        {"shippingbox.and.arrow.backward.fill", "package-x-generic"},
        {"shippingbox.fill", "package-x-generic"},
        {"slider.horizontal.3", "preferences-system"},
        {"speaker.slash", "audio-volume-muted"},
        {"speaker.slash.fill", "audio-volume-muted"},
        {"speaker.wave.1.fill", "audio-volume-low"},
        {"speaker.wave.2", "audio-volume-medium"},
        {"speaker.wave.2.fill", "audio-volume-medium"},
        {"speaker.wave.3.fill", "audio-volume-high"},
        {"speaker.zzz", "audio-volume-muted"},
        {"square", "checkbox"},
        {"square.and.arrow.up", "document-send"},
        {"square.and.pencil", "document-edit"},
        {"square.grid.2x2", "view-app-grid"},
        {"square.grid.2x2.fill", "view-app-grid"},
        {"square.stack", "edit-copy"},
        {"stethoscope", "preferences-system-details"},
        {"stop.fill", "media-playback-stop"},
        {"sun.max", "display-brightness"},
        {"tablecells", "x-office-spreadsheet"},
        {"terminal", "utilities-terminal"},
        {"text.alignleft", "format-justify-left"},
        {"text.append", "format-justify-left"},
        {"text.badge.star", "semi-starred"},
        {"text.bubble", "chat-message-new"},
        {"text.insert", "insert-text"},
        {"text.quote", "format-text-plaintext"},
        {"text.viewfinder", "edit-find"},
        {"textformat", "format-text-plaintext"},
        {"thermometer.medium", "power-profile-performance"},
        {"timer", "alarm"},
        {"trash", "user-trash"},
        {"tray.and.arrow.down", "folder-download"},
        {"tray.and.arrow.down.fill", "folder-download"},
        {"tray.full", "folder"},
        {"tray.full.fill", "folder-download"},
        {"video.fill", "camera-video"},
        {"video.slash.fill", "camera-disabled"},
        {"wand.and.rays", "starred"},
        {"wand.and.sparkles", "starred"},
        {"wand.and.stars", "starred"},
        {"wand.and.stars.inverse", "starred"},
        {"waveform", "audio-x-generic"},
        {"web.camera", "camera-web"},
        {"web.camera.fill", "camera-web"},
        {"wifi.slash", "network-wireless-offline"},
        {"xmark", "window-close"},
        {"xmark.octagon.fill", "process-stop"},
    };
    return map;
}

// Symbols the theme has no picture for, drawn in a unit square: a filled circle with a mark cut
// out of it, or strokes in the symbol's colour.
enum class SymbolCut { none, arrowUp, stop, xmark, minus, plus };

struct DrawnSymbol {
    SymbolCut cut;
    void (*strokes)(QPainter&, double px);
};

void strokeUpDownChevrons(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(0.3, 0.4) * px, QPointF(0.5, 0.2) * px, QPointF(0.7, 0.4) * px}));
    p.drawPolyline(QPolygonF({QPointF(0.3, 0.6) * px, QPointF(0.5, 0.8) * px, QPointF(0.7, 0.6) * px}));
}

void strokeAsterisk(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.12, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(px / 2, px / 2);
    for (double degrees : {90.0, 30.0, 150.0}) {
        const double a = degrees * std::numbers::pi / 180;
        const QPointF arm(std::cos(a) * px * 0.4, std::sin(a) * px * 0.4);
        p.drawLine(centre - arm, centre + arm);
    }
}

void strokeHexagon(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF hexagon;
    for (int i = 0; i < 6; ++i) {
        const double a = (-90 + 60 * i) * std::numbers::pi / 180;
        hexagon << QPointF(px / 2 + std::cos(a) * px * 0.42, px / 2 + std::sin(a) * px * 0.42);
    }
    p.drawPolygon(hexagon);
}

void strokeLetterOSquare(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.08));
    p.drawRoundedRect(QRectF(0.1 * px, 0.1 * px, 0.8 * px, 0.8 * px), 0.2 * px, 0.2 * px);
    p.setPen(QPen(Qt::black, px * 0.09));
    p.drawEllipse(QPointF(px / 2, px / 2), 0.19 * px, 0.19 * px);
}

// A link out, an arrow to the upper right: the theme's nearest ("send-to", a tray) smudges at
// the small sizes it is drawn at beside a name.
void strokeArrowUpRight(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(0.24, 0.76) * px, QPointF(0.74, 0.26) * px);
    p.drawPolyline(QPolygonF({QPointF(0.36, 0.24) * px, QPointF(0.76, 0.24) * px, QPointF(0.76, 0.64) * px}));
}

// Code, "</>": the theme's nearest is a tool, which reads as the work tab rather than an editor.
void strokeCode(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(0.3, 0.28) * px, QPointF(0.1, 0.5) * px, QPointF(0.3, 0.72) * px}));
    p.drawPolyline(QPolygonF({QPointF(0.7, 0.28) * px, QPointF(0.9, 0.5) * px, QPointF(0.7, 0.72) * px}));
    p.drawLine(QPointF(0.58, 0.2) * px, QPointF(0.42, 0.8) * px);
}

// Sparkles, a large four-pointed star and a small one: the theme's nearest is a plain star,
// which reads as a favourite rather than as an assistant.
void strokeSparkles(QPainter& p, double px) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const auto star = [&](QPointF centre, double radius) {
        const QPointF c = centre * px;
        const double r = radius * px;
        const double waist = r * 0.16;
        QPainterPath path;
        path.moveTo(c + QPointF(0, -r));
        path.quadTo(c + QPointF(waist, -waist), c + QPointF(r, 0));
        path.quadTo(c + QPointF(waist, waist), c + QPointF(0, r));
        path.quadTo(c + QPointF(-waist, waist), c + QPointF(-r, 0));
        path.quadTo(c + QPointF(-waist, -waist), c + QPointF(0, -r));
        p.drawPath(path);
    };
    star(QPointF(0.42, 0.58), 0.36);
    star(QPointF(0.78, 0.22), 0.17);
}

// A raised open hand, palm forward: the theme has no such picture, and a question mark in its place
// reads as a fault rather than "waiting for you".
void strokeRaisedHand(QPainter& p, double px) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    const double finger = 0.115 * px;
    const struct {
        double x, top;
    } fingers[] = {{0.30, 0.20}, {0.425, 0.10}, {0.55, 0.12}, {0.675, 0.22}};
    for (const auto& f : fingers)
        hand.addRoundedRect(QRectF(f.x * px, f.top * px, finger, 0.62 * px - f.top * px), finger / 2, finger / 2);
    hand.addRoundedRect(QRectF(0.30 * px, 0.46 * px, 0.49 * px, 0.44 * px), 0.16 * px, 0.16 * px);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-finger / 2, -0.3 * px, finger, 0.3 * px), finger / 2, finger / 2);
    QTransform turn;
    turn.translate(0.36 * px, 0.74 * px);
    turn.rotate(-38);
    hand.addPath(turn.map(thumb));
    p.drawPath(hand.simplified());
}

// A ring with its left half filled, light and dark: the theme's nearest draws through masks its
// renderer ignores and comes out as a plain block.
void strokeHalfFilledCircle(QPainter& p, double px) {
    p.setPen(QPen(Qt::black, px * 0.09));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(0.1 * px, 0.1 * px, 0.8 * px, 0.8 * px);
    p.drawEllipse(ring);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPie(ring, 90 * 16, 180 * 16);
}

const std::unordered_map<std::string_view, DrawnSymbol>& drawnSymbols() {
    static const std::unordered_map<std::string_view, DrawnSymbol> map = {
        {"arrow.up.circle.fill", {SymbolCut::arrowUp, nullptr}},
        {"arrow.up.right", {SymbolCut::none, strokeArrowUpRight}},
        {"asterisk", {SymbolCut::none, strokeAsterisk}},
        {"chevron.left.forwardslash.chevron.right", {SymbolCut::none, strokeCode}},
        {"chevron.up.chevron.down", {SymbolCut::none, strokeUpDownChevrons}},
        {"circle.lefthalf.filled", {SymbolCut::none, strokeHalfFilledCircle}},
        {"hand.raised", {SymbolCut::none, strokeRaisedHand}},
        {"hand.raised.fill", {SymbolCut::none, strokeRaisedHand}},
        {"hand.raised.fingers.spread", {SymbolCut::none, strokeRaisedHand}},
        {"hexagon", {SymbolCut::none, strokeHexagon}},
        {"minus.circle.fill", {SymbolCut::minus, nullptr}},
        {"o.square", {SymbolCut::none, strokeLetterOSquare}},
        {"sparkles", {SymbolCut::none, strokeSparkles}},
        {"plus.circle.fill", {SymbolCut::plus, nullptr}},
        {"stop.circle.fill", {SymbolCut::stop, nullptr}},
        {"xmark.circle.fill", {SymbolCut::xmark, nullptr}},
    };
    return map;
}

QImage drawSymbol(const DrawnSymbol& symbol, int px, const QColor& color) {
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    if (symbol.strokes) {
        symbol.strokes(p, px);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(px / 2.0, px / 2.0), px * 0.46, px * 0.46);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        const QPen cut(Qt::black, px * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        auto line = [&](double x1, double y1, double x2, double y2) {
            p.drawLine(QPointF(x1 * px, y1 * px), QPointF(x2 * px, y2 * px));
        };
        p.setPen(cut);
        p.setBrush(Qt::NoBrush);
        switch (symbol.cut) {
        case SymbolCut::arrowUp:
            line(0.5, 0.73, 0.5, 0.29);
            p.drawPolyline(QPolygonF({QPointF(0.32, 0.46) * px, QPointF(0.5, 0.28) * px, QPointF(0.68, 0.46) * px}));
            break;
        case SymbolCut::stop:
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(QRectF(0.34 * px, 0.34 * px, 0.32 * px, 0.32 * px), 0.05 * px, 0.05 * px);
            break;
        case SymbolCut::xmark:
            line(0.36, 0.36, 0.64, 0.64);
            line(0.64, 0.36, 0.36, 0.64);
            break;
        case SymbolCut::plus: line(0.5, 0.3, 0.5, 0.7); [[fallthrough]];
        case SymbolCut::minus: line(0.3, 0.5, 0.7, 0.5); break;
        case SymbolCut::none: break;
        }
    }
    p.end();
    QImage out = image;
    QPainter tint(&out);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(out.rect(), color);
    return out;
}

QImage tinted(QImage image, const QColor& color) {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

std::map<std::string, int, std::less<>>& symbolFallbackCounts() {
    static std::map<std::string, int, std::less<>> counts;
    return counts;
}

void countSymbolFallback(std::string_view symbol) {
    auto& counts = symbolFallbackCounts();
    if (auto it = counts.find(symbol); it != counts.end())
        ++it->second;
    else
        counts.emplace(std::string(symbol), 1);
}

QImage render(std::string_view symbol, int px, const QColor& color, const IconTheme& theme,
              bool* fellBack = nullptr) {
    if (fellBack)
        *fellBack = false;
    if (auto drawn = drawnSymbols().find(symbol); drawn != drawnSymbols().end())
        return drawSymbol(drawn->second, px, color);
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
    if (fellBack)
        *fellBack = true;
    return Symbols::genericGlyph(px, color);
}

} // namespace

std::optional<QString> Symbols::themeName(std::string_view symbol) {
    auto it = table().find(symbol);
    if (it == table().end())
        return std::nullopt;
    return QString::fromLatin1(it->second) + "-symbolic";
}

bool Symbols::drawn(std::string_view symbol) { return drawnSymbols().contains(symbol); }

std::vector<std::string_view> Symbols::names() {
    std::vector<std::string_view> all;
    for (const auto& [name, icon] : table())
        all.push_back(name);
    for (const auto& [name, shape] : drawnSymbols())
        all.push_back(name);
    std::sort(all.begin(), all.end());
    return all;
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
    static std::map<Key, std::pair<QImage, bool>> cache;
    const int px = std::max(1, int(std::lround((std::isfinite(pointSize) ? pointSize : 0) * dpr)));
    const Key key{std::string(symbol), px, color.rgba()};
    if (auto it = cache.find(key); it != cache.end()) {
        if (it->second.second)
            countSymbolFallback(symbol);
        return it->second.first;
    }
    if (cache.size() > 512)
        cache.clear();
    bool fellBack = false;
    QImage out = render(symbol, px, color, IconTheme::system(), &fellBack);
    if (fellBack)
        countSymbolFallback(symbol);
    cache.emplace(key, std::pair{out, fellBack});
    return out;
}

QImage Symbols::image(std::string_view symbol, double pointSize, const QColor& color, double dpr,
                      const IconTheme& theme) {
    const int px = std::max(1, int(std::lround((std::isfinite(pointSize) ? pointSize : 0) * dpr)));
    bool fellBack = false;
    QImage out = render(symbol, px, color, theme, &fellBack);
    if (fellBack)
        countSymbolFallback(symbol);
    return out;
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

const std::map<std::string, int, std::less<>>& Symbols::fallbacks() {
    return symbolFallbackCounts();
}

void Symbols::noteFallback(std::string_view name) { countSymbolFallback(name); }

void Symbols::clearFallbacks() {
    symbolFallbackCounts().clear();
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
