/*
 * Turns each word into one RGBA value, repeats it across the top row of its square, then copies
 * that finished row downwards, so colours are worked out once per word.
 */
#include "preview/picture.h"

#include <cstring>

bool drawPicture(const uint16_t *words, uint32_t count, uint32_t width, uint32_t scale,
                 Picture &picture) {
    picture = Picture();
    // Needs a width above 0 and products that fit 32 bits; quarvoMain checks both before calling.
    picture.width = width * scale;
    picture.height = count / width * scale;
    const size_t rowBytes = size_t(picture.width) * 4;
    picture.rgba = allocateBuffer(rowBytes * picture.height);
    if (!picture.rgba.data)
        return false;
    unsigned char *row = picture.rgba.bytes();
    for (uint32_t y = 0; y < count / width; ++y) {
        unsigned char *at = row;
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t w = words[size_t(y) * width + x];
            unsigned char rgba[4] = {0, 0, 0, 0};
            // The whole word is tested, so 0x8000 takes the other branch and becomes opaque black.
            if (w == 0) {
                ++picture.transparent;
            } else {
                const unsigned r = w & 31, g = (w >> 5) & 31, b = (w >> 10) & 31;
                // The top bits refill the low ones: 31 gives 248 | 7 = 255, 16 gives 128 | 4 =
                // 132.
                rgba[0] = static_cast<unsigned char>((r << 3) | (r >> 2));
                rgba[1] = static_cast<unsigned char>((g << 3) | (g >> 2));
                rgba[2] = static_cast<unsigned char>((b << 3) | (b >> 2));
                rgba[3] = 255;
            }
            for (uint32_t k = 0; k < scale; ++k, at += 4)
                std::memcpy(at, rgba, 4);
        }
        // The other rows of the square are copies of the first.
        for (uint32_t k = 1; k < scale; ++k)
            std::memcpy(row + k * rowBytes, row, rowBytes);
        row += scale * rowBytes;
    }
    return true;
}
