// SPDX-License-Identifier: MIT
#include "actions/ContextCatalog.h"

#include "actions/AIService.h"
#include "actions/ActionEngine.h"
#include "actions/ActionFiles.h"
#include "actions/Clipboard.h"
#include "actions/ContextPhrases.h"
#include "actions/FileWork.h"
#include "actions/ImageWork.h"
#include "actions/Notes.h"
#include "actions/QRCode.h"
#include "actions/TextRecognizer.h"
#include "actions/URLCleaner.h"
#include "actions/WebPage.h"

#include "platform/kit/Palette.h"
#include "spine/Phrases.h"
#include "spine/Say.h"
#include "spine/TextTrim.h"

#include <Base/ChildProcess.h>

#include <QImageReader>
#include <QUrl>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace pelmora {

namespace {

namespace fs = std::filesystem;
using Task = ActionDefinition::Task;
using Kinds = std::set<ActionInput>;

ContextServices& servicesSlot() {
    static ContextServices services;
    return services;
}

QColor aiTint() { return QColor::fromRgbF(0.85f, 0.47f, 0.34f); }

// --- texts of the catalogue

constexpr Phrase kAskingAI("Asking AI", "Спрашиваю ИИ", "Питаю ШІ", "Question à l’IA");
constexpr Phrase kCreatingNote("Creating note", "Создаю заметку", "Створюю нотатку", "Création de la note");
constexpr Phrase kCompressing("Compressing", "Сжимаю", "Стискаю", "Compression");
constexpr Phrase kReadingText("Reading text", "Читаю текст", "Читаю текст", "Lecture du texte");
constexpr Phrase kConverting("Converting", "Конвертирую", "Конвертую", "Conversion");
constexpr Phrase kConvertTo("Convert to %@", "Конвертировать в %@", "Конвертувати в %@", "Convertir en %@");
constexpr Phrase kWheel("Convert…", "Конвертировать…", "Конвертувати…", "Convertir…");
constexpr Phrase kItems("%d items", "Объектов: %d", "Обʼєктів: %d", "%d éléments");

struct Title {
    const char* id;
    Phrase title;
};
constexpr Title kTitles[] = {
    {"ai.summarize", Phrase("Summarize", "Кратко пересказать", "Коротко переказати", "Résumer")},
    {"ai.translate", Phrase("Translate", "Перевести", "Перекласти", "Traduire")},
    {"ai.rewrite", Phrase("Rewrite", "Переписать лучше", "Переписати краще", "Réécrire")},
    {"ai.explain", Phrase("Explain", "Объяснить", "Пояснити", "Expliquer")},
    {"ai.ask", Phrase("Ask AI…", "Спросить ИИ…", "Запитати ШІ…", "Demander à l’IA…")},
    {"text.note", Phrase("Create note", "Создать заметку", "Створити нотатку", "Créer une note")},
    {"text.search", Phrase("Search the web", "Найти в интернете", "Знайти в інтернеті", "Rechercher sur le web")},
    {"text.qr", Phrase("QR code", "QR-код", "QR-код", "Code QR")},
    {"text.count", Phrase("Count words", "Посчитать слова", "Порахувати слова", "Compter les mots")},
    {"url.open", Phrase("Open in browser", "Открыть в браузере", "Відкрити в браузері", "Ouvrir dans le navigateur")},
    {"url.clean", Phrase("Clean link", "Очистить ссылку", "Очистити посилання", "Nettoyer le lien")},
    {"ai.page", Phrase("Summarize page", "Пересказать страницу", "Переказати сторінку", "Résumer la page")},
    {"url.copy", Phrase("Copy link", "Скопировать ссылку", "Скопіювати посилання", "Copier le lien")},
    {"image.ocr", Phrase("Recognize text", "Распознать текст", "Розпізнати текст", "Reconnaître le texte")},
    {"image.copyText", Phrase("Copy text from image", "Скопировать текст с картинки", "Скопіювати текст із зображення",
                              "Copier le texte de l’image")},
    {"image.pin", Phrase("Pin to screen", "Закрепить на экране", "Закріпити на екрані", "Épingler à l’écran")},
    {"ai.image", Phrase("Ask AI about image…", "Спросить ИИ о картинке…", "Запитати ШІ про зображення…",
                        "Demander à l’IA sur l’image…")},
    {"image.compress", Phrase("Compress image", "Сжать картинку", "Стиснути зображення", "Compresser l’image")},
    {"file.compress", Phrase("Compress to ZIP", "Сжать в ZIP", "Стиснути в ZIP", "Compresser en ZIP")},
    {"file.rename", Phrase("Rename…", "Переименовать…", "Перейменувати…", "Renommer…")},
    {"file.move", Phrase("Move to…", "Переместить в…", "Перемістити в…", "Déplacer vers…")},
    {"file.share", Phrase("Share…", "Поделиться…", "Поділитися…", "Partager…")},
    {"ai.file", Phrase("Ask AI about file…", "Спросить ИИ о файле…", "Запитати ШІ про файл…",
                       "Demander à l’IA sur le fichier…")},
    {"file.copyPath", Phrase("Copy path", "Скопировать путь", "Скопіювати шлях", "Copier le chemin")},
    {"folder.terminal", Phrase("Open in Terminal", "Открыть в Терминале", "Відкрити в Терміналі", "Ouvrir dans Terminal")},
};

PhraseValue title(std::string_view id) {
    for (const auto& entry : kTitles)
        if (id == entry.id)
            return entry.title;
    return PhraseValue(std::string(id), std::string(id), std::string(id), std::string(id));
}

constexpr Phrase kAskPlaceholder("Your question about the selection", "Ваш вопрос о выделенном",
                                 "Ваше питання про виділене", "Votre question sur la sélection");
constexpr Phrase kRenamePlaceholder("New name", "Новое имя", "Нове імʼя", "Nouveau nom");
constexpr Phrase kFilePlaceholder("Question (optional)", "Вопрос (можно пусто)", "Питання (можна порожньо)",
                                  "Question (facultative)");
constexpr Phrase kImagePlaceholder("What do you want to know?", "Что хотите узнать?", "Що хочете дізнатися?",
                                   "Que voulez-vous savoir ?");

// --- helpers

const ContextServices& services() { return servicesSlot(); }

void background(std::function<void()> work) {
    if (services().background) {
        services().background(std::move(work));
        return;
    }
    std::thread(std::move(work)).detach();
}

// Runs `work` away from the main thread and `then` with its result on the main loop.
template <typename T> void offMain(std::function<T()> work, std::function<void(T)> then) {
    RunLoop* loop = ActionEngine::environment().loop;
    if (!loop) {
        then(work());
        return;
    }
    background([loop, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<T>(work());
        loop->post([then = std::move(then), result] { then(std::move(*result)); });
    });
}

void copyText(const std::string& text) {
    if (services().copyText)
        services().copyText(text);
    else
        Clipboard::copy(text);
}

// The first `limit` user-perceived characters, and how many there are.
std::pair<std::string, long long> graphemePrefix(const std::string& text, long long limit) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return {text, static_cast<long long>(text.size())};
    it->setText(unicode);
    long long count = 0;
    int32_t cut = unicode.length();
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
        ++count;
        if (count == limit)
            cut = at;
    }
    std::string prefix;
    unicode.tempSubString(0, cut).toUTF8String(prefix);
    return {prefix, count};
}

