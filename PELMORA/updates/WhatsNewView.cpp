// SPDX-License-Identifier: MIT
#include "updates/WhatsNewView.h"
#include "platform/kit/PictureFile.h"

#include "updates/WhatsNew.h"

#include "island/PandaView.h"
#include "platform/kit/IconRenderer.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/TextFit.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pelmora {

namespace {

QLabel* noteLabel(const std::string& text, const QFont& font, const QColor& colour, bool wrap = false) {
    auto* view = new QLabel(qs(text));
    view->setFont(font);
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    view->setPalette(palette);
    view->setWordWrap(wrap);
    view->setTextFormat(Qt::PlainText);
    return view;
}

// The application's icon, scaled about its centre.
class HeaderIcon : public QWidget {
public:
    explicit HeaderIcon(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(58, 58);
        if (auto image = IconRenderer::render(174))
            m_image = *image;
    }
    void setScale(double scale) {
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        p.scale(m_scale, m_scale);
        p.translate(-centre);
        p.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
    double m_scale = 1;
};

const Spring kCardSpring{0.55, 0.86, 0};
const Spring kIconSpring{0.5, 0.7, 0};

} // namespace

// --- WhatsNewCard

WhatsNewCard::WhatsNewCard(const ReleaseNote::Item& item, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_id(item.id()) {
    setObjectName(qs(m_id));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(new RowIcon(std::string(item.symbol), item.color(), 36), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(noteLabel(std::string(item.title.text()), KitFont::system(14.5, KitFont::Semibold), Palette::ink(), true));
    auto* detail = noteLabel(std::string(item.detail.text()), KitFont::system(12.5), Palette::secondary(), true);
    detail->setObjectName(QStringLiteral("detail"));
    texts->addWidget(detail);
    // Whether the models are installed is asked each time a card is made.
    if (item.action && WhatsNew::offers(*item.action)) {
        const ReleaseNote::Action action = *item.action;
        const bool download = action == ReleaseNote::Action::downloadModel || action == ReleaseNote::Action::downloadPhotoModel;
        m_button = new PillButton(std::string(actionTitle(action).text()),
                                  [close, action] {
                                      // The window goes first; the target may open another.
                                      if (close)
                                          close();
                                      if (const auto& target = WhatsNew::target(action))
                                          target();
                                  },
                                  std::string(download ? "arrow.down.circle" : "arrow.right"), false, Palette::ink());
        m_button->setObjectName(QStringLiteral("action"));
        texts->addSpacing(4);
        texts->addWidget(m_button, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);
}

double WhatsNewCard::offset() const { return kRise * (1 - m_presence); }

void WhatsNewCard::setPresence(double presence) {
    m_presence = presence;
    // The fade exists only while the card comes in: a card at rest draws as any view.
    if (presence >= 1) {
        if (m_fade)
            setGraphicsEffect(nullptr);
        m_fade = nullptr;
    } else {
        if (!m_fade) {
            m_fade = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_fade);
        }
        m_fade->setOpacity(std::max(presence, 0.0));
    }
    // Content and background move down together; the card's own height stays.
    const int down = int(std::lround(offset()));
    layout()->setContentsMargins(16, 16 + down, 16, 16 - down);
    update();
}

void WhatsNewCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).translated(0, offset()).adjusted(0.3, 0.3, -0.3, -0.3);
    QPainterPath path;
    path.addRoundedRect(shape, 18, 18);
    p.fillPath(path, Palette::white(0.05));
    p.setPen(QPen(Palette::white(0.08), 0.6));
    p.drawPath(path);
}

// --- WhatsNewView

WhatsNewView::WhatsNewView(RunLoop& loop, std::vector<ReleaseNote> notes, std::function<void()> close, bool still,
                           QWidget* parent, std::optional<double> mascotMoment)
    : QWidget(parent), m_loop(loop), m_notes(std::move(notes)), m_close(std::move(close)), m_still(still) {
    setObjectName(QStringLiteral("whatsNew"));
    setFocusPolicy(Qt::StrongFocus);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30, 44, 30, 20);
    column->setSpacing(14);

