// The allocator that the PNG decoder's library uses: malloc, but refusing
// any single block larger than the image being decoded can need, so that
// image data that inflates without end (a "zip bomb") fails instead of
// taking all memory.
#ifndef QUARVO_PNG_STB_ALLOCATOR_H
#define QUARVO_PNG_STB_ALLOCATOR_H

#include <cstddef>

void *pngAllocate(size_t size);
void *pngReallocate(void *block, size_t size);
void pngRelease(void *block);

// The largest block allowed from now on in this thread; 0 lifts the limit.
void setPngBlockLimit(size_t bytes);

#endif
