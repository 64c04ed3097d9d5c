// SPDX-License-Identifier: MIT
#include "assistant/MindCard.h"

#include "assistant/LocalModels.h"
#include "assistant/MindPhrases.h"
#include "island/FeatureHub.h"
#include "photos/PhotoPhrases.h"
#include "photos/PhotoSearch.h"
#include "platform/kit/QtText.h"
#include "spine/Language.h"
#include "spine/Say.h"

#include "platform/kit/CardSurface.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/IconTheme.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/ToggleRow.h"

#include <Base/ChildProcess.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <thread>

namespace pelmora {

namespace {

using Mode = ostrel::RouterPolicy::Mode;
using Locality = ostrel::ModelProfile::Locality;


// Plain text always: model titles and folder names are never read as markup.
QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap = false) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    l->setObjectName(QStringLiteral("text"));
    return l;
}

QLabel* symbol(const std::string& name, double size, const QColor& color) {
    auto* l = new QLabel;
    l->setPixmap(QPixmap::fromImage(Symbols::image(name, size, color, 2.0)).scaled(int(size), int(size),
                                                                                 Qt::KeepAspectRatio,
                                                                                 Qt::SmoothTransformation));
    l->setFixedSize(int(size) + 2, int(size) + 2);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A borderless button that shows one symbol.
QToolButton* symbolButton(const std::string& name, const QColor& color, const QString& objectName,
                          std::function<void()> action) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIcon(QIcon(QPixmap::fromImage(Symbols::image(name, 14, color, 2.0))));
    b->setIconSize(QSize(14, 14));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    QObject::connect(b, &QToolButton::clicked, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// The menu's face: the current mode's title and the up-down chevron on a dark rounded field.
class ModeFace : public QToolButton {
public:
    explicit ModeFace(QString title) : m_title(std::move(title)) {
        setObjectName(QStringLiteral("mode"));
        setPopupMode(QToolButton::InstantPopup);
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
        p.setPen(QPen(Palette::white(0.12), 0.6));
        p.setBrush(Palette::black(0.28));
        p.drawRoundedRect(box, 11, 11);
        p.setFont(KitFont::system(13, KitFont::Medium));
        p.setPen(Palette::ink());
        const QRectF text = QRectF(rect()).adjusted(12, 0, -30, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, elideText(m_title, p.font(), text.width()));
        Symbols::paint(p, "chevron.up.chevron.down", QPointF(width() - 12 - 5, height() / 2.0), 10,
                       Palette::tertiary());
    }

private:
    QString m_title;
};

const Mode kModes[] = {Mode::localOnly, Mode::localFirst, Mode::balanced, Mode::bestQuality};

void launch(std::vector<std::string> arguments) {
    std::thread([arguments = std::move(arguments)] {
        base::ChildProcess child(arguments);
        child.timeLimit = std::chrono::seconds(30);
        child.drainAfterExit = std::chrono::milliseconds(0);
        (void)child.run();
    }).detach();
}

} // namespace

MindCard::MindCard(RunLoop& loop, SuiteSettings& settings, MindHost& host)
    : MindCard(loop, settings, host, Actions()) {}

MindCard::MindCard(RunLoop& loop, SuiteSettings& settings, MindHost& host, Actions actions, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_settings(settings), m_host(host), m_actions(std::move(actions)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new CardSurface(holder, Metrics::cardRadius, 16, this));
    std::weak_ptr<int> alive = m_alive;
    m_hostObserver = m_host.observe([this, alive] {
        if (!alive.expired())
            rebuild();
    });
    m_switchObserver = m_settings.assistant.observe([this, alive] {
        if (alive.expired())
            return;
        rebuild();
        // Turned on while shown: the engine comes up as if the card had just appeared.
        if (isVisible() && m_settings.assistant.get())
            showEvent(nullptr);
    });
    if ((m_photos = PhotoSearch::shared()))
        m_photoObserver = m_photos->observe([this, alive] {
            if (!alive.expired())
                rebuild();
        });
    rebuild();
}

MindCard::~MindCard() {
    if (m_photos && PhotoSearch::shared() == m_photos)
        m_photos->unobserve(m_photoObserver);
    m_host.unobserve(m_hostObserver);
    m_settings.assistant.unobserve(m_switchObserver);
}

void MindCard::showEvent(QShowEvent* event) {
    if (event)
        QWidget::showEvent(event);
    // In the running program the photo section shows the index as stored.
    if (m_photos && PhotoSearch::shared() == m_photos && FeatureHub::shared())
        m_photos->prepare();
    if (!m_settings.assistant.get())
        return;
    if (m_host.engine())
        m_host.syncLocalModels();
    else
        m_host.start();
}

QVBoxLayout* MindCard::field(QVBoxLayout* column, std::string_view title) {
    column->addWidget(label(qs(title), KitFont::system(11, KitFont::Semibold), Palette::tertiary()));
    return column;
}

void MindCard::rebuild() {
    // The old rows go later: a button of theirs may be the one whose press led here.
    if (m_content) {
        m_holder->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_holder->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Header.
    // No alignment on the row itself: aligned, it would take its guessed size and the wrapping
    // detail would lose the height its lines need. Each item keeps to the top on its own.
    auto* header = row(12);
    header->addWidget(new RowIcon("sparkles", Palette::accent(), 30), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(label(qs(MindPhrases::group.text()), KitFont::system(13.5, KitFont::Semibold), Palette::ink()));
    words->addWidget(label(qs(MindPhrases::enableDetail.text()), KitFont::system(11.5), Palette::secondary(), true));
    header->addLayout(words, 1);
    header->addSpacing(8);
    auto* main = new GlassSwitch(m_loop, m_settings.assistant.get(), [this] {
        m_settings.assistant.update([](bool& on) { on = !on; });
    });
    main->setObjectName(QStringLiteral("assistant"));
    main->setAccessibleName(qs(MindPhrases::enable.text()));
    header->addWidget(main, 0, Qt::AlignTop);
    column->addLayout(header);
    if (!m_settings.assistant.get())
        return;

    // Where it thinks.
    field(column, MindPhrases::mode.text());
    auto* face = new ModeFace(qs(MindPhrases::modeTitle(m_host.mode()).text()));
    auto* menu = new QMenu(face);
    for (Mode mode : kModes) {
        QAction* action = menu->addAction(qs(MindPhrases::modeTitle(mode).text()));
        action->setData(int(mode));
        QObject::connect(action, &QAction::triggered, [this, mode] { m_host.setMode(mode); });
    }
    face->setMenu(menu);
    column->addWidget(face);

    auto* personal = new ToggleRow(m_loop, "lock.shield", Palette::positive(),
                                   std::string(MindPhrases::personalToCloud.text()), m_host.personalToCloud(),
                                   [this] { m_host.setPersonalToCloud(!m_host.personalToCloud()); },
                                   std::string(MindPhrases::personalDetail.text()));
    personal->setObjectName(QStringLiteral("personal"));
    column->addWidget(personal);
    column->addWidget(new Hairline(0));
    models(column);
    column->addWidget(new Hairline(0));
    folders(field(column, MindPhrases::folders.text()));
    column->addWidget(new Hairline(0));
    servers(field(column, MindPhrases::mcpServers.text()));
    column->addWidget(new Hairline(0));
    if (m_photos && PhotoSearch::shared() == m_photos) {
        meaning(field(column, PhotoPhrases::title.text()), *m_photos);
        column->addWidget(new Hairline(0));
    }

    auto* memories = row(8);
    memories->addWidget(label(qs(MindPhrases::memories(m_host.memories())), KitFont::system(12, KitFont::Medium),
                              Palette::secondary()));
    memories->addStretch(1);
    auto* journal = new PillButton(std::string(MindPhrases::journal.text()), [this] {
        const auto folder = m_host.storage() / "journal";
        (m_actions.reveal ? m_actions.reveal : desktop().reveal)(folder);
    }, std::string("list.bullet.rectangle"), false, Palette::ink());
    journal->setObjectName(QStringLiteral("journal"));
    memories->addWidget(journal);
    auto* forget = new PillButton(std::string(MindPhrases::forget.text()), [this] { m_host.clearMemory(); },
                                  std::nullopt, false, Palette::danger());
    forget->setObjectName(QStringLiteral("forget"));
    forget->setEnabled(m_host.memories() > 0);
    memories->addWidget(forget);
    column->addLayout(memories);
}

void MindCard::models(QVBoxLayout* column) {
    std::vector<const ostrel::ModelProfile*> local;
    const ostrel::ModelProfile* cloud = nullptr;
    for (const auto& model : m_host.models()) {
        if (model.locality == Locality::local && model.backend == "local")
            local.push_back(&model);
        else if (!cloud)
            cloud = &model;
    }
    field(column, MindPhrases::localModel.text());
    const std::string recommendedID = "local:" + std::string(LocalModels::recommendedID);
    bool hasRecommended = false;
    for (const auto* model : local) {
        hasRecommended = hasRecommended || model->id == recommendedID;
        auto* line = row(6);
        line->addWidget(symbol("cpu", 12.5, Palette::positive()));
        const QFont font = KitFont::system(12.5, KitFont::Medium);
        line->addWidget(label(qs(model->title), font, Palette::ink()));
        if (m_host.loadedModels().contains(model->id))
            line->addWidget(label(QStringLiteral("· ") + qs(MindPhrases::loaded.text()), font, Palette::tertiary()));
        line->addStretch(1);
        column->addLayout(line);
    }
    if (!hasRecommended) {
        if (!m_host.downloading()) {
            auto* offer = row(8);
            auto* words = new QVBoxLayout;
            words->setSpacing(2);
            words->addWidget(label(qs(m_host.recommended().title) + QStringLiteral(" · ") +
                                       qs(Say::bytes(m_host.recommended().bytes)),
                                   KitFont::system(12.5, KitFont::Medium), Palette::ink()));
            if (!local.empty())
                words->addWidget(label(qs(MindPhrases::betterModel.text()), KitFont::system(11), Palette::secondary(),
                                       true));
            offer->addLayout(words, 1);
            auto* download = new PillButton(std::string(MindPhrases::download.text()),
                                            [this] { m_host.downloadRecommended(); },
                                            std::string("arrow.down.circle.fill"), true, Palette::ink());
            download->setObjectName(QStringLiteral("download"));
            offer->addWidget(download);
            column->addLayout(offer);
        } else {
            const double fraction = std::clamp(*m_host.downloading(), 0.0, 1.0);
            auto* progress = row(10);
            auto* bar = new QProgressBar;
            bar->setObjectName(QStringLiteral("progress"));
            bar->setRange(0, 1000);
            bar->setValue(int(fraction * 1000));
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                              "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                   .arg(Palette::white(0.12).name(QColor::HexArgb),
                                        Palette::accent().name(QColor::HexArgb)));
            progress->addWidget(bar, 1);
            // Digits of one width, so the row does not twitch as the number grows.
            auto* percent = label(qs(Say::percent(fraction * 100)), KitFont::system(11.5, KitFont::Medium),
                                  Palette::secondary());
            percent->setMinimumWidth(int(textWidth(QStringLiteral("100 %"), percent->font())) + 2);
            percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            progress->addWidget(percent);
            progress->addWidget(symbolButton("xmark.circle.fill", Palette::tertiary(), QStringLiteral("cancelDownload"),
                                             [this] { m_host.cancelDownload(); }));
            column->addLayout(progress);
        }
    }
    if (const auto& problem = m_host.downloadProblem())
        column->addWidget(label(qs(*problem), KitFont::system(11), Palette::warning(), true));
    if (!LocalModels::serverInstalled())
        column->addWidget(label(qs(MindPhrases::installLlama.text()), KitFont::system(11), Palette::tertiary(), true));

    field(column, MindPhrases::cloudModel.text());
    if (cloud) {
        std::string provider;
        if (AIService* ai = AIService::shared())
            provider = AIService::title(ai->provider());
        column->addWidget(label(qs(cloud->title) + QStringLiteral(" · ") + qs(provider),
                                KitFont::system(12.5, KitFont::Medium), Palette::ink()));
        if (m_host.mode() != Mode::localOnly)
            column->addWidget(label(qs(MindPhrases::ownModel.text()), KitFont::system(11), Palette::secondary(), true));
    } else {
        column->addWidget(label(qs(MindPhrases::none.text()) + QStringLiteral(" · ") + qs(MindPhrases::cloudFromAI.text()),
                                KitFont::system(12.5, KitFont::Medium), Palette::tertiary()));
    }
}

QString MindCard::shortPath(const std::filesystem::path& folder, const std::filesystem::path& home) {
    QString path = QString::fromStdString(folder.string());
    const QString homePath = QString::fromStdString(home.string());
    if (!homePath.isEmpty() && homePath != QStringLiteral("/"))
        path.replace(homePath, QStringLiteral("~"));
    return path;
}

// The meaning model's row: what it does, its download with a stop button, or that it is on.
void MindCard::meaning(QVBoxLayout* column, PhotoSearch& photos) {
    using Kind = PhotoModel::State::Kind;
    const PhotoModel::State& state = photos.model();
    auto* line = row(12);
    line->addWidget(new RowIcon("magnifyingglass", Palette::accent(), 30), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(label(qs(PhotoPhrases::meaning.text()), KitFont::system(13.5, KitFont::Medium), Palette::ink()));
    QString detail;
    switch (state.kind) {
    case Kind::missing:
        detail = qs((photos.modelOffered() ? PhotoPhrases::meaningMissing : PhotoPhrases::meaningUnavailable).text());
        break;
    case Kind::downloading:
        detail = qs(PhotoPhrases::downloading(int(std::lround(std::clamp(state.fraction, 0.0, 1.0) * 100))));
        break;
    case Kind::failed: detail = qs(state.message); break;
    case Kind::ready: detail = qs(PhotoPhrases::meaningReady.text()); break;
    }
    auto* detailLabel = label(detail, KitFont::system(11.5),
                              state.kind == Kind::failed ? Palette::warning() : Palette::secondary(), true);
    detailLabel->setObjectName(QStringLiteral("meaningDetail"));
    words->addWidget(detailLabel);
    line->addLayout(words, 1);
    line->addSpacing(10);
    if ((state.kind == Kind::missing || state.kind == Kind::failed) && photos.modelOffered()) {
        auto* download = new PillButton(std::string(PhotoPhrases::download.text()), [&photos] { photos.installModel(); },
                                        std::string("arrow.down.circle"), false, Palette::ink());
        download->setObjectName(QStringLiteral("downloadMeaning"));
        line->addWidget(download, 0, Qt::AlignVCenter);
    } else if (state.kind == Kind::downloading) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("meaningProgress"));
        bar->setRange(0, 1000);
        bar->setValue(int(std::clamp(state.fraction, 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        bar->setFixedSize(64, 6);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                               .arg(Palette::white(0.12).name(QColor::HexArgb), Palette::accent().name(QColor::HexArgb)));
        line->addWidget(bar, 0, Qt::AlignVCenter);
        auto* stop = new PillButton(std::string(MindPhrases::stop.text()), [&photos] { photos.cancelModel(); });
        stop->setObjectName(QStringLiteral("stopMeaning"));
        line->addWidget(stop, 0, Qt::AlignVCenter);
    } else if (state.kind == Kind::ready) {
        line->addWidget(symbol("checkmark.circle.fill", 15, Palette::positive()), 0, Qt::AlignVCenter);
    }
    column->addLayout(line);

    // The library switch shows whether the library really takes part: on without access reads
    // off, and flipping it asks again. The desktop has no settings page to send the person to.
    const bool effective = photos.library() && photos.access() == PhotoLibrary::Access::authorized;
    auto* library = new ToggleRow(m_loop, "photo.on.rectangle.angled", Palette::accent(),
                                  std::string(PhotoPhrases::library.text()), effective,
                                  [&photos, effective] { photos.setLibrary(!effective); },
                                  std::string(effective ? PhotoPhrases::libraryOn.text() : PhotoPhrases::libraryOff.text()));
    library->setObjectName(QStringLiteral("photoLibrary"));
    column->addWidget(library);
    if (photos.library() &&
        (photos.access() == PhotoLibrary::Access::denied || photos.access() == PhotoLibrary::Access::restricted))
        column->addWidget(label(qs(PhotoPhrases::denied.text()), KitFont::system(11), Palette::warning(), true));

    if (const auto progress = photos.progress()) {
        auto* running = row(8);
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("indexProgress"));
        bar->setRange(0, int(std::max<std::int64_t>(progress->total, 1)));
        bar->setValue(int(progress->done));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                               .arg(Palette::white(0.12).name(QColor::HexArgb), Palette::accent().name(QColor::HexArgb)));
        running->addWidget(bar, 1);
        running->addWidget(label(qs(PhotoPhrases::looking(Say::number(progress->done), Say::number(progress->total))),
                                 KitFont::system(11.5, KitFont::Medium), Palette::secondary()));
        column->addLayout(running);
    } else {
        QString status = qs(PhotoPhrases::empty.text());
        if (photos.count() >= 1) {
            QString when = QStringLiteral("—");
            if (const auto updated = photos.updated()) {
                const QLocale locale(QString::fromUtf8(localeIdentifier(currentLanguage()).data()));
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::milliseconds>(updated->time_since_epoch()).count());
                // The time of day on the program's one hour cycle.
                when = locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') + qs(Say::time(*updated));
            }
            status = qs(PhotoPhrases::indexed(Say::number(photos.count()), when.toStdString()));
        }
        auto* statusLabel = label(status, KitFont::system(12, KitFont::Medium), Palette::secondary(), true);
        statusLabel->setObjectName(QStringLiteral("indexStatus"));
        column->addWidget(statusLabel);
        auto* buttons = row(8);
        auto* update = new PillButton(std::string(PhotoPhrases::update.text()), [&photos] { photos.refresh(); },
                                      std::string("arrow.clockwise"));
        update->setObjectName(QStringLiteral("updateIndex"));
        buttons->addWidget(update);
        auto* erase = new PillButton(std::string(PhotoPhrases::erase.text()), [&photos] { photos.clear(); },
                                     std::nullopt, false, Palette::danger());
        erase->setObjectName(QStringLiteral("eraseIndex"));
        erase->setEnabled(photos.count() > 0);
        buttons->addWidget(erase);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    // The model is spoken of only where one can be downloaded, as the meaning row above says.
    column->addWidget(new Footnote(
        std::string((photos.modelOffered() ? PhotoPhrases::footnote : PhotoPhrases::footnoteWithoutMeaning).text())));
}

