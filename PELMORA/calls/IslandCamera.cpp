// SPDX-License-Identifier: MIT
#include "calls/IslandCamera.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "island/IslandTiles.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr int kMirrorPadX = 18, kMirrorPadTop = 8, kMirrorPadBottom = 16, kMirrorColumnGap = 14, kMirrorFrameWidth = 300;
constexpr double kMirrorRadius = 20;

const Phrase kMirrorTitle{"Mirror", "Зеркало", "Дзеркало", "Miroir"};
const Phrase kMirrorExplanation{"Light, hair, background — the camera stops as soon as the island closes.",
                          "Свет, причёска, фон. Камера выключается, как только остров закроется.",
                          "Світло, зачіска, фон. Камера вимикається, щойно острів закриється.",
                          "Lumière, coiffure, arrière-plan : la caméra s’arrête dès que l’île se ferme."};
const Phrase kMirrorAskFirst{"Check yourself before a call", "Проверьте себя перед звонком", "Перевірте себе перед дзвінком",
                       "Vérifiez-vous avant un appel"};
const Phrase kMirrorAskRefused{"Camera access is off for PELMORA", "Доступ PELMORA к камере выключен",
                         "Доступ PELMORA до камери вимкнено", "L’accès à la caméra est désactivé"};
const Phrase kMirrorNoCamera{"No camera on this computer", "На этом компьютере нет камеры",
                             "На цьому комп’ютері немає камери", "Aucune caméra sur cet ordinateur"};
const Phrase kMirrorBadge{"Only you see this", "Видите только вы", "Бачите лише ви", "Vous seul le voyez"};

QLabel* mirrorLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The next event with a meeting link starting less than an hour from now (or already begun).
std::optional<CalendarFeed::Event> meetingSoon(CalendarFeed* calendar, base::WallTime now) {
    if (!calendar)
        return std::nullopt;
    const auto next = calendar->next();
    if (!next || !next->meeting || next->start - now >= std::chrono::seconds(3600))
        return std::nullopt;
    return next;
}

} // namespace

// "Only you see this" over the picture's top-leading corner.
class LiveBadge final : public QWidget {
public:
    explicit LiveBadge(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(int(std::ceil(8 + 6 + 5 + textWidth(qs(kMirrorBadge.text()), font()) + 8)), 20);
    }
    static QFont font() { return KitFont::system(10, KitFont::Semibold); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::black(0.45));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setBrush(Palette::positive());
        p.drawEllipse(QRectF(8, height() / 2.0 - 3, 6, 6));
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(QRectF(8 + 6 + 5, 0, width() - 19, height()), Qt::AlignLeft | Qt::AlignVCenter, qs(kMirrorBadge.text()));
    }
};

// The request in place of the picture: the camera symbol, the message and one button (none
// where there is nothing to ask for).
class CameraAsk final : public QWidget {
public:
    CameraAsk(const std::string& title, const std::string& button, std::function<void()> action, QWidget* parent)
        : QWidget(parent), m_title(title) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        column->addStretch(1);
        auto* symbol = new QWidget(this);
        symbol->setFixedSize(32, 32);
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        symbol->installEventFilter(this);
        m_symbol = symbol;
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* text = mirrorLabel(title, KitFont::system(12, KitFont::Semibold), Palette::ink(), this);
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        if (!button.empty()) {
            m_button = new SmallAction(button, std::nullopt, std::move(action), this);
            column->addWidget(m_button, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
    }
    const std::string& title() const { return m_title; }
    SmallAction* button() const { return m_button; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_symbol && event->type() == QEvent::Paint) {
            QPainter p(m_symbol);
            p.setRenderHint(QPainter::Antialiasing);
            Symbols::paint(p, "web.camera", QRectF(m_symbol->rect()).center(), 28, Palette::tertiary());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    std::string m_title;
    QWidget* m_symbol = nullptr;
    SmallAction* m_button = nullptr;
};

// The next meeting: its colour bar, title and start time, and Join.
class MeetingRow final : public QWidget {
public:
    MeetingRow(const CalendarFeed::Event& event, std::function<void()> join, QWidget* parent)
        : QWidget(parent), m_event(event) {
        m_join = new SmallAction(std::string(Phrases::join.text()), "video.fill", std::move(join), this);
        setFixedHeight(26);
    }
    SmallAction* join() const { return m_join; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize hint = m_join->sizeHint();
        m_join->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_event.color.isValid() ? m_event.color : Palette::accent());
        p.drawRoundedRect(QRectF(0, 0, 3, 26), 1.5, 1.5);
        const double x = 3 + 8;
        const double w = std::max(0.0, width() - x - 4 - m_join->width() - 8);
        const QFont title = KitFont::system(11.5, KitFont::Semibold);
        const QFont time = KitFont::system(10);
        const double titleH = lineHeight(title), timeH = lineHeight(time);
        const double top = (height() - titleH - 1 - timeH) / 2;
        p.setFont(title);
        p.setPen(Palette::ink());
        p.drawText(QRectF(x, top, w, titleH), Qt::AlignLeft | Qt::AlignVCenter, elideText(qs(m_event.title), title, w));
        p.setFont(time);
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, top + titleH + 1, w, timeH), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(Say::time(m_event.start)), time, w));
    }

