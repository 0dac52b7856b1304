// libFuzzer target for quarvo-art's command line and sprite data: the first
// byte gives the length of a command line (its words split at spaces), the
// rest is a PNG file (its CRCs made right, so that the decoder is reached).
// The command line is parsed; when it asks for a run, the PNG is decoded
// and made into sprite data by its rules, and the data is checked against
// what the layout promises.
//   clang++ -fsanitize=fuzzer,address,undefined (see tests/fuzz.sh)
#include "art/options.h"
#include "convert/art.h"
#include "png/png_decode.h"
#include "fuzz_png_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#define REQUIRE(condition)                                                                         \
    do {                                                                                           \
        if (!(condition))                                                                          \
            std::abort();                                                                          \
    } while (0)

// A pixel's word by the rules, worked out here from the decoded pixels.
uint16_t expectedWord(const PixelImage &pixels, const ArtRules &rules, uint32_t x, uint32_t y) {
    const unsigned char *p = pixels.pixels() + (size_t(y) * pixels.width + x) * pixels.channels;
    if (pixels.channels == 4 && p[3] < 128)
        return 0;
    if (rules.keyed && p[0] == rules.key[0] && p[1] == rules.key[1] && p[2] == rules.key[2])
        return 0;
    if (rules.blackTransparent && p[0] < 8 && p[1] < 8 && p[2] < 8)
        return 0;
    return static_cast<uint16_t>(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
}

void checkArt(const ArtImage &art, const ArtRules &rules, const PixelImage &pixels) {
    REQUIRE(art.frameBytes % 8 == 0);
    REQUIRE(art.size == uint64_t(art.frames()) * art.frameBytes);
    REQUIRE(art.width >= art.sourceWidth && art.width - art.sourceWidth < (rules.pad ? 8u : 1u));
    if (rules.pad)
        REQUIRE(art.width % 8 == 0);
    const unsigned endCode = art.format == kArt4Bit ? 15 : 255;
    if (art.format != kArtRgb) {
        REQUIRE(art.palette[0] == 0);
        for (unsigned e = 1; e < art.paletteEntries; ++e)
            REQUIRE(art.palette[e] == 0 || (art.palette[e] & 0x8000));
    }
    for (uint32_t f = 0; f < art.frames(); ++f)
        for (uint32_t y = 0; y < art.height; ++y)
            for (uint32_t x = 0; x < art.width; ++x) {
                const uint16_t word = artPixelWord(art, f, x, y);
                if (x >= art.sourceWidth) {
                    REQUIRE(word == 0); // the padding is transparent
                    continue;
                }
                // What was written draws as the pixel it was made of.
                const uint32_t across = f % art.framesAcross, down = f / art.framesAcross;
                REQUIRE(word == expectedWord(pixels, rules, across * art.sourceWidth + x,
                                             down * art.height + y));
            }
    if (art.format != kArtRgb && rules.endCodes && art.choice != kOwnIndices) {
        const unsigned char *data = art.data.bytes();
        for (uint64_t i = 0; i < art.size; ++i) {
            if (art.format == kArt8Bit)
                REQUIRE(data[i] != endCode);
            else
                REQUIRE((data[i] >> 4) != endCode && (data[i] & 15) != endCode);
        }
    }
}

void runArt(const ArtSettings &settings, const uint8_t *png, size_t size) {
    PngRequest request;
    request.alpha = true;
    request.paletteIndices = true;
    PngImage image;
    if (decodePng(png, size, request, image) != kPngDecoded)
        return;
    ArtSource source;
    source.pixels = &image.pixels;
    source.paletteEntries = image.paletteEntries;
    source.palette = image.palette;
    source.indices = image.indices.bytes();
    ArtImage art;
    if (makeArt(source, settings.rules, art) == kArtMade)
        checkArt(art, settings.rules, image.pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const size_t argBytes = data[0] < size - 1 ? data[0] : size - 1;
    std::string line(reinterpret_cast<const char *>(data + 1), argBytes);
    std::vector<std::string> words = {"quarvo-art"};
    for (size_t start = 0; start <= line.size();) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    ArtSettings settings;
    char why[512];
    const ArtCommand command =
        parseArtCommandLine(static_cast<int>(words.size()), argv.data(), settings, why, sizeof why);
    REQUIRE(std::strlen(why) < sizeof why);
    if (command != kArtRun)
        return 0;
    REQUIRE(settings.inputPath != nullptr && settings.scale >= 1 && settings.scale <= 16);

    const uint8_t *png = data + 1 + argBytes;
    const size_t pngSize = size - 1 - argBytes;
    // A valid image may stand for a huge picture: not what is searched for.
    if (pngSize >= 24 && uint64_t(bigEndian32(png + 16)) * bigEndian32(png + 20) > (1u << 20))
        return 0;
    const std::vector<uint8_t> fixed = withGoodCrcs(png, pngSize);
    runArt(settings, fixed.data(), fixed.size());
    return 0;
}
