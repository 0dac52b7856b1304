// libFuzzer target for the PNG decoder: the structure check and the
// decoding, with and without alpha and palette indices asked for, on any
// bytes, and once more on the same bytes with every chunk's CRC made right,
// so that the fuzzer also reaches the decoder behind the CRC check.
//   clang++ -fsanitize=fuzzer,address,undefined (see tests/fuzz.sh)
#include "io/buffer.h"
#include "read/png_decode.h"
#include "fuzz_png_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

void decodeInEveryMode(const uint8_t *data, size_t size) {
    for (bool alpha : {false, true}) {
        for (bool paletteIndices : {false, true}) {
            PngRequest request;
            request.alpha = alpha;
            request.paletteIndices = paletteIndices;
            PngImage png;
            if (decodePng(data, size, request, png) != kPngDecoded) {
                if (png.pixels.pixels() || png.indices.data || png.paletteEntries)
                    std::abort();
                continue;
            }
            const PixelImage &pixels = png.pixels;
            if (pixels.width != png.width || pixels.height != png.height || !pixels.pixels() ||
                (pixels.channels != 3 && pixels.channels != 4))
                std::abort();
            uint32_t sum = 0; // every byte is there to read
            const size_t bytes = size_t(pixels.count()) * pixels.channels;
            for (size_t i = 0; i < bytes; ++i)
                sum += pixels.pixels()[i];
            if (sum == 0xFFFFFFFFu)
                std::abort();
            // A palette image's indices, when asked for: one a pixel, each
            // inside the palette, and each pixel its entry's colour.
            const bool wantIndices = paletteIndices && png.colourType == 3;
            if (wantIndices != (png.indices.data != nullptr) ||
                wantIndices != (png.paletteEntries != 0) || png.paletteEntries > 256)
                std::abort();
            for (size_t i = 0; wantIndices && i < pixels.count(); ++i) {
                const unsigned index = png.indices.bytes()[i];
                if (index >= png.paletteEntries ||
                    std::memcmp(pixels.pixels() + i * pixels.channels, png.palette[index],
                                pixels.channels) != 0)
                    std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A valid image may be huge (a few kilobytes of 1-bit pixels can stand
    // for a picture of gigabytes); that is not what is searched for here.
    if (size >= 24 && uint64_t(bigEndian32(data + 16)) * bigEndian32(data + 20) > (1u << 22))
        return 0;
    decodeInEveryMode(data, size);
    const std::vector<uint8_t> fixed = withGoodCrcs(data, size);
    decodeInEveryMode(fixed.data(), fixed.size());
    return 0;
}
