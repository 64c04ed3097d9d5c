// SPDX-License-Identifier: MIT
#include "phonelink/PairModel.h"

#include "phonelink/CloudPhrases.h"

namespace pelmora {

PairModel::PairModel(RunLoop& loop, CloudService& service, std::function<void()> close,
                     std::function<void(const std::string&)> copySecret)
    : m_loop(loop), m_service(service), m_close(std::move(close)), m_copySecret(std::move(copySecret)) {}

PairModel::~PairModel() { stop(); }

void PairModel::set(Phase phase) {
    m_phase = std::move(phase);
    if (onChange)
        onChange();
}

void PairModel::stop() {
    ++m_flow;
    m_timer.cancel();
}

void PairModel::begin() {
    stop();
    const std::uint64_t flow = m_flow;
    m_copied = false;
    m_refusedAtBegin = m_service.refusedClaims();
    m_claimsAtBegin = m_service.claimsSeen();
    set(Phase{});
    if (const auto& waiting = m_service.request()) {
        Phase confirm;
        confirm.kind = Phase::Kind::confirm;
        confirm.request = *waiting;
        return set(std::move(confirm));
    }
    std::weak_ptr<int> alive = m_alive;
    m_service.pairingLink([alive, this, flow](CloudService::LinkAnswer answer) {
        if (alive.expired() || flow != m_flow)
            return;
        Phase next;
        if (!answer) {
            next.kind = Phase::Kind::failed;
            next.text = CloudError::shownText(answer.error().message, CloudError::maxMessage);
            return set(std::move(next));
        }
        next.kind = Phase::Kind::showing;
        next.link = answer->first;
        next.expires = answer->second;
        set(std::move(next));
        poll(flow);
    });
}

void PairModel::poll(std::uint64_t flow) {
    if (flow != m_flow)
        return;
    if (m_loop.now() >= m_phase.expires) {
        Phase expired;
        expired.kind = Phase::Kind::expired;
        return set(std::move(expired));
    }
    std::weak_ptr<int> alive = m_alive;
    m_timer = Timer(m_loop, m_loop.after(pollEvery, [alive, this, flow] {
                        if (alive.expired() || flow != m_flow)
                            return;
                        if (m_service.request())
                            return confirmWaiting();
                        // A refused claim spent a code of the relay, maybe this one, and so did a
                        // claim with no hello yet: a fresh one.
                        if (m_service.refusedClaims() != m_refusedAtBegin || m_service.claimsSeen() != m_claimsAtBegin)
                            return begin();
                        // The relay's list of devices tells of claims that bring no hello.
                        if (++m_polls % refreshEvery == 0)
                            m_service.refreshDevices();
                        poll(flow);
                    }));
}

void PairModel::confirmWaiting() {
    const auto& waiting = m_service.request();
    if (!waiting)
        return;
    stop();
    Phase confirm;
    confirm.kind = Phase::Kind::confirm;
    confirm.request = *waiting;
    set(std::move(confirm));
}

void PairModel::allow(const CloudService::PairRequest& request) {
    stop();
    const std::uint64_t flow = m_flow;
    std::weak_ptr<int> alive = m_alive;
    m_service.allow(request, [alive, this, flow, request] {
        if (alive.expired() || flow != m_flow)
            return;
        // A pairing the service could not store is still waiting: it is not shown as done.
        if (m_service.request() == request) {
            Phase failed;
            failed.kind = Phase::Kind::failed;
            failed.text = CloudService::keychainFailedText();
            return set(std::move(failed));
        }
        const std::string name = request.name;
        Phase done;
        done.kind = Phase::Kind::done;
        done.text = name;
        set(std::move(done));
        m_timer = Timer(m_loop, m_loop.after(closeAfter, [alive, this, flow] {
                            if (!alive.expired() && flow == m_flow && m_close)
                                m_close();
                        }));
    });
}

void PairModel::deny(const CloudService::PairRequest& request) {
    stop();
    const std::uint64_t flow = m_flow;
    std::weak_ptr<int> alive = m_alive;
    m_service.deny(request, [alive, this, flow] {
        if (alive.expired() || flow != m_flow)
            return;
        Phase failed;
        failed.kind = Phase::Kind::failed;
        failed.text = std::string(CloudPhrases::turnedDown.text());
        set(std::move(failed));
    });
}

void PairModel::copy(const PairLink& link) {
    // The link carries the one-time secret: it goes to the clipboard marked so that no
    // clipboard history keeps it.
    if (m_copySecret)
        m_copySecret(link.url());
    m_copied = true;
    if (onChange)
        onChange();
}

} // namespace pelmora
