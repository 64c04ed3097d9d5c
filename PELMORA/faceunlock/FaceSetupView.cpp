// SPDX-License-Identifier: MIT
#include "faceunlock/FaceSetupView.h"

#include "faceunlock/FacePhrases.h"
#include "faceunlock/SetupPhrases.h"

#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

QString setupText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

namespace {

double easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - (1 - t) * (1 - t);
}

double secondsSince(const RunLoop& loop, base::WallTime when) {
    return std::chrono::duration<double>(loop.now() - when).count();
}

constexpr auto frameInterval = std::chrono::milliseconds(16);

} // namespace

// Wrapped text, its lines centred, as tall as it needs; a new text can cross-fade in.
class TextBlock : public QWidget {
public:
    TextBlock(std::string text, QFont font, QColor color, QWidget* parent)
        : QWidget(parent), m_text(setupText(text)), m_font(std::move(font)), m_color(std::move(color)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The screen's column has one width: never cut, the spacers give way instead.
        setMinimumHeight(heightForWidth(column));
        TextFit::paintsText(*this, m_text);
    }
    static constexpr int column = FaceSetupView::width - 72;
    static constexpr double fadeSeconds = 0.2;
    void fadeTo(std::string text, RunLoop& loop) {
        m_old = m_text;
        m_text = setupText(text);
        TextFit::paintsText(*this, m_text);
        m_loop = &loop;
        m_changed = loop.now();
        setMinimumHeight(std::max(heightForWidth(column), minimumHeight()));
        if (!m_frames.active())
            m_frames = Timer(loop, loop.every(frameInterval, [this] {
                                 update();
                                 if (fade() >= 1)
                                     m_frames.cancel();
                             }));
        updateGeometry();
        update();
    }
    // How far the newest text has come in, 0 to 1.
    double fade() const {
        return m_loop ? easeOut(secondsSince(*m_loop, m_changed) / fadeSeconds) : 1.0;
    }
    const QString& text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        return int(std::ceil(linesHeight(int(wrapText(m_text, m_font, w, 0).size()), m_font)));
    }
    QSize sizeHint() const override { return {FaceSetupView::width - 72, heightForWidth(FaceSetupView::width - 72)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double in = fade();
        if (in < 1 && !m_old.isEmpty()) {
            p.setOpacity(1 - in);
            drawLines(p, wrapText(m_old, m_font, width(), 0), m_font, m_color, rect(), Qt::AlignHCenter);
            p.setOpacity(in);
        }
        drawLines(p, wrapText(m_text, m_font, width(), 0), m_font, m_color, rect(), Qt::AlignHCenter);
    }

private:
    QString m_old;
    RunLoop* m_loop = nullptr;
    base::WallTime m_changed;
    Timer m_frames;
    QString m_text;
    QFont m_font;
    QColor m_color;
};

