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

#include "io/buffer.h"

#include <cstddef>
#include <cstdint>

// The raw input image in memory: the bytes of the file as loaded.
struct RawImage {
    const unsigned char *bytes;
    uint32_t size; // in bytes
};

// Decoded 8-bit pixels, row by row: three bytes a pixel (red, green, blue),
// or four with alpha.
struct PixelImage {
    Buffer storage;
    uint32_t width = 0, height = 0;
    unsigned channels = 0; // 3 or 4
    const unsigned char *pixels() const { return storage.bytes(); }
    // Counted in 64 bits: the product of two 32-bit sizes.
    uint64_t count() const { return uint64_t(width) * height; }
};

// A buffer of count items of itemBytes each; none (data null) when the
// memory cannot be had, or when the bytes pass what this host's sizes
// count (a 32-bit host's 4 GiB), so that no product of sizes wraps on the
// way to the allocation.
Buffer allocateItems(uint64_t count, size_t itemBytes);

// The converted pixels, in the machine's own byte order.
struct ConvertedImage {
    Buffer storage;
    uint16_t *words = nullptr; // count words, or null when count is 0 or memory ran out
    uint32_t count = 0;
    uint32_t width = 0, height = 0; // where known: not for a raw image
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

// Converts the raw image: size / 3 words, in a buffer of their own. Returns
// words == nullptr with count > 0 when the memory cannot be had.
ConvertedImage convertPixels(const RawImage &raw, bool spriteMode);

// The same, with the words written over the pixels in the buffer that holds
// the raw image's size bytes, which the image then owns: no memory is taken.
ConvertedImage convertPixelsInPlace(Buffer &&bytes, uint32_t size, bool spriteMode);

// Converts count pixels from rgb into words: the loop behind convertPixels,
// in the fastest form the processor runs. words may be rgb itself: every
// form reads a pixel before it writes over it.
void convertPixelRun(const unsigned char *rgb, uint32_t count, bool spriteMode, uint16_t *words);

// Converts decoded pixels, keeping their width and height: three-byte pixels
// as convertPixels does, four-byte ones with the alpha rule of
// saturnWordWithAlpha. As for convertPixels when the memory cannot be had,
// and so for an image of 2^32 pixels or more, which count cannot hold
// (count is then UINT32_MAX).
ConvertedImage convertPixelImage(const PixelImage &pixels, bool spriteMode);

#endif
