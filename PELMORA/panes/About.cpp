// SPDX-License-Identifier: MIT
#include "panes/About.h"

#include "panes/Acknowledgements.h"
#include "platform/kit/PictureFile.h"
#include "updates/Updater.h"

#include "platform/kit/Environment.h"
#include "platform/kit/IconRenderer.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Spring.h"
#include "platform/kit/SpringAnimation.h"

#include <QApplication>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cstdio>
#include <memory>
#include <vector>

#ifndef PELMORA_BUILD
#define PELMORA_BUILD ""
#endif

namespace pelmora {

namespace {

// The ground both windows and their pictures are drawn on.
QColor aboutGround() { return QColor::fromRgbF(0.11f, 0.105f, 0.1f); }

QLabel* aboutLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

class MakerMarkView : public QWidget {
public:
    MakerMarkView() {
        setFixedSize(40, 23);
        setToolTip(MakerMark::maker());
        setAccessibleName(MakerMark::maker());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(MakerMark::path(QRectF(rect())), MakerMark::orange());
    }
};

} // namespace

// --- About

About& About::shared() {
    static About about;
    return about;
}

std::string About::versionLine(const std::string& version, const std::string& build) {
    std::string line = version.empty() ? "0" : version;
    if (!build.empty())
        line += " (" + build + ")";
    return line;
}

std::string About::version() { return versionLine(Updater::current(), PELMORA_BUILD); }

namespace {

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void centre(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

void About::show() {
    if (m_window) {
        bringForward(m_window);
        return;
    }
    auto* view = new AboutView([] { About::shared().showAcknowledgements(); }, Environment::reduceMotion());
    auto* window = new AboutPanel(size, std::string(AboutPhrases::title.text()), view);
    window->setObjectName(QStringLiteral("aboutWindow"));
    centre(window);
    m_window = window;
    bringForward(window);
}

void About::showAcknowledgements() {
    if (m_thanks) {
        bringForward(m_thanks);
        return;
    }
    auto* window = new AboutPanel(thanksSize, std::string(AboutPhrases::thanksTitle.text()), new AcknowledgementsView);
    window->setObjectName(QStringLiteral("acknowledgementsWindow"));
    centre(window);
    m_thanks = window;
    bringForward(window);
}

// --- AboutPanel

AboutPanel::AboutPanel(QSize size, const std::string& title, QWidget* content) : QWidget(nullptr, Qt::Window) {
    // Closing frees the window; the owner's guarded pointer then reads empty.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qs(title));
    setFixedSize(size);
    content->setParent(this);
    content->setGeometry(QRect(QPoint(0, 0), size));
}

void AboutPanel::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_W && modifiers == Qt::ControlModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AboutPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), aboutGround());
}

// --- MakerMark

QColor MakerMark::orange() { return QColor::fromRgbF(250 / 255.0f, 89 / 255.0f, 5 / 255.0f); }

const char* MakerMark::maker() { return "Ostrel"; }

QPainterPath MakerMark::path(const QRectF& rect) {
    const double s = std::min(rect.width() / 175.3, rect.height() / 100);
    const double x0 = rect.center().x() - 175.3 * s / 2;
    const double y0 = rect.center().y() - 50 * s;
    QPainterPath path;
    // Left piece: a half circle on the left, straight on the right at x = 82.1.
    path.moveTo(x0 + 82.1 * s, y0);
    path.lineTo(x0 + 50 * s, y0);
    path.arcTo(QRectF(x0, y0, 100 * s, 100 * s), 90, 180);
    path.lineTo(x0 + 82.1 * s, y0 + 100 * s);
    path.closeSubpath();
    // Right piece: straight on the left at x = 93.1, a half circle on the right.
    path.moveTo(x0 + 93.1 * s, y0);
    path.lineTo(x0 + 125.3 * s, y0);
    path.arcTo(QRectF(x0 + 75.3 * s, y0, 100 * s, 100 * s), 90, -180);
    path.lineTo(x0 + 93.1 * s, y0 + 100 * s);
    path.closeSubpath();
    return path;
}

// --- AboutIcon

const QImage& AboutIcon::art() {
    static const QImage image = [] {
        auto rendered = IconRenderer::render(512);
        if (!rendered)
            return QImage();
        QImage scaled = rendered->scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2);
        return scaled;
    }();
    return image;
}

AboutIcon::AboutIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(200, 200);
    // Decoration only: nothing here for assistive technology to read.
    setAccessibleName(QString());
}

void AboutIcon::setPresence(double presence) {
    m_presence = presence;
    update();
}

void AboutIcon::setShine(bool shine) {
    const bool turnedOn = shine && !m_shine;
    m_shine = shine;
    if (!turnedOn)
        return;
    // One crossing, left to right, after a short pause.
    QPointer<AboutIcon> self(this);
    QTimer::singleShot(350, this, [self] {
        if (!self || self->m_band)
            return;
        self->m_band = new QVariantAnimation(self);
        self->m_band->setStartValue(-1.0);
        self->m_band->setEndValue(1.0);
        self->m_band->setDuration(1200);
        self->m_band->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(self->m_band, &QVariantAnimation::valueChanged, self, [self](const QVariant& value) {
            self->m_sweep = value.toDouble();
            self->update();
        });
        self->m_band->start();
    });
}

void AboutIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    const double scale = 0.94 + 0.06 * m_presence;
    p.setOpacity(std::clamp(m_presence, 0.0, 1.0));
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-box.center());
    if (!art().isNull())
        p.drawImage(box, art());
    if (m_sweep <= -1 || m_sweep >= 1)
        return;
    // The gloss: a soft white band, tilted, clipped to the icon's body.
    const double w = box.width();
    const double b = w * 824 / 1024;
    const QRectF body(box.center().x() - b / 2, box.center().y() - b / 2, b, b);
    QPainterPath clip;
    const double radius = w * 186 / 1024;
    clip.addRoundedRect(body, radius, radius);
    p.setClipPath(clip);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.translate(box.center().x() + b * m_sweep * 0.95, box.center().y());
    p.rotate(22);
    const QRectF band(-b * 0.21, -b * 0.9, b * 0.42, b * 1.8);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, Palette::white(0));
    gradient.setColorAt(0.5, Palette::white(0.2));
    gradient.setColorAt(1, Palette::white(0));
    p.fillRect(band, gradient);
}

// --- AboutView

AboutView::AboutView(std::function<void()> acknowledgements, bool still, QWidget* parent)
    : QWidget(parent), m_still(still) {
    setFixedSize(About::size);
    m_icon = new AboutIcon(this);
    m_icon->move(20, 20);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setGeometry(240, 0, 316, About::size.height());
    auto* column = new QVBoxLayout(m_details);
    column->setContentsMargins(0, 56, 0, 66);
    column->setSpacing(0);
    column->addWidget(new MakerMarkView);
    column->addSpacing(23);
    QFont nameFont = KitFont::system(28);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    auto* name = aboutLabel(QStringLiteral("PELMORA"), nameFont, Palette::ink());
    name->setObjectName(QStringLiteral("name"));
    column->addWidget(name);
    column->addSpacing(9);
    auto* version = aboutLabel(qs(AboutPhrases::version(About::version())), KitFont::system(12), Palette::secondary());
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version);
    column->addStretch(1);
    column->addSpacing(14);
    auto* legal = aboutLabel(qs(AboutPhrases::legal()), KitFont::system(11), Palette::secondary());
    legal->setObjectName(QStringLiteral("legal"));
    legal->setWordWrap(true);
    column->addWidget(legal);

    auto* button = new PillButton(std::string(AboutPhrases::acknowledgements.text()), std::move(acknowledgements),
                                  std::nullopt, false, Palette::ink(), this);
    button->setObjectName(QStringLiteral("acknowledgements"));
    const QSize hint = button->sizeHint();
    button->setGeometry(About::size.width() - 20 - hint.width(), About::size.height() - 20 - hint.height(),
                        hint.width(), hint.height());

    // The column fades in through an effect that is dropped once it is in place.
    const double start = m_still ? 1 : 0;
    const auto placeDetails = [this](double value) {
        m_details->move(240, int(std::lround(6 * (1 - value))));
        if (value >= 0.999) {
            m_details->setGraphicsEffect(nullptr);
            return;
        }
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_details->graphicsEffect());
        if (!fade) {
            fade = new QGraphicsOpacityEffect(m_details);
            m_details->setGraphicsEffect(fade);
        }
        fade->setOpacity(std::clamp(value, 0.0, 1.0));
    };
    m_iconIn = new SpringAnimation(Spring{0.6, 0.82, 0}, start, [this] { m_icon->setPresence(m_iconIn->value()); }, this);
    m_detailsIn = new SpringAnimation(Spring{0.6, 0.86, 0}, start, [this, placeDetails] {
        // Settled: exactly in place.
        placeDetails(m_detailsIn->state() == QAbstractAnimation::Running ? m_detailsIn->value() : m_detailsIn->target());
    }, this);
    QObject::connect(m_detailsIn, &QAbstractAnimation::finished, this, [this, placeDetails] { placeDetails(m_detailsIn->target()); });
    m_icon->setPresence(start);
    placeDetails(start);
}

void AboutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (m_still)
        return;
    m_iconIn->setTarget(1, true);
    QPointer<AboutView> self(this);
    QTimer::singleShot(80, this, [self] {
        if (self)
            self->m_detailsIn->setTarget(1, true);
    });
    m_icon->setShine(true);
}

// --- AboutRender

void AboutRender::dump(const std::filesystem::path& folder, std::function<void(bool)> completion) {
    struct Page {
        std::string name;
        std::unique_ptr<QWidget> window;
    };
    auto pages = std::make_shared<std::vector<Page>>();
    const auto make = [&pages](std::string name, QWidget* content) {
        auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, aboutGround());
        window->setPalette(palette);
        content->setParent(window.get());
        window->setFixedSize(content->size());
        window->move(-4000, -4000);
        window->show();
        pages->push_back({std::move(name), std::move(window)});
    };
    make("about", new AboutView([] {}, false));
    make("acknowledgements", new AcknowledgementsView);
    QTimer::singleShot(kDelayMs, qApp, [pages, folder, completion = std::move(completion)] {
        bool all = true;
        for (Page& page : *pages) {
            QImage image(page.window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(aboutGround());
            page.window->render(&image);
            const auto file = folder / ("panels-" + page.name + ".png");
            if (!writePicture(image, file)) {
                std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
                all = false;
            }
            page.window->hide();
        }
        pages->clear();
        if (completion)
            completion(all);
    });
}

bool AboutRender::dumpNow(const std::filesystem::path& folder) {
    QEventLoop wait;
    std::optional<bool> result;
    dump(folder, [&wait, &result](bool all) {
        result = all;
        wait.quit();
    });
    if (!result)
        wait.exec();
    return result.value_or(false);
}

} // namespace pelmora
