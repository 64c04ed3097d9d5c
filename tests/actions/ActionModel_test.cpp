// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/ActionEngine.h"
#include "actions/ActionFiles.h"
#include "actions/ActionsKeychain.h"
#include "host/MemoryKeychain.h"
#include "actions/ContextPhrases.h"

#include "spine/SettingsDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

using Kinds = std::set<ActionInput>;

ActionDefinition accepting(std::string id, Kinds accepts) {
    auto action = ActionDefinition::task(std::move(id), PhraseValue("T", "T", "T", "T"), "star",
                                         [](const ActionContext&, std::shared_ptr<ActionRun>, std::optional<std::string>,
                                            ActionDone done) { done(ActionOutput::none()); });
    action.accepts = std::move(accepts);
    return action;
}

} // namespace

TEST(ActionInput, RawValuesRoundTripCaseSensitively) {
    for (auto input : {ActionInput::none, ActionInput::text, ActionInput::url, ActionInput::image, ActionInput::file,
                       ActionInput::folder})
        EXPECT_EQ(actionInputFromRaw(rawValue(input)), input);
    EXPECT_FALSE(actionInputFromRaw("Text"));
    EXPECT_FALSE(actionInputFromRaw(""));
}

TEST(ActionContext, InputsAndPrimaryOnRealFiles) {
    ActionsFolder dir;
    const auto png1 = dir.png("a.png");
    const auto png2 = dir.png("b.png");
    const auto textFile = dir.write("notes.txt", "hello");
    const auto folder1 = dir.folder("One");
    const auto folder2 = dir.folder("Two");
    const auto bundle = dir.folder("Tool.app");
    const auto missing = dir / "gone.png";

    struct Case {
        const char* name;
        ActionContext context;
        Kinds inputs;
        ActionInput primary;
    };
    const std::vector<Case> cases = {
        {"empty text", ActionContext(std::string("")), {ActionInput::none}, ActionInput::none},
        {"spaces count", ActionContext(std::string("   ")), {ActionInput::none, ActionInput::text}, ActionInput::text},
        {"text and link", ActionContext(std::string("x"), std::string("mailto:a@b.c")),
         {ActionInput::none, ActionInput::text, ActionInput::url}, ActionInput::url},
        {"two pictures", ActionContext(std::nullopt, std::nullopt, std::nullopt, {png1, png2}),
         {ActionInput::none, ActionInput::image, ActionInput::file}, ActionInput::image},
        {"picture and text file", ActionContext(std::nullopt, std::nullopt, std::nullopt, {png1, textFile}),
         {ActionInput::none, ActionInput::file}, ActionInput::file},
        {"folder and file", ActionContext(std::nullopt, std::nullopt, std::nullopt, {folder1, textFile}),
         {ActionInput::none, ActionInput::file}, ActionInput::file},
        {"two folders", ActionContext(std::nullopt, std::nullopt, std::nullopt, {folder1, folder2}),
         {ActionInput::none, ActionInput::folder}, ActionInput::folder},
        {"package", ActionContext(std::nullopt, std::nullopt, std::nullopt, {bundle}),
         {ActionInput::none, ActionInput::file}, ActionInput::file},
        {"missing file", ActionContext(std::nullopt, std::nullopt, std::nullopt, {missing}),
         {ActionInput::none, ActionInput::file}, ActionInput::file},
        {"image in memory with files", ActionContext(std::nullopt, std::nullopt, QImage(2, 2, QImage::Format_RGB32), {textFile}),
         {ActionInput::none, ActionInput::image, ActionInput::file}, ActionInput::image},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.context.inputs(), c.inputs) << c.name;
        EXPECT_EQ(c.context.primary(), c.primary) << c.name;
    }
}

TEST(ActionContext, ResolvedImageTakesTheFirstReadablePicture) {
    ActionsFolder dir;
    const auto textFile = dir.write("a.txt", "x");
    const auto png = dir.png("b.png", 5);
    ActionContext context(std::nullopt, std::nullopt, std::nullopt, {dir / "gone.png", textFile, png});
    auto image = context.resolvedImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 5);

    QImage held(3, 3, QImage::Format_RGB32);
    context.image = held;
    EXPECT_EQ(context.resolvedImage()->width(), 3);

    EXPECT_FALSE(ActionContext(std::nullopt, std::nullopt, std::nullopt, {textFile}).resolvedImage());
    // A picture by name whose bytes do not decode gives nothing.
    const auto broken = dir.write("broken.png", "not a picture at all");
    EXPECT_FALSE(ActionContext(std::nullopt, std::nullopt, std::nullopt, {broken}).resolvedImage());
}

TEST(ActionContext, ShelfItemsBecomeContexts) {
    const auto file = ActionContext::shelf(ActionContext::ShelfKind::file, std::string("/tmp/x.pdf"), std::nullopt);
    EXPECT_EQ(file.source, ActionSource::shelf);
    ASSERT_EQ(file.files.size(), 1u);
    EXPECT_EQ(file.files[0], "/tmp/x.pdf");
    EXPECT_FALSE(file.text);
    EXPECT_TRUE(ActionContext::shelf(ActionContext::ShelfKind::file, std::nullopt, std::nullopt).files.empty());

    const auto text = ActionContext::shelf(ActionContext::ShelfKind::text, std::nullopt, std::string("hi"));
    EXPECT_EQ(text.text, "hi");
    EXPECT_FALSE(text.url);

    const auto link = ActionContext::shelf(ActionContext::ShelfKind::link, std::nullopt, std::string("https://a.example/x"));
    EXPECT_EQ(link.text, "https://a.example/x");
    EXPECT_EQ(link.url, "https://a.example/x");
    const auto junk = ActionContext::shelf(ActionContext::ShelfKind::link, std::nullopt, std::string("not a link"));
    EXPECT_EQ(junk.text, "not a link");
    EXPECT_FALSE(junk.url);
    EXPECT_FALSE(junk.fromClipboard);
}

