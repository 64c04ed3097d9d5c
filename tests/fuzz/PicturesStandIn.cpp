// SPDX-License-Identifier: MIT
// Reading a data file never asks which pictures this build can save; the real answer needs the
// picture libraries, which the fuzz build leaves out.
#include "convert/Pictures.h"

namespace pelmora::Pictures {
const std::set<std::string>& writers()
{
    static const std::set<std::string> none;
    return none;
}
} // namespace pelmora::Pictures
