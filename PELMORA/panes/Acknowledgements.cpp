// SPDX-License-Identifier: MIT
#include "panes/Acknowledgements.h"

#include "host/LinkOpener.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "spine/Language.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace pelmora {

const Phrase AboutPhrases::title{"About PELMORA", "О программе PELMORA", "Про PELMORA", "À propos de PELMORA"};
const Phrase AboutPhrases::acknowledgements{"Acknowledgements…", "Благодарности…", "Подяки…", "Remerciements…"};
const Phrase AboutPhrases::versionFormat{"Version %@", "Версия %@", "Версія %@", "Version %@"};
const Phrase AboutPhrases::thanksTitle{"Acknowledgements", "Благодарности", "Подяки", "Remerciements"};
const Phrase AboutPhrases::thanksIntro{
    "PELMORA is built with these projects and services. Thank you to the people behind them.",
    "PELMORA сделан с помощью этих проектов и сервисов. Спасибо людям, которые их создают.",
    "PELMORA зроблено за допомогою цих проєктів і сервісів. Дякуємо людям, які їх створюють.",
    "PELMORA s’appuie sur ces projets et services. Merci aux personnes qui les font vivre."};
const Phrase AboutPhrases::mitHeading{"MIT License", "Лицензия MIT", "Ліцензія MIT", "Licence MIT"};
// The sources, the engine's among them, are under the MIT License; the program as built links GPL
// libraries (poppler's GPL-2 or GPL-3 with no later version among them) and Apache-2.0 ones, so it is
// distributed under the GPL, version 3 only, as LICENSE says.
const Phrase AboutPhrases::productNotice{
    "© %@ The PELMORA developers. PELMORA and its logo are trademarks of its authors. The app’s own code is open "
    "source under the MIT License; the app as built is distributed under the GNU GPL, version 3 only.",
    "© %@ Разработчики PELMORA. Название PELMORA и его логотип — товарные знаки авторов. Собственный код "
    "программы открыт по лицензии MIT; собранная программа распространяется по GNU GPL только версии 3.",
    "© %@ Розробники PELMORA. Назва PELMORA та її логотип — торговельні марки авторів. Власний код програми "
    "відкритий за ліцензією MIT; зібрану програму поширюють лише за GNU GPL версії 3.",
    "© %@ Les développeurs de PELMORA. PELMORA et son logo sont des marques de leurs auteurs. Le code propre de "
    "l’app est libre, sous licence MIT ; l’app compilée est distribuée sous GNU GPL, version 3 uniquement."};
const Phrase AboutPhrases::engineNotice{
    "The Ostrel engine and Ostrel Cloud © %@ Ostrel. The engine’s code is open source under the MIT License.",
    "Движок Ostrel и Ostrel Cloud © %@ Ostrel. Код движка открыт по лицензии MIT.",
    "Рушій Ostrel і Ostrel Cloud © %@ Ostrel. Код рушія відкритий за ліцензією MIT.",
    "Le moteur Ostrel et Ostrel Cloud © %@ Ostrel. Le code du moteur est libre, sous licence MIT."};

std::string AboutPhrases::version(const std::string& line) { return versionFormat(line); }

std::string AboutPhrases::years(int year) {
    if (year < 2027)
        return "2026";
    return "2026\u2013" + std::to_string(year);
}

std::string AboutPhrases::years() { return years(QDate::currentDate().year()); }

std::string AboutPhrases::legal(int year) {
    const std::string span = years(year);
    return productNotice(span) + " " + engineNotice(span);
}

std::string AboutPhrases::legal() { return legal(QDate::currentDate().year()); }

const Phrase Acknowledgements::mitLicense{"MIT License", "Лицензия MIT", "Ліцензія MIT", "Licence MIT"};
const Phrase Acknowledgements::apacheLicense{"Apache License 2.0", "Лицензия Apache 2.0", "Ліцензія Apache 2.0",
                                             "Licence Apache 2.0"};
const Phrase Acknowledgements::webService{"Web service", "Веб-сервис", "Вебсервіс", "Service web"};

