// SPDX-License-Identifier: MIT
#include "faceunlock/FaceSetupModel.h"
#include "faceunlock/SetupPhrases.h"

#include "host/ManualRunLoop.h"

#include "FacePrints.h"

#include <gtest/gtest.h>

#include <deque>

using namespace pelmora;
using namespace std::chrono_literals;
using pelmora::test::axis;
using pelmora::test::printAt;
using Step = FaceSetupModel::Step;
using Hint = FaceSetupModel::Hint;

namespace {

class FaceSetupModelTest : public testing::Test {
protected:
    ManualRunLoop loop;
    bool allowed = true;
    bool available = true;
    bool keychainWrites = true;
    int cameraStarts = 0;
    int cameraStops = 0;
    int printEvery = 0;
    FaceCamera::Handler handler;
    std::vector<std::string> checked;
    std::vector<std::pair<std::vector<FacePrint>, std::string>> stored;
    std::vector<std::string> replaced;
    int saves = 0;
    int closes = 0;
    std::deque<std::function<void()>> jobs;

    std::unique_ptr<FaceSetupModel> make(bool passwordOnly = false) {
        return std::make_unique<FaceSetupModel>(
            FaceSetupModel::Hosts{
                loop,
                [this](int every, FaceCamera::Handler h) {
                    ++cameraStarts;
                    printEvery = every;
                    handler = std::move(h);
                },
                [this] { ++cameraStops; },
                [this] { return allowed; },
                [this] { return available; },
                [this](std::string_view password) {
                    checked.emplace_back(password);
                    return password == "login secret";
                },
                [this](const std::vector<FacePrint>& prints, const std::string& password) {
                    stored.emplace_back(prints, password);
                    return keychainWrites;
                },
                [this](const std::string& password) {
                    replaced.push_back(password);
                    return keychainWrites;
                },
                [this] { ++saves; },
                [this](std::function<void()> job) { jobs.push_back(std::move(job)); }},
            passwordOnly, [this] { ++closes; });
    }

    // The camera's worker hands a frame over; it reaches the model through the loop.
    void frame(std::optional<FaceFrame> seen, Duration after = 100ms) {
        loop.advance(after);
        handler(std::move(seen));
        loop.runPending();
    }
    static FaceFrame face(std::optional<FacePrint> print, double size = 0.3, bool eyes = true) {
        FaceFrame made;
        made.print = std::move(print);
        made.size = size;
        if (eyes)
            made.eyes = 0.3;
        return made;
    }
    void finishBackground() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        loop.runPending();
    }
    void type(FaceSetupModel& model, std::string_view text) { model.typePassword(text); }
    // Twelve close-up prints, then four far ones: every one the same person, none a near copy.
    void scanToTheEnd(FaceSetupModel& model) {
        frame(face(axis(0)));
        for (int side = 1; side < 12; ++side)
            frame(face(printAt(0.85f, side)));
        for (int side = 12; side < 16; ++side)
            frame(face(printAt(0.85f, side), 0.2));
        ASSERT_EQ(model.step(), Step::password);
    }
};

