#include "output/output.h"
#include "output/output_file.h"

#include <cstring>

void swapToBigEndian(uint32_t count, uint16_t *words) {
    // Defined by the bytes it leaves in memory, so the same code is right on
    // a big-endian host (where it changes nothing); compilers turn it into a
    // byte swap or a no-op.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = words[i];
        const unsigned char be[2] = {static_cast<unsigned char>(w >> 8),
                                     static_cast<unsigned char>(w & 0xFF)};
        std::memcpy(&words[i], be, 2);
    }
}

bool writeBinaryImage(ConvertedImage &image, const char *path) {
    swapToBigEndian(image.count, image.words);
    OutputFile out = openOutput(path, "wb");
    if (!out.stream)
        return false;
    // One block write; the stream's buffering does the rest.
    const size_t written =
        image.count ? std::fwrite(image.words, 2, image.count, out.stream) : 0;
    return closeOutput(out, written == image.count);
}