ActionDefinition make(std::string id, std::string symbol, QColor tint, Kinds accepts, Task body) {
    auto action = ActionDefinition::task(id, title(id), std::move(symbol), std::move(body), tint);
    action.accepts = std::move(accepts);
    return action;
}

bool plainText(const ActionContext& context) { return !context.url; }

ActionOutput notice(const Phrase& phrase, std::string symbol) { return ActionOutput::notice(std::string(phrase.text()), std::move(symbol)); }

// --- the AI actions

using Source = std::function<void(const ActionContext&, std::shared_ptr<ActionRun>,
                                  std::function<void(base::Result<std::string, ActionError>)>)>;

ActionDefinition ai(std::string id, PhraseValue name, std::string symbol, Kinds accepts, std::string system,
                    std::vector<std::string> keywords, std::function<bool(const ActionContext&)> when,
                    std::optional<ActionPrompt> prompt, bool image, Source source) {
    Task body = [system, image, source](const ActionContext& context, std::shared_ptr<ActionRun> run,
                                        std::optional<std::string> input, ActionDone done) {
        auto ask = [context, run, input, system, image, done](std::string content) {
            AIService* service = AIService::shared();
            if (!service) {
                done(base::Failure{ActionError::message(std::string(AIPhrases::needsKey.text()))});
                return;
            }
            const bool question = input && !trimBlanks(*input).empty();
            std::string prompt;
            std::optional<std::string> png;
            if (image) {
                prompt = question ? *input : std::string("Describe this image.");
                if (auto picture = context.resolvedImage())
                    png = ImageWork::png(*picture, 1568);
            } else {
                prompt = question ? "Question: " + *input + "\n\nContent:\n" + content : content;
            }
            run->progress(std::nullopt, service->model());
            auto state = std::make_shared<std::pair<std::shared_ptr<AIStream>, bool>>(nullptr, false);
            auto answer = std::make_shared<std::string>();
            AIService::StreamHandler handler;
            handler.onText = [run, state, answer, done](const std::string& whole, std::string_view) {
                if (state->second)
                    return;
                if (run->cancelled) {
                    // Stop reading: the answer is what came before this piece.
                    state->second = true;
                    auto stream = std::move(state->first);
                    if (stream)
                        stream->cancel();
                    done(ActionOutput::text(trimWhite(*answer)));
                    return;
                }
                *answer = whole;
                run->stream(whole);
            };
            handler.onEnd = [state, answer, done](std::optional<ActionError> error) {
                if (state->second)
                    return;
                state->second = true;
                state->first.reset();
                if (error)
                    done(base::Failure{std::move(*error)});
                else
                    done(ActionOutput::text(trimWhite(*answer)));
            };
            state->first = service->stream(system, prompt, png, handler);
        };
        if (!source) {
            ask(context.text.value_or(""));
            return;
        }
        source(context, run, [ask, done](base::Result<std::string, ActionError> content) {
            if (!content)
                done(base::Failure{content.error()});
            else
                ask(std::move(*content));
        });
    };
    auto action = ActionDefinition::task(std::move(id), std::move(name), std::move(symbol), std::move(body), aiTint());
    action.accepts = std::move(accepts);
    keywords.push_back("ai");
    keywords.push_back("ии");
    action.keywords = std::move(keywords);
    action.permissions = {ActionPermission::ai};
    action.activity = PhraseValue(kAskingAI);
    action.when = std::move(when);
    action.prompt = std::move(prompt);
    return action;
}

