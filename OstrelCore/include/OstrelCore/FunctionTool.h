// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Tool.h>

#include <functional>
#include <memory>

namespace ostrel {

// A tool made of closures: how the engine's own tool sets and the application's assistant
// tools are written. The closures must be safe to call from several threads at once. An
// exception a closure throws is turned into its OstrelError (OstrelError::from) here.
class FunctionTool final : public Tool {
public:
    using PreviewBody = std::function<Result<ToolPreview>(const JSONValue&, const ToolContext&)>;
    using Body = std::function<Result<ToolOutput>(const JSONValue&, const ToolContext&)>;
    using UndoBody = std::function<Result<void>(const UndoRecord&, const ToolContext&)>;

    // previewBody and undoBody may be empty: the defaults of Tool apply.
    FunctionTool(ToolSpec spec, PreviewBody previewBody, UndoBody undoBody, Body body);

    static std::shared_ptr<FunctionTool> make(ToolSpec spec, Body body, PreviewBody previewBody = {},
                                              UndoBody undoBody = {})
    {
        return std::make_shared<FunctionTool>(std::move(spec), std::move(previewBody), std::move(undoBody),
                                              std::move(body));
    }

    const ToolSpec& spec() const override { return m_spec; }
    Result<ToolPreview> preview(const JSONValue& arguments, const ToolContext& context) override;
    Result<ToolOutput> run(const JSONValue& arguments, const ToolContext& context) override;
    Result<void> undo(const UndoRecord& record, const ToolContext& context) override;

private:
    const ToolSpec m_spec;
    const PreviewBody m_previewBody;
    const UndoBody m_undoBody;
    const Body m_body;
};

} // namespace ostrel
