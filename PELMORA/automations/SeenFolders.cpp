// SPDX-License-Identifier: MIT
#include "automations/SeenFolders.h"

#include "Base/Files.h"
#include "Base/FolderSweep.h"
#include "OstrelCore/JSONValue.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

// What a damaged, hand-edited or endless file could make of the list of made files.
constexpr std::size_t kMadeLimit = 1000;

std::string seenUuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::optional<QUuid> seenUuid(const JSONValue& value) {
    const std::string* text = value.asString();
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QLatin1String(text->data(), static_cast<qsizetype>(text->size())));
    if (id.isNull())
        return std::nullopt;
    return id;
}

std::optional<std::set<std::string>> seenNames(const JSONValue& value) {
    const JSONArray* names = value.asArray();
    if (!names)
        return std::nullopt;
    std::set<std::string> out;
    for (const JSONValue& name : *names) {
        const std::string* entry = name.asString();
        if (!entry)
            return std::nullopt;
        out.insert(*entry);
    }
    return out;
}

std::optional<std::set<QUuid>> seenIds(const JSONValue* value) {
    const JSONArray* ids = value ? value->asArray() : nullptr;
    if (!ids)
        return std::nullopt;
    std::set<QUuid> out;
    for (const JSONValue& entry : *ids) {
        const auto id = seenUuid(entry);
        if (!id)
            return std::nullopt;
        out.insert(*id);
    }
    return out;
}

JSONArray seenIdsValue(const std::set<QUuid>& ids) {
    JSONArray out;
    for (const QUuid& id : ids)
        out.push_back(JSONValue(seenUuidText(id)));
    return out;
}

JSONValue seenRunValue(const SeenFolders::Run& run) {
    JSONArray files;
    for (const auto& file : run.event.files)
        files.push_back(JSONValue(file.string()));
    JSONObject values;
    for (const auto& [key, value] : run.event.values)
        values.set(key, JSONValue(value));
    JSONArray moves;
    for (const auto& [from, to] : run.moves)
        moves.push_back(JSONValue(JSONArray{JSONValue(from.string()), JSONValue(to.string())}));
    JSONObject object{{"id", JSONValue(run.id)},
                      {"automation", JSONValue(seenUuidText(run.automation))},
                      {"step", JSONValue(static_cast<std::int64_t>(run.step))},
                      {"origin", JSONValue(run.origin)},
                      {"title", JSONValue(run.event.title)},
                      {"files", JSONValue(std::move(files))},
                      {"values", JSONValue(std::move(values))},
                      {"madeBy", JSONValue(seenIdsValue(run.madeBy))},
                      {"moves", JSONValue(std::move(moves))}};
    if (run.event.text)
        object.set("text", JSONValue(*run.event.text));
    return JSONValue(std::move(object));
}

std::optional<SeenFolders::Run> seenRun(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object)
        return std::nullopt;
    SeenFolders::Run run;
    const JSONValue* id = object->find("id");
    const JSONValue* automation = object->find("automation");
    const JSONValue* step = object->find("step");
    const JSONValue* origin = object->find("origin");
    const JSONValue* title = object->find("title");
    const JSONValue* files = object->find("files");
    const JSONValue* values = object->find("values");
    const JSONValue* moves = object->find("moves");
    const JSONValue* text = object->find("text");
    if (!id || !id->asInt() || *id->asInt() <= 0 || !automation || !step || !step->asInt() || *step->asInt() < 0 ||
        !origin || !origin->asString() || !title || !title->asString() || !files || !files->asArray() || !values ||
        !values->asObject() || !moves || !moves->asArray() || (text && !text->asString()))
        return std::nullopt;
    const auto automationId = seenUuid(*automation);
    const auto madeBy = seenIds(object->find("madeBy"));
    if (!automationId || !madeBy)
        return std::nullopt;
    run.id = static_cast<std::uint64_t>(*id->asInt());
    run.automation = *automationId;
    run.step = static_cast<std::size_t>(*step->asInt());
    run.origin = *origin->asString();
    run.event.title = *title->asString();
    run.madeBy = *madeBy;
    if (text)
        run.event.text = *text->asString();
    for (const JSONValue& file : *files->asArray()) {
        if (!file.asString())
            return std::nullopt;
        run.event.files.emplace_back(*file.asString());
    }
    for (const auto& [key, entry] : *values->asObject()) {
        if (!entry.asString())
            return std::nullopt;
        run.event.values[key] = *entry.asString();
    }
    for (const JSONValue& move : *moves->asArray()) {
        const JSONArray* pair = move.asArray();
        if (!pair || pair->size() != 2 || !(*pair)[0].asString() || !(*pair)[1].asString())
            return std::nullopt;
        run.moves.emplace_back(*(*pair)[0].asString(), *(*pair)[1].asString());
    }
    return run;
}

} // namespace

