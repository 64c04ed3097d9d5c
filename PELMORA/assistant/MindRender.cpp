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

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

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
        {"topMemory", JSONArray{JSONObject{{"name", "Safari"}, {"memoryMB", 3120}},
                                JSONObject{{"name", "Xcode"}, {"memoryMB", 1840}},
                                JSONObject{{"name", "Figma"}, {"memoryMB", 1610}}}},
        {"topCPU", JSONArray{JSONObject{{"name", "Figma"}, {"cpuPercent", 214}}}},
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
        {"keynote.key", "Presentations"}, {"PELMORA-2.3.dmg", "Archives"},  {"voice-memo.m4a", "Audio"},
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

MindConversation photosSample() {
    MindConversation conversation;
    conversation.begin(request(std::string(photoPrompt.text()), "render-photos"));
    conversation.apply(
        toolStarted("render-photos-understand", "photos.understand", std::string(PhotoPhrases::understanding.text())));
    conversation.apply(toolFinished("render-photos-understand", "photos.understand", "bird"));
    conversation.apply(toolStarted("render-photos-call", "photos.find", "Find photos"));
    // Sample pictures by name only: the files need not exist for the list to be drawn.
    std::vector<PhotoHit> hits;
    for (const char* name : {"Eagle", "Owl", "Parrot", "Penguin"}) {
        const std::filesystem::path file = std::filesystem::path("/Library/User Pictures/Animals") / (std::string(name) + ".heic");
        hits.push_back({"folder", file.string(), file.filename().string(), std::nullopt});
    }
    conversation.found(hits);
    conversation.apply(toolFinished("render-photos-call", "photos.find", "Found 4 pictures"));
    conversation.apply({ostrel::MindEvent::Finished{PhotoPhrases::found(4)}});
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
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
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
        view.show(conversation, *host, false);
        ok = write(view, chat, folder / (std::string("panels-") + name + ".png")) && ok;
    }

    // The program's photo search is made with the hub; a picture drawn without one gets its own,
    // so the card shows the meaning model's row as the person finds it.
    std::unique_ptr<PhotoSearch> ownPhotos;
    if (!PhotoSearch::shared()) {
        ownPhotos = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{ownLoop, PhotoModel::folder(), {}});
        PhotoSearch::setShared(ownPhotos.get());
    }
    SuiteSettings ownSettings;
    FeatureHub* suite = FeatureHub::shared();
    SuiteSettings& settings = suite ? suite->settings : ownSettings;
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(14, 14, 14, 14);
    // Drawn only: a card made for a picture never starts anything.
    auto* card = new MindCard(suite ? suite->loop() : static_cast<RunLoop&>(ownLoop), settings, *host);
    column->addWidget(card);
    column->addStretch(1);
    ok = write(frame, QSize(400, 1120), folder / "panels-assistant-settings.png") && ok;
    return ok;
}

} // namespace pelmora::MindRender