std::optional<fs::path> firstTextFile(const ActionContext& context) {
    for (const auto& file : context.files)
        if (ActionFiles::isText(file))
            return file;
    return std::nullopt;
}

// At most this much of a file is read for the AI: a bounded prefix, whatever the file's size.
constexpr std::size_t kFilePrefixBytes = 256 * 1024;

base::Result<std::string, ActionError> fileContent(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return base::Failure{ActionError::other("cannot read " + file.string())};
    std::string bytes(kFilePrefixBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A prefix may end inside a character: drop the cut sequence, then the text must be UTF-8.
    std::size_t end = bytes.size();
    std::size_t back = 0;
    while (back < 4 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < end) {
        const auto lead = static_cast<unsigned char>(bytes[end - 1 - back]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > back + 1 && bytes.size() == kFilePrefixBytes)
            bytes.resize(end - 1 - back);
    }
    const icu::UnicodeString check = icu::UnicodeString::fromUTF8(bytes);
    std::string roundTrip;
    check.toUTF8String(roundTrip);
    if (roundTrip != bytes)
        return base::Failure{ActionError::other("the file is not UTF-8 text: " + file.string())};
    auto [prefix, count] = graphemePrefix(bytes, 60'000);
    (void)count;
    return "File: " + file.filename().string() + "\n\n" + prefix;
}

std::vector<ActionDefinition> textActions() {
    const std::string L = AIService::languageName();
    std::vector<ActionDefinition> list;
    list.push_back(ai("ai.summarize", title("ai.summarize"), "text.badge.star", {ActionInput::text},
                      "Summarize the text in a few short bullet points. Reply in the same language as the text. No preamble.",
                      {"summary", "tldr", "пересказ", "кратко"}, plainText, std::nullopt, false, nullptr));
    list.push_back(ai("ai.translate", title("ai.translate"), "character.book.closed", {ActionInput::text},
                      "Translate the text into " + L + ". If it is already in " + L +
                          ", translate it into English. Keep formatting. Return only the translation.",
                      {"translate", "перевод", "переклад"}, plainText, std::nullopt, false, nullptr));
    list.push_back(ai("ai.rewrite", title("ai.rewrite"), "pencil.and.outline", {ActionInput::text},
                      "Rewrite the text so it reads clearly and naturally. Keep its meaning, tone and language. Fix grammar "
                      "and spelling. Return only the rewritten text.",
                      {"rewrite", "grammar", "исправить", "грамматика"}, plainText, std::nullopt, false, nullptr));
    list.push_back(ai("ai.explain", title("ai.explain"), "lightbulb", {ActionInput::text},
                      "Explain this simply and briefly, as to a smart friend who isn't an expert. Reply in " + L + ".",
                      {"explain", "объяснить", "что это"}, plainText, std::nullopt, false, nullptr));
    list.push_back(ai("ai.ask", title("ai.ask"), "sparkles", {ActionInput::text},
                      "Answer the person's question about the content they selected. Be concise. Reply in the language of "
                      "the question.",
                      {"ask", "ai", "вопрос", "спросить"}, plainText, ActionPrompt{kAskPlaceholder, nullptr}, false, nullptr));

    list.push_back(make("text.shelf", "tray.and.arrow.down", Palette::accent(), {ActionInput::text, ActionInput::url},
                        [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                            if (context.url) {
                                if (services().shelfAddURLs)
                                    services().shelfAddURLs({*context.url});
                            } else if (services().shelfAddText) {
                                services().shelfAddText(context.text.value_or(""));
                            }
                            done(notice(Phrases::onShelf, "tray.full.fill"));
                        }));
    list.back().title = Phrases::toShelf;

    auto note = make("text.note", "note.text.badge.plus", Palette::warning(), {ActionInput::text},
                     [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                         const fs::path folder = services().notesFolder;
                         offMain<base::Result<fs::path, ActionError>>(
                             [text = context.text.value_or(""), folder] {
                                 return Notes::create(text, folder, std::chrono::system_clock::now());
                             },
                             [done](base::Result<fs::path, ActionError> made) {
                                 if (!made)
                                     done(base::Failure{made.error()});
                                 else
                                     done(notice(ContextCatalog::noteCreated, "note.text"));
                             });
                     });
    note.when = plainText;
    note.activity = PhraseValue(kCreatingNote);
    list.push_back(std::move(note));

    auto search = make("text.search", "magnifyingglass", Palette::accent(), {ActionInput::text},
                       [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                           const std::string address = std::string(ContextCatalog::searchBase) + "/search?q=" +
                                                       ContextCatalog::searchQuery(context.text.value_or(""));
                           if (services().openURL)
                               services().openURL(address);
                           done(ActionOutput::none());
                       });
    search.when = plainText;
    list.push_back(std::move(search));

    auto qr = make("text.qr", "qrcode", Palette::accent(), {ActionInput::text, ActionInput::url},
                   [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                       const std::string text = context.url ? *context.url : context.text.value_or("");
                       auto image = QRCode::image(text);
                       if (!image) {
                           done(base::Failure{ActionError::message(std::string(ContextCatalog::tooLongForQR.text()))});
                           return;
                       }
                       if (services().pin)
                           services().pin(*image, std::string("QR"));
                       done(ActionOutput::none());
                   });
    qr.keywords = {"qr"};
    list.push_back(std::move(qr));

    auto count = make("text.count", "number", Palette::secondary(), {ActionInput::text},
                      [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                          const auto counts = ContextCatalog::counts(context.text.value_or(""));
                          done(ActionOutput::text(ContextPhrases::counts(Say::number(counts.words), Say::number(counts.characters),
                                                                         Say::number(counts.lines))));
                      });
    count.when = plainText;
    count.keywords = {"count", "слова", "символы"};
    list.push_back(std::move(count));
    return list;
}

bool safeScheme(const std::string& link) {
    const QString scheme = QUrl(QString::fromStdString(link)).scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

constexpr Phrase kCopiedInstead("Copied: only web and mail links open", "Скопировано: открываются только веб- и почтовые ссылки",
                                "Скопійовано: відкриваються лише веб- і поштові посилання",
                                "Copié : seuls les liens web et mail s’ouvrent");

std::vector<ActionDefinition> linkActions() {
    const std::string L = AIService::languageName();
    std::vector<ActionDefinition> list;
    list.push_back(make("url.open", "safari", Palette::accent(), {ActionInput::url},
                        [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                            if (!context.url) {
                                done(ActionOutput::none());
                                return;
                            }
                            // Only web and mail links reach the opener; anything else is copied.
                            if (!safeScheme(*context.url)) {
                                copyText(*context.url);
                                done(notice(kCopiedInstead, "doc.on.doc.fill"));
                                return;
                            }
                            if (services().openURL)
                                services().openURL(*context.url);
                            done(ActionOutput::none());
                        }));
    auto clean = make("url.clean", "wand.and.sparkles", Palette::positive(), {ActionInput::url},
                      [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                          if (!context.url) {
                              done(ActionOutput::none());
                              return;
                          }
                          const auto result = URLCleaner::clean(*context.url);
                          copyText(result.url);
                          const std::string message = result.removed < 1 ? std::string(ContextPhrases::alreadyClean.text())
                                                                         : ContextPhrases::cleaned(result.removed);
                          done(ActionOutput::notice(message, "checkmark.seal.fill"));
                      });
    clean.keywords = {"utm", "tracking", "метки"};
    list.push_back(std::move(clean));
    list.push_back(ai("ai.page", title("ai.page"), "doc.richtext", {ActionInput::url},
                      "Summarize this web page in a few short bullet points: what it is and what matters in it. Reply in " + L +
                          ". No preamble.",
                      {"page", "article", "статья"}, nullptr, std::nullopt, false,
                      [](const ActionContext& context, std::shared_ptr<ActionRun> run,
                         std::function<void(base::Result<std::string, ActionError>)> then) {
                          if (!context.url) {
                              then(std::string());
                              return;
                          }
                          run->progress(std::nullopt, QUrl(QString::fromStdString(*context.url)).host().toStdString());
                          offMain<base::Result<std::string, ActionError>>([url = *context.url] { return WebPage::text(url); },
                                                                          std::move(then));
                      }));
    list.push_back(make("url.copy", "link", Palette::accent(), {ActionInput::url},
                        [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                            copyText(context.url.value_or(""));
                            done(notice(Phrases::copy, "doc.on.doc.fill"));
                        }));
    return list;
}

// --- image actions

struct Plan {
    ImageWork::Format format;
    std::optional<double> quality;
    std::optional<std::string> suffix;
    bool smallerOnly = false; // a copy no smaller than its picture is not kept
};
using Planner = std::function<Plan(const QImage&)>;

struct Batch {
    std::vector<fs::path> sources; // image files to do, in order
    std::optional<QImage> pasted;  // a picture without a file
    std::size_t index = 0;
    std::vector<fs::path> written;
    std::int64_t sourceBytes = 0;
    std::int64_t writtenBytes = 0;
    std::size_t notSmaller = 0; // copies dropped for being no smaller than their pictures
    // The one decoded picture, its memory used again for the next file of the same size.
    std::shared_ptr<QImage> pixels = std::make_shared<QImage>();
};

std::int64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Decodes, writes and releases one picture at a time, each off the main thread.
void nextPicture(std::shared_ptr<Batch> batch, ActionContext context, std::shared_ptr<ActionRun> run, Planner plan,
                 ActionDone done) {
    const std::size_t total = batch->pasted ? 1 : batch->sources.size();
    if (batch->index >= total || run->cancelled) {
        *batch->pixels = QImage();
        run->progress(1.0);
        if (context.files.empty() && services().shelfAddURLs) {
            std::vector<std::string> urls;
            for (const auto& file : batch->written)
                urls.push_back(file.string());
            services().shelfAddURLs(urls);
        }
        if (batch->written.empty() && batch->notSmaller > 0) {
            done(base::Failure{ActionError::phrase(ContextPhrases::alreadySmall)});
            return;
        }
        if (batch->sourceBytes > 0 && batch->writtenBytes > 0 && batch->writtenBytes < batch->sourceBytes && run->activity())
            run->activity()->update(1.0, Say::bytes(batch->sourceBytes) + " → " + Say::bytes(batch->writtenBytes));
        done(ActionOutput::files(batch->written));
        return;
    }
    const std::size_t i = batch->index;
    run->progress(static_cast<double>(i) / static_cast<double>(total),
                  ContextPhrases::of(static_cast<long long>(i + 1), static_cast<long long>(total)));
    const std::optional<fs::path> source = batch->pasted ? std::nullopt : std::optional<fs::path>(batch->sources[i]);
    const fs::path drops = services().shelfDrops;
    struct Outcome {
        std::optional<fs::path> written;
        std::optional<ActionError> error;
        bool skipped = false;
        bool notSmaller = false;
    };
    offMain<Outcome>(
        [source, pasted = batch->pasted, pixels = batch->pixels, plan, drops]() -> Outcome {
            if (source && !ImageWork::load(*source, *pixels))
                return {std::nullopt, std::nullopt, true};
            const QImage* picture = source ? pixels.get() : &*pasted;
            const Plan chosen = plan(*picture);
            fs::path folder = source ? source->parent_path() : drops;
            std::string base = source ? source->stem().string()
                                      : "Image " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                                      std::chrono::system_clock::now().time_since_epoch())
                                                                      .count());
            if (chosen.suffix)
                base += " (" + *chosen.suffix + ")";
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            auto target = ActionFiles::reserve(folder / (base + "." + ImageWork::extension(chosen.format)));
            if (!target)
                return {std::nullopt, ActionError::phrase(ContextPhrases::cantWrite)};
            auto result = ImageWork::write(*picture, *target, chosen.format, chosen.quality);
            if (!result) {
                fs::remove(*target, ignored);
                return {std::nullopt, result.error()};
            }
            if (chosen.smallerOnly && source && sizeOf(*target) >= sizeOf(*source)) {
                fs::remove(*target, ignored);
                return {std::nullopt, std::nullopt, false, true};
            }
            return {*target, std::nullopt};
        },
        [batch, context, run, plan, done, source](Outcome outcome) {
            if (outcome.error) {
                done(base::Failure{*outcome.error});
                return;
            }
            batch->notSmaller += outcome.notSmaller ? 1 : 0;
            if (outcome.written) {
                batch->written.push_back(*outcome.written);
                if (source)
                    batch->sourceBytes += sizeOf(*source);
                batch->writtenBytes += sizeOf(*outcome.written);
            }
            ++batch->index;
            nextPicture(batch, context, run, plan, done);
        });
}

void images(const ActionContext& context, std::shared_ptr<ActionRun> run, Planner plan, ActionDone done) {
    auto batch = std::make_shared<Batch>();
    // Only the header is read here: pictures are decoded one at a time as they are written.
    for (const auto& file : context.files)
        if (ActionFiles::isImage(file) && QImageReader(QString::fromStdString(file.string())).canRead())
            batch->sources.push_back(file);
    if (batch->sources.empty() && context.image)
        batch->pasted = context.image;
    if (batch->sources.empty() && !batch->pasted) {
        done(base::Failure{ActionError::message(std::string(ContextPhrases::noImage.text()))});
        return;
    }
    // Undecodable files are skipped; with none left the batch has nothing to show.
    nextPicture(batch, context, run, std::move(plan), [done, context](ActionResult result) {
        if (result.ok()) {
            const auto& files = std::get<ActionOutput::Files>(result.value().value).files;
            if (files.empty() && !context.image) {
                done(base::Failure{ActionError::message(std::string(ContextPhrases::noImage.text()))});
                return;
            }
        }
        done(std::move(result));
    });
}

void recognize(const ActionContext& context, std::function<void(base::Result<std::string, ActionError>)> then) {
    auto picture = context.resolvedImage();
    if (!picture) {
        then(base::Failure{ActionError::message(std::string(ContextPhrases::noImage.text()))});
        return;
    }
    const std::string noText(ContextPhrases::noText.text());
    offMain<base::Result<std::string, ActionError>>(
        [picture = *picture, noText]() -> base::Result<std::string, ActionError> {
            auto text = TextRecognizer::text(picture);
            if (text && text->empty())
                return base::Failure{ActionError::message(noText)};
            return text;
        },
        std::move(then));
}

ActionDefinition convert(std::string ext, ImageWork::Format format, std::string label) {
    auto action = make("image.to" + ext, "arrow.triangle.2.circlepath", Palette::accent(), {ActionInput::image},
                       [format](const ActionContext& context, std::shared_ptr<ActionRun> run, std::optional<std::string>,
                                ActionDone done) {
                           images(context, run,
                                  [format](const QImage&) {
                                      return Plan{format, format == ImageWork::Format::png ? std::nullopt : std::optional(0.9),
                                                  std::nullopt};
                                  },
                                  std::move(done));
                       });
    action.title = formatted(kConvertTo, label);
    action.keywords = {"convert", "конвертировать", ext};
    action.activity = PhraseValue(kConverting);
    return action;
}

std::vector<ActionDefinition> imageActions() {
    std::vector<ActionDefinition> list;
    auto ocr = make("image.ocr", "text.viewfinder", Palette::positive(), {ActionInput::image},
                    [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                        recognize(context, [done](base::Result<std::string, ActionError> text) {
                            if (!text)
                                done(base::Failure{text.error()});
                            else
                                done(ActionOutput::text(std::move(*text)));
                        });
                    });
    ocr.keywords = {"ocr", "text", "текст", "распознать"};
    ocr.activity = PhraseValue(kReadingText);
    list.push_back(std::move(ocr));

    auto copyFromImage = make("image.copyText", "doc.on.clipboard", Palette::positive(), {ActionInput::image},
                              [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>,
                                 ActionDone done) {
                                  recognize(context, [done](base::Result<std::string, ActionError> text) {
                                      if (!text) {
                                          done(base::Failure{text.error()});
                                          return;
                                      }
                                      copyText(*text);
                                      const auto characters = graphemePrefix(*text, 0).second;
                                      done(ActionOutput::notice(ContextPhrases::copiedChars(Say::number(characters)),
                                                                "doc.on.clipboard.fill"));
                                  });
                              });
    copyFromImage.keywords = {"ocr"};
    copyFromImage.activity = PhraseValue(kReadingText);
    list.push_back(std::move(copyFromImage));

    auto pin = make("image.pin", "pin.fill", Palette::warning(), {ActionInput::image},
                    [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                        if (auto picture = context.resolvedImage(); picture && services().pin) {
                            std::optional<std::string> name;
                            if (!context.files.empty())
                                name = context.files.front().filename().string();
                            services().pin(*picture, name);
                        }
                        done(ActionOutput::none());
                    });
    pin.keywords = {"pin", "float", "закрепить"};
    list.push_back(std::move(pin));

    list.push_back(ai("ai.image", title("ai.image"), "sparkles", {ActionInput::image},
                      "Answer the person's question about the image. Be concise. Reply in the language of the question.",
                      {"vision", "картинка"}, nullptr, ActionPrompt{kImagePlaceholder, nullptr}, true, nullptr));
    list.push_back(convert("png", ImageWork::Format::png, "PNG"));
    list.push_back(convert("jpeg", ImageWork::Format::jpeg, "JPEG"));
    list.push_back(convert("heic", ImageWork::Format::heic, "HEIC"));

    auto compress = make("image.compress", "arrow.down.right.and.arrow.up.left", Palette::accent(), {ActionInput::image},
                         [](const ActionContext& context, std::shared_ptr<ActionRun> run, std::optional<std::string>,
                            ActionDone done) {
                             const std::string suffix(ContextPhrases::compressedSuffix.text());
                             images(context, run,
                                    [suffix](const QImage& picture) {
                                        return ImageWork::hasAlpha(picture) ? Plan{ImageWork::Format::heic, 0.6, suffix, true}
                                                                           : Plan{ImageWork::Format::jpeg, 0.72, suffix, true};
                                    },
                                    std::move(done));
                         });
    compress.keywords = {"compress", "сжать", "size"};
    compress.activity = PhraseValue(kCompressing);
    list.push_back(std::move(compress));

    auto shelf = make("image.shelf", "tray.and.arrow.down", Palette::accent(), {ActionInput::image},
                      [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                          if (!context.files.empty()) {
                              if (services().shelfAddURLs) {
                                  std::vector<std::string> urls;
                                  for (const auto& file : context.files)
                                      urls.push_back(file.string());
                                  services().shelfAddURLs(urls);
                              }
                          } else if (context.image && services().shelfAddImage) {
                              services().shelfAddImage(*context.image);
                          }
                          done(notice(Phrases::onShelf, "tray.full.fill"));
                      });
    shelf.title = Phrases::toShelf;
    shelf.when = [](const ActionContext& context) { return context.files.empty(); };
    list.push_back(std::move(shelf));
    return list;
}

// --- file actions

std::vector<std::string> paths(const std::vector<fs::path>& files) {
    std::vector<std::string> list;
    for (const auto& file : files)
        list.push_back(file.string());
    return list;
}

std::vector<ActionDefinition> fileActions() {
    const std::string L = AIService::languageName();
    std::vector<ActionDefinition> list;
    auto wheel = make("file.convert", "circle.circle", Palette::accent(), {ActionInput::image, ActionInput::file},
                      [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                          if (RunLoop* loop = ActionEngine::environment().loop; loop && services().openFormatWheel)
                              loop->post([context] {
                                  if (services().openFormatWheel)
                                      services().openFormatWheel(context);
                              });
                          done(ActionOutput::none());
                      });
    wheel.title = kWheel;
    wheel.keywords = {"convert", "format", "конвертировать", "формат", "png", "jpg", "mp4", "pdf", "docx"};
    list.push_back(std::move(wheel));

    auto zip = make("file.compress", "doc.zipper", Palette::accent(), {ActionInput::file, ActionInput::folder},
                    [](const ActionContext& context, std::shared_ptr<ActionRun> run, std::optional<std::string>, ActionDone done) {
                        run->progress(std::nullopt, kItems(static_cast<long long>(context.files.size())));
                        offMain<base::Result<fs::path, ActionError>>([files = context.files] { return Archive::zip(files); },
                                                                      [done](base::Result<fs::path, ActionError> made) {
                                                                          if (!made)
                                                                              done(base::Failure{made.error()});
                                                                          else
                                                                              done(ActionOutput::files({*made}));
                                                                      });
                    });
    zip.keywords = {"zip", "archive", "архив"};
    zip.activity = PhraseValue(kCompressing);
    list.push_back(std::move(zip));

    auto rename = make("file.rename", "character.cursor.ibeam", Palette::accent(), {ActionInput::file, ActionInput::folder},
                       [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string> input,
                          ActionDone done) {
                           auto renamed = FileWork::rename(context.files, input.value_or(""));
                           if (!renamed)
                               done(base::Failure{renamed.error()});
                           else
                               done(ActionOutput::files(*renamed));
                       });
    rename.keywords = {"rename", "переименовать"};
    rename.prompt = ActionPrompt{kRenamePlaceholder, [](const ActionContext& context) {
                                     return context.files.size() == 1 ? context.files.front().stem().string() : std::string();
                                 }};
    list.push_back(std::move(rename));

    auto move = make("file.move", "folder.badge.plus", Palette::accent(), {ActionInput::file, ActionInput::folder},
                     [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                         const auto folder = services().chooseFolder ? services().chooseFolder() : std::nullopt;
                         if (!folder) {
                             done(ActionOutput::none());
                             return;
                         }
                         auto moved = FileWork::move(context.files, *folder);
                         if (!moved)
                             done(base::Failure{moved.error()});
                         else
                             done(ActionOutput::files(*moved));
                     });
    move.keywords = {"move", "переместить"};
    list.push_back(std::move(move));

    auto share = make("file.share", "square.and.arrow.up", Palette::accent(),
                      {ActionInput::file, ActionInput::folder, ActionInput::url, ActionInput::image},
                      [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                          ActionContext items;
                          if (!context.files.empty())
                              items.files = context.files;
                          else if (context.url)
                              items.url = context.url;
                          else if (context.image)
                              items.image = context.image;
                          if (services().share && (!items.files.empty() || items.url || items.image))
                              services().share(items);
                          done(ActionOutput::none());
                      });
    share.keywords = {"share", "airdrop", "поделиться"};
    list.push_back(std::move(share));

    list.push_back(ai("ai.file", title("ai.file"), "sparkles", {ActionInput::file},
                      "The person shares a file. Answer their question about it, or if there is no question, say what the "
                      "file is and what matters in it. Be concise. Reply in " + L + ".",
                      {"analyze", "анализ", "файл"},
                      [](const ActionContext& context) { return firstTextFile(context).has_value(); },
                      ActionPrompt{kFilePlaceholder, nullptr}, false,
                      [](const ActionContext& context, std::shared_ptr<ActionRun>,
                         std::function<void(base::Result<std::string, ActionError>)> then) {
                          const auto file = firstTextFile(context);
                          if (!file) {
                              then(base::Failure{ActionError::message(std::string(ContextCatalog::readsTextFiles.text()))});
                              return;
                          }
                          offMain<base::Result<std::string, ActionError>>([file = *file] { return fileContent(file); },
                                                                          std::move(then));
                      }));

    list.push_back(make("file.copyPath", "doc.on.doc", Palette::accent(), {ActionInput::file, ActionInput::folder},
                        [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                            std::string text;
                            for (std::size_t i = 0; i < context.files.size(); ++i)
                                text += (i ? "\n" : "") + context.files[i].string();
                            copyText(text);
                            done(notice(Phrases::copy, "doc.on.doc.fill"));
                        }));
    auto reveal = make("file.reveal", "folder", Palette::accent(), {ActionInput::file, ActionInput::folder},
                       [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                           if (services().reveal && !context.files.empty())
                               if (auto why = services().reveal(context.files)) {
                                   done(base::Failure{ActionError::message(*why)});
                                   return;
                               }
                           done(ActionOutput::none());
                       });
    reveal.title = Phrases::reveal;
    list.push_back(std::move(reveal));

    auto terminal = make("folder.terminal", "terminal", Palette::accent(), {ActionInput::folder},
                         [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>,
                            ActionDone done) {
                             if (!context.files.empty() && services().terminal)
                                 services().terminal(context.files.front());
                             done(ActionOutput::none());
                         });
    terminal.when = [](const ActionContext& context) { return context.files.size() == 1; };
    list.push_back(std::move(terminal));

    auto shelf = make("file.shelf", "tray.and.arrow.down", Palette::accent(), {ActionInput::file, ActionInput::folder},
                      [](const ActionContext& context, std::shared_ptr<ActionRun>, std::optional<std::string>, ActionDone done) {
                          if (services().shelfAddURLs)
                              services().shelfAddURLs(paths(context.files));
                          done(notice(Phrases::onShelf, "tray.full.fill"));
                      });
    shelf.title = Phrases::toShelf;
    list.push_back(std::move(shelf));
    return list;
}

} // namespace

