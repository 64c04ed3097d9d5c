// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/CodeOutline.h>

#include "LinePattern.h"

#include <memory>
#include <vector>

namespace ostrel {

// How one family of brace languages is outlined: its declaration patterns, tried in order on
// each cleaned line (group 1 the name; with a group named "detail", that group the detail and
// group 2 the name), and how it writes strings and comments. Built once, read-only after.
struct OutlineRules {
    struct Entry {
        std::unique_ptr<LinePattern> pattern;
        CodeOutline::Kind kind;
        bool hasDetail;
    };
    struct Flags {
        bool singleQuoteStrings = false; // '…' is a string that ends on its line
        bool backtickStrings = false;    // `…` is a string that may span lines
        bool tripleQuoteStrings = false; // """…""" is a string that may span lines
        bool hashComments = false;       // "#" starts a comment, except right after "$"
        bool topLevelMethods = false;    // a method pattern counts outside a type body too
    };

    std::vector<Entry> patterns;
    Flags flags;

    static const OutlineRules& swift();
    static const OutlineRules& script();
    static const OutlineRules& go();
    static const OutlineRules& rust();
    static const OutlineRules& cFamily();
    static const OutlineRules& java();
    static const OutlineRules& kotlin();
    static const OutlineRules& php();
    static const OutlineRules& shell();
    static const OutlineRules& generic();
};

// The single patterns of the indentation, keyword and make-target outliners.
struct OutlinePatterns {
    std::unique_ptr<LinePattern> pythonClass;
    std::unique_ptr<LinePattern> pythonDef;
    std::unique_ptr<LinePattern> pythonConstant;
    std::unique_ptr<LinePattern> rubyClass;
    std::unique_ptr<LinePattern> rubyDef;
    std::unique_ptr<LinePattern> rubyOpens;
    std::unique_ptr<LinePattern> makeTarget;

    static const OutlinePatterns& shared();
};

} // namespace ostrel