void MindCard::folders(QVBoxLayout* column) {
    const auto home = m_host.home();
    for (const auto& folder : m_host.folders()) {
        auto* line = row(8);
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("folderIcon:") + QString::fromStdString(folder.string()));
        // The program's own icon lookup (Qt's finds nothing outside a full desktop), and a folder's
        // icon also for one that is not there right now.
        const auto folderIcon = IconTheme::system().find(QStringLiteral("folder"));
        const QIcon shown = folderIcon ? QIcon(*folderIcon) : IconCache::shared().iconForPath(folder.string());
        icon->setPixmap(shown.pixmap(QSize(16, 16), 2.0));
        icon->setFixedSize(16, 16);
        line->addWidget(icon);
        const QFont font = KitFont::system(12.5);
        auto* name = label(shortPath(folder, home), font, Palette::ink());
        name->setMinimumWidth(40);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setToolTip(name->text());
        // Cut in the middle when it does not fit: both ends of a path say the most.
        name->setText(elideText(name->text(), font, 280));
        line->addWidget(name, 1);
        line->addWidget(symbolButton("minus.circle.fill", Palette::tertiary(),
                                     QStringLiteral("remove:") + QString::fromStdString(folder.string()),
                                     [this, folder] { m_host.removeFolder(folder); }));
        column->addLayout(line);
    }
    auto* add = new PillButton(std::string(MindPhrases::addFolder.text()), [this, home] {
        auto pick = m_actions.pickFolder ? m_actions.pickFolder : desktop().pickFolder;
        if (auto folder = pick(home))
            m_host.addFolder(*folder);
    }, std::string("plus"), false, Palette::ink());
    add->setObjectName(QStringLiteral("addFolder"));
    auto* addRow = row(0);
    addRow->addWidget(add);
    addRow->addStretch(1);
    column->addLayout(addRow);
    column->addWidget(new Footnote(std::string(MindPhrases::foldersDetail.text())));
}