const Phrase ContextCatalog::noteCreated("Note created", "Заметка создана", "Нотатку створено", "Note créée");
const Phrase ContextCatalog::tooLongForQR("Too long for a QR code", "Слишком длинно для QR-кода", "Задовго для QR-коду",
                                          "Trop long pour un code QR");
const Phrase ContextCatalog::readsTextFiles("AI can read text files and images", "ИИ читает текстовые файлы и картинки",
                                            "ШІ читає текстові файли й зображення", "L’IA lit les fichiers texte et les images");
const Phrase ContextCatalog::moveHere("Move here", "Переместить сюда", "Перемістити сюди", "Déplacer ici");

void ContextCatalog::setServices(ContextServices services) { servicesSlot() = std::move(services); }

const ContextServices& ContextCatalog::services() { return servicesSlot(); }

std::vector<ActionDefinition> ContextCatalog::all() {
    auto list = textActions();
    for (auto* group : {&linkActions, &imageActions, &fileActions}) {
        auto more = (*group)();
        list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return list;
}

std::string ContextCatalog::searchQuery(std::string_view text) {
    const auto [query, count] = graphemePrefix(trimWhite(text), 400);
    (void)count;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : query) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

ContextCatalog::Counts ContextCatalog::counts(std::string_view text) {
    Counts counts;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return counts;
    it->setText(unicode);
    bool inWord = false;
    bool inLine = false;
    long long lines = 0;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        ++counts.characters;
        const UChar32 first = unicode.char32At(start);
        const bool lineBreak = (first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029;
        const bool white = lineBreak || u_isUWhiteSpace(first);
        if (white) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++counts.words;
        }
        if (lineBreak) {
            inLine = false;
        } else if (!inLine) {
            inLine = true;
            ++lines;
        }
    }
    counts.lines = std::max(1LL, lines);
    return counts;
}

} // namespace pelmora
