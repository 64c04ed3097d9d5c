// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace base {

// The heap's policy for a long-running program: a freed block of at least `large` bytes goes
// back to the system at once, on every thread. By default glibc raises that size after each such
// free (up to 32 MB) and keeps a thread's arena's free top below twice that, which malloc_trim
// does not return: one big copy handled on a worker then stayed resident for the program's life.
void returnLargeBlocks(std::size_t large = std::size_t(1) << 20);

// Gives the system the free pages the heaps hold (after big buffers were dropped).
void releaseFreePages();

} // namespace base
