// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/JSONValue.h>

#include <fcntl.h>

namespace ostrel {

JSONValue GrantedRoot::toJSON() const
{
    return JSONObject{{"url", url.toJSON()}, {"writable", writable}, {"single", single}};
}

Result<GrantedRoot> GrantedRoot::fromJSON(const JSONValue& json)
{
    const JSONValue* url = json.find("url");
    auto isWritable = json["writable"].asBool();
    auto isSingle = json["single"].asBool();
    if (!url || !isWritable || !isSingle)
        return OstrelError::invalidValue("a granted root needs \"url\" and the Booleans \"writable\" and \"single\"");
    auto read = URL::fromJSON(*url);
    if (!read)
        return read.error();
    return GrantedRoot{std::move(*read), *isWritable, *isSingle};
}

std::size_t GrantedRoot::hash() const
{
    std::size_t seed = url.hash();
    hashMix(seed, writable);
    hashMix(seed, single);
    return seed;
}

bool AccessGuard::writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0
        || (flags & O_TMPFILE) == O_TMPFILE; // O_TMPFILE holds O_DIRECTORY's bit
}

namespace {

Result<FileHandle> openChecked(const Result<URL>& checked, int flags, mode_t mode)
{
    if (!checked)
        return checked.error();
    const std::string& path = checked->path();
    return FileHandle::openBeneath("/", path.size() > 1 ? path.substr(1) : std::string(), flags, mode);
}

} // namespace

Result<FileHandle> AccessGuard::open(const URL& url, int flags, mode_t mode)
{
    return openChecked(writes(flags) ? writable(url) : readable(url), flags, mode);
}

Result<FileHandle> AccessGuard::openForRestore(const URL& url, int flags, mode_t mode)
{
    return openChecked(restorable(url), flags, mode);
}

} // namespace ostrel
