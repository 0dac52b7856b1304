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

// The 15-bit colour of a pixel, without the opacity flag.
inline unsigned saturnColour(unsigned r, unsigned g, unsigned b) {
    return ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3);
}

// One pixel's word.
inline uint16_t saturnWord(unsigned r, unsigned g, unsigned b, bool spriteMode) {
    const unsigned colour = saturnColour(r, g, b);
    const unsigned opaque = !spriteMode || colour != 0;
    return static_cast<uint16_t>(colour | (opaque << 15));
}

// One pixel's word when the picture has an alpha channel: in sprite mode a
// pixel with alpha below 128 is the transparent pixel, and every other pixel
// is opaque, black (0x8000) included. Without sprite mode alpha plays no
// part.
inline uint16_t saturnWordWithAlpha(unsigned r, unsigned g, unsigned b, unsigned a,
                                    bool spriteMode) {
    const unsigned opaque = !spriteMode || a >= 128;
    return static_cast<uint16_t>((saturnColour(r, g, b) | 0x8000) * opaque);
}

// Allocates (allocateImageBuffer, io/buffer.h) and fills the word array; the
// caller releases it (releaseImageBuffer). Returns words == nullptr with
// count > 0 when the memory cannot be had.
ConvertedImage convertPixels(const RawImage &raw, bool spriteMode);

// Converts count pixels from rgb into words: the loop behind convertPixels,
// in the fastest form the processor runs.
void convertPixelRun(const unsigned char *rgb, uint32_t count, bool spriteMode, uint16_t *words);

// The same for pixels of four bytes, red, green, blue and alpha, with the
// alpha rule of saturnWordWithAlpha; allocated and released as for
// convertPixels.
ConvertedImage convertRgbaPixels(const unsigned char *rgba, uint32_t count, bool spriteMode);

#endif