namespace {

// A system symbol at a point size.
class SymbolView : public QWidget {
public:
    SymbolView(std::string symbol, double size, QColor color, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_size(size), m_color(std::move(color)) {
        setFixedSize(int(size + 8), int(size + 8));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, m_symbol, QRectF(rect()).center(), m_size, m_color);
    }

private:
    std::string m_symbol;
    double m_size;
    QColor m_color;
};

// A plain text button ("Cancel").
class TextButton : public QAbstractButton {
public:
    TextButton(std::string title, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent) {
        setText(setupText(title));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }
    QSize sizeHint() const override {
        return {int(textWidth(text(), font12())) + 16, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font12());
        p.setPen(Palette::secondary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static QFont font12() { return KitFont::system(12.5, KitFont::Medium); }
};

} // namespace

// --- ScanRing

ScanRing::ScanRing(RunLoop& loop, double progress, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_progress(progress), m_before(progress), m_changed(loop.now()) {
    setFixedSize(300, 300);
}

bool ScanRing::lit(int tick, double progress) {
    return progress > static_cast<double>(tick) / ticks;
}

int ScanRing::litCount(double progress) {
    int count = 0;
    for (int i = 0; i < ticks; ++i)
        count += lit(i, progress) ? 1 : 0;
    return count;
}

void ScanRing::setProgress(double progress) {
    if (progress == m_progress)
        return;
    m_before = m_progress;
    m_progress = progress;
    m_changed = m_loop.now();
    if (!m_frames.active())
        m_frames = Timer(m_loop, m_loop.every(frameInterval, [this] {
                             update();
                             if (secondsSince(m_loop, m_changed) >= fadeSeconds)
                                 m_frames.cancel();
                         }));
    update();
}

double ScanRing::shownLight(int tick) const {
    const double to = lit(tick, m_progress) ? 1 : 0;
    const double from = lit(tick, m_before) ? 1 : 0;
    return from + (to - from) * easeOut(secondsSince(m_loop, m_changed) / fadeSeconds);
}

void ScanRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(QRectF(rect()).center());
    p.setPen(Qt::NoPen);
    for (int i = 0; i < ticks; ++i) {
        p.save();
        p.rotate(i * 6.0);
        const double light = shownLight(i);
        const QColor dim = Palette::white(0.16);
        const QColor on = Palette::positive();
        p.setBrush(QColor::fromRgbF(float(dim.redF() + (on.redF() - dim.redF()) * light),
                                    float(dim.greenF() + (on.greenF() - dim.greenF()) * light),
                                    float(dim.blueF() + (on.blueF() - dim.blueF()) * light),
                                    float(dim.alphaF() + (on.alphaF() - dim.alphaF()) * light)));
        p.drawRoundedRect(QRectF(-1.5, -138 - 7.5, 3, 15), 1.5, 1.5);
        p.restore();
    }
}

// --- Note

Note::Note(std::string symbol, QColor tint, std::string text, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(std::move(tint)), m_text(std::move(text)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(heightForWidth(FaceSetupView::width - 72));
    TextFit::paintsText(*this, setupText(m_text));
}

int Note::heightForWidth(int width) const {
    const QFont font = KitFont::system(12);
    const int lines = int(wrapText(setupText(m_text), font, width - 24 - 28, 0).size());
    return int(std::ceil(linesHeight(lines, font))) + 24;
}

QSize Note::sizeHint() const {
    return {FaceSetupView::width - 72, heightForWidth(FaceSetupView::width - 72)};
}

void Note::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.05));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const QFont font = KitFont::system(12);
    Symbols::paint(p, m_symbol, QPointF(12 + 9, 12 + lineHeight(font) / 2), 13, m_tint);
    drawLines(p, wrapText(setupText(m_text), font, width() - 24 - 28, 0), font, Palette::secondary(),
              QRectF(12 + 28, 12, width() - 24 - 28, height() - 24), Qt::AlignLeft);
}

// --- SetupButton

