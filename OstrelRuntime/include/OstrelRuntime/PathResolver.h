// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>
#include <OstrelCore/URL.h>

#include <string_view>

namespace ostrel {

// Turns path text written by a model or the person into a file URL. Four forms are taken:
// an absolute path, "~", "~/" followed by a path below the home folder, and a file URL of
// this machine. Nothing is standardised or resolved and no file is touched: whether the place
// may be used is the access guard's question. A pure function, callable from any thread.
class PathResolver {
public:
    PathResolver() = delete;

    // White space and line breaks around the text are ignored. Fails with invalidValue:
    // "an empty or invalid path" (nothing left, or a NUL character), or the trimmed text
    // followed by " is not an absolute path" (any other form: a relative path, "~name/...",
    // a URL of another scheme or of another host).
    static Result<URL> url(std::string_view text, const URL& home);
};

} // namespace ostrel