void MindCard::servers(QVBoxLayout* column) {
    using State = MindMCP::Server::State;
    for (const auto& server : m_host.mcpServers()) {
        const std::string state = server.state == State::connected ? MindPhrases::mcpTools(static_cast<long long>(server.tools))
                                  : server.state == State::failed
                                      ? (server.said.empty() ? MindPhrases::mcpFailed(server.problem)
                                                             : MindPhrases::mcpFailedSaying(server.problem, server.said))
                                                                   : std::string(MindPhrases::mcpStarting.text());
        auto* line = label(qs(server.title) + QStringLiteral(" · ") + qs(state), KitFont::system(12.5),
                           server.state == State::failed ? Palette::warning() : Palette::ink(), true);
        line->setObjectName(QStringLiteral("mcp:") + qs(server.id));
        auto* entry = row(8);
        entry->addWidget(line, 1);
        auto* remove = symbolButton("minus.circle.fill", Palette::tertiary(), QStringLiteral("mcpRemove:") + qs(server.id),
                                    [this, id = server.id] { m_host.removeServer(id); });
        remove->setToolTip(qs(MindPhrases::mcpRemove.text()));
        remove->setAccessibleName(qs(MindPhrases::mcpRemove.text()) + QStringLiteral(" ") + qs(server.title));
        entry->addWidget(remove, 0, Qt::AlignTop);
        column->addLayout(entry);
    }
    for (const auto& problem : m_host.mcpProblems())
        column->addWidget(label(qs(problem), KitFont::system(11), Palette::warning(), true));
    // A server added here: its name, its command and the command's arguments. The texts are the
    // card's, so a redraw while typing keeps them.
    auto entryField = [](std::string_view prompt, std::string& text, const char* name, bool monospaced) {
        auto* edit = new GlassField(std::string(prompt), text, [&text](const std::string& typed) { text = typed; },
                                    monospaced);
        edit->setObjectName(QString::fromLatin1(name));
        edit->editor()->setAccessibleName(qs(prompt));
        return edit;
    };
    auto* names = row(8);
    names->addWidget(entryField(MindPhrases::mcpName.text(), m_serverName, "mcpName", false), 1);
    names->addWidget(entryField(MindPhrases::mcpCommand.text(), m_serverCommand, "mcpCommand", true), 1);
    column->addLayout(names);
    column->addWidget(entryField(MindPhrases::mcpArguments.text(), m_serverArguments, "mcpArguments", true));
    auto* add = new PillButton(std::string(MindPhrases::mcpAdd.text()), [this] {
        auto refused = m_host.addServer(m_serverName, m_serverCommand, MindMCP::splitArguments(m_serverArguments));
        m_serverProblem = refused.value_or(std::string());
        if (!refused) {
            m_serverName.clear();
            m_serverCommand.clear();
            m_serverArguments.clear();
        }
        rebuild();
    }, std::string("plus"), false, Palette::ink());
    add->setObjectName(QStringLiteral("mcpAdd"));
    auto* addRow = row(0);
    addRow->addWidget(add);
    addRow->addStretch(1);
    column->addLayout(addRow);
    if (!m_serverProblem.empty()) {
        auto* problem = label(qs(m_serverProblem), KitFont::system(11), Palette::warning(), true);
        problem->setObjectName(QStringLiteral("mcpProblem"));
        column->addWidget(problem);
    }
    column->addWidget(new Footnote(MindPhrases::mcpHowTo(shortPath(m_host.mcpFile(), m_host.home()).toStdString())));
}

