#include "input.h"

#include <sys/mman.h>

#include <cstdlib>

#include "resource_limits.h"

// Filling the buffer faults in one page per 4 KiB of input, which costs as
// much as decoding a small picture where page faults are dear (virtual
// machines, some ARM cores). Backed by huge pages where the kernel offers
// them on request, a few faults cover the whole input.
constexpr std::size_t huge_page_bytes = 2 * 1024 * 1024;
constexpr std::size_t input_block_bytes =
    (input_buffer_bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;

unsigned char *allocate_input_buffer()
{
    void *p = std::aligned_alloc(huge_page_bytes, input_block_bytes);
    if (p)
        madvise(p, input_block_bytes, MADV_HUGEPAGE);  // a hint; failure is harmless
    return (unsigned char *)p;
}

void free_input_buffer(unsigned char *buffer) { std::free(buffer); }