TEST_F(FaceSetupModelTest, AScanWalksFromTheIntroductionToThePassword) {
    auto model = make();
    EXPECT_EQ(model->step(), Step::intro);
    model->begin();
    EXPECT_EQ(model->step(), Step::scanning);
    EXPECT_EQ(cameraStarts, 1);
    EXPECT_EQ(printEvery, 2);
    EXPECT_EQ(model->hint(), Hint::look);

    frame(std::nullopt);
    EXPECT_EQ(model->hint(), Hint::look);
    frame(face(axis(0), 0.19));
    EXPECT_EQ(model->hint(), Hint::closer);
    frame(face(axis(0), 0.3, false));
    EXPECT_EQ(model->hint(), Hint::look);
    EXPECT_TRUE(model->enrollment().prints.empty());
    // A frame without a print moves the hint but adds nothing.
    frame(face(std::nullopt));
    EXPECT_TRUE(model->enrollment().prints.empty());

    frame(face(axis(0)));
    EXPECT_EQ(model->hint(), Hint::move);
    frame(face(printAt(0.5f, 1)));
    EXPECT_EQ(model->hint(), Hint::onlyYou);
    for (int side = 1; side < 12; ++side)
        frame(face(printAt(0.85f, side)));
    EXPECT_EQ(model->enrollment().near(), 12);
    EXPECT_EQ(model->hint(), Hint::farther);
    EXPECT_FALSE(model->farStarted());
    EXPECT_DOUBLE_EQ(model->progress(), 12.0 / 16);
    // Still as close as before: lean back.
    frame(face(printAt(0.85f, 12), 0.3));
    EXPECT_TRUE(model->farStarted());
    EXPECT_EQ(model->hint(), Hint::farther);
    EXPECT_EQ(model->enrollment().far, 0);
    for (int side = 12; side < 16; ++side)
        frame(face(printAt(0.85f, side), 0.2));
    EXPECT_EQ(model->step(), Step::password);
    EXPECT_DOUBLE_EQ(model->progress(), 1.0);
    EXPECT_EQ(cameraStops, 1);
    // Frames still on their way change nothing.
    frame(face(printAt(0.85f, 20), 0.2));
    EXPECT_EQ(model->enrollment().prints.size(), 16U);
}

TEST_F(FaceSetupModelTest, AScanWithEnoughPrintsEndsWhenNoNewOneComes) {
    auto model = make();
    model->begin();
    frame(face(axis(0)));
    for (int side = 1; side < 8; ++side)
        frame(face(printAt(0.85f, side)));
    EXPECT_EQ(model->step(), Step::scanning);
    frame(std::nullopt, 9s);
    EXPECT_EQ(model->step(), Step::password);
}

TEST_F(FaceSetupModelTest, WithoutCameraOrRecognizerTheIntroductionStays) {
    allowed = false;
    auto model = make();
    model->begin();
    EXPECT_EQ(model->step(), Step::intro);
    EXPECT_TRUE(model->cameraDenied());
    EXPECT_EQ(cameraStarts, 0);
    allowed = true;
    model->begin();
    EXPECT_FALSE(model->cameraDenied());
    EXPECT_EQ(model->step(), Step::scanning);

    available = false;
    auto without = make();
    EXPECT_FALSE(without->recognizerAvailable());
    without->begin();
    EXPECT_EQ(without->step(), Step::intro);
}

TEST_F(FaceSetupModelTest, APasswordIsHeldForOneAttempt) {
    auto model = make();
    model->begin();
    scanToTheEnd(*model);
    // Nothing is checked for an empty field.
    model->submitPassword();
    EXPECT_FALSE(model->checking());
    EXPECT_TRUE(jobs.empty());

    type(*model, "wrong");
    EXPECT_EQ(model->passwordLength(), 5);
    model->submitPassword();
    EXPECT_TRUE(model->checking());
    // Return pressed again while the check runs, and typing then, do nothing.
    model->submitPassword();
    type(*model, "x");
    EXPECT_EQ(jobs.size(), 1U);
    finishBackground();
    EXPECT_FALSE(model->checking());
    EXPECT_TRUE(model->wrongPassword());
    EXPECT_FALSE(model->hasPassword());
    EXPECT_TRUE(stored.empty());

    type(*model, "login secret");
    model->submitPassword();
    EXPECT_FALSE(model->wrongPassword());
    finishBackground();
    EXPECT_EQ(model->step(), Step::done);
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].first.size(), 16U);
    EXPECT_EQ(stored[0].second, "login secret");
    EXPECT_FALSE(model->hasPassword());
    EXPECT_EQ(checked, (std::vector<std::string>{"wrong", "login secret"}));
}

