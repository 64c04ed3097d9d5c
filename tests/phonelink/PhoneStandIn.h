// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace pelmora::test {

// The phone's end of the link, played by phone_standin.py in its own process: one JSON request
// per line on its standard input, one JSON answer per line on its standard output.
class PhoneStandIn {
public:
    PhoneStandIn();
    ~PhoneStandIn();
    PhoneStandIn(const PhoneStandIn&) = delete;
    PhoneStandIn& operator=(const PhoneStandIn&) = delete;

    bool running() const { return m_pid > 0; }
    // The answer's "ok" value; a failure answer or a broken pipe fails the current test and
    // gives null. `error`, when given, receives the failure's name instead of failing the test.
    ostrel::JSONValue ask(const ostrel::JSONValue& request, std::string* error = nullptr);

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;  // the child's standard input
    FILE* m_out = nullptr; // the child's standard output
};

} // namespace pelmora::test
