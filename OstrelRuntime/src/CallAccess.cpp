// SPDX-License-Identifier: MIT
#include "CallAccess.h"

namespace ostrel {

Result<URL> CallAccess::readable(const URL& url)
{
    if (!isOpen())
        return closed();
    return m_guard->readable(url);
}

Result<void> CallAccess::reachable(std::string_view host)
{
    if (!isOpen())
        return closed();
    return m_guard->reachable(host);
}

std::vector<GrantedRoot> CallAccess::grantedRoots() { return m_guard->grantedRoots(); }

void CallAccess::close()
{
    m_open.with([](bool& open) { open = false; });
}

bool CallAccess::isOpen() const { return m_open.current(); }

OstrelError CallAccess::closed() { return OstrelError::cancelled(); }

Result<URL> RunAccess::writable(const URL& url)
{
    if (!isOpen())
        return closed();
    return note(guard()->writable(url));
}

Result<URL> RunAccess::restorable(const URL& url)
{
    if (!isOpen())
        return closed();
    return note(guard()->restorable(url));
}

Result<URL> RunAccess::note(Result<URL> checked)
{
    if (checked)
        m_written.with([&](std::vector<std::string>& written) { written.push_back(checked->path()); });
    return checked;
}

Result<URL> UndoAccess::writable(const URL& url)
{
    if (!isOpen())
        return closed();
    return within(guard()->writable(url));
}

Result<URL> UndoAccess::restorable(const URL& url)
{
    if (!isOpen())
        return closed();
    return within(guard()->restorable(url));
}

Result<URL> UndoAccess::within(Result<URL> checked) const
{
    if (!checked || !m_scope)
        return checked;
    const std::string& path = checked->path();
    for (const std::string& place : *m_scope) {
        if (path == place)
            return checked;
        if (path.size() > place.size() && path.starts_with(place)
            && (place.back() == '/' || path[place.size()] == '/'))
            return checked;
    }
    return OstrelError::forbidden(path + " was not changed by the call being undone");
}

} // namespace ostrel
