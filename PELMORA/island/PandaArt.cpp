// SPDX-License-Identifier: MIT
#include "island/PandaArt.h"

#include "island/PandaTimeline.h"
#include "island/PandaUniforms.h"

#include "platform/kit/KitFont.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace pelmora {

namespace {

constexpr double kPi = std::numbers::pi;

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}
double fraction(double x) { return x - std::floor(x); }

// Saves and restores the painter around one shape, so its transforms do not leak.
struct Saved {
    QPainter& p;
    explicit Saved(QPainter& painter) : p(painter) { p.save(); }
    ~Saved() { p.restore(); }
};

QRectF centred(double x, double y, double w, double h) { return {x - w / 2, y - h / 2, w, h}; }

QBrush radial(QPointF centre, double radius, const QColor& from, const QColor& to) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

QBrush fur(double cx, double cy, double w, double h) {
    return radial({cx - 0.16 * w, cy - 0.22 * h}, 0.72 * std::max(w, h), PandaArt::furLight(), PandaArt::furShade());
}
QBrush dark(double cx, double cy, double w, double h) {
    return radial({cx - 0.2 * w, cy - 0.25 * h}, 0.75 * std::max(w, h), PandaArt::inkLight(), PandaArt::ink());
}

void shade(QPainter& p, double x, double y, double w, double h, const QBrush& fill) {
    Saved s(p);
    p.setBrush(fill);
    p.setPen(QPen(PandaArt::rim(), 1.1));
    p.drawEllipse(centred(x, y, w, h));
}

void limb(QPainter& p, QPointF from, double length, double width, double angle) {
    Saved s(p);
    p.translate(from);
    p.rotate(angle);
    QLinearGradient g(QPointF(-width / 2, 0), QPointF(width / 2, length));
    g.setColorAt(0, PandaArt::inkLight());
    g.setColorAt(1, PandaArt::ink());
    p.setBrush(g);
    p.setPen(QPen(PandaArt::rim(), 1));
    p.drawRoundedRect(QRectF(-width / 2, 0, width, length), width / 2, width / 2);
}