const Phrase Acknowledgements::linkedLibrary{"A library the app links or opens.",
                                             "Библиотека, которую программа подключает или открывает.",
                                             "Бібліотека, яку програма під’єднує або відкриває.",
                                             "Une bibliothèque que l’app lie ou ouvre."};
const Phrase Acknowledgements::outsideProgram{"A program the app runs.", "Программа, которую запускает приложение.",
                                              "Програма, яку запускає застосунок.", "Un programme que l’app lance."};

bool Acknowledgement::mit() const { return !licenseName && license == Acknowledgements::mitLicense; }

std::string Acknowledgements::listPath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty())
        return {};
    return (program.parent_path().parent_path() / "share" / "PELMORA" / "acknowledgements.json").string();
}

std::vector<Acknowledgement> Acknowledgements::listed(const std::string& path) {
    std::vector<Acknowledgement> works;
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return works;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue& value : document.array()) {
        const QJsonObject work = value.toObject();
        const std::string name = work.value("name").toString().toStdString();
        if (name.empty())
            continue;
        const bool program = work.value("kind").toString() == QLatin1String("program");
        std::string holder = work.value("copyright").toString().toStdString();
        if (!holder.empty() && !holder.starts_with("\u00a9"))
            holder = "\u00a9 " + holder;
        std::string licence = work.value("licence").toString().toStdString();
        works.push_back({name, program ? outsideProgram : linkedLibrary, mitLicense, holder,
                         work.value("homepage").toString().toStdString(), std::nullopt,
                         licence.empty() ? std::optional<std::string>("see its copyright file") : licence});
    }
    return works;
}

std::vector<Acknowledgement> Acknowledgements::all() {
    // Only what this program really uses: the lyrics and rate services it asks, the local model
    // it downloads and the server it builds to run that model.
    std::vector<Acknowledgement> works{
        {"LRCLIB",
         Phrase{"Time-synced lyrics for the island and the music stage, shared by its community.",
                "Синхронизированные тексты песен для острова и музыкальной сцены, которые собирает его сообщество.",
                "Синхронізовані тексти пісень для острова й музичної сцени, які збирає його спільнота.",
                "Les paroles synchronisées de l’île et de la scène musicale, partagées par sa communauté."},
         webService, "lrclib.net", "https://lrclib.net"},
        {"ExchangeRate-API",
         Phrase{"Currency rates for conversions in the command bar.", "Курсы валют для пересчёта в командной строке.",
                "Курси валют для перерахунку в командному рядку.",
                "Les taux de change des conversions dans la barre de commandes."},
         webService, "Rates By Exchange Rate API", "https://www.exchangerate-api.com"},
        {"Qwen3 4B Instruct",
         Phrase{"The local model the assistant can download and run on this computer.",
                "Локальная модель, которую ассистент может скачать и запускать на этом компьютере.",
                "Локальна модель, яку асистент може завантажити й запускати на цьому комп’ютері.",
                "Le modèle local que l’assistant peut télécharger et faire tourner sur cet ordinateur."},
         apacheLicense, "© Alibaba Cloud (Qwen)", "https://huggingface.co/Qwen/Qwen3-4B-Instruct-2507"},
        {"llama.cpp",
         Phrase{"Runs the local model, once it is installed on this computer.",
                "Запускает локальную модель, когда он установлен на этом компьютере.",
                "Запускає локальну модель, коли його встановлено на цьому комп’ютері.",
                "Fait tourner le modèle local, une fois installé sur cet ordinateur."},
         mitLicense, "© The ggml authors", "https://github.com/ggml-org/llama.cpp"},
    };
    for (Acknowledgement& work : listed(listPath()))
        works.push_back(std::move(work));
    return works;
}

const char* Acknowledgements::mitPermission() {
    return "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
           "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
           "including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, "
           "and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, "
           "subject to the following conditions:\n\n"
           "The above copyright notice and this permission notice shall be included in all copies or substantial "
           "portions of the Software.\n\n"
           "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
           "LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO "
           "EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER "
           "IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR "
           "THE USE OR OTHER DEALINGS IN THE SOFTWARE.";
}

