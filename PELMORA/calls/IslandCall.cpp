// SPDX-License-Identifier: MIT
#include "calls/IslandCall.h"

#include "island/Breathing.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "island/IslandHome.h"
#include "sound/AudioService.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr int kPadX = 22, kPadTop = 12, kRowGap = 14, kIcon = 42, kIconGap = 12, kButtonGap = 8;
constexpr double kDot = 0.26 * kIcon;

QFont nameFont() { return KitFont::system(16, KitFont::Semibold); }
QFont statusFont() { return KitFont::system(12, KitFont::Medium); }
QFont cameraFont() { return KitFont::system(10.5, KitFont::Semibold); }
QFont captionFont() { return KitFont::system(10.5, KitFont::Medium); }
QFont hangUpFont() { return KitFont::system(10.5, KitFont::Semibold); }

int buttonHeight() { return CallButton::circle + 6 + int(std::ceil(lineHeight(captionFont()))); }

// The caption on one line, shrunk down to 75 % before it is cut.
void drawCaption(QPainter& p, const QString& text, QFont font, const QRectF& box, const QColor& colour) {
    const double full = font.pointSizeF();
    const double width = textWidth(text, font);
    if (width > box.width())
        font.setPointSizeF(std::max(full * 0.75, full * box.width() / width));
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, elideText(text, font, box.width()));
}

} // namespace

// The pulsing live dot over the icon's bottom-trailing corner.
class LiveDot final : public QWidget {
public:
    explicit LiveDot(QWidget* parent) : QWidget(parent), m_breath(new Breathing(this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = int(std::ceil(kDot + 2));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_breath->opacity());
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Palette::positive());
        const double inset = (width() - kDot) / 2;
        p.drawEllipse(QRectF(inset, inset, kDot, kDot));
    }

private:
    Breathing* m_breath;
};

// The icon: the application's own, else a green phone on a faint green disc.
class CallIcon final : public QWidget {
public:
    CallIcon(IslandCall& page, QWidget* parent) : QWidget(parent), m_page(page) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kIcon, kIcon);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF square(0, 0, kIcon, kIcon);
        if (auto icon = m_page.m_icon ? m_page.m_icon->currentIcon() : std::nullopt) {
            const int px = int(std::ceil(kIcon * devicePixelRatioF()));
            p.drawPixmap(square, icon->pixmap(QSize(px, px)), QRectF());
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::positive(), 0.18));
        p.drawEllipse(square);
        Symbols::paint(p, "phone.fill", square.center(), 0.42 * kIcon, Palette::positive());
    }

private:
    IslandCall& m_page;
};

// The status line alone, redrawn every second.
class CallStatus final : public QWidget {
public:
    CallStatus(IslandCall& page, QWidget* parent) : QWidget(parent), m_page(page) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString status = qs(m_page.statusText());
        const QFont font = statusFont();
        const double w = std::min<double>(width(), textWidth(status, font));
        p.setFont(font);
        p.setPen(Palette::positive());
        p.drawText(QRectF(0, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, elideText(status, font, width()));
        if (!m_page.cameraLabelShown())
            return;
        double x = w + 6;
        const QFont label = cameraFont();
        const double symbol = 10.5;
        Symbols::paint(p, "video.fill", QPointF(x + symbol / 2, height() / 2.0), symbol, Palette::secondary());
        x += symbol + 4;
        p.setFont(label);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(x, 0, std::max(0.0, width() - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(Phrases::camera.text()), label, std::max(0.0, width() - x)));
    }

private:
    IslandCall& m_page;
};

// The name over the status line.
class CallHeader final : public QWidget {
public:
    CallHeader(IslandCall& page, QWidget* parent) : QWidget(parent), m_page(page) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(nameFont());
        p.setPen(Palette::ink());
        p.drawText(QRectF(0, 0, width(), lineHeight(nameFont())), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(m_page.m_call.name), nameFont(), width()));
    }

private:
    IslandCall& m_page;
};

namespace {
// The spinner of a busy round control turns just inside its circle, around the dimmed symbol.
constexpr int kBusyRing = CallButton::circle - 8;
constexpr double kBusyOpacity = 0.45;
} // namespace

CallButton::CallButton(RunLoop& loop, std::function<void()> action, QWidget* parent)
    : IslandButton(std::move(action), parent), m_spinner(new Spinner(loop, kBusyRing, Palette::ink(), this)) {
    setFixedSize(sizeHint());
    m_spinner->setGeometry((box - kBusyRing) / 2, (circle - kBusyRing) / 2, kBusyRing, kBusyRing);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
}

QSize CallButton::sizeHint() const { return {box, buttonHeight()}; }

void CallButton::set(std::string symbol, std::string title, bool engaged, bool busy) {
    if (symbol == m_symbol && title == m_title && engaged == m_engaged && busy == m_busy)
        return;
    m_symbol = std::move(symbol);
    m_title = std::move(title);
    m_engaged = engaged;
    m_busy = busy;
    m_spinner->setColor(engaged ? Palette::onLight() : Palette::ink());
    m_spinner->setVisible(busy);
    setToolTip(qs(m_title));
    update();
}

void CallButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    const QRectF disc((box - circle) / 2.0, 0, circle, circle);
    p.setPen(Qt::NoPen);
    p.setBrush(m_engaged ? Palette::ink() : Palette::white(hovered() ? 0.18 : 0.11));
    p.drawEllipse(disc);
    // While busy the button keeps its symbol, dimmed, inside the turning ring: it still says what
    // it is doing.
    p.setOpacity(m_busy ? kBusyOpacity : 1.0);
    Symbols::paint(p, m_symbol, disc.center(), 16, m_engaged ? Palette::onLight() : Palette::ink());
    p.setOpacity(1.0);
    drawCaption(p, qs(m_title), captionFont(), QRectF(0, circle + 6, box, height() - circle - 6), Palette::secondary());
}

HangUpButton::HangUpButton(RunLoop& loop, std::function<void()> action, QWidget* parent)
    : IslandButton(std::move(action), parent), m_spinner(new Spinner(loop, kBusyRing, Qt::white, this)) {
    setFixedSize(sizeHint());
    m_spinner->setGeometry((CallButton::box - kBusyRing) / 2, (CallButton::circle - kBusyRing) / 2, kBusyRing, kBusyRing);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    setToolTip(qs(Phrases::hangUp.text()));
}

QSize HangUpButton::sizeHint() const { return {CallButton::box, buttonHeight()}; }

void HangUpButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    update();
}

void HangUpButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    const QRectF disc((CallButton::box - CallButton::circle) / 2.0, 0, CallButton::circle, CallButton::circle);
    // The glow: rings of the danger colour fading outwards, wider and stronger while hovered.
    const double radius = hovered() ? 10 : 6;
    const double strength = hovered() ? 0.55 : 0.30;
    p.setPen(Qt::NoPen);
    const int rings = int(radius);
    for (int i = rings; i >= 1; --i) {
        const double spread = radius * i / rings;
        p.setBrush(Palette::withOpacity(Palette::danger(), strength * (1.0 - double(i) / (rings + 1)) / rings * 2.5));
        p.drawEllipse(disc.adjusted(-spread, -spread, spread, spread));
    }
    p.setBrush(Palette::withOpacity(Palette::danger(), hovered() ? 1.0 : 0.92));
    p.drawEllipse(disc);
    p.setOpacity(m_busy ? kBusyOpacity : 1.0);
    Symbols::paint(p, "phone.down.fill", disc.center(), 17, Qt::white);
    p.setOpacity(1.0);
    drawCaption(p, qs(Phrases::hangUp.text()), hangUpFont(),
                QRectF(0, CallButton::circle + 6, CallButton::box, height() - CallButton::circle - 6), Palette::danger());
}