void ear(QPainter& p, double x, double y, double angle, double scale) {
    Saved s(p);
    p.translate(x, y);
    p.rotate(angle);
    p.scale(scale, scale);
    shade(p, 0, 0, 19, 18, dark(0, 0, 19, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(faded(PandaArt::inkLight(), 0.9));
    p.drawEllipse(centred(x < 50 ? 1.5 : -1.5, 1.5, 9, 8.5));
}

void patch(QPainter& p, double x, double y, double angle, double scale) {
    Saved s(p);
    p.translate(x, y);
    p.rotate(angle);
    p.scale(scale, scale);
    QPainterPath path(QPointF(0, -10));
    path.cubicTo(9.5, -10, 8.5, 10, 0, 10);
    path.cubicTo(-8.5, 10, -9.5, -10, 0, -10);
    p.fillPath(path, dark(0, 0, 18, 20));
}

void eye(QPainter& p, QPointF centre, double look, bool tired, double scale, double down) {
    Saved s(p);
    p.translate(centre);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centred(0, 0, 9.2, 9.6));
    p.setBrush(PandaArt::ink());
    p.drawEllipse(centred(look, down + 0.4, 6.8, 7.2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(look + 0.4, down + 0.4 - 2.9, 2.6, 2.6));
    p.setBrush(rgb(1, 1, 1, 0.85));
    p.drawEllipse(QRectF(look - 2.2, down + 0.4 + 1.1, 1.3, 1.3));
    if (tired) {
        p.setBrush(PandaArt::ink());
        p.drawRect(QRectF(-5, -5.2, 10, 5.4));
        QPainterPath lid(QPointF(-4.6, 0.2));
        lid.quadTo(0, 1.6, 4.6, 0.2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(rgb(1, 1, 1, 0.6), 0.8));
        p.drawPath(lid);
    }
}

void nose(QPainter& p, double y, double scale) {
    Saved s(p);
    p.translate(50, y);
    p.scale(scale, scale);
    QPainterPath path(QPointF(-3.6, -1.8));
    path.quadTo(0, -3, 3.6, -1.8);
    path.quadTo(3.4, 0.6, 0, 2.6);
    path.quadTo(-3.4, 0.6, -3.6, -1.8);
    p.fillPath(path, PandaArt::ink());
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(1, 1, 1, 0.7));
    p.drawEllipse(QRectF(-1.6, -2, 2, 1.2));
}

void mouth(QPainter& p, bool open, bool sad) {
    Saved s(p);
    if (open) {
        p.setPen(Qt::NoPen);
        p.setBrush(rgb(0.42, 0.12, 0.16));
        p.drawEllipse(QRectF(46.3, 51, 7.4, 6.2));
        p.setBrush(rgb(0.98, 0.5, 0.56));
        p.drawEllipse(QRectF(47.6, 53.6, 4.8, 3));
        return;
    }
    QPen pen(PandaArt::ink(), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (sad) {
        path.moveTo(46, 55);
        path.quadTo(48, 53, 50, 53.2);
        path.quadTo(52, 53, 54, 55);
    } else {
        path.moveTo(50, 50.2);
        path.lineTo(50, 51.6);
        path.moveTo(46.4, 51.4);
        path.quadTo(48, 54, 50, 51.6);
        path.quadTo(52, 54, 53.6, 51.4);
    }
    p.drawPath(path);
}

void closedEye(QPainter& p, QPointF from, QPointF to, QPointF control) {
    Saved s(p);
    QPen pen(Qt::white, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path(from);
    path.quadTo(control, to);
    p.drawPath(path);
}

struct Outline {
    QPainterPath path;
    QRectF box;
};

// Glyph outlines at 100 pixels by font, weight and text: shaping and outlining a glyph again
// for each frame of a rising extra cost more than filling it.
std::mutex outlinesMutex;
std::map<QString, Outline>& outlines() {
    static std::map<QString, Outline> kept;
    return kept;
}

Outline outline(const QString& text, QFont::Weight weight) {
    QFont font = KitFont::rounded(10);
    font.setWeight(weight);
    font.setPixelSize(100);
    const QString key = font.key() + QLatin1Char('\n') + text;
    std::lock_guard lock(outlinesMutex);
    auto found = outlines().find(key);
    if (found == outlines().end()) {
        QPainterPath path;
        path.addText(0, 0, font, text);
        found = outlines().emplace(key, Outline{path, path.boundingRect()}).first;
    }
    return found->second;
}

// A glyph of the shipped font at a size in design units, centred on a point.
void glyph(QPainter& p, const QString& text, QPointF centre, double size, QFont::Weight weight, const QColor& colour) {
    const Outline made = outline(text, weight);
    const QPainterPath& path = made.path;
    const QRectF& box = made.box;
    if (box.isEmpty())
        return;
    Saved s(p);
    p.translate(centre);
    p.scale(size / 100, size / 100);
    p.translate(-box.center());
    p.fillPath(path, colour);
}

void rings(QPainter& p, double t, double level) {
    const double strength = 1.4 * level > 1 ? 1.0 : 0.25 + 0.75 * 1.4 * level;
    for (int i = 0; i < 3; ++i) {
        const double e = fraction(0.9 * t + i / 3.0);
        const double r = 6 + 12 * e;
        Saved s(p);
        QPen pen(faded(PandaArt::champagne(), std::sin(kPi * e) * strength), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts degrees anticlockwise; 80° around the direction to the right.
        p.drawArc(centred(80, 30, 2 * r, 2 * r), int(std::lround(-40 * 16)), int(std::lround(80 * 16)));
    }
}

void confetti(QPainter& p, double s) {
    if (s >= 2.6)
        return;
    const QColor colours[4] = {PandaArt::champagne(), PandaArt::blush(), rgb(0.55, 0.84, 0.69), rgb(0.62, 0.8, 0.98)};
    for (int i = 0; i < 7; ++i) {
        const double y = (20 + 3 * i) * s - 6 - (5 * i % 14);
        if (!(y > -4 && y < 70))
            continue;
        const double x = (13 * i % 76) + 12 + 4 * std::sin(3 * s + i);
        Saved saved(p);
        p.translate(x, y);
        p.rotate(220 * s + 40 * i);
        p.setPen(Qt::NoPen);
        p.setBrush(faded(colours[i % 4], std::max(0.0, 1 - s / 2.6)));
        p.drawRoundedRect(QRectF(-2.2, -1.2, 4.4, 2.4), 0.8, 0.8);
    }
}

void bubble(QPainter& p, const QString& mark, double y, double scale) {
    if (scale <= 0)
        return;
    Saved s(p);
    p.translate(86, y);
    p.scale(scale, scale);
    QLinearGradient g(QPointF(0, -10), QPointF(0, 10));
    g.setColorAt(0, PandaArt::champagne());
    g.setColorAt(1, rgb(0.8, 0.66, 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centred(0, 0, 21, 21));
    glyph(p, mark, {0, 0.5}, 14, QFont::Black, PandaArt::ink());
}

void drop(QPainter& p, double s) {
    const double c = fraction(s / 0.6);
    Saved saved(p);
    p.translate(24, 24 + 14 * c);
    p.setOpacity(p.opacity() * (1 - c));
    QPainterPath path(QPointF(0, -5));
    path.quadTo(5, 2, 0, 4);
    path.quadTo(-5, 2, 0, -5);
    p.fillPath(path, rgb(0.62, 0.82, 1.0));
}

void rising(QPainter& p, const QString& mark, QPointF from, double rise, double size, double t) {
    for (int i = 0; i < 3; ++i) {
        const double e = fraction(0.55 * t + i / 3.0);
        Saved s(p);
        p.setOpacity(p.opacity() * std::sin(kPi * e));
        glyph(p, mark, {from.x() + 4 * i + 2 * std::sin(6 * e), from.y() - e * rise}, (0.7 + 0.5 * e) * size,
              QFont::Bold, PandaArt::champagne());
    }
}

double cleanLevel(double level) { return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0; }

} // namespace

std::size_t PandaArt::outlinesKept() {
    std::lock_guard lock(outlinesMutex);
    return outlines().size();
}

QColor PandaArt::furLight() { return Qt::white; }
QColor PandaArt::furShade() { return rgb(0.89, 0.86, 0.81); }
QColor PandaArt::inkLight() { return rgb(0.29, 0.26, 0.24); }
QColor PandaArt::ink() { return rgb(0.09, 0.08, 0.075); }
QColor PandaArt::rim() { return rgb(1, 1, 1, 0.24); }
QColor PandaArt::blush() { return rgb(1.0, 0.55, 0.62); }
QColor PandaArt::champagne() { return rgb(0.9, 0.81, 0.64); }

PandaArt::Extra PandaArt::extraFor(PandaMood mood, double t, std::optional<PandaTalk> talk) {
    if (talk)
        return *talk == PandaTalk::listening ? Extra::rings : Extra::none;
    const double s = PandaTimeline::at(mood, t).settle;
    const bool settled = PandaTimeline::settled(t);
    switch (mood) {
    case PandaMood::done: return settled && s < 2.6 ? Extra::confetti : Extra::none;
    case PandaMood::ask: return settled && s > 0 ? Extra::question : Extra::none;
    case PandaMood::alarm: return settled && s > 0 ? Extra::exclamation : Extra::none;
    case PandaMood::limit: return settled ? Extra::drop : Extra::none;
    case PandaMood::sleepy: return Extra::snooze;
    case PandaMood::dance: return Extra::notes;
    case PandaMood::hello:
    case PandaMood::working: return Extra::none;
    }
    return Extra::none;
}

void PandaArt::drawExtras(QPainter& p, PandaMood mood, double t, std::optional<PandaTalk> talk, double level) {
    t = PandaTimeline::clean(t);
    const double s = PandaTimeline::at(mood, t).settle;
    Saved saved(p);
    p.setRenderHint(QPainter::Antialiasing);
    switch (extraFor(mood, t, talk)) {
    case Extra::none: break;
    case Extra::rings: rings(p, t, cleanLevel(level)); break;
    case Extra::confetti: confetti(p, s); break;
    case Extra::question:
    case Extra::exclamation:
        bubble(p, mood == PandaMood::ask ? QStringLiteral("?") : QStringLiteral("!"), 13 + 1.5 * std::sin(3 * s),
               std::min(1.0, s / 0.22));
        break;
    case Extra::drop: drop(p, s); break;
    case Extra::snooze: rising(p, QStringLiteral("z"), {78, 26}, 22, 12, t); break;
    case Extra::notes: rising(p, QString(QChar(0x266A)), {84, 34}, 26, 13, t); break;
    }
}

void PandaArt::drawWhole(QPainter& p, PandaMood mood, double t, std::optional<PandaTalk> talk) {
    t = PandaTimeline::clean(t);
    const PandaPose pose = PandaTimeline::at(mood, t);
    Saved saved(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    {
        const double w = 46 * (1 - 0.35 * pose.lift / 14);
        QRadialGradient g(QPointF(50 + pose.offset, 95), 24);
        g.setColorAt(0, rgb(0, 0, 0, std::clamp(0.5 - 0.2 * pose.lift / 14, 0.0, 1.0)));
        g.setColorAt(1, rgb(0, 0, 0, 0));
        p.setBrush(g);
        p.drawEllipse(centred(50 + pose.offset, 95, w, 7));
    }
    if (pose.runIn && pose.settle > 0 && pose.settle < 0.5) {
        const double k = 2 * pose.settle;
        p.setBrush(rgb(1, 1, 1, 0.32 * (1 - k)));
        const double w = 7 + 8 * k, h = 6 + 6 * k;
        p.drawEllipse(centred(30 - 10 * k, 91 - 4 * k, w, h));
        p.drawEllipse(centred(23 - 10 * k, 88 - 4 * k, w, h));
        p.drawEllipse(centred(16 - 10 * k, 85 - 4 * k, w, h));
    }

    p.save();
    p.translate(50 + pose.offset, 95 - pose.lift);
    p.scale(pose.pop * (1 + 0.08 * pose.landing), pose.pop * pose.breathing);
    p.rotate(pose.lean);
    p.translate(-50, -95);
    const QTransform bodyFrame = p.transform();

    limb(p, {41, 79}, 15, 12, pose.legSwing);
    limb(p, {59, 79}, 15, 12, -pose.legSwing);
    p.setBrush(fur(50, 73, 44, 34));
    p.drawEllipse(centred(50, 73, 44, 34));
    p.setBrush(rgb(1, 1, 1, 0.55));
    p.drawEllipse(centred(50, 77, 24, 17));

    const double left = pose.running ? 34 - pose.legSwing : pose.armLeft;
    const double right = pose.running ? -34 - pose.legSwing : pose.armRight;
    if (std::abs(left) <= 90)
        limb(p, {31, 64}, 16, 11, left);
    if (std::abs(right) <= 90)
        limb(p, {69, 64}, 16, 11, right);

    p.translate(50, 58);
    p.rotate(pose.headTilt);
    p.translate(-50, -58);
    ear(p, 28.5, 21, -pose.earWiggle, 1);
    ear(p, 71.5, 21, pose.earWiggle, 1);
    p.setBrush(fur(50, 40, 56, 48));
    p.drawEllipse(centred(50, 40, 56, 48));
    {
        Saved s(p);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(rgb(0, 0, 0, 0.12), 0.8));
        p.drawEllipse(centred(50, 40, 56, 48));
    }
    patch(p, 38.5, 41, 34, 1);
    patch(p, 61.5, 41, -34, 1);
    for (double x : {39.5, 60.5}) {
        if (pose.happyEyes)
            closedEye(p, {x - 3.75, 41.7}, {x + 3.75, 41.7}, {x, 36.075});
        else if (pose.blink || pose.sleepyEyes)
            closedEye(p, {x - 3.5, 41.1}, {x + 3.5, 41.1}, {x, 44.95});
        else
            eye(p, {x, 40.5}, pose.lookAside ? 1.5 : 0, pose.tired, 1, 0);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(1, 1, 1, 0.85));
    p.drawEllipse(centred(50, 50.5, 19, 12.5));
    nose(p, 47.6, 1);
    mouth(p, pose.openMouth, pose.tired);
    for (double x : {33.5, 66.5}) {
        p.setBrush(radial({x, 50.5}, 5, faded(blush(), 0.75), faded(blush(), 0)));
        p.drawEllipse(centred(x, 50.5, 9, 6));
    }

    p.setTransform(bodyFrame);
    if (std::abs(left) > 90)
        limb(p, {31, 64}, 19, 11, left);
    if (std::abs(right) > 90)
        limb(p, {69, 64}, 19, 11, right);
    p.restore();

    drawExtras(p, mood, t, talk, 0);
}

void PandaArt::drawWorking(QPainter& p, double t, const QColor& tint) {
    t = PandaTimeline::clean(t);
    const PandaWorkPose pose = PandaTimeline::working(t);
    const QColor screen = PandaUniforms::srgbTint(tint);
    Saved saved(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.save();
    p.translate(0, pose.bob - 6);
    ear(p, 25, 20, 0, 1.25);
    ear(p, 75, 20, 0, 1.25);
    p.setBrush(fur(50, 46, 74, 60));
    p.drawEllipse(centred(50, 46, 74, 60));
    patch(p, 35.5, 48, 30, 1.3);
    patch(p, 64.5, 48, -30, 1.3);
    if (pose.blink) {
        closedEye(p, {31.5, 49}, {40.5, 49}, {36, 53.95});
        closedEye(p, {59.5, 49}, {68.5, 49}, {64, 53.95});
    } else {
        eye(p, {36, 49}, 0, false, 1.3, 1.4);
        eye(p, {64, 49}, 0, false, 1.3, 1.4);
    }
    nose(p, 60, 1.25);
    p.restore();

    p.setBrush(rgb(0.55, 0.56, 0.6));
    p.drawRoundedRect(QRectF(22, 70, 56, 22), 3, 3);
    QLinearGradient glow(QPointF(0, 73), QPointF(0, 90));
    glow.setColorAt(0, faded(screen, 0.95));
    glow.setColorAt(1, faded(screen, 0.45));
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(25.5, 73, 49, 17), 2, 2);
    p.setBrush(rgb(0.72, 0.73, 0.76));
    p.drawRoundedRect(QRectF(14, 91, 72, 6), 3, 3);
    shade(p, 33, 91 - pose.leftLift, 17, 11, dark(33, 91 - pose.leftLift, 17, 11));
    shade(p, 67, 91 - pose.rightLift, 17, 11, dark(67, 91 - pose.rightLift, 17, 11));
}

void PandaArt::drawFlat(QPainter& p, const QRectF& box, PandaMood mood, double t, const QColor& tint,
                        std::optional<PandaTalk> talk) {
    Saved s(p);
    p.translate(box.topLeft());
    p.scale(box.width() / 100, box.height() / 100);
    if (mood == PandaMood::working)
        drawWorking(p, t, tint);
    else
        drawWhole(p, mood, t, talk);
}

void PandaArt::drawExtras(QPainter& p, const QRectF& box, PandaMood mood, double t, std::optional<PandaTalk> talk,
                          double level) {
    Saved s(p);
    p.translate(box.topLeft());
    p.scale(box.width() / 100, box.height() / 100);
    drawExtras(p, mood, t, talk, level);
}

} // namespace pelmora
