// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/SchemaViolation.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace base {
struct HttpError;
}

namespace ostrel {

// The engine's one error type. Each case carries what its sentence needs; description() gives
// the fixed English sentence that journals, events and the person see.
class OstrelError {
public:
    // Declaration order matters for hashing only.
    enum class Code : std::uint8_t {
        unknownTool,
        invalidArguments,
        invalidOutput,
        denied,
        declined,
        outOfScope,
        forbidden,
        timeout,
        cancelled,
        notUndoable,
        limitExceeded,
        invalidPlan,
        invalidValue,
        backend,
        unavailable,
        storage,
        failed,
    };

    static OstrelError unknownTool(std::string name);
    static OstrelError invalidArguments(std::string tool, std::vector<SchemaViolation> violations);
    static OstrelError invalidOutput(std::string tool, std::vector<SchemaViolation> violations);
    static OstrelError denied(std::string reason);
    static OstrelError declined(std::string reason);
    static OstrelError outOfScope(std::string detail);
    static OstrelError forbidden(std::string detail);
    static OstrelError timeout(std::string detail);
    static OstrelError cancelled();
    static OstrelError notUndoable(std::string subject);
    static OstrelError limitExceeded(std::string detail);
    static OstrelError invalidPlan(std::vector<std::string> problems);
    static OstrelError invalidValue(std::string detail);
    static OstrelError backend(std::string message, bool retryable);
    static OstrelError unavailable(std::string detail);
    static OstrelError storage(std::string detail);
    static OstrelError failed(std::string message, bool retryable);

    Code code() const { return m_code; }
    // The text payload: the name, tool, reason, detail, subject or message of the case; empty
    // for cancelled and invalidPlan.
    const std::string& text() const { return m_text; }
    const std::vector<SchemaViolation>& violations() const { return m_violations; }
    const std::vector<std::string>& problems() const { return m_problems; }
    // The payload flag of backend and failed; false for every other case.
    bool retryableFlag() const { return m_retryable; }

    std::string description() const;
    bool isRetryable() const;
    bool isSecurity() const;

    bool operator==(const OstrelError&) const = default;
    std::size_t hash() const;

    // The mapping of any error: an OstrelError thrown inside an OstrelException passes
    // unchanged, OperationCancelled becomes cancelled, any other exception becomes
    // failed(what(), false).
    static OstrelError from(std::exception_ptr error);
    // A failed transfer: cancelled stays cancelled, a time-out becomes timeout, a host that
    // cannot be found or reached (or a connection that drops) becomes unavailable, and every
    // other failure becomes backend, retryable; the description is kept as the text.
    static OstrelError from(const base::HttpError& failure);

private:
    OstrelError(Code code, std::string text, bool retryable = false)
        : m_code(code), m_text(std::move(text)), m_retryable(retryable) {}

    Code m_code;
    std::string m_text;
    std::vector<SchemaViolation> m_violations;
    std::vector<std::string> m_problems;
    bool m_retryable = false;
};

// For the few places where an error must travel as an exception inside one module (a work
// function run under a Deadline, say); it never crosses a module edge.
class OstrelException : public std::exception {
public:
    explicit OstrelException(OstrelError error)
        : m_error(std::move(error)), m_what(m_error.description()) {}
    const OstrelError& error() const noexcept { return m_error; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    OstrelError m_error;
    std::string m_what;
};

// The standard cancellation error: work that noticed its stop token. Maps to cancelled.
class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled."; }
};

} // namespace ostrel

template <> struct std::hash<ostrel::OstrelError> {
    std::size_t operator()(const ostrel::OstrelError& e) const noexcept { return e.hash(); }
};
