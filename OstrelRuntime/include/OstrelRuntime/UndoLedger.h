// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/SavedFile.h>
#include <OstrelCore/SerialExecutor.h>
#include <OstrelCore/ToolOutput.h>

#include <Base/Clock.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel {

// Each task's stack of undo records, newest on top, for the tasks that most recently received a
// record, kept across launches in "undo.json" (0600, written whole and atomically after every
// change). Each record is stored with the places its run wrote ("scope", canonical paths), so an
// undo after a relaunch is held to them as in the launch that made it. A file that does not
// decode is set aside and the ledger starts empty. Trouble with the file never reaches the
// caller: the ledger goes on in memory and writes again at the next change. Thread-safe;
// operations run one at a time, in call order, and each has finished, its save included, when
// it returns.
class UndoLedger {
public:
    // Tasks kept; a push beyond this forgets the least recently pushed task.
    static constexpr std::size_t keptTasks = 30;

    // A record and the places its run wrote. Stored as the record's object with "scope": [path,
    // ...] added; a record stored without it (by an earlier version) reads with no scope.
    struct Entry {
        UndoRecord record;
        std::optional<std::vector<std::string>> scope;

        bool operator==(const Entry&) const = default;
    };

    // With a folder, loads "undo.json" from it (the folder is not created); without one, memory
    // only. `clock` dates the name a damaged file is set aside under and must outlive the ledger.
    explicit UndoLedger(std::optional<std::filesystem::path> directory,
                          const base::Clock& clock = base::SystemClock::shared())
    {
        if (!directory)
            return;
        m_file = *directory / "undo.json";
        if (auto saved = SavedFile::load<JSONValue>(m_file, clock)) {
            if (auto decoded = decode(*saved)) {
                m_stacks = std::move(decoded->first);
                m_order = std::move(decoded->second);
            } else {
                SavedFile::setAside(*m_file, clock);
            }
        }
    }
    UndoLedger(const UndoLedger&) = delete;
    UndoLedger& operator=(const UndoLedger&) = delete;

    // A record pushed without its places is kept, but the runtime will not undo it.
    void push(UndoRecord record, std::string taskID) { push(Entry{std::move(record), std::nullopt}, std::move(taskID)); }

    void push(Entry entry, std::string taskID)
    {
        run([&] {
            m_stacks[taskID].push_back(std::move(entry));
            forget(taskID);
            m_order.push_back(taskID);
            while (m_order.size() > keptTasks) {
                m_stacks.erase(m_order.front());
                m_order.erase(m_order.begin());
            }
            save();
        });
    }

    // The task's newest record, taken off its stack; nothing (and no write) when it has none.
    std::optional<UndoRecord> pop(const std::string& taskID)
    {
        auto taken = take(taskID);
        return taken ? std::optional<UndoRecord>(std::move(taken->record)) : std::nullopt;
    }

    // The same with the record's places.
    std::optional<Entry> take(const std::string& taskID)
    {
        return run([&]() -> std::optional<Entry> {
            auto stack = m_stacks.find(taskID);
            if (stack == m_stacks.end() || stack->second.empty())
                return std::nullopt;
            std::optional<Entry> top(std::move(stack->second.back()));
            stack->second.pop_back();
            if (stack->second.empty()) {
                m_stacks.erase(stack);
                forget(taskID);
            }
            save();
            return top;
        });
    }

    // Oldest first; empty for an unknown task.
    std::vector<UndoRecord> records(const std::string& taskID) const
    {
        return run([&] {
            std::vector<UndoRecord> out;
            if (auto stack = m_stacks.find(taskID); stack != m_stacks.end())
                for (const Entry& entry : stack->second)
                    out.push_back(entry.record);
            return out;
        });
    }

    // Oldest first, with their places; empty for an unknown task.
    std::vector<Entry> entries(const std::string& taskID) const
    {
        return run([&] {
            auto stack = m_stacks.find(taskID);
            return stack == m_stacks.end() ? std::vector<Entry>{} : stack->second;
        });
    }

    // The task that most recently received a record, while it still has records.
    std::optional<std::string> lastTask() const
    {
        return run([&] { return m_order.empty() ? std::nullopt : std::optional<std::string>(m_order.back()); });
    }

    // Forgets the task's records; writes the file even when there were none.
    void clear(const std::string& taskID)
    {
        run([&] {
            m_stacks.erase(taskID);
            forget(taskID);
            save();
        });
    }

private:
    using Stacks = std::map<std::string, std::vector<Entry>>;

    template <typename Body>
    std::invoke_result_t<Body&> run(Body body) const
    {
        auto done = m_serial.submit(std::move(body));
        return done.get(); // the executor only refuses while the ledger is being destroyed
    }

    void forget(const std::string& taskID) { std::erase(m_order, taskID); }

    void save() const
    {
        if (!m_file)
            return;
        JSONObject stacks;
        for (const auto& [task, records] : m_stacks) {
            JSONArray stored;
            stored.reserve(records.size());
            for (const auto& entry : records) {
                JSONValue record = entry.record.toJSON();
                if (entry.scope)
                    if (JSONObject* fields = record.asObject())
                        fields->set("scope", JSONArray(entry.scope->begin(), entry.scope->end()));
                stored.push_back(std::move(record));
            }
            stacks.set(task, std::move(stored));
        }
        JSONArray order(m_order.begin(), m_order.end());
        (void)SavedFile::save(*m_file, JSONObject{{"stacks", std::move(stacks)}, {"order", std::move(order)}}, 0600);
    }

    // Both keys required; every record must decode.
    static std::optional<std::pair<Stacks, std::vector<std::string>>> decode(const JSONValue& saved)
    {
        const JSONObject* stacks = saved["stacks"].asObject();
        const JSONArray* order = saved["order"].asArray();
        if (!stacks || !order)
            return std::nullopt;
        std::pair<Stacks, std::vector<std::string>> decoded;
        for (const auto& [task, stored] : *stacks) {
            const JSONArray* records = stored.asArray();
            if (!records)
                return std::nullopt;
            auto& stack = decoded.first[task];
            for (const auto& record : *records) {
                auto value = UndoRecord::fromJSON(record);
                if (!value)
                    return std::nullopt;
                Entry entry{std::move(*value), std::nullopt};
                if (const JSONValue* scope = record.find("scope"); scope && !scope->isNull()) {
                    const JSONArray* places = scope->asArray();
                    if (!places)
                        return std::nullopt;
                    entry.scope.emplace();
                    for (const auto& place : *places) {
                        const std::string* path = place.asString();
                        if (!path)
                            return std::nullopt;
                        entry.scope->push_back(*path);
                    }
                }
                stack.push_back(std::move(entry));
            }
        }
        for (const auto& task : *order) {
            const std::string* text = task.asString();
            if (!text)
                return std::nullopt;
            decoded.second.push_back(*text);
        }
        return decoded;
    }

    Stacks m_stacks;
    std::vector<std::string> m_order; // least recently pushed first, each task once
    std::optional<std::filesystem::path> m_file;
    // Declared last: it finishes its jobs before the members they use go away.
    mutable SerialExecutor m_serial{"ostrel-undo"};
};

} // namespace ostrel
