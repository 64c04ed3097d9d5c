// SPDX-License-Identifier: MIT
#include "faceunlock/FacePhrases.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(FacePhrasesTest, EveryTextIsThereInFourLanguages) {
    namespace P = FacePhrases;
    for (const Phrase* phrase :
         {&P::needsCamera, &P::cameraHow, &P::needsTyping, &P::typingHow, &P::allow, &P::title,
          &P::afterRestart, &P::needsAccess, &P::accessHow, &P::setUpAgain, &P::needsScan, &P::scan,
          &P::unlocked, &P::turnedOff, &P::passwordChanged, &P::enterPassword,
          &P::enterPasswordHint, &P::blink}) {
        for (const Language language : kAllLanguages)
            EXPECT_FALSE(phrase->text(language).empty()) << phrase->en();
        EXPECT_EQ(phrase->en().find("Mac"), std::string_view::npos) << phrase->en();
    }
    EXPECT_EQ(P::enterPassword.ru(), P::enterPassword.uk());
    EXPECT_EQ(P::title.text(Language::fr), "Déverrouillage facial");
}