SetupButton::SetupButton(RunLoop& loop, std::string title, bool prominent, bool busy,
                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_prominent(prominent), m_busy(busy),
      m_press(this, [this] { update(); }) {
    setText(setupText(m_title));
    setFixedHeight(42);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (busy) {
        m_spinner = new Spinner(loop, 15, prominent ? Palette::onLight() : Palette::ink(), this);
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(this, &QAbstractButton::pressed, this, [this] { m_press.setPressed(true, true); });
    connect(this, &QAbstractButton::released, this, [this] { m_press.setPressed(false, true); });
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize SetupButton::sizeHint() const {
    return {FaceSetupView::width - 72, 42};
}

void SetupButton::paintEvent(QPaintEvent*) {
    const QFont font = KitFont::system(14, KitFont::Semibold);
    constexpr int kSpinnerGap = 8;
    // The title within the rounded ends, and beside the spinner when that shows with it.
    const bool titled = !m_busy || m_titleWhileBusy;
    const int beside = m_busy && m_spinner ? m_spinner->width() + kSpinnerGap : 0;
    const QString shown = titled ? elideText(text(), font, width() - 2 * padding - beside) : QString();
    const int group = beside + (titled ? int(std::ceil(textWidth(shown, font))) : -kSpinnerGap);
    const int left = (width() - group) / 2;
    if (m_spinner)
        m_spinner->move(titled ? left : (width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_press.apply(p, QRectF(rect()));
    if (!isEnabled())
        p.setOpacity(p.opacity() * 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(m_prominent ? Palette::ink() : Palette::white(0.10));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    if (!titled)
        return;
    p.setFont(font);
    p.setPen(m_prominent ? Palette::onLight() : Palette::ink());
    const QRectF box(left + beside, 0, width() - left - beside - padding, height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
    TextFit::painted(p, box, shown, font, Qt::AlignLeft | Qt::AlignVCenter);
}

// --- SecureField

SecureField::SecureField(FaceSetupModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::IBeamCursor);
}

QSize SecureField::sizeHint() const {
    return {FaceSetupView::width - 72, 40};
}

void SecureField::mousePressEvent(QMouseEvent*) {
    setFocus(Qt::MouseFocusReason);
}

void SecureField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_model.submitPassword();
        return;
    case Qt::Key_Backspace:
        m_model.erasePasswordBackward();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Escape:
        QWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))
        return; // nothing of a password leaves the field
    const QString typed = event->text();
    if (typed.isEmpty() || !typed.at(0).isPrint()) {
        QWidget::keyPressEvent(event);
        return;
    }
    QByteArray bytes = typed.toUtf8();
    m_model.typePassword(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');
}

void SecureField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    p.setBrush(Palette::black(0.30));
    p.setPen(QPen(m_model.wrongPassword() ? Palette::withOpacity(Palette::danger(), 0.8)
                                          : Palette::white(0.14),
                  0.8));
    p.drawRoundedRect(box, 12, 12);
    if (!isEnabled())
        p.setOpacity(0.5);
    const int count = m_model.passwordLength();
    if (count == 0) {
        p.setFont(KitFont::system(14));
        p.setPen(Palette::tertiary());
        p.drawText(rect().adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   setupText(SetupPhrases::passwordPrompt.text()));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::ink());
    const int shown = std::min(count, int((width() - 28) / 10));
    for (int i = 0; i < shown; ++i)
        p.drawEllipse(QPointF(14 + 4 + i * 10, height() / 2.0), 3.5, 3.5);
}

// --- CameraPicture

CameraPicture::CameraPicture(QWidget* parent) : QWidget(parent) {
    setFixedSize(236, 236);
}

void CameraPicture::setPicture(QImage picture) {
    m_picture = std::move(picture);
    update();
}

void CameraPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    p.fillRect(rect(), Palette::black(0.5));
    if (!m_picture.isNull()) {
        // Filled and mirrored, as a person expects to see themselves.
        const QImage mirrored = m_picture.mirrored(true, false);
        const QSize scaled = mirrored.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                           scaled.width(), scaled.height());
        p.drawImage(target, mirrored);
    } else {
        // Until the camera's first picture comes: where a face goes, as a head and shoulders.
        const QRectF box(rect());
        const double r = box.width() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.14));
        p.drawEllipse(QPointF(box.center().x(), box.center().y() - r * 0.18), r * 0.3, r * 0.36);
        p.drawEllipse(QPointF(box.center().x(), box.bottom() + r * 0.2), r * 0.68, r * 0.7);
    }
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::white(0.12), 1));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- the lock shortcut

std::vector<std::string> lockShortcutKeys(const std::optional<std::string>& value) {
    const std::vector<std::string> fallback{"Super", "L"};
    if (!value)
        return fallback;
    const auto open = value->find('\'');
    const auto close = open == std::string::npos ? open : value->find('\'', open + 1);
    if (close == std::string::npos || close == open + 1)
        return fallback;
    std::string accel = value->substr(open + 1, close - open - 1);
    std::vector<std::string> keys;
    while (!accel.empty() && accel.front() == '<') {
        const auto end = accel.find('>');
        if (end == std::string::npos)
            return fallback;
        const std::string modifier = accel.substr(1, end - 1);
        if (modifier == "Super")
            keys.emplace_back("Super");
        else if (modifier == "Control" || modifier == "Primary" || modifier == "Ctrl")
            keys.emplace_back("Ctrl");
        else if (modifier == "Alt")
            keys.emplace_back("Alt");
        else if (modifier == "Shift")
            keys.emplace_back("Shift");
        else
            return fallback;
        accel.erase(0, end + 1);
    }
    if (accel.empty() || accel.size() > 16)
        return fallback;
    if (accel.size() == 1)
        accel[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(accel[0])));
    keys.push_back(accel);
    return keys;
}

