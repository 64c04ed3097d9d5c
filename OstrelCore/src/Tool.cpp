// SPDX-License-Identifier: MIT
#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/Tool.h>

#include <exception>

namespace ostrel {

Result<ToolPreview> Tool::preview(const JSONValue&, const ToolContext&) { return ToolPreview{spec().title, {}, 0, {}}; }

Result<void> Tool::undo(const UndoRecord&, const ToolContext&)
{
    return OstrelError::notUndoable(spec().name.rawValue());
}

FunctionTool::FunctionTool(ToolSpec spec, PreviewBody previewBody, UndoBody undoBody, Body body)
    : m_spec(std::move(spec))
    , m_previewBody(std::move(previewBody))
    , m_undoBody(std::move(undoBody))
    , m_body(std::move(body))
{
}

namespace {

// Closures come from other modules; their exceptions stop here as the errors they map to.
template <typename T, typename Call>
Result<T> guarded(Call&& call)
{
    try {
        return call();
    } catch (...) {
        return OstrelError::from(std::current_exception());
    }
}

} // namespace

Result<ToolPreview> FunctionTool::preview(const JSONValue& arguments, const ToolContext& context)
{
    if (!m_previewBody)
        return Tool::preview(arguments, context);
    return guarded<ToolPreview>([&] { return m_previewBody(arguments, context); });
}

Result<ToolOutput> FunctionTool::run(const JSONValue& arguments, const ToolContext& context)
{
    if (!m_body)
        return OstrelError::failed(m_spec.name.rawValue() + " has no body", false);
    return guarded<ToolOutput>([&] { return m_body(arguments, context); });
}

Result<void> FunctionTool::undo(const UndoRecord& record, const ToolContext& context)
{
    if (!m_undoBody)
        return Tool::undo(record, context);
    return guarded<void>([&] { return m_undoBody(record, context); });
}

} // namespace ostrel