SeenFolders::SeenFolders(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path SeenFolders::beside(const std::filesystem::path& automationsFile) {
    return automationsFile.parent_path() / "automations-folders.json";
}

void SeenFolders::read() {
    m_folders.clear();
    m_runs.clear();
    m_made.clear();
    m_dirty = false;
    if (m_file.empty())
        return;
    if (const auto swept = base::sweepTemporariesOf(m_file); swept.error)
        std::fprintf(stderr, "PELMORA: the watched folders' file was not swept: %s\n", swept.error->description.c_str());
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_file, error)))
        return;
    const auto text = base::readRegularFile(m_file);
    std::optional<JSONValue> parsed;
    if (text)
        if (auto value = JSONValue::parse(*text))
            parsed = std::move(*value);
    const JSONObject* object = parsed ? parsed->asObject() : nullptr;
    // The first form held the folders alone, each name beside its list.
    const JSONValue* nested = object ? object->find("folders") : nullptr;
    const JSONObject* folderList = nested && nested->asObject() ? nested->asObject() : object;
    std::map<std::string, std::set<std::string>> folders;
    std::vector<Run> runs;
    std::map<std::string, std::set<QUuid>> made;
    bool whole = folderList != nullptr;
    if (folderList)
        for (const auto& [folder, value] : *folderList) {
            auto names = seenNames(value);
            if (!names) {
                whole = false;
                break;
            }
            folders[folder] = std::move(*names);
        }
    if (whole && folderList != object) {
        const JSONValue* runList = object->find("runs");
        const JSONValue* madeList = object->find("made");
        whole = runList && runList->asArray() && madeList && madeList->asObject();
        if (whole)
            for (const JSONValue& entry : *runList->asArray()) {
                auto run = seenRun(entry);
                if (!run) {
                    whole = false;
                    break;
                }
                runs.push_back(std::move(*run));
            }
        if (whole)
            for (const auto& [file, by] : *madeList->asObject()) {
                auto ids = seenIds(&by);
                if (!ids) {
                    whole = false;
                    break;
                }
                made[file] = std::move(*ids);
            }
    }
    if (!whole) {
        (void)base::setAside(m_file, base::SystemClock::shared());
        return;
    }
    m_folders = std::move(folders);
    m_runs = std::move(runs);
    m_made = std::move(made);
    for (const Run& run : m_runs)
        m_nextRun = std::max(m_nextRun, run.id + 1);
}

std::optional<std::set<std::string>> SeenFolders::of(const std::string& folder) const {
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return std::nullopt;
    return found->second;
}

void SeenFolders::remember(const std::string& folder, std::set<std::string> names) {
    auto [kept, added] = m_folders.try_emplace(folder);
    if (added || kept->second != names) {
        kept->second = std::move(names);
        m_dirty = true;
    }
    commit();
}

void SeenFolders::forget(const std::string& folder) {
    if (m_folders.erase(folder) > 0)
        m_dirty = true;
    commit();
}

std::uint64_t SeenFolders::begin(Run run) {
    run.id = m_nextRun++;
    const std::uint64_t id = run.id;
    m_runs.push_back(std::move(run));
    m_dirty = true;
    return id;
}

SeenFolders::Run* SeenFolders::run(std::uint64_t id) {
    const auto found = std::find_if(m_runs.begin(), m_runs.end(), [id](const Run& run) { return run.id == id; });
    if (found == m_runs.end())
        return nullptr;
    // Whoever asks for it changes it.
    m_dirty = true;
    return &*found;
}

void SeenFolders::end(std::uint64_t id) {
    if (std::erase_if(m_runs, [id](const Run& run) { return run.id == id; }) > 0)
        m_dirty = true;
}

bool SeenFolders::pending(const QUuid& automation, const std::string& origin) const {
    return std::any_of(m_runs.begin(), m_runs.end(),
                       [&](const Run& run) { return run.automation == automation && run.origin == origin; });
}

std::optional<std::set<QUuid>> SeenFolders::madeBy(const std::filesystem::path& file) const {
    const auto found = m_made.find(file.string());
    if (found == m_made.end())
        return std::nullopt;
    return found->second;
}

void SeenFolders::made(const std::filesystem::path& file, std::set<QUuid> by) {
    if (m_made.size() >= kMadeLimit && !m_made.contains(file.string()))
        m_made.erase(m_made.begin());
    m_made[file.string()] = std::move(by);
    m_dirty = true;
}

void SeenFolders::told(const std::filesystem::path& file) {
    if (m_made.erase(file.string()) > 0)
        m_dirty = true;
}

void SeenFolders::keepMadeIn(const std::set<std::string>& folders) {
    // A file a run has yet to move there is kept, whether or not it is there yet.
    std::set<std::string> planned;
    for (const Run& run : m_runs)
        for (const auto& [from, to] : run.moves)
            planned.insert(to.string());
    if (std::erase_if(m_made, [&](const auto& entry) {
            const std::filesystem::path file(entry.first);
            std::error_code error;
            return !folders.contains(file.parent_path().string()) ||
                   (!planned.contains(entry.first) && !std::filesystem::exists(std::filesystem::symlink_status(file, error)));
        }) > 0)
        m_dirty = true;
}

void SeenFolders::commit() {
    if (m_dirty)
        write();
}

void SeenFolders::write() {
    m_dirty = false;
    if (m_file.empty())
        return;
    JSONObject folders;
    for (const auto& [folder, names] : m_folders) {
        JSONArray list;
        for (const std::string& name : names)
            list.push_back(JSONValue(name));
        folders.set(folder, JSONValue(std::move(list)));
    }
    JSONArray runs;
    for (const Run& run : m_runs)
        runs.push_back(seenRunValue(run));
    JSONObject made;
    for (const auto& [file, by] : m_made)
        made.set(file, JSONValue(seenIdsValue(by)));
    JSONObject object{{"folders", JSONValue(std::move(folders))},
                      {"runs", JSONValue(std::move(runs))},
                      {"made", JSONValue(std::move(made))}};
    base::makePrivateFolders(m_file.parent_path());
    // A failed write leaves the last state: the next start may tell a file twice, never lose one.
    (void)base::writeFileAtomically(m_file, JSONValue(std::move(object)).serialized(false), 0600);
}

} // namespace pelmora
