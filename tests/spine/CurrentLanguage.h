// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"

namespace pelmora::test {

// Sets the process-wide language for one test and puts the old one back.
class CurrentLanguage {
public:
    explicit CurrentLanguage(Language language) : m_saved(currentLanguage()) {
        setCurrentLanguage(language);
    }
    ~CurrentLanguage() { setCurrentLanguage(m_saved); }
    CurrentLanguage(const CurrentLanguage&) = delete;
    CurrentLanguage& operator=(const CurrentLanguage&) = delete;

private:
    Language m_saved;
};

} // namespace pelmora::test