std::optional<std::string> desktopScreensaverShortcut() {
    QProcess gsettings;
    gsettings.start("gsettings", {"get", "org.gnome.settings-daemon.plugins.media-keys", "screensaver"});
    if (!gsettings.waitForFinished(1000) || gsettings.exitStatus() != QProcess::NormalExit ||
        gsettings.exitCode() != 0) {
        gsettings.kill();
        gsettings.waitForFinished(200);
        return std::nullopt;
    }
    return gsettings.readAllStandardOutput().trimmed().toStdString();
}

// --- FaceSetupView

FaceSetupView::FaceSetupView(FaceSetupModel& model, RunLoop& loop, std::vector<std::string> lockKeys,
                             QWidget* parent)
    : QWidget(parent), m_model(model), m_loop(loop), m_lockKeys(std::move(lockKeys)) {
    setFixedSize(width, height);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(36, 0, 36, 26);
    outer->setSpacing(0);
    m_observer = m_model.observe([this] { modelChanged(); });
    rebuild();
}

FaceSetupView::~FaceSetupView() {
    m_model.unobserve(m_observer);
}

FaceSetupView::Shape FaceSetupView::shape() const {
    const FaceNetworkInstall* network = m_model.network();
    return {m_model.step(),     m_model.cameraDenied(), m_model.checking(), m_model.wrongPassword(),
            m_model.failed(),   m_model.pausing(),      m_model.hasPassword(), m_model.recognizerAvailable(),
            network ? static_cast<int>(network->state().kind) : -1,
            network ? static_cast<int>(network->state().fraction * 100) : 0};
}

void FaceSetupView::modelChanged() {
    if (m_shape && *m_shape == shape()) {
        if (m_ring)
            m_ring->setProgress(m_model.progress());
        if (m_hint) {
            static const Phrase* hints[] = {&SetupPhrases::look, &SetupPhrases::closer,
                                            &SetupPhrases::move, &SetupPhrases::onlyYou,
                                            &SetupPhrases::farther};
            const std::string shown(hints[int(m_model.hint())]->text());
            if (m_hint->text() != setupText(shown))
                m_hint->fadeTo(shown, m_loop);
        }
        if (m_field)
            m_field->update();
        return;
    }
    rebuild();
}

void FaceSetupView::retranslate() { rebuild(); }

void FaceSetupView::setPicture(QImage picture) {
    m_lastPicture = std::move(picture);
    if (m_picture)
        m_picture->setPicture(m_lastPicture);
}

void FaceSetupView::rebuild() {
    const bool hadFocus = m_field && m_field->hasFocus();
    m_shape = shape();
    m_ring = nullptr;
    m_picture = nullptr;
    m_hint = nullptr;
    m_field = nullptr;
    m_cancel = nullptr;
    if (m_screen)
        delete m_screen;
    m_screen = new QWidget(this);
    auto* column = new QVBoxLayout(m_screen);
    column->setContentsMargins(0, 0, 0, 0);
    switch (m_model.step()) {
    case FaceSetupModel::Step::intro:
        column->setSpacing(18);
        buildIntro(column);
        break;
    case FaceSetupModel::Step::scanning:
        column->setSpacing(26);
        buildScanning(column);
        break;
    case FaceSetupModel::Step::password:
        column->setSpacing(18);
        buildPassword(column);
        break;
    case FaceSetupModel::Step::done:
        column->setSpacing(18);
        buildDone(column);
        break;
    }
    // The gaps give way before one item is drawn over another: a screen with a warning line
    // more (in a long language) closes up to fit the window, its gaps first, then its margins.
    int top = 34;
    int bottom = 24;
    const int room = height - layout()->contentsMargins().bottom();
    while (column->spacing() > 6 && column->totalMinimumSize().height() > room - top - bottom)
        column->setSpacing(column->spacing() - 2);
    const int over = column->totalMinimumSize().height() - (room - top - bottom);
    if (over > 0) {
        const int fromTop = std::min(over, top - 12);
        top -= fromTop;
        bottom -= std::min(over - fromTop, bottom - 8);
    }
    auto* outer = static_cast<QVBoxLayout*>(layout());
    while (outer->count() > 0)
        delete outer->takeAt(0);
    outer->addSpacing(top);
    outer->addWidget(m_screen, 1);
    outer->addSpacing(bottom);
    m_screen->show();
    if (m_field && (hadFocus || isVisible()))
        m_field->setFocus();
}