private:
    CalendarFeed::Event m_event;
    SmallAction* m_join;
};

CameraPreview::CameraPreview(CameraMirror& mirror, double radius, QWidget* parent)
    : QWidget(parent), m_mirror(mirror), m_radius(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_observer = m_mirror.observe([this] { update(); });
}

CameraPreview::~CameraPreview() { m_mirror.unobserve(m_observer); }

QImage CameraPreview::fill(const QImage& picture, QSize size) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (picture.isNull() || size.isEmpty())
        return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = std::max(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    // Flipped about the view's vertical centre line.
    p.translate(size.width(), 0);
    p.scale(-1, 1);
    p.drawImage(QRectF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2, drawn.width(), drawn.height()),
                picture);
    return out;
}

void CameraPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    const double dpr = devicePixelRatioF();
    QImage drawn = fill(m_mirror.picture(), QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))));
    drawn.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(0, 0), drawn);
}

IslandCamera::IslandCamera(FeatureHub& suite, CameraMirror& mirror, OpenSettings openSettings, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_mirror(mirror), m_openSettings(std::move(openSettings)) {
    m_observer = m_mirror.observe([this] { rebuild(); });
    m_calendar = suite.calendar();
    if (m_calendar)
        m_calendarObserver = m_calendar->observe([this] { rebuild(); });
    rebuild();
}

IslandCamera::~IslandCamera() {
    m_mirror.unobserve(m_observer);
    if (m_calendar)
        m_calendar->unobserve(m_calendarObserver);
    // Leaving the screen for good (another tab, the island closed) ends the camera.
    m_mirror.stop();
}

std::string IslandCamera::askTitle(CameraMirror::Access access) {
    switch (access) {
    case CameraMirror::Access::authorized:
        return {};
    case CameraMirror::Access::notDetermined:
        return std::string(kMirrorAskFirst.text());
    case CameraMirror::Access::restricted:
    case CameraMirror::Access::denied:
        return std::string(kMirrorAskRefused.text());
    }
    return {};
}

std::string IslandCamera::askTitle() const { return m_ask ? static_cast<CameraAsk*>(m_ask)->title() : std::string(); }

bool IslandCamera::badgeShown() const {
    return m_badge && !m_badge->isHidden();
}

void IslandCamera::rebuild() {
    const base::WallTime now = m_suite.loop().now();
    const auto meeting = meetingSoon(m_calendar, now);
    // What the layout depends on; the picture and the badge change without a rebuild.
    std::string key = std::to_string(int(m_mirror.access())) + "|" + std::string(kMirrorTitle.text()) + "|";
    if (m_mirror.cameras().size() >= 2) {
        for (const auto& camera : m_mirror.cameras())
            key += camera.id + "\x1f" + camera.name + "\x1e";
        key += "|" + m_mirror.selected().value_or("");
    }
    if (meeting)
        key += "|" + meeting->id + "\x1f" + meeting->title + "\x1f" + Say::time(meeting->start);
    // Allowed, but the system lists no camera at all: said in the frame instead of a black picture.
    const bool none = m_mirror.access() == CameraMirror::Access::authorized && m_mirror.listed() && m_mirror.cameras().empty();
    key += none ? "|none" : "";
    const bool authorized = m_mirror.access() == CameraMirror::Access::authorized && !none;
    if (key != m_builtFor) {
        m_builtFor = key;
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->deleteLater();
        }
        m_preview = nullptr;
        m_badge = nullptr;
        m_ask = nullptr;
        m_askButton = nullptr;
        m_picker = nullptr;
        m_meeting = nullptr;
        m_join = nullptr;
        m_meetingTitle.clear();

        if (none) {
            m_ask = new CameraAsk(std::string(kMirrorNoCamera.text()), {}, nullptr, this);
        } else if (authorized) {
            m_preview = new CameraPreview(m_mirror, kMirrorRadius, this);
            m_badge = new LiveBadge(this);
        } else {
            const bool first = m_mirror.access() == CameraMirror::Access::notDetermined;
            CameraMirror* mirror = &m_mirror;
            std::function<void()> action = first ? std::function<void()>([mirror] { mirror->start(); })
                                                  : std::function<void()>([this] {
                                                        if (m_openSettings)
                                                            m_openSettings();
                                                    });
            auto* ask = new CameraAsk(askTitle(m_mirror.access()),
                                      std::string((first ? Phrases::allow : Phrases::openSettings).text()), std::move(action),
                                      this);
            m_ask = ask;
            m_askButton = ask->button();
        }

        m_texts = new QWidget(this);
        auto* column = new QVBoxLayout(m_texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(mirrorLabel(std::string(kMirrorTitle.text()), KitFont::system(14, KitFont::Semibold), Palette::ink(), m_texts));
        auto* explanation = mirrorLabel(std::string(kMirrorExplanation.text()), KitFont::system(11.5), Palette::secondary(), m_texts);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
        if (m_mirror.cameras().size() >= 2) {
            m_picker = new QComboBox(m_texts);
            m_picker->setFont(KitFont::system(11.5, KitFont::Medium));
            m_picker->setMaximumWidth(220);
            int current = -1;
            for (const auto& camera : m_mirror.cameras()) {
                if (m_mirror.selected() == camera.id)
                    current = m_picker->count();
                m_picker->addItem(qs(camera.name), qs(camera.id));
            }
            m_picker->setCurrentIndex(current);
            QObject::connect(m_picker, QOverload<int>::of(&QComboBox::activated), m_picker, [this](int index) {
                if (!m_picker || index < 0)
                    return;
                const std::string id = m_picker->itemData(index).toString().toStdString();
                // The list may be rebuilt by the change itself: choose after this turn.
                CameraMirror* mirror = &m_mirror;
                m_suite.loop().post([mirror, id] { mirror->setSelected(id); });
            });
            column->addWidget(m_picker, 0, Qt::AlignLeft);
        }
        if (meeting) {
            CalendarFeed* calendar = m_calendar;
            auto* row = new MeetingRow(*meeting, [calendar, event = *meeting] {
                if (calendar)
                    calendar->open(event);
            }, m_texts);
            m_meeting = row;
            m_join = row->join();
            m_meetingTitle = meeting->title;
            column->addWidget(row);
        }
        column->addStretch(1);
        place();
        for (QWidget* child : {static_cast<QWidget*>(m_preview), m_ask, m_texts})
            if (child)
                child->show();
    }
    if (m_badge) {
        m_badge->setVisible(authorized && m_mirror.running());
        m_badge->raise();
    }
    update();
}

QRectF IslandCamera::frameRect() const {
    return {double(kMirrorPadX), double(kMirrorPadTop), double(kMirrorFrameWidth), double(std::max(0, height() - kMirrorPadTop - kMirrorPadBottom))};
}

void IslandCamera::place() {
    const QRect frame = frameRect().toRect();
    if (m_preview)
        m_preview->setGeometry(frame);
    if (m_ask)
        m_ask->setGeometry(frame);
    if (m_badge)
        m_badge->move(frame.left() + 10, frame.top() + 10);
    if (m_texts) {
        const int x = kMirrorPadX + kMirrorFrameWidth + kMirrorColumnGap;
        m_texts->setGeometry(x, kMirrorPadTop, std::max(0, width() - kMirrorPadX - x), frame.height());
    }
}

void IslandCamera::resizeEvent(QResizeEvent*) { place(); }

void IslandCamera::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.05));
    p.drawRoundedRect(frameRect(), kMirrorRadius, kMirrorRadius);
}

void IslandCamera::showEvent(QShowEvent*) {
    if (m_onScreen)
        return;
    m_onScreen = true;
    if (m_mirror.access() == CameraMirror::Access::authorized)
        m_mirror.start();
}

void IslandCamera::hideEvent(QHideEvent*) {
    m_onScreen = false;
    m_mirror.stop();
}

} // namespace pelmora
