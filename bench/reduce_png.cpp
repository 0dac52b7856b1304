// The colour reduction alone, with the number of k-means rounds as an
// argument (quarvo-art's --reduce uses kReduceRounds), for the study of the
// rounds in docs/performance.md: reads a PNG, chooses
// a palette of at most N Saturn colours for its opaque pixels (alpha below
// 128 is transparent), maps every pixel to it as one block and writes what
// that draws as a PNG (the preview's picture of the words). With -v, on
// standard error: the colours before and after, and the mean and largest
// error in Oklab delta E x 100. Given OUT.bin instead, it writes what
// quarvo-art writes for 8-bit data: the indices, a byte a pixel, and the
// palette's 256 words in OUT.bin.pal.
//   reduce_png [-v] IN.png N none|ordered|diffusion OUT.png|OUT.bin [ROUNDS]
#include "load.h"

#include "convert/convert.h"
#include "convert/reduce.h"
#include "read/png_decode.h"
#include "preview/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    const bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
    if (verbose) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: reduce_png [-v] IN.png N none|ordered|diffusion OUT.png [ROUNDS]\n");
        return 2;
    }
    const unsigned most = unsigned(std::atoi(argv[2]));
    const Dither dither = std::strcmp(argv[3], "ordered") == 0     ? kDitherOrdered
                          : std::strcmp(argv[3], "diffusion") == 0 ? kDitherDiffusion
                                                                   : kDitherNone;
    const unsigned rounds = argc > 5 ? unsigned(std::atoi(argv[5])) : kReduceRounds;
    size_t size = 0;
    unsigned char *bytes = loadWhole(argv[1], size);
    if (!bytes)
        return 1;
    static PngImage png;
    PngRequest request;
    request.alpha = true;
    if (decodePng(bytes, size, request, png) != kPngDecoded) {
        std::fprintf(stderr, "reduce_png: %s: %s\n", argv[1], pngFaultText(png).c_str());
        return 1;
    }
    std::free(bytes);
    const PixelImage &pixels = png.pixels;
    // The alpha rule where there is alpha; every pixel opaque where there is none.
    const ConvertedImage words = convertPixelImage(pixels, pixels.channels == 4);
    if (!words.words)
        return 1;

    static uint32_t histogram[kSaturnColours];
    addWordsToHistogram(words.words, words.count, histogram);
    uint16_t palette[256] = {};
    unsigned chosen = 0;
    if (reduceColoursWithRounds(histogram, most, rounds, palette + 1, chosen) != kReduced)
        return 1;
    MapPalette entries;
    entries.words = palette;
    entries.entries = chosen + 1;
    static PaletteMap map;
    if (preparePaletteMap(entries, map) != kMapped)
        return 1;
    PixelBlock block;
    block.words = words.words;
    block.wordStride = pixels.width;
    block.pixels = pixels.pixels();
    block.pixelStride = size_t(pixels.width) * pixels.channels;
    block.channels = pixels.channels;
    block.width = pixels.width;
    block.height = pixels.height;
    Buffer indices = allocateBuffer(pixels.count());
    if (!indices.data || mapBlock(map, block, dither, indices.bytes(), pixels.width) != kMapped)
        return 1;
    static ColourErrors errors;
    addColourErrors(block, indices.bytes(), pixels.width, entries, errors);
    const ColourErrorSummary s = summariseColourErrors(errors);
    if (verbose)
        std::fprintf(stderr, "colours %u -> %u, error mean %u.%02u largest %u.%02u\n",
                     s.coloursBefore, s.coloursAfter, s.meanHundredths / 100,
                     s.meanHundredths % 100, s.largestHundredths / 100, s.largestHundredths % 100);

    // OUT.bin: what quarvo-art writes for 8-bit data, the indices, and the
    // palette's words high byte first in OUT.bin.pal.
    const size_t length = std::strlen(argv[4]);
    if (length > 4 && std::strcmp(argv[4] + length - 4, ".bin") == 0) {
        unsigned char words[512];
        for (unsigned e = 0; e < 256; ++e) {
            const unsigned word = e && e <= chosen ? palette[e] | 0x8000 : 0;
            words[2 * e] = static_cast<unsigned char>(word >> 8);
            words[2 * e + 1] = static_cast<unsigned char>(word);
        }
        std::string palettePath = std::string(argv[4]) + ".pal";
        std::FILE *data = std::fopen(argv[4], "wb");
        std::FILE *pal = std::fopen(palettePath.c_str(), "wb");
        if (!data || !pal || std::fwrite(indices.data, 1, pixels.count(), data) != pixels.count() ||
            std::fwrite(words, 1, sizeof words, pal) != sizeof words || std::fclose(data) != 0 ||
            std::fclose(pal) != 0)
            return 1;
        return 0;
    }

    // What the indices draw: each pixel its entry's word, the transparent 0x0000.
    Buffer drawn = allocateBuffer(size_t(pixels.count()) * 2);
    if (!drawn.data)
        return 1;
    for (uint32_t i = 0; i < pixels.count(); ++i) {
        const unsigned char e = indices.bytes()[i];
        drawn.words()[i] = e ? uint16_t(palette[e] | 0x8000) : 0;
    }
    Picture picture;
    if (!drawPicture(drawn.words(), pixels.count(), pixels.width, 1, picture))
        return 1;
    const Buffer file = encodePng(picture);
    std::FILE *out = std::fopen(argv[4], "wb");
    if (!file.data || !out || std::fwrite(file.data, 1, file.size, out) != file.size ||
        std::fclose(out) != 0)
        return 1;
    return 0;
}
