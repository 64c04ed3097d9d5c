// SPDX-License-Identifier: MIT
#include "island/PandaView.h"

#include "island/PandaArt.h"

#include "platform/kit/Environment.h"
#include "platform/kit/PictureFile.h"

#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

PandaView::Levels& levelsSlot() {
    static PandaView::Levels levels;
    return levels;
}

double clean(double size) { return std::isfinite(size) && size > 0 ? size : 0.0; }

} // namespace

PandaView::PandaView(RunLoop& loop, PandaMood mood, Options options, QWidget* parent, Panda3D* renderer)
    : QWidget(parent), m_loop(loop), m_mood(mood), m_options(std::move(options)), m_renderer(renderer),
      m_start(loop.now()) {
    m_options.size = clean(m_options.size);
    const int edge = int(std::ceil(m_options.size));
    setFixedSize(edge, edge);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Decorative: nothing for assistive technology to read.
    setAccessibleName(QString());
}

PandaView::~PandaView() {
    // The preparation this view started posts its outcome to this view's loop, which may end
    // with the view (a test's loop does): it is waited for while the loop is still there.
    if (m_startedPreparation)
        renderer().settle();
}

void PandaView::setMood(PandaMood mood) {
    if (mood == m_mood)
        return;
    m_mood = mood;
    m_still = {};
    m_live = {};
    follow();
    update();
}

void PandaView::setTalk(std::optional<PandaTalk> talk) {
    if (talk == m_options.talk)
        return;
    m_options.talk = talk;
    m_still = {};
    m_live = {};
    follow();
    update();
}

void PandaView::setTint(const QColor& tint) {
    m_options.tint = tint;
    m_still = {};
    m_live = {};
    follow();
    update();
}

void PandaView::setGround(std::optional<QColor> ground) {
    if (ground && ground->alpha() != 255)
        ground.reset();
    if (ground == m_ground)
        return;
    m_ground = std::move(ground);
    setAttribute(Qt::WA_OpaquePaintEvent, m_ground.has_value());
    update();
}

double PandaView::time() const {
    if (m_options.frozen)
        return *m_options.frozen;
    return std::chrono::duration<double>(m_loop.now() - m_start).count();
}

double PandaView::level() const {
    if (!m_options.talk)
        return 0;
    if (m_options.frozen)
        return 0.6;
    const auto& levels = levelsSlot();
    const double v = levels ? levels(*m_options.talk) : 0.0;
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

int PandaView::pixelsFor(double size, double scale) {
    const double exact = clean(size) * clean(scale);
    // A product that is whole but for rounding noise (44 × 1.25) stays whole.
    const double up = std::ceil(exact - 1e-9);
    return up > Panda3D::kMaxPixels * 4.0 ? Panda3D::kMaxPixels * 4 : int(up);
}

void PandaView::setVoiceLevels(Levels levels) { levelsSlot() = std::move(levels); }

PandaView::Levels PandaView::voiceLevels() { return levelsSlot(); }

std::optional<double> PandaView::voiceLevel(PandaTalk talk) {
    const auto& levels = levelsSlot();
    if (!levels)
        return std::nullopt;
    const double v = levels(talk);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

void PandaView::refresh() {
    const bool run = !m_options.frozen && isVisible() && !Environment::motionPaused(this);
    if (run && !m_frames.active()) {
        m_frames = Timer(m_loop, m_loop.every(kFrameInterval, [this] { tick(); }));
        update();
    } else if (!run) {
        m_frames.cancel();
    }
}

void PandaView::follow() {
    if (m_frames.active())
        m_frames = Timer(m_loop, m_loop.every(kFrameInterval, [this] { tick(); }));
}

int PandaView::framesStill() const {
    if (m_live.isNull())
        return 0;
    // A talking figure follows a voice level nobody can know ahead.
    const int ahead = m_options.talk ? 0 : kLookAhead;
    const double now = time();
    for (int k = 0; k <= ahead; ++k) {
        const double t = now + k * std::chrono::duration<double>(kFrameInterval).count();
        if (PandaArt::extraFor(m_mood, t, m_options.talk) != PandaArt::Extra::none ||
            movedVisibly(m_livePose, PandaUniforms::make(m_mood, t, m_livePixels, m_options.tint, m_options.talk, level()),
                         m_livePixels))
            return k;
    }
    return std::max(ahead, 1);
}

void PandaView::tick() {
    if (std::chrono::steady_clock::now() < m_notBefore)
        return;
    // Nothing to draw anew while the figure stands nearly still and no extra moves over it: the
    // view sleeps until the first frame that will draw anything new, instead of waking for each.
    const int still = framesStill();
    if (still == 0) {
        update();
        return;
    }
    // Rounded up to whole milliseconds, as a loop's timers may count them: never woken early.
    if (still > 1)
        m_frames = Timer(m_loop, m_loop.after(std::chrono::ceil<std::chrono::milliseconds>(still * kFrameInterval), [this] {
                             m_frames = Timer(m_loop, m_loop.every(kFrameInterval, [this] { tick(); }));
                             tick();
                         }));
}

bool PandaView::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
        // Each appearance plays the entry again.
        m_start = m_loop.now();
        refresh();
        break;
    case QEvent::Hide:
    case QEvent::ParentChange:
        refresh();
        break;
    default:
        if (e->type() == Environment::changeEvent())
            refresh();
        break;
    }
    return QWidget::event(e);
}

