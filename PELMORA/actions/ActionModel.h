// SPDX-License-Identifier: MIT
#pragma once

#include "actions/PhraseValue.h"

#include "island/LiveActivity.h"

#include <Base/Result.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmora {

// A kind of input that a context offers and an action accepts.
enum class ActionInput { none, text, url, image, file, folder };
std::string_view rawValue(ActionInput input);
// Exactly one of the six names, case-sensitive.
std::optional<ActionInput> actionInputFromRaw(std::string_view raw);

// Where a context was made.
enum class ActionSource { commandBar, radial, quickPanel, contextActions, shelf, island };

// What an action needs. `ai`: it sends the context to the AI client, which must be ready.
enum class ActionPermission { accessibility, ai };

// What an action works on. Main thread.
struct ActionContext {
    std::optional<std::string> text;
    std::optional<std::string> url; // a link, any scheme
    std::optional<QImage> image;    // a picture held in memory
    std::vector<std::filesystem::path> files;
    ActionSource source = ActionSource::contextActions;
    bool fromClipboard = false;

    ActionContext() = default;
    ActionContext(std::optional<std::string> text, std::optional<std::string> url = std::nullopt,
                  std::optional<QImage> image = std::nullopt, std::vector<std::filesystem::path> files = {});

    // One shelf item: a file (its path), a text, or a link as typed (its link when it parses).
    enum class ShelfKind { file, text, link };
    static ActionContext shelf(ShelfKind kind, std::optional<std::string> path, std::optional<std::string> text);
    // No text, link, image or files.
    static const ActionContext& empty();

    // The kinds offered; `none` always. Reads the files' metadata at each call.
    std::set<ActionInput> inputs() const;
    // The first of image, folder, file, url, text offered; else `none`.
    ActionInput primary() const;
    // The image, else the first file whose content type is a picture, loaded; else nothing.
    std::optional<QImage> resolvedImage() const;
};

// A web address as a link: parses strictly and has a scheme; nothing otherwise.
std::optional<std::string> parsedLink(std::string_view text);

// What a finished body gives back.
struct ActionOutput {
    struct Text {
        std::string text;
    };
    struct Notice {
        std::string text;
        std::string symbol;
    };
    struct Files {
        std::vector<std::filesystem::path> files;
    };
    struct None {};
    std::variant<Text, Notice, Files, None> value = None{};

    static ActionOutput text(std::string text) { return {Text{std::move(text)}}; }
    static ActionOutput notice(std::string text, std::string symbol) { return {Notice{std::move(text), std::move(symbol)}}; }
    static ActionOutput files(std::vector<std::filesystem::path> files) { return {Files{std::move(files)}}; }
    static ActionOutput none() { return {None{}}; }
};

// How an action fails: a text already in the person's language, a four-language phrase, or
// another error of the system (its own description).
class ActionError {
public:
    enum class Kind { message, phrase, other };

    static ActionError message(std::string text) { return ActionError(Kind::message, std::move(text), {}); }
    static ActionError phrase(PhraseValue phrase) { return ActionError(Kind::phrase, {}, std::move(phrase)); }
    static ActionError other(std::string description) { return ActionError(Kind::other, std::move(description), {}); }

    Kind kind() const { return m_kind; }
    // A message or another error: its text as given. A phrase: its text in the language whose
    // raw value the settings store keeps under "language" at this moment, English otherwise.
    std::string description() const;
    const PhraseValue& phraseValue() const { return m_phrase; }

private:
    ActionError(Kind kind, std::string text, PhraseValue phrase)
        : m_kind(kind), m_text(std::move(text)), m_phrase(std::move(phrase)) {}
    Kind m_kind;
    std::string m_text;
    PhraseValue m_phrase;
};

using ActionResult = base::Result<ActionOutput, ActionError>;
// Called once, on the main thread, when a body ends.
using ActionDone = std::function<void(ActionResult)>;

// The handle of one run, shared by the engine, the body and the caller. Main thread.
class ActionRun {
public:
    explicit ActionRun(std::shared_ptr<LiveActivity> activity = nullptr) : m_activity(std::move(activity)) {}

    const std::shared_ptr<LiveActivity>& activity() const { return m_activity; }
    // Where streamed text goes: always the whole text so far.
    std::function<void(const std::string&)> onText;
    bool cancelled = false;

    void progress(std::optional<double> value, std::optional<std::string> detail = std::nullopt);
    void stream(const std::string& wholeText);
    // Sets `cancelled` and ends the activity quietly; the body stops at its own next pause.
    void cancel();

private:
    std::shared_ptr<LiveActivity> m_activity;
};

// A run that asks for a line of text first.
struct ActionPrompt {
    PhraseValue placeholder;
    std::function<std::string(const ActionContext&)> initial; // empty: the field starts empty
};

// One runnable action. Main thread.
struct ActionDefinition {
    using Instant = std::function<void()>;
    // The body: the context, the run, the prompt's text; reports through `done` exactly once.
    using Task = std::function<void(const ActionContext&, std::shared_ptr<ActionRun>, std::optional<std::string>,
                                    ActionDone done)>;
    using Body = std::variant<Instant, Task>;

    std::string id;
    PhraseValue title;
    std::string symbol;
    QColor tint;
    std::vector<std::string> keywords;
    std::set<ActionInput> accepts{ActionInput::none};
    std::set<ActionPermission> permissions;
    std::optional<ActionPrompt> prompt;
    std::optional<PhraseValue> activity;
    std::function<bool(const ActionContext&)> when;
    Body body;

    // A task action; tint the accent colour unless given.
    static ActionDefinition task(std::string id, PhraseValue title, std::string symbol, Task run,
                                 std::optional<QColor> tint = std::nullopt);
    // A command without input: accepts only `none`, so it is never offered for a context.
    static ActionDefinition instant(std::string id, PhraseValue title, std::string symbol, Instant run,
                                    std::optional<QColor> tint = std::nullopt,
                                    std::vector<std::string> keywords = {});

    bool isInstant() const { return std::holds_alternative<Instant>(body); }
    // Whether it is offered for the context.
    bool fits(const ActionContext& context) const;
    // Runs it without a context: an instant body at once, a task body on the next turn of
    // the main loop with the empty context and no input.
    void run() const;
};

} // namespace pelmora
