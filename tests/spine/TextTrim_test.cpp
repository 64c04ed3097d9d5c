// SPDX-License-Identifier: MIT
#include "spine/TextTrim.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelmora;

TEST(TextTrim, WhiteSpaceAndBlanksAtEitherEnd) {
    struct Case {
        std::string text;
        std::string white;  // trimWhite
        std::string blanks; // trimBlanks
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {" \t two words \t ", "two words", "two words"},
        // Line breaks go with white space and stay with blanks.
        {"\n line \r\n", "line", "\n line \r\n"},
        {" \n ", "", "\n"},
        // No-break, ideographic and other Unicode spaces, U+2028 a line separator.
        {"\u00A0\u3000слово\u2009\u00A0", "слово", "слово"},
        {"\u2028x\u2028", "x", "\u2028x\u2028"},
        // Inside stays as written.
        {"a \n\t b", "a \n\t b", "a \n\t b"},
        // A byte that is no character ends the cut; it is never taken for white space.
        {" \x80 a \xC3 ", "\x80 a \xC3", "\x80 a \xC3"},
        {"\xE3\x80 ", "\xE3\x80", "\xE3\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimWhite(c.text), c.white) << c.text;
        EXPECT_EQ(trimBlanks(c.text), c.blanks) << c.text;
    }
}