void PandaView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn into a picture of a higher scale than the screen's, the frame takes the picture's
    // pixels rather than being stretched from the screen's.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const double scale = std::max(devicePixelRatioF(), target ? target->devicePixelRatioF() : 1.0);
    const double edge = std::ceil(m_options.size);
    const double inset = (edge - m_options.size) / 2;
    if (m_ground)
        painter.fillRect(rect(), *m_ground);
    painter.translate(inset, inset);
    const auto began = std::chrono::steady_clock::now();
    draw(painter, scale);
    const auto ended = std::chrono::steady_clock::now();
    m_notBefore = ended + (ended - began);
}

bool PandaView::movedVisibly(const PandaUniforms::Values& from, const PandaUniforms::Values& to, int pixels) {
    // The camera sees about four model units across its frame, so a length of one unit, or a
    // turn of one radian of a limb a unit long, is about a quarter of the frame's pixels.
    const double limit = kStillPixels / (0.25 * std::max(1, pixels));
    for (int i = 0; i < PandaUniforms::kSlots; ++i)
        if (std::abs(double(to[std::size_t(i)]) - double(from[std::size_t(i)])) > limit)
            return true;
    return false;
}

void PandaView::draw(QPainter& painter, double scale) {
    const double t = time();
    Panda3D& r = renderer();
    if (m_options.frozen)
        r.prepareNow();
    else if (!r.started()) {
        m_startedPreparation = true;
        r.prepare(m_loop);
    }
    const double size = m_options.size;
    const QRectF box(0, 0, size, size);
    if (size <= 0)
        return;
    if (r.state() == Panda3D::State::failed) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        PandaArt::drawFlat(painter, box, m_mood, t, m_options.tint, m_options.talk);
        painter.restore();
        return;
    }
    const int pixels = pixelsFor(size, scale);
    m_lastPixels = pixels;
    QImage image;
    if (m_options.frozen && !m_still.isNull() && m_stillPixels == pixels) {
        image = m_still;
    } else if (m_options.frozen) {
        image = r.frame(m_mood, t, pixels, m_options.tint, m_options.talk, level());
        m_still = image;
        m_stillPixels = pixels;
    } else {
        // A live frame is rendered only when the pose moved the figure by a visible amount
        // since the last one: slow moods then cost a few frames a second, not thirty.
        const PandaUniforms::Values pose = PandaUniforms::make(m_mood, t, pixels, m_options.tint, m_options.talk, level());
        if (!m_live.isNull() && m_livePixels == pixels && !movedVisibly(m_livePose, pose, pixels)) {
            image = m_live;
        } else if (r.state() == Panda3D::State::ready) {
            image = r.render(pose, pixels);
            m_live = image;
            m_livePose = pose;
            m_livePixels = pixels;
        }
    }
    // Still preparing, or the frame failed: the mascot is simply absent this time.
    if (image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, image);
    painter.restore();
    PandaArt::drawExtras(painter, box, m_mood, t, m_options.talk, level());
}

QImage PandaView::picture(RunLoop& loop, PandaMood mood, Options options, double scale, Panda3D* renderer) {
    if (!options.frozen)
        options.frozen = 0.0;
    PandaView view(loop, mood, options, nullptr, renderer);
    const int side = pixelsFor(view.options().size, scale);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    view.draw(painter, scale);
    return image;
}

bool PandaView::writePictures(RunLoop& loop, const QString& folder, Panda3D* renderer) {
    struct Pose {
        PandaMood mood;
        double t;
        std::optional<PandaTalk> talk;
    };
    // Run-in moods a moment after landing, so each shows its pose and its extra.
    const Pose poses[] = {{PandaMood::done, 1.3, {}},    {PandaMood::ask, 1.4, {}},
                          {PandaMood::limit, 1.4, {}},   {PandaMood::working, 1.0, {}},
                          {PandaMood::hello, 1.2, {}},   {PandaMood::alarm, 1.4, {}},
                          {PandaMood::sleepy, 1.6, {}},  {PandaMood::dance, 1.1, {}},
                          {PandaMood::hello, 1.2, PandaTalk::listening},
                          {PandaMood::hello, 1.2, PandaTalk::speaking}};
    constexpr double kSize = 52, kScale = 2, kGap = 12;
    constexpr int kColumns = 5;
    const int cell = int(kSize + kGap);
    QImage sheet(int(kScale * (kColumns * cell + kGap)), int(kScale * (2 * cell + kGap)),
                 QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull())
        return false;
    sheet.setDevicePixelRatio(kScale);
    sheet.fill(Qt::black);
    {
        QPainter painter(&sheet);
        int i = 0;
        for (const Pose& pose : poses) {
            PandaViewOptions options;
            options.size = kSize;
            options.frozen = pose.t;
            options.talk = pose.talk;
            PandaView view(loop, pose.mood, options, nullptr, renderer);
            painter.save();
            painter.translate(kGap + (i % kColumns) * cell, kGap + (i / kColumns) * cell);
            view.draw(painter, kScale);
            painter.restore();
            ++i;
        }
    }
    return writePicture(sheet, std::filesystem::path(folder.toStdString()) / "panels-mascot.png");
}

} // namespace pelmora
