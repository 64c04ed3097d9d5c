// SPDX-License-Identifier: MIT
#include "Base/Memory.h"

#include <malloc.h>

namespace base {

void returnLargeBlocks(std::size_t large) {
    // A fixed mapping size also fixes the trim size; a heap's free top past four such blocks is
    // given back too.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(large));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * large));
}

void releaseFreePages() { ::malloc_trim(0); }

} // namespace base
