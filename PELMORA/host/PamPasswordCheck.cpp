// SPDX-License-Identifier: MIT
#include "host/PamPasswordCheck.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pelmora {

namespace {

struct Conversation {
    std::string_view password;
};

// Answers PAM's hidden prompt with the password and every other prompt with nothing. PAM owns
// and frees the answers.
int converse(int count, const struct pam_message** messages, struct pam_response** responses,
             void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* conversation = static_cast<Conversation*>(data);
    auto* answers = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF)
            continue;
        auto* copy = static_cast<char*>(std::malloc(conversation->password.size() + 1));
        if (!copy) {
            for (int j = 0; j < i; ++j) {
                if (answers[j].resp) {
                    explicit_bzero(answers[j].resp, std::strlen(answers[j].resp));
                    std::free(answers[j].resp);
                }
            }
            std::free(answers);
            return PAM_BUF_ERR;
        }
        std::memcpy(copy, conversation->password.data(), conversation->password.size());
        copy[conversation->password.size()] = '\0';
        answers[i].resp = copy;
    }
    *responses = answers;
    return PAM_SUCCESS;
}

} // namespace

PamPasswordCheck::PamPasswordCheck(std::string service,
                                   std::optional<std::filesystem::path> configFolder)
    : m_service(std::move(service)), m_configFolder(std::move(configFolder)) {}

bool PamPasswordCheck::verify(std::string_view user, std::string_view password) const {
    // A password with a NUL in it cannot reach PAM whole; an empty one is never a password.
    if (password.empty() || user.empty() || password.find('\0') != std::string_view::npos)
        return false;
    const std::string name(user);
    Conversation conversation{password};
    const pam_conv conv{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    const std::string folder = m_configFolder ? m_configFolder->string() : std::string();
    const int started = pam_start_confdir(m_service.c_str(), name.c_str(), &conv,
                                          m_configFolder ? folder.c_str() : nullptr, &handle);
    if (started != PAM_SUCCESS || !handle)
        return false;
    const int status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

std::string PamPasswordCheck::currentUser() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return {};
    return found->pw_name;
}

} // namespace pelmora
