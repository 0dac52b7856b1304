// What the PNG decoder's library is built with: its largest side, and the
// allocator it uses: malloc, but refusing any single block larger than the
// image being decoded can need, so that image data that inflates without end
// (a "zip bomb") fails instead of taking all memory. The allocator keeps a
// record of what it refused and of what malloc could not give, so that a
// failed decode is told apart by the decoder's own records, never by the
// library's words.
#ifndef QUARVO_READ_PNG_ALLOCATOR_H
#define QUARVO_READ_PNG_ALLOCATOR_H

#include <cstddef>
#include <cstdint>

// The longest side, in pixels, that the library is built to take (its
// STBI_MAX_DIMENSIONS), so that the decoder can refuse a longer one itself.
const uint32_t kPngMostSide = uint32_t(1) << 24;

void *pngAllocate(size_t size);
void *pngReallocate(void *block, size_t size);
void pngRelease(void *block);

// The largest block allowed from now on in this thread; 0 lifts the limit.
// Either way the record below starts anew.
void setPngBlockLimit(size_t bytes);

// Since the last setPngBlockLimit in this thread: a block larger than the
// limit was asked for and refused; malloc or realloc failed on a block
// within it.
bool pngBlockRefused();
bool pngAllocationFailed();

#endif
