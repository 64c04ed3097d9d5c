// SPDX-License-Identifier: MIT
#include "assistant/MindRender.h"

#include "assistant/LocalModels.h"
#include "assistant/MindCard.h"
#include "photos/PhotoSearch.h"
#include "assistant/MindHost.h"
#include "assistant/MindPanel.h"
#include "assistant/MindPhotos.h"
#include "assistant/MindPhrases.h"
#include "assistant/MindReport.h"
#include "host/ManualRunLoop.h"
#include "island/FeatureHub.h"
#include "island/IslandSamples.h"
#include "photos/PhotoActions.h"
#include "photos/PhotoPhrases.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace pelmora::MindRender {

namespace {

inline constexpr Phrase sortPrompt{"Sort my Downloads into folders", "Разложи Загрузки по папкам",
                                   "Розклади Завантаження по теках", "Range mes Téléchargements dans des dossiers"};
inline constexpr Phrase sortAnswer{"I'll sort Downloads by kind. Here's what will move:",
                                   "Разложу Загрузки по типам. Вот что переместится:",
                                   "Розкладу Завантаження за типами. Ось що переміститься:",
                                   "Je range les Téléchargements par type. Voici ce qui va bouger :"};
inline constexpr Phrase photoPrompt{"Find photos of birds", "Найди фото птиц", "Знайди фото птахів",
                                    "Trouve des photos d’oiseaux"};

const QColor& backdrop() {
    static const QColor colour = QColor::fromRgbF(0.11f, 0.105f, 0.1f);
    return colour;
}

// A sample request as the window sends it, under a fixed task id.
ostrel::MindRequest request(std::string text, std::string taskID) {
    return ostrel::MindRequest(std::move(text), ostrel::MindRequest::Mode::assist, {}, std::nullopt,
                               ostrel::ToolFilter::all(), std::nullopt, true, std::nullopt, std::nullopt, std::nullopt,
                               std::move(taskID));
}

ostrel::MindEvent toolStarted(const std::string& id, const char* tool, std::string title) {
    ostrel::ToolCall call;
    call.id = id;
    call.tool = ostrel::ToolName(tool);
    call.arguments = ostrel::JSONObject{};
    return {ostrel::MindEvent::ToolStarted{call, std::move(title)}};
}

ostrel::MindEvent toolFinished(const std::string& id, const char* tool, std::string summary) {
    ostrel::ToolCall call;
    call.id = id;
    call.tool = ostrel::ToolName(tool);
    call.arguments = ostrel::JSONObject{};
    return {ostrel::MindEvent::ToolFinished{call, std::move(summary)}};
}

MindConversation emptySample() {
    MindConversation conversation;
    ostrel::Attachment selected;
    selected.kind = ostrel::Attachment::Kind::text;
    selected.title = std::string(MindPhrases::selectedText.text());
    selected.text = "PELMORA turns the notch into a living island: music, timers, files and AI agents, with one "
                    "shortcut for everything you select.";
    conversation.attachments.push_back(std::move(selected));
    return conversation;
}

ostrel::JSONValue healthValue() {
    using ostrel::JSONArray;
    using ostrel::JSONObject;
    // Under "resources", where the report reads them.
    return JSONObject{
        {"resources", JSONObject{{"memoryTotalGB", 16},
                                 {"memoryAvailableGB", 5.2},
                                 {"cpuLoadPercent", 81},
                                 {"thermal", "fair"},
                                 {"onBattery", true},
                                 {"batteryPercent", 64}}},
        {"diskFreeGB", 212},
        {"diskTotalGB", 494},
        {"topMemory", JSONArray{JSONObject{{"name", "Firefox"}, {"memoryMB", 3120}},
                                JSONObject{{"name", "LibreOffice"}, {"memoryMB", 1840}},
                                JSONObject{{"name", "Terminal"}, {"memoryMB", 1610}}}},
        {"topCPU", JSONArray{JSONObject{{"name", "Firefox"}, {"cpuPercent", 214}}}},
    };
}

MindConversation healthSample() {
    MindConversation conversation;
    conversation.begin(request(std::string(MindPhrases::checkMac.text()), "render-health"));
    conversation.apply(toolStarted("render-health-call", "mac.health", "Computer health check"));
    conversation.apply(toolFinished("render-health-call", "mac.health", "The CPU is busy."));
    ostrel::ToolOutput output;
    output.value = healthValue();
    conversation.apply({ostrel::MindEvent::Finished{MindReport::describe(ostrel::ToolName("mac.health"), output)}});
    conversation.end();
    return conversation;
}

MindConversation consentSample() {
    MindConversation conversation;
    conversation.begin(request(std::string(sortPrompt.text()), "render-sort"));
    conversation.apply({ostrel::MindEvent::Routed{"local:" + std::string(LocalModels::recommendedID),
                                                  std::string(LocalModels::recommended.title),
                                                  true,
                                                  {"personal data stays on this computer"}}});
    conversation.apply({ostrel::MindEvent::Text{std::string(sortAnswer.text())}});
    // Left unanswered, so the card shows its buttons.
    const ostrel::JSONValue names = MindPhrases::folderNames();
    auto folderName = [&](const std::string& key) {
        const ostrel::JSONValue* name = names.find(key);
        return name && name->asString() ? *name->asString() : key;
    };
    const std::pair<const char*, const char*> moves[] = {
        {"IMG_2041.HEIC", "Images"},  {"invoice-0921.pdf", "Documents"}, {"budget-q4.xlsx", "Spreadsheets"},
        {"keynote.odp", "Presentations"}, {"pelmora-2.3.tar.gz", "Archives"},  {"voice-memo.m4a", "Audio"},
    };
    ostrel::ToolPreview preview;
    preview.summary = "Sort 24 items into 6 folders";
    preview.omitted = 18;
    for (const auto& [file, folder] : moves)
        preview.changes.push_back({ostrel::Change::Kind::move, std::string("/Downloads/") + file,
                                   "/Downloads/" + folderName(folder) + "/" + file});
    ostrel::ConfirmationRequest question;
    question.id = "render-consent";
    question.taskID = "render-sort";
    question.title = "Sort a folder";
    question.items = {{ostrel::ToolName("files.sort_folder"), "Sort a folder", ostrel::Risk::reversible, preview}};
    conversation.confirm(question);
    return conversation;
}

// Sample pictures by name only: the files need not exist, their thumbnails are drawn.
std::vector<PhotoHit> sampleHits() {
    std::vector<PhotoHit> hits;
    const auto taken = std::chrono::system_clock::from_time_t(1717236000); // 1 June 2024
    for (const char* name : {"Eagle", "Owl", "Parrot", "Penguin", "Heron", "Robin"}) {
        const std::filesystem::path file = std::filesystem::path("/home/sample/Pictures/Birds") / (std::string(name) + ".heic");
        hits.push_back({"file", file.string(), file.filename().string(), taken});
    }
    return hits;
}

// Soft two-tone skies with a round shape in them, one hue per picture.
QImage sampleThumbnail(std::size_t index) {
    QImage image(280, 210, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double hue = std::fmod(0.08 + 0.13 * double(index), 1.0);
    QLinearGradient sky(0, 0, 0, 210);
    sky.setColorAt(0, QColor::fromHsvF(float(hue), 0.35f, 0.85f));
    sky.setColorAt(1, QColor::fromHsvF(float(hue), 0.6f, 0.45f));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsvF(float(std::fmod(hue + 0.5, 1.0)), 0.5f, 0.3f));
    painter.drawEllipse(QPointF(100 + 12.0 * double(index % 3), 120), 46, 34);
    painter.drawEllipse(QPointF(150 + 12.0 * double(index % 3), 92), 22, 20);
    return image;
}

// The grid's actions for pictures: the sample thumbnails known beforehand and a shelf to show
// the shelving button; nothing is opened or written.
std::shared_ptr<PhotoActions> previewActions(RunLoop& loop) {
    static IslandSamples::Shelf shelf({});
    PhotoActions::Hosts hosts{loop, {}};
    hosts.shelf = [] { return static_cast<ShelfStore*>(&shelf); };
    auto actions = std::make_shared<PhotoActions>(std::move(hosts));
    const auto hits = sampleHits();
    for (std::size_t i = 0; i < hits.size(); ++i)
        actions->remember(hits[i].id(), sampleThumbnail(i));
    return actions;
}

MindConversation photosSample() {
    MindConversation conversation;
    conversation.begin(request(std::string(photoPrompt.text()), "render-photos"));
    conversation.apply(
        toolStarted("render-photos-understand", "photos.understand", std::string(PhotoPhrases::understanding.text())));
    conversation.apply(toolFinished("render-photos-understand", "photos.understand", "bird"));
    conversation.apply(toolStarted("render-photos-call", "photos.find", "Find photos"));
    conversation.found(sampleHits());
    conversation.apply(toolFinished("render-photos-call", "photos.find", "Found 6 pictures"));
    conversation.apply({ostrel::MindEvent::Finished{PhotoPhrases::found(int(sampleHits().size()))}});
    conversation.end();
    return conversation;
}

bool write(QWidget& view, QSize size, const std::filesystem::path& file) {
    view.resize(size);
    view.ensurePolished();
    if (view.layout())
        view.layout()->activate();
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backdrop());
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 26, 26);
    }
    {
        TextFit::Reading reading(file.stem().string());
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    TextFit::check(&view, file.stem().string());
    if (!writePicture(image, file)) {
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

} // namespace

bool dump(const std::filesystem::path& folder) {
    // The program's host when the hub runs (it never starts an engine while pictures are made),
    // else one of its own.
    ManualRunLoop ownLoop;
    MemoryDefaults ownDefaults;
    std::unique_ptr<MindHost> ownHost;
    MindHost* host = MindHost::shared();
    if (!host) {
        MindHost::Hosts hosts{ownLoop, ownDefaults, Paths::fromEnvironment()};
        hosts.mayStart = [] { return false; };
        ownHost = std::make_unique<MindHost>(std::move(hosts));
        host = ownHost.get();
    }
    const ostrel::LocalModel preview(std::string(LocalModels::recommendedID), std::string(LocalModels::recommended.title),
                                     ostrel::URL::fileURL("/dev/null"), 8192, 3.6, 0.72, 60, true);
    host->preview({preview.profile()});

    const QSize chat(MindView::kWidth, MindView::kHeight);
    bool ok = true;
    const std::pair<const char*, std::function<MindConversation()>> chats[] = {
        {"assistant", emptySample},
        {"assistant-health", healthSample},
        {"assistant-consent", consentSample},
        {"assistant-photos", photosSample},
    };
    for (const auto& [name, sample] : chats) {
        const MindConversation conversation = sample();
        MindView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.setPhotoActions(previewActions(ownLoop));
        view.show(conversation, *host, false);
        ok = write(view, chat, folder / (std::string("panels-") + name + ".png")) && ok;
    }
    // The starters in the other languages, whose titles run longer.
    const Language kept = currentLanguage();
    for (const auto& [language, suffix] :
         {std::pair{Language::ru, "-ru"}, std::pair{Language::uk, "-uk"}, std::pair{Language::fr, "-fr"}}) {
        setCurrentLanguage(language);
        MindView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.setPhotoActions(previewActions(ownLoop));
        view.show(emptySample(), *host, false);
        ok = write(view, chat, folder / (std::string("panels-assistant") + suffix + ".png")) && ok;
    }
    setCurrentLanguage(kept);

    // The settings card as the person finds it (the program's photo search when the hub made
    // one), then its photo section in each state of the model and of the library, shown by a
    // service that does nothing else.
    SuiteSettings ownSettings;
    FeatureHub* suite = FeatureHub::shared();
    SuiteSettings& settings = suite ? suite->settings : ownSettings;
    RunLoop& loop = suite ? suite->loop() : static_cast<RunLoop&>(ownLoop);
    PhotoSearch* const program = PhotoSearch::shared();
    auto drawCard = [&](PhotoSearch& photos, const std::filesystem::path& file) {
        PhotoSearch::setShared(&photos);
        QWidget frame;
        frame.setAttribute(Qt::WA_DontShowOnScreen);
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(14, 14, 14, 14);
        // Drawn only: a card made for a picture never starts anything.
        column->addWidget(new MindCard(loop, settings, *host));
        column->addStretch(1);
        // As tall as the card at the panel's width, wrapped texts and all.
        frame.ensurePolished();
        const int height = std::max(frame.heightForWidth(400), frame.sizeHint().height());
        const bool written = write(frame, QSize(400, height), file);
        PhotoSearch::setShared(program);
        return written;
    };
    auto previewService = [&] { return std::make_unique<PhotoSearch>(PhotoSearch::Hosts{ownLoop, {}, {}}); };
    {
        std::unique_ptr<PhotoSearch> own;
        PhotoSearch* photos = program;
        if (!photos) {
            own = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{ownLoop, PhotoModel::folder(), {}});
            photos = own.get();
        }
        ok = drawCard(*photos, folder / "panels-assistant-settings.png") && ok;
    }
    using Access = PhotoLibrary::Access;
    const PhotoTime updated = std::chrono::system_clock::from_time_t(1717236000);
    const std::pair<const char*, PhotoSearch::Look> looks[] = {
        {"missing", {PhotoModel::State::missing(), false, Access::restricted, 0, std::nullopt, std::nullopt}},
        {"downloading",
         {PhotoModel::State::downloading(0.42), true, Access::restricted, 0, std::nullopt, PhotoSearch::Progress{120, 480}}},
        {"failed", {PhotoModel::State::failed(std::string(PhotoPhrases::modelOffline.text())), false, Access::restricted,
                    1234, std::nullopt, std::nullopt}},
        {"ready", {PhotoModel::State::ready(), true, Access::authorized, 1234, updated, std::nullopt}},
    };
    for (const auto& [name, look] : looks) {
        auto photos = previewService();
        photos->preview(look);
        ok = drawCard(*photos, folder / (std::string("panels-assistant-photo-search-") + name + ".png")) && ok;
    }
    return ok;
}

} // namespace pelmora::MindRender
