// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/Locked.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace ostrel {

// The guard one run or one undo sees: the runtime's guard, closed when the call is over so a
// tool that outlives its call (it ignored a time-out or a cancellation) can reach nothing
// more through it. Every write the guard lets through passes admitWrite as well.
class CallAccess : public AccessGuard {
public:
    explicit CallAccess(std::shared_ptr<AccessGuard> guard) : m_guard(std::move(guard)) {}

    Result<URL> readable(const URL& url) override;
    Result<URL> writable(const URL& url) override;
    Result<void> reachable(std::string_view host) override;
    std::vector<GrantedRoot> grantedRoots() override;
    Result<URL> restorable(const URL& url) override;
    Result<FileHandle> open(const URL& url, int flags, mode_t mode = 0600) override;
    Result<FileHandle> openForRestore(const URL& url, int flags, mode_t mode = 0600) override;

    // Runs `body` only while the call is open. close() waits for a body already under way, so
    // nothing it does lands after the call has been answered; the body must not block.
    template <typename Body>
    void whileOpen(Body&& body)
    {
        // Checked first as well, so reports after closing never hold close() up.
        if (!isOpen())
            return;
        m_busy.fetch_add(1);
        struct Leave {
            std::atomic<int>& busy;
            ~Leave()
            {
                busy.fetch_sub(1);
                busy.notify_all();
            }
        } leave{m_busy};
        if (isOpen())
            std::forward<Body>(body)();
    }

    void close();

protected:
    // Takes the guard's answer for a write and may refuse it.
    virtual Result<URL> admitWrite(Result<URL> checked) = 0;

private:
    bool isOpen() const { return m_open.load(); }

    const std::shared_ptr<AccessGuard> m_guard;
    std::atomic<bool> m_open{true};
    std::atomic<int> m_busy{0}; // bodies of whileOpen under way
};

// A run's guard: notes the canonical place of every write it lets through, so that undoing the
// run can be held to those places.
class RunAccess final : public CallAccess {
public:
    using CallAccess::CallAccess;

    std::vector<std::string> written() const { return m_written.current(); }

protected:
    Result<URL> admitWrite(Result<URL> checked) override;

private:
    Locked<std::vector<std::string>> m_written;
};

// An undo's guard: writes only where the run it reverses wrote (or below), as the guard resolves
// the place now, so a link planted since cannot lead the undo anywhere else.
class UndoAccess final : public CallAccess {
public:
    UndoAccess(std::shared_ptr<AccessGuard> guard, std::vector<std::string> scope)
        : CallAccess(std::move(guard)), m_scope(std::move(scope))
    {
    }

protected:
    Result<URL> admitWrite(Result<URL> checked) override;

private:
    const std::vector<std::string> m_scope;
};

} // namespace ostrel
