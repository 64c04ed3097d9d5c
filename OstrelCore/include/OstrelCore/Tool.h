// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Origin.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/ToolCall.h>
#include <OstrelCore/ToolOutput.h>
#include <OstrelCore/ToolPreview.h>
#include <OstrelCore/ToolSpec.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace ostrel {

// What a running tool may use; the runtime builds one for every preview, run and undo.
struct ToolContext {
    // A progress report: an optional fraction and an optional detail. May be called any number
    // of times from any thread while the run lasts; it returns at once.
    using Progress = std::function<void(std::optional<double> fraction, std::optional<std::string> detail)>;

    ToolCall call; // during an undo, made up by the runtime with the record's payload as arguments
    Origin origin;
    std::shared_ptr<AccessGuard> access; // every file path and host goes through it
    Progress progress;
    // Fires when the call is cancelled or runs out of time; long work looks at it.
    std::stop_token stop;

    void report(std::optional<double> fraction, std::optional<std::string> detail = std::nullopt) const
    {
        if (progress)
            progress(fraction, std::move(detail));
    }
};

// A tool as the engine sees it: describe yourself, preview a call, run it, undo it. Held by
// shared pointer; one tool may be asked to preview, run or undo from several threads at once.
// spec() must not change while the tool is registered.
class Tool {
public:
    virtual ~Tool() = default;

    virtual const ToolSpec& spec() const = 0;
    // By default the spec's title with no changes, whatever the arguments.
    virtual Result<ToolPreview> preview(const JSONValue& arguments, const ToolContext& context);
    virtual Result<ToolOutput> run(const JSONValue& arguments, const ToolContext& context) = 0;
    // By default notUndoable naming the tool.
    virtual Result<void> undo(const UndoRecord& record, const ToolContext& context);
};

} // namespace ostrel
