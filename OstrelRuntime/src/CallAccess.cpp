// SPDX-License-Identifier: MIT
#include "CallAccess.h"

namespace ostrel {

namespace {

// What a tool hears when it reaches for a file after its call has ended.
OstrelError closed() { return OstrelError::cancelled(); }

} // namespace

Result<URL> CallAccess::readable(const URL& url)
{
    if (!isOpen())
        return closed();
    return m_guard->readable(url);
}

Result<URL> CallAccess::writable(const URL& url)
{
    if (!isOpen())
        return closed();
    return admitWrite(m_guard->writable(url));
}

Result<void> CallAccess::reachable(std::string_view host)
{
    if (!isOpen())
        return closed();
    return m_guard->reachable(host);
}

std::vector<GrantedRoot> CallAccess::grantedRoots()
{
    if (!isOpen())
        return {};
    return m_guard->grantedRoots();
}

Result<URL> CallAccess::restorable(const URL& url)
{
    if (!isOpen())
        return closed();
    return admitWrite(m_guard->restorable(url));
}

Result<FileHandle> CallAccess::open(const URL& url, int flags, mode_t mode)
{
    if (!isOpen())
        return closed();
    if (writes(flags))
        if (auto admitted = admitWrite(m_guard->writable(url)); !admitted)
            return admitted.error();
    // The guard opens the place itself, so a link swapped in after the check leads nowhere.
    return m_guard->open(url, flags, mode);
}

Result<FileHandle> CallAccess::openForRestore(const URL& url, int flags, mode_t mode)
{
    if (!isOpen())
        return closed();
    if (auto admitted = admitWrite(m_guard->restorable(url)); !admitted)
        return admitted.error();
    return m_guard->openForRestore(url, flags, mode);
}

void CallAccess::close()
{
    m_open.store(false);
    for (int busy = m_busy.load(); busy != 0; busy = m_busy.load())
        m_busy.wait(busy);
}

Result<URL> RunAccess::admitWrite(Result<URL> checked)
{
    if (checked)
        m_written.with([&](std::vector<std::string>& written) { written.push_back(checked->path()); });
    return checked;
}

Result<URL> UndoAccess::admitWrite(Result<URL> checked)
{
    if (!checked)
        return checked;
    const std::string& path = checked->path();
    for (const std::string& place : m_scope) {
        if (path == place)
            return checked;
        if (path.size() > place.size() && path.starts_with(place)
            && (place.back() == '/' || path[place.size()] == '/'))
            return checked;
    }
    return OstrelError::forbidden(path + " was not changed by the call being undone");
}

} // namespace ostrel