QStringList MindCard::texts() const {
    QStringList texts;
    if (!m_content)
        return texts;
    for (QWidget* child : m_content->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(m_content))
            continue;
        if (auto* l = qobject_cast<QLabel*>(child); l && !l->text().isEmpty())
            texts << l->text();
        else if (auto* pill = dynamic_cast<PillButton*>(child))
            texts << pill->shownTitle();
        else if (auto* face = dynamic_cast<ModeFace*>(child))
            texts << face->title();
        else if (auto* note = dynamic_cast<Footnote*>(child))
            texts << qs(note->text());
        else if (dynamic_cast<ToggleRow*>(child))
            texts << qs(child->objectName() == QStringLiteral("photoLibrary") ? PhotoPhrases::library.text()
                                                                              : MindPhrases::personalToCloud.text());
    }
    texts.removeAll(QString());
    return texts;
}

QWidget* MindCard::control(const QString& name) const {
    if (!m_content)
        return nullptr;
    for (QWidget* child : m_content->findChildren<QWidget*>())
        if (child->objectName() == name)
            return child;
    return nullptr;
}

MindCard::Actions MindCard::desktop() {
    Actions actions;
    actions.pickFolder = [](const std::filesystem::path& home) -> std::optional<std::filesystem::path> {
        // The chooser must come up in front of whatever the person was using.
        if (auto* window = QApplication::activeWindow())
            window->raise();
        QFileDialog dialog(nullptr, QString(), QString::fromStdString(home.string()));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };
    actions.reveal = [](const std::filesystem::path& folder) {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("ShowItems"));
        message << QStringList{QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString()} << QString();
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 3000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
            // No file manager answers on the bus: the folder opens in whatever opens folders.
            if (watcher->isError())
                launch({"xdg-open", folder.string()});
            watcher->deleteLater();
        });
    };
    return actions;
}

} // namespace pelmora
