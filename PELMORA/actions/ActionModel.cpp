// SPDX-License-Identifier: MIT
#include "actions/ActionModel.h"

#include "actions/ActionEngine.h"
#include "actions/ActionFiles.h"

#include "platform/kit/Palette.h"
#include "spine/SettingsDefaults.h"

#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <array>

namespace pelmora {

namespace {

constexpr std::array<std::string_view, 6> kInputNames = {"none", "text", "url", "image", "file", "folder"};

} // namespace

PhraseValue PhraseValue::formatted(std::string_view value) const {
    PhraseValue result = *this;
    for (std::string& text : result.m_texts) {
        std::string filled;
        std::size_t at = 0;
        for (std::size_t hit; (hit = text.find("%@", at)) != std::string::npos; at = hit + 2)
            filled.append(text, at, hit - at).append(value);
        filled.append(text, at, std::string::npos);
        text = std::move(filled);
    }
    return result;
}

PhraseValue formatted(const Phrase& phrase, std::string_view value) { return PhraseValue(phrase).formatted(value); }

std::string_view rawValue(ActionInput input) { return kInputNames[static_cast<std::size_t>(input)]; }

std::optional<ActionInput> actionInputFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kInputNames.size(); ++i)
        if (kInputNames[i] == raw)
            return static_cast<ActionInput>(i);
    return std::nullopt;
}

std::optional<std::string> parsedLink(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return std::string(text);
}

ActionContext::ActionContext(std::optional<std::string> text, std::optional<std::string> url,
                             std::optional<QImage> image, std::vector<std::filesystem::path> files)
    : text(std::move(text)), url(std::move(url)), image(std::move(image)), files(std::move(files)) {}

ActionContext ActionContext::shelf(ShelfKind kind, std::optional<std::string> path, std::optional<std::string> text) {
    ActionContext context;
    context.source = ActionSource::shelf;
    switch (kind) {
    case ShelfKind::file:
        if (path)
            context.files = {std::filesystem::path(*path)};
        break;
    case ShelfKind::text:
        context.text = std::move(text);
        break;
    case ShelfKind::link:
        if (text)
            context.url = parsedLink(*text);
        context.text = std::move(text);
        break;
    }
    return context;
}

const ActionContext& ActionContext::empty() {
    static const ActionContext context;
    return context;
}

std::set<ActionInput> ActionContext::inputs() const {
    std::set<ActionInput> kinds{ActionInput::none};
    if (text && !text->empty())
        kinds.insert(ActionInput::text);
    if (url)
        kinds.insert(ActionInput::url);
    if (image || (!files.empty() && std::all_of(files.begin(), files.end(), ActionFiles::isImage)))
        kinds.insert(ActionInput::image);
    if (!files.empty())
        kinds.insert(std::all_of(files.begin(), files.end(), ActionFiles::isFolder) ? ActionInput::folder
                                                                                   : ActionInput::file);
    return kinds;
}

ActionInput ActionContext::primary() const {
    const auto kinds = inputs();
    for (ActionInput kind : {ActionInput::image, ActionInput::folder, ActionInput::file, ActionInput::url, ActionInput::text})
        if (kinds.contains(kind))
            return kind;
    return ActionInput::none;
}

std::optional<QImage> ActionContext::resolvedImage() const {
    if (image)
        return image;
    for (const auto& file : files) {
        if (!ActionFiles::isImage(file))
            continue;
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setAutoTransform(true);
        QImage loaded = reader.read();
        if (loaded.isNull())
            return std::nullopt;
        return loaded;
    }
    return std::nullopt;
}

std::string ActionError::description() const {
    if (m_kind != Kind::phrase)
        return m_text;
    const auto raw = SettingsDefaults::store().text("language");
    const auto language = raw ? languageFromRaw(*raw) : std::nullopt;
    return m_phrase.text(language.value_or(Language::en));
}

void ActionRun::progress(std::optional<double> value, std::optional<std::string> detail) {
    if (m_activity)
        m_activity->update(value, std::move(detail));
}

void ActionRun::stream(const std::string& wholeText) {
    if (onText)
        onText(wholeText);
}

void ActionRun::cancel() {
    cancelled = true;
    if (m_activity)
        m_activity->finish();
}

ActionDefinition ActionDefinition::task(std::string id, PhraseValue title, std::string symbol, Task run,
                                        std::optional<QColor> tint) {
    ActionDefinition action;
    action.id = std::move(id);
    action.title = std::move(title);
    action.symbol = std::move(symbol);
    action.tint = tint.value_or(Palette::accent());
    action.body = std::move(run);
    return action;
}

ActionDefinition ActionDefinition::instant(std::string id, PhraseValue title, std::string symbol, Instant run,
                                           std::optional<QColor> tint, std::vector<std::string> keywords) {
    ActionDefinition action;
    action.id = std::move(id);
    action.title = std::move(title);
    action.symbol = std::move(symbol);
    action.tint = tint.value_or(Palette::accent());
    action.keywords = std::move(keywords);
    action.body = std::move(run);
    return action;
}

bool ActionDefinition::fits(const ActionContext& context) const {
    auto offered = context.inputs();
    offered.erase(ActionInput::none);
    const bool shared = std::any_of(offered.begin(), offered.end(), [this](ActionInput kind) { return accepts.contains(kind); });
    if (!shared)
        return false;
    return when ? when(context) : true;
}

void ActionDefinition::run() const {
    if (const auto* instantBody = std::get_if<Instant>(&body)) {
        if (*instantBody)
            (*instantBody)();
        return;
    }
    RunLoop* loop = ActionEngine::environment().loop;
    if (!loop)
        return;
    loop->post([action = *this] {
        ActionEngine::execute(action, ActionContext::empty(), std::nullopt, nullptr, [](ActionResult) {});
    });
}

} // namespace pelmora
