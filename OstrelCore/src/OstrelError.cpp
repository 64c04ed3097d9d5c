// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/OstrelError.h>

#include <Base/HttpClient.h>

#include <functional>

namespace ostrel {

namespace {

std::string joined(const std::vector<SchemaViolation>& violations)
{
    std::string out;
    for (std::size_t i = 0; i < violations.size(); ++i) {
        if (i > 0)
            out += "; ";
        out += violations[i].description();
    }
    return out;
}

} // namespace

OstrelError OstrelError::unknownTool(std::string name) { return {Code::unknownTool, std::move(name)}; }

OstrelError OstrelError::invalidArguments(std::string tool, std::vector<SchemaViolation> violations)
{
    OstrelError e{Code::invalidArguments, std::move(tool)};
    e.m_violations = std::move(violations);
    return e;
}

OstrelError OstrelError::invalidOutput(std::string tool, std::vector<SchemaViolation> violations)
{
    OstrelError e{Code::invalidOutput, std::move(tool)};
    e.m_violations = std::move(violations);
    return e;
}

OstrelError OstrelError::denied(std::string reason) { return {Code::denied, std::move(reason)}; }
OstrelError OstrelError::declined(std::string reason) { return {Code::declined, std::move(reason)}; }
OstrelError OstrelError::outOfScope(std::string detail) { return {Code::outOfScope, std::move(detail)}; }
OstrelError OstrelError::forbidden(std::string detail) { return {Code::forbidden, std::move(detail)}; }
OstrelError OstrelError::timeout(std::string detail) { return {Code::timeout, std::move(detail)}; }
OstrelError OstrelError::cancelled() { return {Code::cancelled, {}}; }
OstrelError OstrelError::notUndoable(std::string subject) { return {Code::notUndoable, std::move(subject)}; }
OstrelError OstrelError::limitExceeded(std::string detail) { return {Code::limitExceeded, std::move(detail)}; }

OstrelError OstrelError::invalidPlan(std::vector<std::string> problems)
{
    OstrelError e{Code::invalidPlan, {}};
    e.m_problems = std::move(problems);
    return e;
}

OstrelError OstrelError::invalidValue(std::string detail) { return {Code::invalidValue, std::move(detail)}; }

OstrelError OstrelError::backend(std::string message, bool retryable)
{
    return {Code::backend, std::move(message), retryable};
}

OstrelError OstrelError::unavailable(std::string detail) { return {Code::unavailable, std::move(detail)}; }
OstrelError OstrelError::storage(std::string detail) { return {Code::storage, std::move(detail)}; }

OstrelError OstrelError::failed(std::string message, bool retryable)
{
    return {Code::failed, std::move(message), retryable};
}

std::string OstrelError::description() const
{
    switch (m_code) {
    case Code::unknownTool: return "No tool is called " + m_text + ".";
    case Code::invalidArguments: return "Arguments for " + m_text + " don't fit: " + joined(m_violations) + ".";
    case Code::invalidOutput: return m_text + " returned something unexpected: " + joined(m_violations) + ".";
    case Code::denied: return "Not allowed: " + m_text;
    case Code::declined: return "Declined: " + m_text;
    case Code::outOfScope: return "Outside what was granted: " + m_text;
    case Code::forbidden: return "Never allowed: " + m_text;
    case Code::timeout: return "Timed out: " + m_text;
    case Code::cancelled: return "Cancelled.";
    case Code::notUndoable: return m_text + " can't be undone.";
    case Code::limitExceeded: return "Limit reached: " + m_text;
    case Code::invalidPlan: {
        std::string out = "The plan can't run: ";
        for (std::size_t i = 0; i < m_problems.size(); ++i) {
            if (i > 0)
                out += "; ";
            out += m_problems[i];
        }
        return out;
    }
    case Code::invalidValue: return "Invalid value: " + m_text;
    case Code::backend: return "Model error: " + m_text;
    case Code::unavailable: return "Unavailable: " + m_text;
    case Code::storage: return "Storage error: " + m_text;
    case Code::failed: return m_text;
    }
    return m_text;
}

bool OstrelError::isRetryable() const
{
    if (m_code == Code::timeout)
        return true;
    if (m_code == Code::backend || m_code == Code::failed)
        return m_retryable;
    return false;
}

bool OstrelError::isSecurity() const
{
    return m_code == Code::denied || m_code == Code::declined || m_code == Code::outOfScope
        || m_code == Code::forbidden;
}

std::size_t OstrelError::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, static_cast<std::size_t>(m_code));
    hashMix(seed, std::hash<std::string>{}(m_text));
    hashMix(seed, m_violations.size());
    for (const auto& v : m_violations)
        hashMix(seed, v.hash());
    hashMix(seed, m_problems.size());
    for (const auto& p : m_problems)
        hashMix(seed, std::hash<std::string>{}(p));
    hashMix(seed, m_retryable ? 1 : 0);
    return seed;
}

OstrelError OstrelError::from(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const OstrelException& e) {
        return e.error();
    } catch (const OperationCancelled&) {
        return cancelled();
    } catch (const std::exception& e) {
        return failed(e.what(), false);
    } catch (...) {
        return failed("An unknown error occurred.", false);
    }
    return failed("An unknown error occurred.", false);
}

OstrelError OstrelError::from(const base::HttpError& failure)
{
    using Kind = base::HttpErrorKind;
    switch (failure.kind) {
    case Kind::cancelled: return cancelled();
    case Kind::timedOut: return timeout(failure.description);
    case Kind::cannotFindHost:
    case Kind::cannotConnect:
    case Kind::connectionLost: return unavailable(failure.description);
    case Kind::tls:
    case Kind::badResponse:
    case Kind::tooLarge:
    case Kind::invalidUrl:
    case Kind::other: break;
    }
    return backend(failure.description, true);
}

} // namespace ostrel