void FaceSetupView::addCancel(QVBoxLayout* column) {
    auto* cancel = new TextButton(std::string(SetupPhrases::cancel.text()), m_model.close(), m_screen);
    m_cancel = cancel;
    column->addWidget(cancel, 0, Qt::AlignHCenter);
}

void FaceSetupView::buildIntro(QVBoxLayout* column) {
    column->addWidget(new SymbolView("faceid", 64, Palette::accent(), m_screen), 0, Qt::AlignHCenter);
    column->addWidget(new TextBlock(std::string(FacePhrases::title.text()), KitFont::system(24, KitFont::Bold),
                                    Palette::ink(), m_screen));
    column->addWidget(new TextBlock(std::string(SetupPhrases::introBody.text()), KitFont::system(13.5),
                                    Palette::secondary(), m_screen));
    column->addWidget(new Note("exclamationmark.shield.fill", Palette::warning(),
                               std::string(SetupPhrases::introSafety.text()), m_screen));
    column->addWidget(new Note("lock.fill", Palette::positive(),
                               std::string(SetupPhrases::introPrivacy.text()), m_screen));
    column->addStretch(1);
    FaceSetupModel* model = &m_model;
    if (!m_model.recognizerAvailable() && m_model.network()) {
        // The public network is offered with its size; Start appears once it is installed.
        const auto& state = m_model.network()->state();
        const bool running = state.kind == FaceNetworkInstall::Kind::downloading;
        const std::string note = state.kind == FaceNetworkInstall::Kind::failed ? state.problem.text()
                                                                                  : std::string(SetupPhrases::noRecognizer.text());
        column->addWidget(new TextBlock(note, KitFont::system(12.5, KitFont::Medium),
                                        state.kind == FaceNetworkInstall::Kind::failed ? Palette::danger()
                                                                                       : Palette::secondary(),
                                        m_screen));
        const std::string title =
            running ? SetupPhrases::downloadingNetwork(static_cast<int>(state.fraction * 100))
                    : SetupPhrases::downloadNetwork(static_cast<double>(FaceNetwork::bytes) / 1e6);
        auto* download = new SetupButton(m_loop, title, true, running, [model] { model->downloadNetwork(); }, m_screen);
        download->showTitleWhileBusy();
        download->setEnabled(!running);
        column->addWidget(download);
    } else if (!m_model.recognizerAvailable()) {
        column->addWidget(new TextBlock(std::string(SetupPhrases::noRecognizer.text()),
                                        KitFont::system(12.5, KitFont::Medium), Palette::danger(), m_screen));
        column->addWidget(new SetupButton(m_loop, std::string(SetupPhrases::close.text()), false, false,
                                          m_model.close(), m_screen));
    } else if (m_model.cameraDenied()) {
        // No privacy page to open here: the note says what to do, and Start looks again.
        column->addWidget(new TextBlock(std::string(SetupPhrases::noCamera.text()),
                                        KitFont::system(12.5, KitFont::Medium), Palette::warning(), m_screen));
        column->addWidget(new SetupButton(m_loop, std::string(SetupPhrases::start.text()), true, false,
                                          [model] { model->begin(); }, m_screen));
    } else {
        column->addWidget(new SetupButton(m_loop, std::string(SetupPhrases::start.text()), true, false,
                                          [model] { model->begin(); }, m_screen));
    }
    addCancel(column);
}

void FaceSetupView::buildScanning(QVBoxLayout* column) {
    auto* area = new QWidget(m_screen);
    area->setFixedSize(300, 300);
    m_ring = new ScanRing(m_loop, m_model.progress(), area);
    m_picture = new CameraPicture(area);
    m_picture->move(32, 32);
    m_picture->setPicture(m_lastPicture);
    column->addWidget(area, 0, Qt::AlignHCenter);
    static const Phrase* hints[] = {&SetupPhrases::look, &SetupPhrases::closer, &SetupPhrases::move,
                                    &SetupPhrases::onlyYou, &SetupPhrases::farther};
    m_hint = new TextBlock(std::string(hints[int(m_model.hint())]->text()),
                           KitFont::system(17, KitFont::Semibold), Palette::ink(), m_screen);
    column->addWidget(m_hint);
    column->addWidget(new TextBlock(std::string(SetupPhrases::scanBody.text()), KitFont::system(12.5),
                                    Palette::secondary(), m_screen));
    column->addStretch(1);
    addCancel(column);
}

