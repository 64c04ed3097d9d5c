// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Glob patterns that scope project rules ("*.ts", "src/**/*.c", "{a,b}/[!.]*"), matched against
// paths relative to the project root with "/" between folders. Pure; any thread.
class Glob {
public:
    Glob() = delete;

    // The ICU expression for a glob, anchored at both ends. A glob without "/" matches a name
    // in any folder; "**/" spans zero or more folders, "**" anything, "*" and "?" stay within
    // one name; braces choose, brackets make a class ("!" negates), everything else is literal.
    // Never fails, but the result may not compile (an unbalanced "{", say).
    static std::string regex(std::string_view glob);

    // Whether the whole path matches. Surrounding white space, one leading "./" and then one
    // leading "/" of the glob are ignored. An empty glob, an expression that does not compile
    // and a match that runs past the step limit all count as no match. Case-sensitive.
    static bool matches(std::string_view glob, std::string_view path);
};

} // namespace ostrel
