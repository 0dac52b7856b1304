#include "output/output.h"
#include "io/output_file.h"

#include <cstring>

void swapToBigEndian(uint32_t count, uint16_t *words) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Every word already lies high byte first.
    (void)count;
    (void)words;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A plain exchange of the two bytes, which the compiler vectorizes.
    for (size_t i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>((words[i] << 8) | (words[i] >> 8));
#else
    // Byte order unknown at compile time: store each word's bytes explicitly.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = words[i];
        const unsigned char be[2] = {static_cast<unsigned char>(w >> 8),
                                     static_cast<unsigned char>(w & 0xFF)};
        std::memcpy(&words[i], be, 2);
    }
#endif
}

bool writeBinaryImage(ConvertedImage &image, const char *path) {
    swapToBigEndian(image.count, image.words);
    OutputFile out = openOutput(path, false);
    if (!out.stream)
        return false;
    // One block write; the stream's buffering does the rest.
    const size_t written = image.count ? std::fwrite(image.words, 2, image.count, out.stream) : 0;
    return commitOutput(out, written == image.count);
}
