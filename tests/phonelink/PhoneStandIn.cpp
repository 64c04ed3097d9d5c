// SPDX-License-Identifier: MIT
#include "PhoneStandIn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora::test {

PhoneStandIn::PhoneStandIn() {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec: a long-lived child spawned later (a clipboard owner) must not keep the
    // stand-in's input open, or it never sees the end of it.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    // Debian's interpreter, which has the cryptography package; never a shell.
    std::string python = "/usr/bin/python3";
    std::string script = PHONE_STANDIN_SCRIPT;
    char* argv[] = {python.data(), script.data(), nullptr};
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_in = fdopen(toChild[1], "w");
    m_out = fdopen(fromChild[0], "r");
}

PhoneStandIn::~PhoneStandIn() {
    if (m_in)
        fclose(m_in); // end of input ends the stand-in
    if (m_out)
        fclose(m_out);
    if (m_pid > 0) {
        int status = 0;
        for (int turn = 0; turn < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++turn)
            usleep(100'000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
}

ostrel::JSONValue PhoneStandIn::ask(const ostrel::JSONValue& request, std::string* error) {
    if (!running() || !m_in || !m_out) {
        ADD_FAILURE() << "the phone stand-in did not start";
        return nullptr;
    }
    const std::string line = request.serialized() + "\n";
    if (fwrite(line.data(), 1, line.size(), m_in) != line.size() || fflush(m_in) != 0) {
        ADD_FAILURE() << "the phone stand-in stopped reading";
        return nullptr;
    }
    std::string answer;
    int c;
    while ((c = fgetc(m_out)) != EOF && c != '\n')
        answer += static_cast<char>(c);
    auto parsed = ostrel::JSONValue::parse(answer);
    if (!parsed) {
        ADD_FAILURE() << "unreadable answer from the phone stand-in: " << answer;
        return nullptr;
    }
    if (const auto* failure = parsed->find("error")) {
        if (error) {
            *error = failure->stringOr("");
            return nullptr;
        }
        ADD_FAILURE() << "the phone stand-in refused " << request.serialized() << ": "
                      << failure->stringOr("");
        return nullptr;
    }
    if (error)
        error->clear();
    return (*parsed)["ok"];
}

} // namespace pelmora::test
