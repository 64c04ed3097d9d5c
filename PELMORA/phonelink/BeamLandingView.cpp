// SPDX-License-Identifier: MIT
#include "phonelink/BeamLandingView.h"

#include "phonelink/BeamBurst.h"
#include "phonelink/BeamCardFace.h"
#include "phonelink/CloudPhrases.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using Stage = BeamLandingModel::Stage;
using Side = BeamItem::Side;
using Curve = KeyframeTrack::Curve;

constexpr double kCardRadius = BeamCardFace::radius;

double mix(double a, double b, double t) { return a + (b - a) * t; }
Point mix(Point a, Point b, double t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t)}; }

QColor landingFaded(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

// A soft blur of radius r: the picture down-scaled and drawn back up smoothly.
QImage blurred(const QImage& image, double radius) {
    if (radius < 0.5)
        return image;
    const double factor = 1 + radius / 3;
    const QSize small(std::max(1, int(image.width() / factor)), std::max(1, int(image.height() / factor)));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A soft shadow of a rounded rectangle: widening veils that add up to `opacity`.
void softShadow(QPainter& p, const QRectF& rect, double radius, const QColor& colour, double opacity, double blur) {
    if (opacity <= 0)
        return;
    constexpr int kSteps = 5;
    p.setPen(Qt::NoPen);
    for (int i = kSteps; i >= 1; --i) {
        const double grow = blur * i / kSteps;
        p.setBrush(landingFaded(colour, opacity / kSteps));
        p.drawRoundedRect(rect.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2, radius + grow / 2);
    }
}

KeyframeTrack rippleScale(int i) {
    return KeyframeTrack(1, {{1, 0.16 * i + 0.01, Curve::linear}, {1.3 + 0.12 * i, 0.95, Curve::easeInOut}});
}
KeyframeTrack rippleOpacity(int i) {
    return KeyframeTrack(0, {{0, 0.16 * i + 0.01, Curve::linear}, {0.85, 0.06, Curve::linear}, {0, 0.89, Curve::easeInOut}});
}

} // namespace

double BeamLandingView::Transition::progress(double t) const {
    if (spring) {
        if (t <= 0)
            return 0;
        if (t >= spring->settleTime())
            return 1;
        return 1 - spring->at(1, 0, t).offset;
    }
    if (duration <= 0)
        return 1;
    return KeyframeTrack::ease(curve, t / duration);
}

BeamLandingView::BeamLandingView(RunLoop& loop, BeamLandingModel& model, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_model(model), m_stage(model.stage()), m_previousStage(model.stage()),
      m_fromLook(cardLook(model, model.stage())), m_stageAt(loop.now()), m_animateUntil(loop.now()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(int(std::ceil(model.size().width)), int(std::ceil(model.size().height)));
    for (int i = 0; i < 3; ++i)
        m_ghostFrom[std::size_t(i)] = {start(model), 0};
    m_model.onChange = [this] { modelChanged(); };
}

BeamLandingView::~BeamLandingView() { m_model.onChange = nullptr; }

void BeamLandingView::setStill(bool still) {
    m_still = still;
    update();
}

double BeamLandingView::since(base::WallTime moment) const {
    return std::chrono::duration<double>(m_loop.now() - moment).count();
}

Point BeamLandingView::start(const BeamLandingModel& model) {
    const double w = model.size().width, h = model.size().height;
    const Size card = model.cardSize();
    if (model.touch()) {
        switch (model.side()) {
        case Side::left: return {30, 0.62 * h};
        case Side::right: return {w - 30, 0.62 * h};
        case Side::bottom: return {0.5 * w, h - 30};
        case Side::top: return {0.5 * w, 30};
        }
    }
    switch (model.side()) {
    case Side::left: return {-0.7 * card.width, 0.52 * h};
    case Side::right: return {w + 0.7 * card.width, 0.52 * h};
    case Side::bottom: return {0.5 * w, h + 0.7 * card.height};
    case Side::top: return {0.5 * w, -0.7 * card.height};
    }
    return {};
}

BeamLandingView::CardLook BeamLandingView::cardLook(const BeamLandingModel& model, Stage stage) {
    CardLook look;
    const bool near = model.touch();
    switch (stage) {
    case Stage::waiting:
    case Stage::flash: {
        look.position = start(model);
        look.scale = near ? 0.1 : 0.82;
        const Side side = model.side();
        if (near)
            look.angle3D = (side == Side::left || side == Side::bottom) ? 58 : -58;
        else
            look.angleFlat = side == Side::left ? -13 : side == Side::right ? 13 : 0;
        look.blur = near ? 14 : 10;
        look.opacity = stage == Stage::waiting || near ? 0 : 1;
        break;
    }
    case Stage::arrived:
        look.position = target(model.size());
        look.glow = 0.25;
        break;
    case Stage::docked:
        look.position = model.dock();
        look.scale = model.dockScale();
        look.shadowOpacity = 0.3;
        look.shadowBlur = 14;
        look.shadowOffset = 6;
        break;
    case Stage::gone:
        look.position = model.opens() ? target(model.size()) : Point{0.5 * model.size().width, 16};
        look.scale = model.opens() ? 1.12 : 0.12;
        look.blur = model.opens() ? 6 : 10;
        look.opacity = 0;
        break;
    }
    return look;
}

BeamLandingView::CardLook BeamLandingView::currentLook() const {
    const CardLook to = cardLook(m_model, m_stage);
    const double p = m_cardTransition.progress(since(m_stageAt));
    const CardLook& from = m_fromLook;
    CardLook now;
    now.position = mix(from.position, to.position, p);
    now.scale = mix(from.scale, to.scale, p);
    now.angle3D = mix(from.angle3D, to.angle3D, p);
    now.angleFlat = mix(from.angleFlat, to.angleFlat, p);
    now.blur = std::max(0.0, mix(from.blur, to.blur, p));
    now.opacity = std::clamp(mix(from.opacity, to.opacity, p), 0.0, 1.0);
    now.shadowOpacity = mix(from.shadowOpacity, to.shadowOpacity, p);
    now.shadowBlur = mix(from.shadowBlur, to.shadowBlur, p);
    now.shadowOffset = mix(from.shadowOffset, to.shadowOffset, p);
    now.glow = std::max(0.0, mix(from.glow, to.glow, p));
    return now;
}

QString BeamLandingView::caption() const {
    std::string text = CloudPhrases::beamFrom(m_model.from());
    const BeamItem& item = m_model.item();
    if (item.kind == BeamItem::Kind::image && !m_model.picture().isNull())
        text += " · " + std::string(CloudPhrases::beamDrag.text());
    else if (m_model.opens() && item.host())
        text += " · " + std::string(CloudPhrases::beamOpening.text()) + " " + *item.host();
    return QString::fromStdString(text);
}

QRectF BeamLandingView::captionPlate() const {
    const double width = 14 + 12 + 7 + textWidth(caption(), KitFont::system(13, KitFont::Semibold)) + 14;
    const Point T = target(m_model.size());
    QRectF pill(0, 0, width, 30);
    pill.moveCenter(QPointF(T.x, T.y + m_model.cardSize().height / 2 + 34));
    return pill;
}

double BeamLandingView::captionOpacity() const {
    const bool shown = m_stage == Stage::arrived;
    const double before = m_previousStage == Stage::arrived ? 1 : 0;
    const double t = since(m_stageAt) - (shown ? 0.3 : 0);
    return mix(before, shown ? 1 : 0, KeyframeTrack::ease(Curve::easeOut, t / 0.3));
}

double BeamLandingView::edgeGlowOpacity() const {
    if (m_model.touch())
        return 0;
    const bool on = m_stage == Stage::flash;
    const double before = m_previousStage == Stage::flash ? 1 : 0;
    return mix(before, on ? 1 : 0, KeyframeTrack::ease(Curve::easeOut, since(m_stageAt) / (on ? 0.18 : 0.7)));
}

double BeamLandingView::edgeLineOpacity() const {
    if (m_model.touch())
        return 0;
    const bool on = m_stage == Stage::flash;
    const double before = m_previousStage == Stage::flash ? 1 : 0;
    return mix(before, on ? 1 : 0, KeyframeTrack::ease(Curve::easeOut, since(m_stageAt) / (on ? 0.12 : 0.5)));
}

std::pair<Point, double> BeamLandingView::ghost(int i) const {
    if (m_model.touch())
        return {target(m_model.size()), 0};
    const bool early = m_stage == Stage::waiting || m_stage == Stage::flash;
    const Point to = early ? start(m_model) : target(m_model.size());
    const double opacity = m_stage == Stage::flash ? 0.5 / i : 0;
    const Transition spring{0, Curve::linear, Spring{0.62 + 0.09 * i, 0.8, 0}};
    const double p = spring.progress(since(m_stageAt));
    const auto& [fromPoint, fromOpacity] = m_ghostFrom[std::size_t(i - 1)];
    return {mix(fromPoint, to, p), std::clamp(mix(fromOpacity, opacity, p), 0.0, 1.0)};
}

void BeamLandingView::modelChanged() {
    const base::WallTime now = m_loop.now();
    if (m_model.stage() != m_stage) {
        for (int i = 1; i <= 3; ++i)
            m_ghostFrom[std::size_t(i - 1)] = ghost(i);
        m_fromLook = currentLook();
        m_previousStage = m_stage;
        m_stage = m_model.stage();
        m_stageAt = now;
        m_cardTransition = m_transition;
    }
    if (m_model.glint() && !m_glintAt)
        m_glintAt = now;
    if (m_model.burst() && !m_burstAt)
        m_burstAt = now;
    m_animateUntil = now + std::chrono::seconds(2);
    keepTicking();
    update();
}

void BeamLandingView::keepTicking() {
    if (m_frames.active())
        return;
    m_frames = Timer(m_loop, m_loop.every(std::chrono::microseconds(16667), [this] {
                         update();
                         if (m_loop.now() > m_animateUntil)
                             m_frames.cancel();
                     }));
}

void BeamLandingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLanding(painter);
}

void BeamLandingView::paintLanding(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = m_model.size().width, h = m_model.size().height;
    const Side side = m_model.side();
    const bool vertical = BeamItem::vertical(side);
    const Size card = m_model.cardSize();
    const Point T = target(m_model.size());
    const QColor light = BeamColours::light();

    // 1. The arrival effect.
    if (m_model.touch()) {
        const BeamBurst burst(m_model.size(), side, m_still);
        burst.paint(p, m_burstAt ? std::optional<double>(since(*m_burstAt)) : std::nullopt);
    } else {
        const Point c = side == Side::left    ? Point{0, 0.52 * h}
                        : side == Side::right ? Point{w, 0.52 * h}
                        : side == Side::bottom ? Point{0.5 * w, h}
                                               : Point{0.5 * w, 0};
        if (const double glow = edgeGlowOpacity(); glow > 0.001) {
            const QSizeF frame = vertical ? QSizeF(520, 0.85 * h) : QSizeF(0.8 * w, 520);
            p.save();
            p.translate(c.x, c.y);
            p.scale(frame.width() / 2, frame.height() / 2);
            QRadialGradient g(QPointF(0, 0), 1);
            g.setColorAt(0, landingFaded(light, 0.9));
            g.setColorAt(1.0 / 3, landingFaded(light, 0.4));
            g.setColorAt(2.0 / 3, landingFaded(Palette::accent(), 0.12));
            g.setColorAt(1, landingFaded(Palette::accent(), 0));
            p.setOpacity(glow);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
            p.restore();
        }
        if (const double line = edgeLineOpacity(); line > 0.001) {
            const Point lc = side == Side::left    ? Point{1.5, 0.52 * h}
                             : side == Side::right ? Point{w - 1.5, 0.52 * h}
                             : side == Side::bottom ? Point{0.5 * w, h - 1.5}
                                                    : Point{0.5 * w, 1.5};
            QRectF frame(0, 0, vertical ? 3 : 0.4 * w, vertical ? 0.45 * h : 3);
            frame.moveCenter(QPointF(lc.x, lc.y));
            p.save();
            p.setOpacity(line);
            softShadow(p, frame, 1.5, light, 0.6, 12);
            p.setBrush(Qt::white);
            p.drawRoundedRect(frame, 1.5, 1.5);
            p.restore();
        }
        for (int i = 1; i <= 3; ++i) {
            const auto [centre, opacity] = ghost(i);
            if (opacity <= 0.001)
                continue;
            QRectF frame(0, 0, card.width, card.height);
            frame.moveCenter(QPointF(centre.x, centre.y));
            QLinearGradient g(frame.topLeft(), frame.bottomLeft());
            g.setColorAt(0, landingFaded(light, 0.5));
            g.setColorAt(1, landingFaded(Palette::accent(), 0.15));
            p.save();
            p.setOpacity(opacity);
            // Blurred by 18: a soft edge of veils, then the body.
            softShadow(p, frame.adjusted(9, 9, -9, -9), kCardRadius, light, 0.2, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(frame.adjusted(4, 4, -4, -4), kCardRadius, kCardRadius);
            p.restore();
        }
    }

    // 2. The ripples.
    if (m_glintAt) {
        const double t = since(*m_glintAt);
        for (int i = 0; i < 2; ++i) {
            const double opacity = rippleOpacity(i).at(t);
            if (opacity <= 0.001)
                continue;
            const double scale = rippleScale(i).at(t);
            QRectF frame(0, 0, card.width + 12, card.height + 12);
            p.save();
            p.translate(T.x, T.y);
            p.scale(scale, scale);
            frame.moveCenter(QPointF(0, 0));
            QBrush stroke;
            if (m_model.touch()) {
                QConicalGradient g(QPointF(0, 0), 0);
                const auto& colours = BeamColours::iridescent();
                for (std::size_t k = 0; k < colours.size(); ++k)
                    g.setColorAt(1.0 - double(k) / double(colours.size() - 1), colours[k]);
                stroke = QBrush(g);
            } else {
                stroke = QBrush(landingFaded(light, 0.75));
            }
            p.setOpacity(opacity);
            p.setPen(QPen(stroke, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 30, 30);
            p.restore();
        }
    }

    // 3. The card.
    const CardLook look = currentLook();
    if (look.opacity > 0.001 && card.width > 0 && card.height > 0) {
        // At the pixels of the screen (or picture) it lands on, not stretched from one per point.
        const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : p.device();
        const double dpr = std::max(1.0, target ? target->devicePixelRatioF() : 1.0);
        const QSize pixels(int(std::ceil(card.width * dpr)), int(std::ceil(card.height * dpr)));
        QImage face(pixels, QImage::Format_ARGB32_Premultiplied);
        face.setDevicePixelRatio(dpr);
        face.fill(Qt::transparent);
        {
            QPainter fp(&face);
            fp.setRenderHint(QPainter::Antialiasing);
            const QRectF frame(0, 0, card.width, card.height);
            QPainterPath shape;
            shape.addRoundedRect(frame, kCardRadius, kCardRadius);
            fp.setClipPath(shape);
            BeamCardFace::paint(fp, frame, m_model);
            // The glint: a bright band swept across once.
            const double sweep = m_glintAt ? KeyframeTrack::ease(Curve::easeInOut, since(*m_glintAt) / 0.9) : 0;
            fp.save();
            fp.translate(frame.center() + QPointF(mix(-0.95, 0.95, sweep) * card.width, 0));
            fp.rotate(18);
            const QRectF band(-0.225 * card.width, -0.9 * card.height, 0.45 * card.width, 1.8 * card.height);
            QLinearGradient g(band.topLeft(), band.topRight());
            g.setColorAt(0, Palette::white(0));
            g.setColorAt(0.5, Palette::white(0.55));
            g.setColorAt(1, Palette::white(0));
            fp.setCompositionMode(QPainter::CompositionMode_Plus);
            fp.fillRect(band, g);
            fp.restore();
            fp.setClipping(false);
            QLinearGradient border(frame.topLeft(), frame.bottomRight());
            border.setColorAt(0, Palette::white(0.42));
            border.setColorAt(0.5, Palette::white(0.06));
            border.setColorAt(1, landingFaded(light, 0.28));
            fp.setPen(QPen(QBrush(border), 1));
            fp.setBrush(Qt::NoBrush);
            fp.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5, kCardRadius - 0.5);
        }
        face = blurred(face, look.blur * dpr);
        face.setDevicePixelRatio(dpr);

        p.save();
        p.translate(look.position.x, look.position.y);
        p.rotate(look.angleFlat);
        p.scale(look.scale, look.scale);
        if (look.angle3D != 0) {
            QTransform turn;
            turn.rotate(look.angle3D, vertical ? Qt::YAxis : Qt::XAxis);
            p.setTransform(turn, true);
        }
        p.setOpacity(look.opacity);
        const QRectF frame(-card.width / 2, -card.height / 2, card.width, card.height);
        softShadow(p, frame.translated(0, look.shadowOffset), kCardRadius, Qt::black, look.shadowOpacity,
                   look.shadowBlur);
        softShadow(p, frame, kCardRadius, light, look.glow, 50);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(frame, face);
        p.restore();
    }

    // 4. The caption.
    if (const double opacity = captionOpacity(); opacity > 0.001) {
        const QFont font = KitFont::system(13, KitFont::Semibold);
        const QString text = caption();
        const QRectF pill = captionPlate();
        const double width = pill.width();
        p.save();
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        // A shadow around the plate, dark next to it: a line of the window below that the plate
        // covers part-way goes into the dark rather than showing the halves of its letters.
        constexpr int kShadeSteps = 8;
        for (int i = kShadeSteps; i >= 1; --i) {
            const double grow = captionShade * i / kShadeSteps;
            p.setBrush(Palette::black(0.55));
            p.drawRoundedRect(pill.adjusted(-grow, -grow, grow, grow), 15 + grow, 15 + grow);
        }
        // Nearly opaque: the window it lands over has texts of its own, which must not read
        // through the caption's; the edge light keeps it a plate of glass.
        p.setBrush(Palette::black(0.86));
        p.drawRoundedRect(pill, 15, 15);
        p.setPen(QPen(Palette::white(0.14), 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill.adjusted(0.3, 0.3, -0.3, -0.3), 14.7, 14.7);
        Symbols::paint(p, "iphone.gen3", QPointF(pill.left() + 14 + 6, pill.center().y()), 12, Palette::white(0.92));
        drawLines(p, {text}, font, Palette::white(0.92),
                  QRectF(pill.left() + 14 + 12 + 7, pill.center().y() - lineHeight(font) / 2, width, lineHeight(font)),
                  Qt::AlignLeft);
        p.restore();
    }
    p.restore();
}

} // namespace pelmora
