// SPDX-License-Identifier: MIT
#include "phonelink/PairView.h"

#include "phonelink/CloudPhrases.h"

#include "actions/QRCode.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {


// A plain-text label: names from phones and relays are never read as markup.
QLabel* pairLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

const QColor& doneGreen() {
    static const QColor c = QColor::fromRgbF(0.2f, 0.62f, 0.42f);
    return c;
}
const QColor& failedOrange() {
    static const QColor c = QColor::fromRgbF(0.85f, 0.55f, 0.15f);
    return c;
}

} // namespace

// The white card: the QR code, the phone's code or a result symbol, with a soft accent shadow.
class PairView::CodeCard : public QWidget {
public:
    CodeCard(PairView& view, QWidget* parent) : QWidget(parent), m_view(view) {
        setFixedSize(kCard + 2 * kShadow, kCard + 2 * kShadow);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kShadow, kShadow, kShadow, kShadow);
        column->setSpacing(14);
        column->setAlignment(Qt::AlignCenter);
        m_column = column;
    }
    static constexpr int kShadow = 26;

    void rebuild() {
        while (QLayoutItem* item = m_column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_view.m_codeLabel = nullptr;
        const PairModel::Phase& phase = m_view.m_phase;
        using K = PairModel::Phase::Kind;
        if (phase.kind == K::loading) {
            auto* spinner = new Spinner(m_view.m_loop, 22, Palette::onLight(), this);
            m_column->addWidget(spinner, 0, Qt::AlignCenter);
        } else if (phase.kind == K::confirm && phase.request) {
            m_column->addWidget(symbol("iphone.gen3.radiowaves.left.and.right", 38,
                                       Palette::withOpacity(Palette::onLight(), 0.75)),
                                0, Qt::AlignCenter);
            QFont mono = KitFont::monospaced(40, KitFont::Semibold);
            mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
            QLabel* code = pairLabel(qs(phase.request->code), mono, Palette::onLight(), false, this);
            code->setObjectName("pair-code");
            code->setAccessibleName(qs(phase.request->code));
            m_view.m_codeLabel = code;
            m_column->addWidget(code, 0, Qt::AlignCenter);
            const QFont nameFont = KitFont::system(13, KitFont::Medium);
            QLabel* name = pairLabel(elideText(qs(phase.request->name), nameFont, kCard - 32), nameFont,
                                 Palette::withOpacity(Palette::onLight(), 0.6), false, this);
            m_column->addWidget(name, 0, Qt::AlignCenter);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card(kShadow, kShadow, kCard, kCard);
        // The accent glow: rings fading outwards stand in for a blur of 26 points.
        for (int i = kShadow; i > 0; i -= 2) {
            const double fade = 1.0 - double(i) / kShadow;
            QPainterPath ring;
            ring.addRoundedRect(card.adjusted(-i, -i, i, i), 24 + i, 24 + i);
            p.fillPath(ring, Palette::withOpacity(Palette::accent(), 0.18 * fade * fade * 0.25));
        }
        QPainterPath shape;
        shape.addRoundedRect(card, 24, 24);
        p.fillPath(shape, Qt::white);
        const PairModel::Phase& phase = m_view.m_phase;
        using K = PairModel::Phase::Kind;
        const QPointF centre = card.center();
        switch (phase.kind) {
        case K::showing:
            if (m_view.m_image) {
                // Crisp modules: no smoothing when scaling.
                p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                p.drawImage(QRectF(centre.x() - kCode / 2.0, centre.y() - kCode / 2.0, kCode, kCode), *m_view.m_image);
            }
            break;
        case K::done:
            Symbols::paint(p, "checkmark.circle.fill", centre, 64, doneGreen());
            break;
        case K::failed:
            Symbols::paint(p, "exclamationmark.triangle.fill", centre, 44, failedOrange());
            break;
        case K::expired:
            Symbols::paint(p, "clock.badge.xmark", centre, 44, Palette::withOpacity(Palette::onLight(), 0.5));
            break;
        default:
            break;
        }
    }

private:
    QWidget* symbol(std::string name, double size, QColor color) {
        auto* l = new QLabel(this);
        l->setPixmap(QPixmap::fromImage(Symbols::image(name, size, color)));
        return l;
    }

    PairView& m_view;
    QVBoxLayout* m_column = nullptr;
};

PairView::PairView(RunLoop& loop, Actions actions, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_actions(std::move(actions)) {
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(false);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(30, 34, 30, 24);
    m_layout->setSpacing(16 - CodeCard::kShadow);
    m_layout->addWidget(pairLabel(qs(CloudPhrases::pairTitle.text()), KitFont::system(21, KitFont::Semibold), Palette::ink(),
                              false, this),
                        0, Qt::AlignHCenter);
    m_card = new CodeCard(*this, this);
    m_layout->addWidget(m_card, 0, Qt::AlignHCenter);
    m_footer = new QWidget(this);
    m_layout->addWidget(m_footer);
    m_layout->addStretch(1);
    m_card->rebuild();
    rebuildFooter();
    // A way out other than the countdown: the close button, as Escape does.
    auto* close = new QToolButton(this);
    close->setObjectName("pairClose");
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet("QToolButton { border: none; background: transparent; }");
    close->setIcon(QPixmap::fromImage(Symbols::image("xmark.circle.fill", 18, Palette::tertiary(), 2)));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(qs(CloudPhrases::pairClose.text()));
    close->setAccessibleName(qs(CloudPhrases::pairClose.text()));
    close->setGeometry(kWidth - 38, 12, 26, 26);
    QObject::connect(close, &QToolButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });
    close->raise();
    m_close = close;
}

PairView::~PairView() { unfollow(); }

void PairView::unfollow() {
    if (auto stop = std::exchange(m_unfollow, nullptr))
        stop();
}

void PairView::follow(PairModel& model, CloudService& service) {
    auto refresh = [this, &model, &service] { show(model.phase(), model.copied(), service.usesLocalServer()); };
    model.onChange = refresh;
    const int id = service.observe([refresh](CloudService::Field field) {
        if (field == CloudService::Field::settings || field == CloudService::Field::localState)
            refresh();
    });
    m_unfollow = [&model, &service, id] {
        model.onChange = nullptr;
        service.unobserve(id);
    };
    refresh();
}

void PairView::show(const PairModel::Phase& phase, bool copied, bool usesLocalServer) {
    m_phase = phase;
    m_copied = copied;
    m_local = usesLocalServer;
    if (phase.kind == PairModel::Phase::Kind::showing) {
        // Made once per link, not on each redraw.
        const std::string url = phase.link.url();
        if (url != m_imageFor) {
            m_image = QRCode::image(url);
            m_imageFor = url;
        }
    } else {
        m_image.reset();
        m_imageFor.clear();
    }
    m_card->rebuild();
    rebuildFooter();
}

std::string PairView::countdown(double secondsLeft) {
    if (!std::isfinite(secondsLeft) || secondsLeft < 0)
        secondsLeft = 0;
    return CloudPhrases::pairExpires(Say::clock(std::floor(secondsLeft)));
}

QString PairView::countdownText() const { return m_countdown ? m_countdown->text() : QString(); }

void PairView::tick() {
    if (!m_countdown)
        return;
    const double left = std::chrono::duration<double>(m_phase.expires - m_loop.now()).count();
    m_countdown->setText(qs(countdown(left)));
}

void PairView::rebuildFooter() {
    m_ticks.cancel();
    m_countdown = nullptr;
    m_buttons.clear();
    delete m_footer;
    m_footer = new QWidget(this);
    m_layout->insertWidget(2, m_footer);
    auto* column = new QVBoxLayout(m_footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignTop);
    // A wrapping label takes the column's whole width, so the layout asks it for the height its
    // lines need at that width; centred, it would get a guessed size and lose lines.
    auto add = [&](QWidget* w) {
        const auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap())
            column->addWidget(w);
        else
            column->addWidget(w, 0, Qt::AlignHCenter);
    };
    auto button = [&](const Phrase& title, std::string symbol, bool prominent, std::function<void()> action) {
        auto* b = new PillButton(std::string(title.text()), std::move(action), std::move(symbol), prominent,
                                 Palette::ink(), m_footer);
        m_buttons.push_back(b);
        return b;
    };
    using K = PairModel::Phase::Kind;
    const PairModel::Phase phase = m_phase;
    switch (phase.kind) {
    case K::loading:
        break;
    case K::showing: {
        column->setSpacing(12);
        add(pairLabel(qs((m_local ? CloudPhrases::pairSteps : CloudPhrases::pairStepsRemote).text()),
                  KitFont::system(13), Palette::secondary(), true, m_footer));
        // Digits of one width, so the countdown does not shake.
        const QFont digits = KitFont::monospaced(12, KitFont::Medium);
        m_countdown = pairLabel(QString(), digits, Palette::accent(), false, m_footer);
        add(m_countdown);
        add(pairLabel(qs(CloudPhrases::pairSecret.text()), KitFont::system(11), Palette::tertiary(), true, m_footer));
        add(button(m_copied ? CloudPhrases::copied : CloudPhrases::copyLink, m_copied ? "checkmark" : "link", false,
                   [this, link = phase.link] {
                       if (m_actions.copy)
                           m_actions.copy(link);
                   }));
        tick();
        m_ticks = Timer(m_loop, m_loop.every(std::chrono::seconds(1), [this] { tick(); }));
        break;
    }
    case K::confirm: {
        column->setSpacing(14);
        const std::string name = phase.request ? phase.request->name : std::string();
        add(pairLabel(qs(CloudPhrases::confirmTitle.text()), KitFont::system(15, KitFont::Semibold), Palette::ink(), false,
                  m_footer));
        add(pairLabel(qs(CloudPhrases::confirmDetail(name)), KitFont::system(12.5), Palette::secondary(), true, m_footer));
        auto* row = new QWidget(m_footer);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        const auto request = phase.request.value_or(CloudService::PairRequest{});
        h->addWidget(button(CloudPhrases::notMine, "xmark", false, [this, request] {
            if (m_actions.deny)
                m_actions.deny(request);
        }));
        h->addWidget(button(CloudPhrases::allow, "checkmark", true, [this, request] {
            if (m_actions.allow)
                m_actions.allow(request);
        }));
        add(row);
        break;
    }
    case K::done:
        column->setSpacing(4);
        add(pairLabel(qs(CloudPhrases::pairDone.text()), KitFont::system(15, KitFont::Semibold), Palette::positive(), false,
                  m_footer));
        add(pairLabel(qs(phase.text), KitFont::system(12.5), Palette::secondary(), false, m_footer));
        break;
    case K::failed:
    case K::expired: {
        column->setSpacing(12);
        const bool failed = phase.kind == K::failed;
        if (failed)
            add(pairLabel(qs(phase.text), KitFont::system(12.5), Palette::warning(), true, m_footer));
        else
            add(pairLabel(qs(CloudPhrases::pairExpired.text()), KitFont::system(13), Palette::secondary(), false, m_footer));
        add(button(CloudPhrases::pairAgain, "arrow.clockwise", !failed, [this] {
            if (m_actions.again)
                m_actions.again();
        }));
        break;
    }
    }
    m_footer->show();
}

