#include "convert/convert.h"

#include <cstdlib>

void convertPixelRun(const unsigned char *rgb, uint32_t count, bool spriteMode, uint16_t *words) {
    // No branch per pixel: the opacity flag is arithmetic, so the compiler
    // can vectorize the loop.
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *p = rgb + 3 * static_cast<size_t>(i);
        words[i] = saturnWord(p[0], p[1], p[2], spriteMode);
    }
}

ConvertedImage convertPixels(const RawImage &raw, bool spriteMode) {
    ConvertedImage image = {nullptr, raw.size / 3};
    if (image.count == 0)
        return image;
    image.words = static_cast<uint16_t *>(std::malloc(static_cast<size_t>(image.count) * 2));
    if (image.words)
        convertPixelRun(raw.bytes, image.count, spriteMode, image.words);
    return image;
}
