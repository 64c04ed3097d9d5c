// SPDX-License-Identifier: MIT
#pragma once

// The previews, runs and undos of the file tools; MacFileTools.cpp puts them together with
// their declarations.

#include <OstrelMac/MacFileTools.h>

namespace ostrel::filetools {

using Env = MacFileTools::Environment;

Result<ToolOutput> list(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> info(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> search(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> readText(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> largeFiles(const JSONValue& input, const ToolContext& context, const Env& env);

Result<ToolPreview> makeFolderPreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> makeFolder(const JSONValue& input, const ToolContext& context, const Env& env);
Result<void> undoMakeFolder(const UndoRecord& record, const ToolContext& context);

Result<ToolPreview> copyPreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> copy(const JSONValue& input, const ToolContext& context, const Env& env);
Result<void> undoCopy(const UndoRecord& record, const ToolContext& context, const Env& env);

Result<ToolPreview> movePreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> move(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolPreview> renamePreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> rename(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolPreview> sortPreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> sort(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolPreview> datePreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> renameByDate(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolPreview> collectPreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> collect(const JSONValue& input, const ToolContext& context, const Env& env);

Result<ToolPreview> trashPreview(const JSONValue& input, const ToolContext& context, const Env& env);
Result<ToolOutput> trash(const JSONValue& input, const ToolContext& context, const Env& env);
Result<void> undoTrash(const UndoRecord& record, const ToolContext& context, const Env& env);

// The call's cancellation as the error a run reports.
inline bool cancelled(const ToolContext& context) { return context.stop.stop_requested(); }

} // namespace ostrel::filetools