void PairView::paintEvent(QPaintEvent*) {
    // The window's dark glass, drawn by us.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(40, 42, 48, 245));
    fill.setColorAt(1, QColor(24, 25, 29, 245));
    p.fillRect(rect(), fill);
    p.setPen(QPen(Palette::white(0.08), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

bool PairView::dump(RunLoop& loop, const std::filesystem::path& folder) {
    using K = PairModel::Phase::Kind;
    struct Shot {
        const char* name;
        PairModel::Phase phase;
        bool copied;
    };
    const PairLink link = PairLink::current({"https://relay.example"}, "p-example", Bytes(32, 7), Bytes(32, 9),
                                            std::string("Studio"));
    PairModel::Phase showing;
    showing.kind = K::showing;
    showing.link = link;
    showing.expires = loop.now() + std::chrono::seconds(293);
    PairModel::Phase confirm;
    confirm.kind = K::confirm;
    confirm.request = CloudService::PairRequest{"phone-1", "Anna's iPhone", "482 915", {}, {}};
    PairModel::Phase done;
    done.kind = K::done;
    done.text = "Anna's iPhone";
    PairModel::Phase failed;
    failed.kind = K::failed;
    failed.text = std::string(CloudPhrases::turnedDown.text());
    PairModel::Phase expired;
    expired.kind = K::expired;
    const std::vector<Shot> shots = {{"pair-loading", {}, false}, {"pair-showing", showing, false},
                                     {"pair-copied", showing, true},  {"pair-confirm", confirm, false},
                                     {"pair-done", done, false},      {"pair-failed", failed, false},
                                     {"pair-expired", expired, false}};
    bool ok = true;
    for (const Shot& shot : shots) {
        PairView view(loop, {});
        view.show(shot.phase, shot.copied, false);
        view.ensurePolished();
        view.layout()->activate();
        QImage picture(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        view.render(&picture);
        ok = writePicture(picture, folder / (std::string(shot.name) + ".png")) && ok;
    }
    return ok;
}

// --- the window

namespace {

// A frameless window that moves when dragged by its background and tells when it closes.
class PairFrame : public QWidget {
public:
    explicit PairFrame(std::function<void()> closed) : m_closed(std::move(closed)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(PairView::kWidth, PairView::kHeight);
    }
    std::function<void()> m_closed;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (m_closed)
            m_closed();
        event->accept();
    }
};

} // namespace

PairWindow::PairWindow(RunLoop& loop, CloudService& service, std::function<void(const std::string&)> copySecret)
    : m_loop(loop), m_service(service), m_copySecret(std::move(copySecret)) {}

PairWindow::~PairWindow() {
    m_alive.reset();
    forget();
}

void PairWindow::show() {
    if (m_window) {
        if (m_model)
            m_model->confirmWaiting();
        raise();
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    auto* frame = new PairFrame([this, alive] {
        if (!alive.expired())
            forget();
    });
    frame->setWindowTitle(QString::fromUtf8(CloudPhrases::pairTitle.text().data()));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    m_window = frame;
    m_model = std::make_unique<PairModel>(
        m_loop, m_service,
        [this, alive] {
            // Closed after the model's own step has finished with it.
            m_loop.post([this, alive] {
                if (!alive.expired())
                    close();
            });
        },
        m_copySecret ? m_copySecret : [](const std::string& text) { copyConcealed(text); });
    PairModel* model = m_model.get();
    m_view = new PairView(m_loop,
                          {[model](const PairLink& link) { model->copy(link); },
                           [model](const CloudService::PairRequest& r) { model->allow(r); },
                           [model](const CloudService::PairRequest& r) { model->deny(r); }, [model] { model->begin(); },
                           [this, alive] {
                               // After the click has finished with the button.
                               m_loop.post([this, alive] {
                                   if (!alive.expired())
                                       close();
                               });
                           }},
                          frame);
    m_view->follow(*model, m_service);
    model->begin();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        frame->move(screen->availableGeometry().center() - QPoint(PairView::kWidth / 2, PairView::kHeight / 2));
    frame->show();
    raise();
}

void PairWindow::raise() {
    if (!m_window)
        return;
    // Qt asks the window manager through _NET_ACTIVE_WINDOW on X11.
    m_window->raise();
    m_window->activateWindow();
}

void PairWindow::close() {
    if (m_window)
        m_window->close(); // closeEvent forgets
}

void PairWindow::forget() {
    if (m_model) {
        m_model->stop();
        m_service.closePairing();
    }
    // The view goes with its window later than the model goes now.
    if (m_view)
        m_view->unfollow();
    QWidget* window = m_window;
    m_window = nullptr;
    m_view = nullptr; // a child of the window
    if (window) {
        if (auto* frame = dynamic_cast<PairFrame*>(window))
            frame->m_closed = nullptr;
        window->deleteLater();
    }
    m_model.reset();
}

void PairWindow::copyConcealed(const std::string& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    // Clipboard histories (Klipper and those that follow it) skip a text marked as a secret.
    data->setData("x-kde-passwordManagerHint", "secret");
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace pelmora