IslandCall::IslandCall(FeatureHub& suite, const CallTabLinks& links, CallMonitor::Call call, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_links(links), m_call(std::move(call)) {
    RunLoop& loop = suite.loop();
    if (m_call.appPath) {
        m_icon = new AppIconView({.bundleID = std::nullopt, .path = *m_call.appPath, .size = double(kIcon)}, nullptr, this);
        // Painted by the icon square, under the live dot.
        m_icon->hide();
    }
    m_badge = new CallIcon(*this, this);
    new LiveDot(m_badge);
    m_header = new CallHeader(*this, this);
    m_status = new CallStatus(*this, this);
    FeatureHub* hub = &suite;
    m_mic = new CallButton(loop, [hub, this] {
        hub->toggleCallMic();
        refresh();
    }, this);
    m_camera = new CallButton(loop, [this] { run(CallControls::Action::camera); }, this);
    m_sound = new CallButton(loop, [this] {
        if (m_links.toggleSound)
            m_links.toggleSound(m_suite);
        refresh();
    }, this);
    m_output = new CallButton(loop, [hub, this] {
        if (hub->cycleOutput)
            hub->cycleOutput();
        refresh();
    }, this);
    m_open = new CallButton(loop, [this] {
        if (m_links.openApp)
            m_links.openApp(m_suite);
    }, this);
    m_hangUp = new HangUpButton(loop, [this] { run(CallControls::Action::hangUp); }, this);
    m_hubObserver = suite.observe([this](FeatureHub::Field field) {
        if (field == FeatureHub::Field::micMuted)
            refresh();
    });
    followAudio();
    refresh();
    place();
}

IslandCall::~IslandCall() {
    *m_alive = false;
    m_suite.unobserve(m_hubObserver);
    if (m_audio)
        m_audio->unobserve(m_audioObserver);
}

void IslandCall::followAudio() {
    m_audio = m_links.audio ? m_links.audio(m_suite) : nullptr;
    if (m_audio)
        m_audioObserver = m_audio->observe([this](AudioService::Field) { refresh(); });
}

void IslandCall::setCall(CallMonitor::Call call) {
    if (call == m_call)
        return;
    m_call = std::move(call);
    refresh();
    m_header->update();
    m_status->update();
}

std::string IslandCall::statusText() const {
    const double seconds = std::chrono::duration<double>(m_suite.loop().now() - m_call.since).count();
    return std::string(Phrases::onCallNow.text()) + " \u00b7 " + Say::clock(seconds);
}

bool IslandCall::phoneShown() const { return !m_icon || !m_icon->currentIcon(); }

void IslandCall::refresh() {
    const bool micOff = m_suite.callMicOff();
    m_mic->set(micOff ? "mic.slash.fill" : "mic.fill", std::string((micOff ? Phrases::unmute : Phrases::mute).text()), micOff,
               false);
    m_camera->set(m_call.camera ? "video.fill" : "video.slash.fill", std::string(Phrases::cameraButton.text()), !m_call.camera,
                  m_busy == CallControls::Action::camera);
    const bool soundOff = m_links.soundOff && m_links.soundOff(m_suite);
    m_sound->set(soundOff ? "speaker.slash.fill" : "speaker.wave.2.fill", std::string(Phrases::soundButton.text()), soundOff,
                 false);
    const std::optional<AudioEndpoint> output = m_audio ? m_audio->currentOutput() : std::nullopt;
    if (output)
        m_output->set(output->symbol.empty() ? "speaker.wave.2" : output->symbol,
                      output->name.empty() ? std::string(Phrases::outputButton.text()) : output->name, false, false);
    else
        m_output->set("speaker.wave.2", std::string(Phrases::outputButton.text()), false, false);
    m_open->set("arrow.up.forward.app", std::string(Phrases::open.text()), false, false);
    m_hangUp->setBusy(m_busy == CallControls::Action::hangUp);
}

void IslandCall::run(CallControls::Action action) {
    // One in-app action at a time, across both buttons.
    if (m_busy)
        return;
    m_busy = action;
    refresh();
    std::weak_ptr<bool> alive = m_alive;
    auto done = [alive, this] {
        // The page may have gone with the call meanwhile.
        if (!alive.lock())
            return;
        m_busy.reset();
        refresh();
    };
    if (m_links.action)
        m_links.action(m_suite, action, std::move(done));
    else
        done();
}

void IslandCall::place() {
    const int top = kPadTop;
    m_badge->setGeometry(kPadX, top, kIcon, kIcon);
    if (QWidget* dot = m_badge->findChild<LiveDot*>())
        dot->move(kIcon - dot->width() + 1, kIcon - dot->height() + 1);
    const int textX = kPadX + kIcon + kIconGap;
    const int textW = std::max(0, width() - kPadX - 8 - textX);
    const int nameH = int(std::ceil(lineHeight(nameFont())));
    const int statusH = int(std::ceil(lineHeight(statusFont())));
    const int textTop = top + (kIcon - (nameH + 3 + statusH)) / 2;
    m_header->setGeometry(textX, textTop, textW, nameH);
    m_status->setGeometry(textX, textTop + nameH + 3, textW, statusH);
    const int rowTop = top + kIcon + kRowGap;
    int x = kPadX;
    for (CallButton* button : {m_mic, m_camera, m_sound, m_output, m_open}) {
        button->move(x, rowTop);
        x += CallButton::box + kButtonGap;
    }
    m_hangUp->move(std::max(x, width() - kPadX - CallButton::box), rowTop);
}

void IslandCall::resizeEvent(QResizeEvent*) { place(); }

void IslandCall::showEvent(QShowEvent*) {
    if (!m_timeline.active())
        m_timeline = Timer(m_suite.loop(), m_suite.loop().every(std::chrono::seconds(1), [this] { m_status->update(); }));
}

void IslandCall::hideEvent(QHideEvent*) { m_timeline.cancel(); }

CallTabView::CallTabView(FeatureHub& suite, CallTabLinks links, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_links(std::move(links)) {
    if (CallFeed* calls = suite.calls())
        m_observer = calls->observe([this] { follow(); });
    follow();
}

CallTabView::~CallTabView() {
    if (CallFeed* calls = m_suite.calls(); calls && m_observer)
        calls->unobserve(m_observer);
}

void CallTabView::follow() {
    CallFeed* calls = m_suite.calls();
    const std::optional<CallMonitor::Call> call = calls ? calls->current() : std::nullopt;
    if (call && m_page && m_page->call().pid == call->pid && m_page->call().since == call->since &&
        m_page->call().bundle == call->bundle) {
        m_page->setCall(*call);
        return;
    }
    // Another call, or none: a page built anew starts with no busy mark. The old views go
    // after this turn, as one of their buttons may be reporting its click.
    const auto drop = [](auto*& view) {
        if (!view)
            return;
        view->hide();
        view->deleteLater();
        view = nullptr;
    };
    drop(m_page);
    if (call) {
        drop(m_home);
        m_page = new IslandCall(m_suite, m_links, *call, this);
        m_page->setGeometry(rect());
        m_page->show();
    } else if (!m_home) {
        m_home = new IslandHome(m_suite, this);
        m_home->setGeometry(rect());
        m_home->show();
    }
}

void CallTabView::resizeEvent(QResizeEvent*) {
    if (m_page)
        m_page->setGeometry(rect());
    if (m_home)
        m_home->setGeometry(rect());
}

} // namespace pelmora