TEST(ActionDefinition, FitsAsksWhenOnlyWhenAKindMatches) {
    int asked = 0;
    auto action = accepting("t", {ActionInput::text});
    action.when = [&](const ActionContext& context) {
        ++asked;
        return context.text != "no";
    };
    EXPECT_FALSE(action.fits(ActionContext(std::nullopt, std::string("https://x.example"))));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(action.fits(ActionContext(std::string("yes"))));
    EXPECT_FALSE(action.fits(ActionContext(std::string("no"))));
    EXPECT_EQ(asked, 2);

    auto fileOnly = accepting("f", {ActionInput::file});
    ActionsFolder dir;
    EXPECT_TRUE(fileOnly.fits(ActionContext(std::nullopt, std::nullopt, std::nullopt, {dir.png("a.png"), dir.png("b.png")})));

    const auto instant = ActionDefinition::instant("i", PhraseValue("I", "I", "I", "I"), "star", [] {});
    EXPECT_EQ(instant.accepts, Kinds{ActionInput::none});
    EXPECT_FALSE(instant.fits(ActionContext(std::string("text"), std::string("https://x.example"))));
    EXPECT_FALSE(accepting("n", {}).fits(ActionContext(std::string("text"))));
}

TEST(ActionError, APhraseSpeaksTheStoredLanguage) {
    MemoryDefaults store;
    SettingsDefaults::setStore(&store);
    const auto error = ActionError::phrase(ContextPhrases::nameNeeded);
    EXPECT_EQ(error.description(), "Type a name");
    store.set("language", std::string("fr"));
    EXPECT_EQ(error.description(), "Saisissez un nom");
    store.set("language", std::string("de"));
    EXPECT_EQ(error.description(), "Type a name");
    store.set("language", std::int64_t{2});
    EXPECT_EQ(error.description(), "Type a name");
    SettingsDefaults::setStore(nullptr);
    EXPECT_EQ(ActionError::message("Bonjour").description(), "Bonjour");
}

TEST(ActionRun, StreamProgressAndCancel) {
    ActionRun bare;
    bare.stream("ignored");
    bare.progress(0.5);
    bare.cancel();
    EXPECT_TRUE(bare.cancelled);

    ManualRunLoop loop;
    LiveActivityCenter center(loop);
    std::vector<std::string> notices;
    center.notify = [&](IslandNotice notice) { notices.push_back(notice.title); };
    ActionRun run(center.start("star", Qt::white, "Work"));
    std::vector<std::string> seen;
    run.onText = [&](const std::string& whole) { seen.push_back(whole); };
    run.stream("a");
    run.stream("ab");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab"}));
    run.progress(1.7, std::string("half"));
    EXPECT_EQ(run.activity()->progress(), 1.0);
    EXPECT_EQ(run.activity()->detail(), "half");
    run.progress(std::nullopt);
    EXPECT_FALSE(run.activity()->progress());
    EXPECT_EQ(run.activity()->detail(), "half");
    run.cancel();
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.activity()->state(), LiveActivity::State::done);
    EXPECT_TRUE(center.items().empty());
    EXPECT_TRUE(notices.empty());
}

TEST(PhraseValue, FormattedReplacesPlainly) {
    constexpr Phrase convert("Convert to %@", "В %@", "У %@", "Convertir");
    const auto filled = formatted(convert, "PNG");
    EXPECT_EQ(filled.text(Language::en), "Convert to PNG");
    EXPECT_EQ(filled.text(Language::ru), "В PNG");
    EXPECT_EQ(filled.text(Language::fr), "Convertir");
    EXPECT_EQ(formatted(convert, "%@ %d").text(Language::en), "Convert to %@ %d");
    constexpr Phrase twice("%@-%@", "%@", "%@", "%@");
    EXPECT_EQ(formatted(twice, "x").text(Language::en), "x-x");
}

TEST(ActionsKeychain, FallsBackToMemoryWhenTheSecretServiceIsAway) {
    auto real = std::make_shared<MemoryKeychain>();
    auto memory = std::make_shared<MemoryKeychain>();
    int probes = 0;
    ActionsKeychain away(real, [&] { ++probes; return false; }, memory);
    EXPECT_FALSE(away.remembered());
    EXPECT_EQ(away.add("s", "a", "k"), KeychainStatus::success);
    EXPECT_EQ(away.find("s", "a").value(), "k");
    EXPECT_EQ(memory->count(), 1u);
    EXPECT_EQ(real->count(), 0u);
    EXPECT_EQ(away.remembered(), false);

    ActionsKeychain there(real, [&] { ++probes; return true; }, memory);
    EXPECT_EQ(there.remove("s", "a"), KeychainStatus::itemNotFound);
    EXPECT_EQ(there.remembered(), true);
    EXPECT_EQ(probes, 2);
}