TEST_F(FaceSetupModelTest, AFailedStoreKeepsThePasswordStepAndBothErrorsCanShow) {
    keychainWrites = false;
    auto model = make();
    model->begin();
    scanToTheEnd(*model);
    type(*model, "login secret");
    model->submitPassword();
    finishBackground();
    EXPECT_EQ(model->step(), Step::password);
    EXPECT_TRUE(model->failed());
    EXPECT_FALSE(model->hasPassword());
    EXPECT_EQ(saves, 0);
    type(*model, "nope");
    model->submitPassword();
    finishBackground();
    EXPECT_TRUE(model->failed());
    EXPECT_TRUE(model->wrongPassword());
}

TEST_F(FaceSetupModelTest, PasswordOnlyReplacesThePasswordAndNeverScans) {
    auto model = make(true);
    EXPECT_EQ(model->step(), Step::password);
    type(*model, "login ");
    type(*model, "secret");
    model->erasePasswordBackward();
    type(*model, "t");
    model->submitPassword();
    finishBackground();
    EXPECT_EQ(replaced, (std::vector<std::string>{"login secret"}));
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(model->step(), Step::done);
    EXPECT_EQ(cameraStarts, 0);
}

TEST_F(FaceSetupModelTest, RepeatedWrongPasswordsWaitLongerEachTime) {
    auto model = make(true);
    const auto wrong = [&] {
        type(*model, "guess");
        model->submitPassword();
        finishBackground();
    };
    wrong();
    wrong();
    EXPECT_FALSE(model->pausing());
    wrong();
    EXPECT_TRUE(model->pausing());
    // Submitting while the pause runs checks nothing.
    type(*model, "login secret");
    model->submitPassword();
    EXPECT_TRUE(jobs.empty());
    loop.advance(FaceSetupModel::firstPause);
    loop.runPending();
    EXPECT_FALSE(model->pausing());
    model->erasePasswordBackward();
    model->submitPassword();
    finishBackground();
    EXPECT_TRUE(model->pausing());
    loop.advance(FaceSetupModel::firstPause);
    loop.runPending();
    EXPECT_TRUE(model->pausing());
    loop.advance(FaceSetupModel::firstPause);
    loop.runPending();
    EXPECT_FALSE(model->pausing());
}

TEST_F(FaceSetupModelTest, ACheckEndingAfterTheWindowClosedIsDropped) {
    auto model = make(true);
    type(*model, "login secret");
    model->submitPassword();
    model.reset();
    finishBackground();
    ASSERT_EQ(replaced.size(), 1U);
    EXPECT_EQ(saves, 0);
}

TEST(SetupPhrasesTest, EveryTextIsThereInFourLanguages) {
    namespace P = SetupPhrases;
    for (const Phrase* phrase :
         {&P::introBody, &P::introSafety, &P::introPrivacy, &P::start, &P::cancel, &P::close,
          &P::look, &P::closer, &P::move, &P::farther, &P::onlyYou, &P::scanBody, &P::scanned,
          &P::passwordTitle, &P::passwordBody, &P::passwordPrompt, &P::wrongPassword,
          &P::couldNotSave, &P::continueTitle, &P::doneTitle, &P::doneBody, &P::done,
          &P::noRecognizer, &P::noCamera, &P::openSettings, &P::saved, &P::notSaved, &P::scanAgain,
          &P::setUp, &P::remove})
        for (const Language language : kAllLanguages)
            EXPECT_FALSE(phrase->text(language).empty()) << phrase->en();
    EXPECT_EQ(P::scanBody.text(Language::fr),
              "Gardez votre visage dans le cercle jusqu’à ce que l’anneau soit plein.");
    EXPECT_EQ(P::couldNotSave.text(Language::uk), "Не вдалося зберегти у звʼязку ключів");
    EXPECT_NE(P::introBody.text(Language::ru).find("PELMORA"), std::string_view::npos);
}

} // namespace
