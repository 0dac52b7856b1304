// The input format and the Saturn pixel word.
//
// Input: a headerless raw 24-bit image, three bytes a pixel (red, green,
// blue). The one or two bytes left over at the end of a file whose size is
// not a multiple of three belong to no pixel and are ignored.
//
// Output word, one per pixel:
//   bits 0-4   red   >> 3
//   bits 5-9   green >> 3
//   bits 10-14 blue  >> 3
//   bit 15     opacity flag: set on every pixel, except that in sprite mode a
//              pixel whose 15-bit colour is 0 becomes 0x0000, the
//              transparent pixel.
#ifndef QUARVO_CONVERT_H
#define QUARVO_CONVERT_H

#include <cstddef>
#include <cstdint>

// The whole input file in memory.
struct RawImage {
    unsigned char *bytes;
    uint32_t size; // in bytes
};

// The converted pixels, in the machine's own byte order.
struct ConvertedImage {
    uint16_t *words; // count words, or null when count is 0 or memory ran out
    uint32_t count;  // size / 3, rounded down
};

// One pixel's word.
inline uint16_t saturnWord(unsigned r, unsigned g, unsigned b, bool spriteMode) {
    unsigned colour = ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3);
    unsigned opaque = !spriteMode || colour != 0;
    return static_cast<uint16_t>(colour | (opaque << 15));
}

// A buffer for a whole image, or null when the memory cannot be had. It is
// released with releaseImageBuffer and the same size.
void *allocateImageBuffer(size_t bytes);
void releaseImageBuffer(void *buffer, size_t bytes);

// Allocates (allocateImageBuffer) and fills the word array; the caller
// releases it (releaseImageBuffer, 2 x count bytes). Returns
// words == nullptr with count > 0 when the memory cannot be had.
ConvertedImage convertPixels(const RawImage &raw, bool spriteMode);

// Converts count pixels from rgb into words; the loop behind convertPixels,
// in the fastest form the processor runs.
void convertPixelRun(const unsigned char *rgb, uint32_t count, bool spriteMode, uint16_t *words);

// The same with one given form of the loop, so that each can be tested;
// false when this build or processor has no such form.
enum ConvertLoop { kPortableLoop, kSsse3Loop, kAvx2Loop };
bool convertPixelRunWith(ConvertLoop loop, const unsigned char *rgb, uint32_t count,
                         bool spriteMode, uint16_t *words);

#endif
