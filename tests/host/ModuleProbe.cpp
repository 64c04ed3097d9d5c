// SPDX-License-Identifier: MIT
// Opens one module entry as the program would: `module_probe <file> <entry>` prints "found" and
// ends with 0, or prints the error and ends with 1.
#include "host/LoadableModule.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const auto found = pelmora::modules::entry(argv[1], argv[2]);
    std::puts(found ? "found" : found.error().c_str());
    return found ? 0 : 1;
}