std::string Acknowledgements::mitNotice() {
    std::string lines;
    for (const Acknowledgement& work : all()) {
        if (!work.mit())
            continue;
        const std::string& notice = work.copyright ? *work.copyright : work.holder;
        // A notice of several lines gives one copyright line each.
        std::size_t start = 0;
        while (start <= notice.size()) {
            const std::size_t end = notice.find('\n', start);
            const std::string line = notice.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!lines.empty())
                lines += '\n';
            lines += "Copyright " + line;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return lines + "\n\n" + mitPermission();
}

namespace {

QLabel* ackLabel(const QString& text, const QFont& font, const QColor& color, bool wrap) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    return l;
}

QPixmap ackArrow(const QColor& color) {
    QPixmap pixmap = QPixmap::fromImage(Symbols::image("arrow.up.right", 10, color, 2.0));
    pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

// The licence badge: the licence in accent on a faint accent capsule, on one line, as wide as
// its text; a licence longer than the card's row goes on over more lines within it.
class LicenceBadge : public QLabel {
public:
    explicit LicenceBadge(const QString& text) : QLabel(text) {
        setObjectName(QStringLiteral("licence"));
        setFont(KitFont::system(10.5, KitFont::Semibold));
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Palette::accent());
        setPalette(p);
        setContentsMargins(8, 3, 8, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_natural = sizeHint();
    }
    // On one line.
    QSize natural() const { return m_natural; }
    // Its widest word: the least width it can be given.
    int narrowest() const {
        const QMargins m = contentsMargins();
        int widest = 0;
        for (const QString& word : text().split(' ', Qt::SkipEmptyParts))
            widest = std::max(widest, fontMetrics().horizontalAdvance(word));
        return widest + m.left() + m.right() + 1;
    }
    // Its size within a row that wide: one line where it fits, wrapped where it does not.
    QSize within(int width) {
        const QSize one = natural();
        setWordWrap(one.width() > width);
        if (!wordWrap())
            return one;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::withOpacity(Palette::accent(), 0.12));
        const double r = std::min(height() / 2.0, 10.0);
        painter.drawRoundedRect(QRectF(rect()), r, r);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QSize m_natural;
};

// A licence of many parts ("LGPL-2+ and LGPL-2.1+ and …") as one badge per part: all of them
// apply, and each stays whole on its line.
QStringList licenceParts(const QString& licence) {
    QStringList parts;
    for (QString part : QString(licence).replace(QStringLiteral(", and "), QStringLiteral(" and ")).split(QStringLiteral(" and ")))
        if (!(part = part.trimmed()).isEmpty())
            parts << part;
    if (parts.isEmpty())
        parts << licence;
    return parts;
}

// Badges side by side, going on to the next line between two badges where the row ends.
class BadgeFlow : public QWidget {
public:
    static constexpr int kGap = 6;
    explicit BadgeFlow(const QStringList& parts) {
        for (const QString& part : parts)
            m_badges.push_back(new LicenceBadge(part));
        for (LicenceBadge* badge : m_badges) {
            badge->setParent(this);
            badge->resize(badge->natural());
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // All on one line.
    int rowWidth() const {
        int width = 0;
        for (const LicenceBadge* badge : m_badges)
            width += (width ? kGap : 0) + badge->natural().width();
        return width;
    }
    QSize sizeHint() const override { return {rowWidth(), place(rowWidth(), false)}; }
    QSize minimumSizeHint() const override {
        int widest = 0;
        for (const LicenceBadge* badge : m_badges)
            widest = std::max(widest, badge->narrowest());
        return {widest, place(widest, false)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // The height the badges take at that width; moves them there when asked.
    int place(int width, bool move) const {
        int x = 0;
        int y = 0;
        int line = 0;
        for (LicenceBadge* badge : m_badges) {
            const QSize size = badge->within(width);
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + kGap;
                line = 0;
            }
            if (move)
                badge->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + kGap;
            line = std::max(line, size.height());
        }
        return y + line;
    }

    std::vector<LicenceBadge*> m_badges;
};

// A heading in upper case with the notice under it, selectable.
QWidget* noticeSection(const Phrase& heading, const std::string& notice) {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    QFont headingFont = KitFont::system(12, KitFont::Semibold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    column->addWidget(ackLabel(qs(heading.text()).toUpper(), headingFont, Palette::tertiary(), false));
    auto* text = ackLabel(qs(notice), KitFont::system(11), Palette::secondary(), true);
    text->setObjectName(QStringLiteral("notice"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
    return section;
}

} // namespace

std::function<void(const std::string&)>& AcknowledgementCard::opener() {
    static std::function<void(const std::string&)> open = [](const std::string& url) { LinkOpener::open(url); };
    return open;
}

AcknowledgementCard::AcknowledgementCard(Acknowledgement item, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)) {
    setObjectName(qs(m_item.name));
    setCursor(Qt::PointingHandCursor);
    setToolTip(qs(m_item.link));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(5);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = ackLabel(qs(m_item.name), KitFont::system(14.5, KitFont::Semibold), Palette::ink(), true);
    QSizePolicy namePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    namePolicy.setHeightForWidth(true);
    name->setSizePolicy(namePolicy);
    top->addWidget(name);
    m_arrow = new QLabel;
    m_arrow->setFixedSize(12, 12);
    top->addWidget(m_arrow);
    top->addStretch(1);
    auto* badges = new BadgeFlow(licenceParts(qs(m_item.licenseName ? *m_item.licenseName : std::string(m_item.license.text()))));
    // One short badge sits at the right of the name; more, or a long one, go under it.
    constexpr int kBeside = 200;
    const bool beside = badges->rowWidth() <= kBeside;
    if (beside) {
        badges->setFixedSize(badges->sizeHint());
        top->addSpacing(8);
        top->addWidget(badges, 0, Qt::AlignVCenter);
    }
    column->addLayout(top);
    if (!beside)
        column->addWidget(badges);
    column->addWidget(ackLabel(qs(m_item.role.text()), KitFont::system(12.5), Palette::secondary(), true));
    column->addWidget(ackLabel(qs(m_item.holder), KitFont::system(11.5), Palette::tertiary(), true));
    syncArrow();
}

void AcknowledgementCard::syncArrow() { m_arrow->setPixmap(ackArrow(m_hover ? Palette::ink() : Palette::tertiary())); }

void AcknowledgementCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::white(m_hover ? 0.08 : 0.05));
    painter.drawRoundedRect(box, 18, 18);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::white(0.08), 0.6));
    painter.drawRoundedRect(box.adjusted(0.3, 0.3, -0.3, -0.3), 17.7, 17.7);
}

void AcknowledgementCard::enterEvent(QEnterEvent* event) {
    m_hover = true;
    syncArrow();
    update();
    QWidget::enterEvent(event);
}

void AcknowledgementCard::leaveEvent(QEvent* event) {
    m_hover = false;
    syncArrow();
    update();
    QWidget::leaveEvent(event);
}

void AcknowledgementCard::mouseReleaseEvent(QMouseEvent* event) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 18, 18);
    if (event->button() == Qt::LeftButton && shape.contains(event->position()) && opener() && !m_item.link.empty())
        opener()(m_item.link);
}

AcknowledgementsView::AcknowledgementsView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("acknowledgementsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 46, 28, 26);
    column->setSpacing(12);
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 6);
    header->addWidget(ackLabel(qs(AboutPhrases::thanksTitle.text()), KitFont::system(22, KitFont::Bold), Palette::ink(), false));
    header->addWidget(ackLabel(qs(AboutPhrases::thanksIntro.text()), KitFont::system(13), Palette::secondary(), true));
    column->addLayout(header);
    for (Acknowledgement& work : Acknowledgements::all())
        column->addWidget(new AcknowledgementCard(std::move(work)));
    column->addWidget(noticeSection(AboutPhrases::mitHeading, Acknowledgements::mitNotice()));
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

} // namespace pelmora