    // The header names the newest note's version; the owner never opens the view without one.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new HeaderIcon;
    m_icon = icon;
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    // A long translation of the title takes a second line rather than widening the window.
    m_title = noteLabel(m_notes.empty() ? std::string() : WhatsNewPhrases::title(m_notes.front().version),
                    KitFont::system(21, KitFont::Bold), Palette::ink(), true);
    m_title->setObjectName(QStringLiteral("title"));
    titles->addWidget(m_title);
    m_subtitle = noteLabel(std::string(WhatsNewPhrases::installed.text()), KitFont::system(13), Palette::secondary(), true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    const auto& panda = WhatsNew::links().panda;
    if (panda && panda()) {
        PandaViewOptions options;
        options.frozen = mascotMoment;
        auto* mascot = new PandaView(m_loop, PandaMood::hello, options);
        mascot->setFixedSize(44, 36);
        m_mascot = mascot;
        header->addWidget(mascot, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    column->addSpacing(6);

    for (std::size_t n = 0; n < m_notes.size(); ++n) {
        if (n > 0) {
            column->addSpacing(10);
            auto* version = noteLabel(WhatsNewPhrases::inVersion(m_notes[n].version), KitFont::system(12, KitFont::Semibold),
                                  Palette::tertiary());
            QFont font = version->font();
            font.setCapitalization(QFont::AllUppercase);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            version->setFont(font);
            version->setObjectName(QStringLiteral("version"));
            m_labels.push_back(version);
            column->addWidget(version);
        }
        for (const ReleaseNote::Item& item : m_notes[n].items) {
            auto* card = new WhatsNewCard(item, m_close);
            m_cards.push_back(card);
            column->addWidget(card);
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    auto* hairline = new QWidget;
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    QPalette line = hairline->palette();
    line.setColor(QPalette::Window, Palette::hairline());
    hairline->setPalette(line);
    stack->addWidget(hairline);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(30, 16, 30, 16);
    footer->addStretch(1);
    m_done = new PillButton(std::string(WhatsNewPhrases::done.text()), [this] {
        if (m_close)
            m_close();
    }, std::nullopt, true, Palette::ink());
    m_done->setObjectName(QStringLiteral("done"));
    footer->addWidget(m_done);
    stack->addLayout(footer);

    // As tall as its notes at the window's width, up to the most a window of notes takes; past
    // that the column scrolls. A short list leaves no empty half.
    content->ensurePolished();
    const int contentHeight = content->heightForWidth(kWidth);
    const int footerHeight = footer->sizeHint().height() + hairline->height();
    setFixedSize(kWidth, std::clamp(contentHeight + footerHeight, kMinHeight, kHeight));

    // Before the entrance: cards down and clear, the icon smaller; all at rest when motion is reduced.
    if (!m_still) {
        for (WhatsNewCard* card : m_cards)
            card->setPresence(0);
        m_iconScale = 0.8;
        icon->setScale(m_iconScale);
    }
}

WhatsNewView::~WhatsNewView() = default;

void WhatsNewView::setOpenedByHand() { m_subtitle->setText(qs(WhatsNewPhrases::recent.text())); }

Duration WhatsNewView::entranceDelay(int k) { return std::chrono::milliseconds(120 + 70 * k); }

void WhatsNewView::appear() {
    if (m_shown)
        return;
    m_shown = true;
    if (m_still)
        return;
    auto* icon = static_cast<HeaderIcon*>(m_icon);
    m_iconSpring = new SpringAnimation(kIconSpring, m_iconScale, [this, icon] {
        m_iconScale = m_iconSpring->value();
        icon->setScale(m_iconScale);
    }, this);
    m_iconSpring->setTarget(1, true);
    for (std::size_t k = 0; k < m_cards.size(); ++k) {
        WhatsNewCard* card = m_cards[k];
        auto self = std::make_shared<SpringAnimation*>(nullptr);
        auto* spring = new SpringAnimation(kCardSpring, 0, [card, self] { card->setPresence((*self)->value()); }, this);
        *self = spring;
        m_springs.push_back(spring);
        // Each card comes in on the loop's clock, one after another down the column.
        m_timers.emplace_back(m_loop, m_loop.after(entranceDelay(int(k)), [spring] { spring->setTarget(1, true); }));
    }
}

bool WhatsNewView::entering(std::size_t k) const {
    if (m_still)
        return m_shown;
    return k < m_springs.size() && m_springs[k]->target() == 1;
}

void WhatsNewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    appear();
}

void WhatsNewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.11f, 0.105f, 0.1f));
}

void WhatsNewView::keyPressEvent(QKeyEvent* event) {
    // Return presses Continue, the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_close) {
        m_close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WhatsNewView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (onClosed)
        onClosed();
}

// --- WhatsNewRender

bool WhatsNewRender::dump(RunLoop& loop, const std::filesystem::path& folder, const std::string& current) {
    const auto notes = ReleaseNotes::since(std::nullopt, current);
    // The header needs a first note: with none due for this version there is no picture.
    if (notes.empty())
        return true;
    // Drawn at rest, as the window stands once every card has come in.
    WhatsNewView view(loop, notes, [] {}, true, nullptr, 1.2);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    constexpr double scale = 2;
    QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(QColor::fromRgbF(0.11f, 0.105f, 0.1f));
    {
        TextFit::Reading reading("panels-whats-new");
        view.render(&image);
    }
    TextFit::check(&view, "panels-whats-new");
    view.hide();
    const auto file = folder / "panels-whats-new.png";
    if (writePicture(image, file))
        return true;
    std::fprintf(stderr, "PELMORA: cannot write the What's New picture %s\n", file.c_str());
    return false;
}

} // namespace pelmora
