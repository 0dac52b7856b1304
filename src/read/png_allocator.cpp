#include "read/png_allocator.h"

#include <cstdlib>

namespace {

thread_local size_t blockLimit = 0;
thread_local bool blockRefused = false;
thread_local bool allocationFailed = false;

// Records the outcome of one allocation for the decoder to read.
void *noted(void *block, size_t size) {
    if (!block && size)
        allocationFailed = true;
    return block;
}

} // namespace

void *pngAllocate(size_t size) {
    if (blockLimit && size > blockLimit) {
        blockRefused = true;
        return nullptr;
    }
    return noted(std::malloc(size), size);
}

void *pngReallocate(void *block, size_t size) {
    if (blockLimit && size > blockLimit) {
        blockRefused = true;
        return nullptr;
    }
    return noted(std::realloc(block, size), size);
}

void pngRelease(void *block) { std::free(block); }

void setPngBlockLimit(size_t bytes) {
    blockLimit = bytes;
    blockRefused = false;
    allocationFailed = false;
}

bool pngBlockRefused() { return blockRefused; }

bool pngAllocationFailed() { return allocationFailed; }
