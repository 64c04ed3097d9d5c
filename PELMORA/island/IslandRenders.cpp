// SPDX-License-Identifier: MIT
#include "island/IslandRenders.h"

#include "island/Artwork.h"
#include "island/CalendarBlock.h"
#include "island/CallBlock.h"
#include "island/DownloadBlock.h"
#include "island/DownloadsColumn.h"
#include "island/IdleMedia.h"
#include "island/IslandFiles.h"
#include "island/IslandHome.h"
#include "island/IslandMascotSlot.h"
#include "island/IslandRoot.h"
#include "island/IslandSamples.h"
#include "island/IslandTiles.h"
#include "island/LiveActivity.h"
#include "island/LiveRow.h"
#include "island/MediaCard.h"
#include "island/NoticeRow.h"
#include "island/PandaView.h"

#include "agents/AgentKind.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentStatus.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"
#include "spine/Language.h"
#include "spine/HubPhrases.h"
#include "spine/SoundPhrases.h"
#include "island/FeatureHub.h"

#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

namespace pelmora {

namespace {

// What the voice heard and what it answers, in the picture's language, as a person would speak.
constexpr Phrase kHeard{"pause the music", "поставь музыку на паузу", "постав музику на паузу", "mets la musique en pause"};
constexpr Phrase kAnswer{"Timer for 5 minutes.", "Таймер на 5 минут.", "Таймер на 5 хвилин.", "Minuteur de 5 minutes."};


constexpr double kScale = 2;

AgentStatus sampleAgent(std::chrono::system_clock::time_point now) {
    AgentStatus status;
    status.kind = AgentKind::codex;
    status.installed = true;
    status.working = true;
    status.since = std::chrono::time_point_cast<std::chrono::microseconds>(now - std::chrono::seconds(252));
    status.project = "api-server";
    status.model = "gpt-6";
    return status;
}

QColor tintOf(AgentKind kind) {
    const AgentTint t = agentTint(kind);
    return QColor::fromRgbF(float(t.red), float(t.green), float(t.blue));
}

IslandNotice callStartNotice(const CallMonitor::Call& call) {
    IslandNotice notice("phone.fill", Palette::positive(), Phrases::onCall(call.name));
    notice.detail = std::string(Phrases::muteHint.text());
    notice.style = IslandNotice::Style::success;
    notice.duration = 60;
    notice.actionTitle = std::string(Phrases::mute.text());
    notice.action = [] {};
    return notice;
}

IslandNotice deviceNotice() {
    IslandNotice notice("headphones", Palette::positive(), "Bluetooth headset");
    notice.detail = std::string(SoundPhrases::connectedPlaying.text());
    notice.style = IslandNotice::Style::success;
    notice.level = 0.5;
    notice.duration = 60;
    return notice;
}

IslandNotice agentNotice() {
    const AgentKind codex = AgentKind::codex;
    IslandNotice notice(std::string(agentSymbol(codex)), tintOf(codex), Phrases::agentWorking(agentShortName(codex)));
    notice.detail = "api-server · gpt-6";
    notice.style = IslandNotice::Style::info;
    notice.duration = 60;
    return notice;
}

// Lays out a view that is never put on screen, as a shown one would be.
void layOut(QWidget& view) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The texts the views paint are read under the picture's name.
QImage picture(QWidget& view, QSize points, QColor background, const std::string& name) {
    QImage image(int(points.width() * kScale), int(points.height() * kScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(background);
    // Only what the views draw: a window's own background would cover the backdrop.
    const TextFit::Reading reading(name);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// While it lives, the mascot slot makes mascots standing still past their pop-in, so a picture
// shows them at their size rather than at the first frame of their entrance.
class StillMascot {
public:
    explicit StillMascot(RunLoop& loop) : m_kept(IslandMascotSlot::maker()) {
        if (!m_kept)
            return;
        IslandMascotSlot::maker() = [&loop](PandaMood mood, double size, const QColor& tint, QWidget* parent) -> QWidget* {
            PandaViewOptions options;
            options.size = size;
            options.tint = tint;
            options.frozen = 1.2;
            return new PandaView(loop, mood, options, parent);
        };
    }
    ~StillMascot() {
        if (m_kept)
            IslandMascotSlot::maker() = m_kept;
    }
    StillMascot(const StillMascot&) = delete;
    StillMascot& operator=(const StillMascot&) = delete;

private:
    IslandMascotSlot::Maker m_kept;
};

bool save(const QImage& image, const std::filesystem::path& file) {
    if (writePicture(image, file))
        return true;
    std::fprintf(stderr, "PELMORA: cannot write the island's picture %s\n", file.c_str());
    return false;
}

} // namespace

void IslandRenders::reset(FeatureHub& suite) {
    IslandModel& island = suite.island();
    island.dismissNotice();
    island.endHUD();
    island.endVoice();
    suite.setMicMuted(false);
    suite.agents().preview({});
    if (CallFeed* calls = suite.calls())
        calls->preview(std::nullopt);
    island.collapse();
}

std::vector<IslandRenders::Shot> IslandRenders::shots(std::chrono::system_clock::time_point now) {
    const AgentStatus agent = sampleAgent(now);
    // The call shots show the sample call in the hub's call feed (its stand-in while pictures
    // are drawn); without a feed, what the island shows without a call.
    const CallMonitor::Call call = IslandSamples::call(now);
    const auto inCall = [call](FeatureHub& s) {
        if (CallFeed* calls = s.calls())
            calls->preview(call);
    };
    return {
        {"call",
         [agent, inCall](FeatureHub& s) {
             inCall(s);
             s.agents().preview({agent});
         }},
        {"call-muted",
         [inCall](FeatureHub& s) {
             inCall(s);
             s.setMicMuted(true);
         }},
        {"call-start",
         [inCall, call](FeatureHub& s) {
             inCall(s);
             s.island().post(callStartNotice(call));
         }},
        {"volume", [](FeatureHub& s) { s.island().show(IslandHUD{"headphones", "Bluetooth headset", 0.62, false}); }},
        {"airpods", [](FeatureHub& s) { s.island().post(deviceNotice()); }},
        {"call-tab",
         [inCall](FeatureHub& s) {
             inCall(s);
             s.island().expand(IslandTab::call);
         }},
        {"call-tab-muted",
         [inCall](FeatureHub& s) {
             inCall(s);
             s.setMicMuted(true);
             s.island().expand(IslandTab::call);
         }},
        {"home-call",
         [inCall](FeatureHub& s) {
             inCall(s);
             s.island().expand(IslandTab::home);
         }},
        {"voice-listening",
         [](FeatureHub& s) { s.island().show(IslandVoice{IslandVoice::Phase::listening, std::string(kHeard.text())}); }},
        {"voice-speaking",
         [](FeatureHub& s) { s.island().show(IslandVoice{IslandVoice::Phase::speaking, std::string(kAnswer.text())}); }},
        {"agent-start",
         [agent](FeatureHub& s) {
             s.agents().preview({agent});
             s.island().post(agentNotice());
         }},
    };
}

bool IslandRenders::writeStates(FeatureHub& suite, const std::filesystem::path& folder) {
    // Sample levels of the microphone and of the speech for the voice rows' bars, in place of
    // the meter, which stands at rest while the pictures are drawn.
    const PandaView::Levels meter = PandaView::voiceLevels();
    PandaView::setVoiceLevels([](PandaTalk talk) { return talk == PandaTalk::listening ? 0.65 : 0.5; });
    const StillMascot still(suite.loop());
    IslandRoot root(suite, suite.island());
    root.resize(720, 300);
    layOut(root);
    bool ok = true;
    for (const Shot& shot : shots(std::chrono::system_clock::now())) {
        reset(suite);
        shot.setup(suite);
        root.settle();
        layOut(root);
        const QImage drawn = picture(root, {720, 300}, Qt::transparent, "panels-island-" + shot.name);
        TextFit::check(&root, "panels-island-" + shot.name);
        if (!save(drawn, folder / ("panels-island-" + shot.name + ".png")))
            ok = false;
    }
    reset(suite);
    PandaView::setVoiceLevels(meter);
    return ok;
}

bool IslandRenders::writeHome(FeatureHub& suite, const std::filesystem::path& folder) {
    // The sample track with its cover and synced lyrics, and a calendar with nothing ahead, in the
    // slots the program leaves empty; calls, timers and downloads show what their models hold.
    IslandSamples::Track track(IslandSamples::track(suite.loop().now()), IslandSamples::cover());
    IslandSamples::SyncedLyrics lyrics;
    IslandSamples::Calendar calendar({});
    const IslandSamples::InHub samples(suite, &track, &lyrics, &calendar, nullptr, nullptr);
    const StillMascot still(suite.loop());
    QWidget frame;
    frame.setAutoFillBackground(false);
    frame.resize(640, 232);
    auto* home = new IslandHome(suite, MediaCard::Idle{[](const std::string&) {}, std::vector<QString>{}}, &frame);
    home->setGeometry(0, 0, 640, 232);
    layOut(frame);
    const QImage drawn = picture(frame, {640, 232}, Qt::black, "panels-island-home");
    TextFit::check(&frame, "panels-island-home");
    return save(drawn, folder / "panels-island-home.png");
}

std::vector<std::shared_ptr<LiveActivity>> IslandRenders::liveSamples(base::WallTime now) {
    // Both in the picture's language: a conversion, titled as the format wheel titles it, and an
    // assistant's question, titled by its first words.
    constexpr Phrase question{"Sum up this week’s notes for the team 📝", "Собери заметки недели для команды 📝",
                              "Збери нотатки тижня для команди 📝", "Résume les notes de la semaine pour l’équipe 📝"};
    auto measured = std::make_shared<LiveActivity>("play.rectangle", Palette::accent(), Phrases::converting("MP4"),
                                                   std::string("holiday-video-from-the-long-weekend.mov"),
                                                   now - std::chrono::seconds(40));
    measured->update(0.42);
    auto open = std::make_shared<LiveActivity>("sparkles", Palette::positive(), std::string(question.text()),
                                               std::nullopt, now - std::chrono::seconds(75));
    return {measured, open};
}

std::vector<std::string> IslandRenders::viewNames() {
    return {"media-card",  "idle-media",    "artwork",      "home-calendar", "call-block",
            "download-block", "island-files", "downloads-column", "live-rows"};
}

bool IslandRenders::writeViews(FeatureHub& suite, const std::filesystem::path& folder) {
    const base::WallTime now = suite.loop().now();
    IslandSamples::Track track(IslandSamples::track(now), IslandSamples::cover());
    IslandSamples::SyncedLyrics lyrics;
    IslandSamples::Silence silence;
    IslandSamples::Calendar calendar(IslandSamples::events(now));
    IslandSamples::Downloads downloads(IslandSamples::active(now), IslandSamples::finished(now));
    IslandSamples::Shelf shelf(IslandSamples::shelf());
    const IslandSamples::InHub samples(suite, nullptr, nullptr, nullptr, nullptr, &downloads, &shelf);
    const LaunchChip::Launch stay = [](const std::string&) {};
    // The right column of the home tab is what the media card leaves of the expanded island.
    constexpr int kColumn = 640 - 2 * IslandHome::insetX - MediaCard::cardWidth - IslandHome::gap;

    bool ok = true;
    const auto write = [&](QWidget& view, QSize points, const std::string& name) {
        view.resize(points);
        layOut(view);
        const QImage drawn = picture(view, points, Qt::black, "panels-" + name);
        TextFit::check(&view, "panels-" + name);
        if (!save(drawn, folder / ("panels-" + name + ".png")))
            ok = false;
    };
    // A tile with room around it, on the island's black within its rounded outline only: the
    // square of black around it is no part of the tile.
    const auto framed = [&](QWidget* view, QSize points, QSize frame, const std::string& name, int around = 0) {
        QWidget holder;
        view->setParent(&holder);
        const QRect at(QPoint((frame.width() - points.width()) / 2, (frame.height() - points.height()) / 2), points);
        view->setGeometry(at);
        holder.resize(frame);
        layOut(holder);
        QImage image(int(frame.width() * kScale), int(frame.height() * kScale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(kScale);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(at.adjusted(-around, -around, around, around)), IslandTile::radius,
                               IslandTile::radius);
        fillGround(image, outline, Qt::black);
        {
            const TextFit::Reading reading("panels-" + name);
            holder.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        TextFit::check(&holder, "panels-" + name);
        if (!save(image, folder / ("panels-" + name + ".png")))
            ok = false;
    };
    {
        MediaCard card(suite, track, &lyrics, MediaCard::Idle{stay, std::vector<QString>{}});
        write(card, {MediaCard::cardWidth + 32, 232 - IslandHome::insetTop - IslandHome::insetBottom}, "media-card");
    }
    {
        // The players' chips come from desktop entries: one made for each player, each with an
        // icon of its own from those every theme has, as each player brings its own.
        QTemporaryDir data;
        std::vector<QString> dirs;
        if (data.isValid()) {
            QDir(data.path()).mkpath("applications");
            const char* const icons[] = {"multimedia-player", "audio-x-generic", "audio-headphones"};
            std::size_t next = 0;
            for (const LaunchChip::Player& player : LaunchChip::players()) {
                QFile entry(data.path() + "/applications/" + qs(player.ids.front()) + ".desktop");
                const char* icon = icons[next++ % std::size(icons)];
                if (entry.open(QIODevice::WriteOnly))
                    entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") +
                                QByteArray::fromStdString(player.title) + "\nIcon=" + icon + "\nExec=true\n");
            }
            dirs.push_back(data.path());
        }
        MediaCard idle(suite, silence, nullptr, MediaCard::Idle{stay, dirs});
        write(idle, {MediaCard::cardWidth + 32, 232 - IslandHome::insetTop - IslandHome::insetBottom}, "idle-media");
    }
    {
        // With the cover, and the note that stands in for a missing one.
        QWidget row;
        auto* lay = new QHBoxLayout(&row);
        lay->setContentsMargins(16, 16, 16, 16);
        lay->setSpacing(16);
        lay->addWidget(new Artwork(IslandSamples::cover(), MediaCard::cover, 14));
        lay->addWidget(new Artwork(QImage(), MediaCard::cover, 14));
        lay->addWidget(new Artwork(IslandSamples::cover(), 44, 9), 0, Qt::AlignVCenter);
        write(row, {3 * 16 + 2 * MediaCard::cover + 44 + 16, MediaCard::cover + 32}, "artwork");
    }
    {
        auto* block = new CalendarBlock(calendar, suite.loop());
        framed(block, {kColumn, std::max(block->sizeHint().height(), 120)}, {kColumn + 32, 180}, "home-calendar");
    }
    {
        auto* block = new CallBlock(suite, IslandSamples::call(std::chrono::system_clock::now()));
        framed(block, {kColumn, std::max(block->sizeHint().height(), 80)}, {kColumn + 32, 140}, "call-block");
    }
    {
        auto* block = new DownloadBlock(downloads.active().front());
        framed(block, {kColumn, std::max(block->sizeHint().height(), 56)}, {kColumn + 32, 100}, "download-block");
    }
    {
        IslandFiles files(suite, suite.island());
        write(files, {640, 232}, "island-files");
    }
    {
        auto* column = new DownloadsColumn(downloads);
        // No tile of its own: shown on the island's black a little wider than the column, as in its tab.
        framed(column, {300, 200}, {332, 232}, "downloads-column", 12);
    }
    {
        // A measured activity and one that cannot be measured, as the live peek shows them.
        QWidget rows;
        auto* lay = new QVBoxLayout(&rows);
        lay->setContentsMargins(0, 8, 0, 8);
        lay->setSpacing(8);
        for (const auto& activity : liveSamples(now)) {
            auto* row = new LiveRow(activity, suite.loop());
            row->setFixedHeight(int(IslandModel::peekContent));
            lay->addWidget(row);
        }
        write(rows, {400, int(2 * IslandModel::peekContent) + 24}, "live-rows");
    }
    return ok;
}

bool IslandRenders::writeNotices(FeatureHub& suite, const std::filesystem::path& folder,
                                 const std::function<std::vector<IslandNotice>()>& make) {
    // Each notice in a tile as wide as the peek and tall enough for its longest.
    constexpr int kTileWidth = 480;
    constexpr int kTileHeight = 150;
    constexpr int kRoot = 720;
    const Language kept = currentLanguage();
    const std::pair<Language, const char*> languages[] = {
        {Language::en, "en"}, {Language::ru, "ru"}, {Language::uk, "uk"}, {Language::fr, "fr"}};
    std::vector<std::vector<QImage>> columns;
    std::size_t rows = 0;
    const StillMascot still(suite.loop());
    for (const auto& [language, name] : languages) {
        setCurrentLanguage(language);
        std::vector<QImage> column;
        int index = 0;
        for (IslandNotice& notice : make()) {
            reset(suite);
            IslandRoot root(suite, suite.island());
            root.resize(kRoot, 300);
            layOut(root);
            suite.island().post(std::move(notice));
            root.settle();
            layOut(root);
            QImage tile(kTileWidth * int(kScale), kTileHeight * int(kScale), QImage::Format_ARGB32_Premultiplied);
            tile.setDevicePixelRatio(kScale);
            tile.fill(QColor(46, 48, 56));
            const std::string picture = "panels-island-notices-" + std::string(name) + "-" + std::to_string(++index);
            {
                TextFit::Reading reading(picture);
                root.render(&tile, QPoint(-(kRoot - kTileWidth) / 2, 0), QRegion(), QWidget::DrawChildren);
            }
            // A notice is read whole: its text shortened at all, however neatly, is a text cut.
            const NoticeRow* row = nullptr;
            for (const QObject* child : root.children())
                if (!row)
                    row = dynamic_cast<const NoticeRow*>(child);
            if (row) {
                const QString whole = row->notice().title.empty() && !row->notice().detail ? QString()
                                      : qs(row->notice().title + (row->notice().detail ? " " + *row->notice().detail : std::string()));
                const QString shown = row->shownText().join(' ');
                if (QString(shown).remove(' ') != QString(whole).remove(' '))
                    std::fprintf(stderr, "PELMORA: text cut: %s: the notice \"%s\" shows \"%s\"\n", picture.c_str(),
                                 whole.toStdString().c_str(), shown.toStdString().c_str());
            } else {
                std::fprintf(stderr, "PELMORA: %s: the notice is not shown\n", picture.c_str());
            }
            column.push_back(tile);
        }
        rows = std::max(rows, column.size());
        columns.push_back(std::move(column));
    }
    reset(suite);
    setCurrentLanguage(kept);
    constexpr int kGap = 8;
    QImage image(int(kScale) * (int(columns.size()) * (kTileWidth + kGap) + kGap),
                 int(kScale) * (int(rows) * (kTileHeight + kGap) + kGap), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(QColor(28, 29, 33));
    {
        QPainter p(&image);
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (std::size_t r = 0; r < columns[c].size(); ++r)
                p.drawImage(QPointF(kGap + double(c) * (kTileWidth + kGap), kGap + double(r) * (kTileHeight + kGap)),
                            columns[c][r]);
    }
    return save(image, folder / "panels-island-notices.png");
}

void IslandRenders::useMascot(RunLoop& loop) {
    IslandMascotSlot::maker() = [&loop](PandaMood mood, double size, const QColor& tint, QWidget* parent) -> QWidget* {
        PandaViewOptions options;
        options.size = size;
        options.tint = tint;
        return new PandaView(loop, mood, options, parent);
    };
}

} // namespace pelmora