void FaceSetupView::buildPassword(QVBoxLayout* column) {
    const bool only = m_model.passwordOnly();
    column->addWidget(new SymbolView(only ? "key.fill" : "checkmark.circle.fill", 54,
                                     only ? Palette::accent() : Palette::positive(), m_screen),
                      0, Qt::AlignHCenter);
    column->addWidget(new TextBlock(std::string((only ? SetupPhrases::passwordTitle : SetupPhrases::scanned).text()),
                                    KitFont::system(22, KitFont::Bold), Palette::ink(), m_screen));
    column->addWidget(new TextBlock(std::string(SetupPhrases::passwordBody.text()), KitFont::system(13),
                                    Palette::secondary(), m_screen));
    m_field = new SecureField(m_model, m_screen);
    m_field->setEnabled(!m_model.checking() && !m_model.pausing());
    column->addWidget(m_field);
    if (m_model.wrongPassword() || m_model.failed())
        column->addWidget(new TextBlock(
            std::string((m_model.wrongPassword() ? SetupPhrases::wrongPassword : SetupPhrases::couldNotSave).text()),
            KitFont::system(12, KitFont::Medium), Palette::danger(), m_screen));
    column->addStretch(1);
    FaceSetupModel* model = &m_model;
    auto* proceed = new SetupButton(m_loop, std::string(SetupPhrases::continueTitle.text()), true,
                                    m_model.checking(), [model] { model->submitPassword(); }, m_screen);
    proceed->setEnabled(m_model.hasPassword() && !m_model.pausing());
    column->addWidget(proceed);
    addCancel(column);
}

void FaceSetupView::buildDone(QVBoxLayout* column) {
    column->addWidget(new SymbolView("faceid", 64, Palette::positive(), m_screen), 0, Qt::AlignHCenter);
    column->addWidget(new TextBlock(std::string(SetupPhrases::doneTitle.text()), KitFont::system(24, KitFont::Bold),
                                    Palette::ink(), m_screen));
    column->addWidget(new TextBlock(std::string(SetupPhrases::doneBody.text()), KitFont::system(13.5),
                                    Palette::secondary(), m_screen));
    column->addWidget(new KeyCaps(m_lockKeys, 26, m_screen), 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(new SetupButton(m_loop, std::string(SetupPhrases::done.text()), true, false,
                                      m_model.close(), m_screen));
}

std::vector<QString> FaceSetupView::texts() const {
    std::vector<QString> shown;
    if (!m_screen)
        return shown;
    for (QObject* child : m_screen->children()) {
        if (auto* block = dynamic_cast<TextBlock*>(child))
            shown.push_back(block->text());
        else if (auto* note = dynamic_cast<Note*>(child))
            shown.push_back(setupText(note->text()));
    }
    return shown;
}

QString FaceSetupView::hintText() const {
    return m_hint ? m_hint->text() : QString();
}

double FaceSetupView::hintFade() const {
    return m_hint ? m_hint->fade() : 1.0;
}

std::vector<SetupButton*> FaceSetupView::buttons() const {
    std::vector<SetupButton*> found;
    if (m_screen)
        for (QObject* child : m_screen->children())
            if (auto* button = dynamic_cast<SetupButton*>(child))
                found.push_back(button);
    return found;
}

std::vector<Note*> FaceSetupView::notes() const {
    std::vector<Note*> found;
    if (m_screen)
        for (QObject* child : m_screen->children())
            if (auto* note = dynamic_cast<Note*>(child))
                found.push_back(note);
    return found;
}

SetupButton* FaceSetupView::defaultButton() const {
    for (SetupButton* button : buttons())
        if (button->prominent())
            return button;
    return nullptr;
}

void FaceSetupView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (SetupButton* button = defaultButton(); button && button->isEnabled())
            button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FaceSetupView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The dark heads-up ground the colours are meant for.
    p.fillRect(rect(), QColor::fromRgbF(0.10F, 0.10F, 0.11F, 1.0F));
}

} // namespace pelmora
