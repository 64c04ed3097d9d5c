// SPDX-License-Identifier: MIT
#include "clipboard/ClipItem.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <filesystem>

namespace pelmora {

namespace {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

constexpr std::string_view kKindNames[] = {"text", "link", "image", "files", "color"};

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

std::string ClipItem::newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::string_view ClipItem::name(Kind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<ClipItem::Kind> ClipItem::kindNamed(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (kKindNames[i] == name)
            return static_cast<Kind>(i);
    return std::nullopt;
}

std::string ClipItem::title() const {
    switch (kind) {
    case Kind::image:
        return std::to_string(width.value_or(0)) + " \u00D7 " + std::to_string(height.value_or(0));
    case Kind::files: {
        if (!files || files->empty())
            return {};
        std::string first = std::filesystem::path(files->front()).filename().string();
        if (files->size() == 1)
            return first;
        return first + " +" + std::to_string(files->size() - 1);
    }
    default: {
        const QString trimmed = QString::fromStdString(text.value_or(std::string())).trimmed();
        qsizetype start = 0;
        for (qsizetype i = 0; i <= trimmed.size(); ++i) {
            if (i < trimmed.size() && !isLineBreak(trimmed[i]))
                continue;
            const QString piece = trimmed.mid(start, i - start);
            if (!piece.trimmed().isEmpty())
                return piece.toStdString();
            start = i + 1;
        }
        return {};
    }
    }
}

ClipItem::Kind ClipClassify::kind(std::string_view trimmed) {
    const QString s = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
    bool spaced = false;
    for (QChar c : s)
        spaced = spaced || c.isSpace() || isLineBreak(c);
    if (!spaced && !s.isEmpty()) {
        const QUrl url(s, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto"))
            return ClipItem::Kind::link;
    }
    static const QRegularExpression hex(QStringLiteral("^#?([0-9a-fA-F]{6}|[0-9a-fA-F]{3}|[0-9a-fA-F]{8})$"));
    static const QRegularExpression rgb(
        QStringLiteral("^rgba?\\(\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*(,\\s*[\\d.]+\\s*)?\\)$"));
    if (hex.match(s).hasMatch() || rgb.match(s).hasMatch())
        return ClipItem::Kind::color;
    return ClipItem::Kind::text;
}

std::vector<ClipItem> ClipHistoryRules::trimmed(const std::vector<ClipItem>& items, int limit) {
    std::vector<ClipItem> kept;
    int unpinned = 0;
    for (const ClipItem& item : items) {
        if (item.pinned) {
            kept.push_back(item);
        } else if (++unpinned <= limit) {
            kept.push_back(item);
        }
    }
    return kept;
}

namespace ClipJSON {

std::string text(const JSONValue& value) {
    // A "/" can only stand inside a string token: escaping each one keeps the text valid.
    const std::string plain = value.serialized(false);
    std::string out;
    out.reserve(plain.size());
    for (const char c : plain) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

std::string object(const std::vector<std::pair<std::string_view, JSONValue>>& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1)
            out += ',';
        out += text(JSONValue(std::string(key)));
        out += ':';
        out += text(value);
    }
    return out + "}";
}

std::string array(const std::vector<std::string>& elements) {
    std::string out = "[";
    for (const std::string& element : elements) {
        if (out.size() > 1)
            out += ',';
        out += element;
    }
    return out + "]";
}

} // namespace ClipJSON

std::optional<long long> ClipItem::storedCharacters() const {
    // "t:<count>:<sample>"
    if (!signature.starts_with("t:"))
        return std::nullopt;
    long long count = 0;
    std::size_t at = 2;
    for (; at < signature.size() && signature[at] >= '0' && signature[at] <= '9' && at < 20; ++at)
        count = count * 10 + (signature[at] - '0');
    if (at == 2 || at >= signature.size() || signature[at] != ':')
        return std::nullopt;
    return count;
}

std::string ClipItem::jsonText() const {
    std::vector<std::pair<std::string_view, JSONValue>> members;
    members.emplace_back("id", JSONValue(id));
    members.emplace_back("kind", JSONValue(std::string(name(kind))));
    if (text)
        members.emplace_back("text", JSONValue(*text));
    members.emplace_back("longText", JSONValue(longText));
    if (files) {
        JSONArray paths;
        for (const auto& path : *files)
            paths.emplace_back(path);
        members.emplace_back("files", JSONValue(std::move(paths)));
    }
    if (width)
        members.emplace_back("width", JSONValue(*width));
    if (height)
        members.emplace_back("height", JSONValue(*height));
    if (rich)
        members.emplace_back("rich", JSONValue(*rich));
    if (appID)
        members.emplace_back("appID", JSONValue(*appID));
    if (appName)
        members.emplace_back("appName", JSONValue(*appName));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
    members.emplace_back("date", JSONValue(static_cast<double>(micros) / 1e6));
    members.emplace_back("pinned", JSONValue(pinned));
    members.emplace_back("signature", JSONValue(signature));
    return ClipJSON::object(members);
}

JSONValue ClipItem::json() const {
    JSONObject object;
    object.set("id", JSONValue(id));
    object.set("kind", JSONValue(std::string(name(kind))));
    if (text)
        object.set("text", JSONValue(*text));
    object.set("longText", JSONValue(longText));
    if (files) {
        JSONArray paths;
        for (const auto& path : *files)
            paths.emplace_back(path);
        object.set("files", JSONValue(std::move(paths)));
    }
    if (width)
        object.set("width", JSONValue(*width));
    if (height)
        object.set("height", JSONValue(*height));
    if (rich)
        object.set("rich", JSONValue(*rich));
    if (appID)
        object.set("appID", JSONValue(*appID));
    if (appName)
        object.set("appName", JSONValue(*appName));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
    object.set("date", JSONValue(static_cast<double>(micros) / 1e6));
    object.set("pinned", JSONValue(pinned));
    object.set("signature", JSONValue(signature));
    return JSONValue(std::move(object));
}

std::optional<ClipItem> ClipItem::fromJSON(const JSONValue& value) {
    if (!value.isObject())
        return std::nullopt;
    ClipItem item;
    const JSONValue* id = value.find("id");
    const JSONValue* kind = value.find("kind");
    const JSONValue* longText = value.find("longText");
    const JSONValue* date = value.find("date");
    const JSONValue* pinned = value.find("pinned");
    const JSONValue* signature = value.find("signature");
    if (!id || !id->isString() || !kind || !kind->isString() || !longText || !longText->isBool() || !date ||
        !date->isNumber() || !pinned || !pinned->isBool() || !signature || !signature->isString())
        return std::nullopt;
    const auto parsedKind = kindNamed(*kind->asString());
    const double seconds = *date->asNumber();
    if (!parsedKind || !std::isfinite(seconds) || std::abs(seconds) > 1e12)
        return std::nullopt;
    item.id = *id->asString();
    item.kind = *parsedKind;
    item.longText = *longText->asBool();
    item.date = Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1e6)))));
    item.pinned = *pinned->asBool();
    item.signature = *signature->asString();
    auto optionalText = [&](const char* key, std::optional<std::string>& into) {
        const JSONValue* found = value.find(key);
        if (!found || found->isNull())
            return true;
        if (!found->isString())
            return false;
        into = *found->asString();
        return true;
    };
    auto optionalInt = [&](const char* key, std::optional<std::int64_t>& into) {
        const JSONValue* found = value.find(key);
        if (!found || found->isNull())
            return true;
        if (!found->asInt())
            return false;
        into = *found->asInt();
        return true;
    };
    if (!optionalText("text", item.text) || !optionalText("rich", item.rich) || !optionalText("appID", item.appID) ||
        !optionalText("appName", item.appName) || !optionalInt("width", item.width) ||
        !optionalInt("height", item.height))
        return std::nullopt;
    if (const JSONValue* files = value.find("files"); files && !files->isNull()) {
        if (!files->isArray())
            return std::nullopt;
        std::vector<std::string> paths;
        for (const JSONValue& path : *files->asArray()) {
            if (!path.isString())
                return std::nullopt;
            paths.push_back(*path.asString());
        }
        item.files = std::move(paths);
    }
    // A payload file is named after the id: anything but a UUID could name a path elsewhere.
    if (QUuid::fromString(QString::fromStdString(item.id)).isNull() || item.id.size() != 36)
        return std::nullopt;
    return item;
}

} // namespace pelmora
