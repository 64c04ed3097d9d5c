// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/Locked.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The guard one run or one undo sees: the runtime's guard, closed when the call is over so a
// tool that outlives its call (it ignored a time-out or a cancellation) can reach nothing
// more through it.
class CallAccess : public AccessGuard {
public:
    explicit CallAccess(std::shared_ptr<AccessGuard> guard) : m_guard(std::move(guard)) {}

    Result<URL> readable(const URL& url) override;
    Result<void> reachable(std::string_view host) override;
    std::vector<GrantedRoot> grantedRoots() override;

    void close();

protected:
    bool isOpen() const;
    const std::shared_ptr<AccessGuard>& guard() const { return m_guard; }
    static OstrelError closed();

private:
    const std::shared_ptr<AccessGuard> m_guard;
    Locked<bool> m_open{true};
};

// A run's guard: notes the canonical place of every write it lets through, so that undoing the
// run can be held to those places.
class RunAccess final : public CallAccess {
public:
    using CallAccess::CallAccess;

    Result<URL> writable(const URL& url) override;
    Result<URL> restorable(const URL& url) override;

    std::vector<std::string> written() const { return m_written.current(); }

private:
    Result<URL> note(Result<URL> checked);

    Locked<std::vector<std::string>> m_written;
};

// An undo's guard: writes only where the run it reverses wrote (or below), when those places
// are known. A record kept from an earlier launch has none; its undo gets the guard's own rule.
class UndoAccess final : public CallAccess {
public:
    UndoAccess(std::shared_ptr<AccessGuard> guard, std::optional<std::vector<std::string>> scope)
        : CallAccess(std::move(guard)), m_scope(std::move(scope))
    {
    }

    Result<URL> writable(const URL& url) override;
    Result<URL> restorable(const URL& url) override;

private:
    Result<URL> within(Result<URL> checked) const;

    const std::optional<std::vector<std::string>> m_scope;
};

} // namespace ostrel
