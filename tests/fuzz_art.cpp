// libFuzzer target for quarvo-art's command line and the data of its
// layouts: the first byte gives the length of a command line (its words
// split at spaces), the rest is a PNG file (its CRCs made right, so that
// the decoder is reached). The command line is parsed; when it asks for a
// run, the PNG is decoded and made into the layout's data by its rules
// (--palette given a palette made here of the image's own colours, a few
// left out), and the data is checked against what the layout promises: for
// sprites every pixel read back from the bytes by the manual's layout,
// worked out here; for cells and bitmaps as the preview reads them back;
// each compared with the pixel it was made of, or for reduced colours and
// a palette given, a colour of the palette where the pixel is opaque.
//   clang++ -fsanitize=fuzzer,address,undefined (see tests/fuzz.sh)
#include "art/options.h"
#include "convert/bitmap.h"
#include "convert/cells.h"
#include "convert/sprite.h"
#include "png/png_decode.h"
#include "fuzz_png_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

#define REQUIRE(condition)                                                                         \
    do {                                                                                           \
        if (!(condition))                                                                          \
            std::abort();                                                                          \
    } while (0)

// A pixel's word by the rules, worked out here from the decoded pixels.
uint16_t expectedWord(const PixelImage &pixels, const Transparency &rules, uint32_t x, uint32_t y) {
    const unsigned char *p = pixels.pixels() + (size_t(y) * pixels.width + x) * pixels.channels;
    if (pixels.channels == 4 && p[3] < rules.alphaThreshold)
        return 0;
    if (rules.keyed && p[0] == rules.key[0] && p[1] == rules.key[1] && p[2] == rules.key[2])
        return 0;
    if (rules.blackTransparent && p[0] < 8 && p[1] < 8 && p[2] < 8)
        return 0;
    return static_cast<uint16_t>(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
}

// The bytes of a row, as the manual lays the data out: two a 16-bit pixel,
// one an 8-bit index, one for two 4-bit indices (an odd row ends on a
// whole byte). Worked out here, not taken from the code under test.
uint64_t manualRowBytes(ColourFormat format, uint32_t width) {
    return format == kFormatRgb ? 2 * uint64_t(width)
           : format == kFormat8Bit ? width
                                   : (uint64_t(width) + 1) / 2;
}

// The pixel (x, y) of a frame read straight from the data's bytes: the
// word high byte first in the host's order as the data holds it, or the
// index through the palette.
uint16_t pixelOfData(const SpriteImage &sprite, uint32_t frame, uint32_t x, uint32_t y) {
    const unsigned char *row = sprite.data.bytes() + uint64_t(frame) * sprite.layout.frameBytes +
                               uint64_t(y) * manualRowBytes(sprite.format, sprite.layout.width);
    if (sprite.format == kFormatRgb) {
        uint16_t word;
        std::memcpy(&word, row + 2 * uint64_t(x), 2);
        return word;
    }
    const unsigned index = sprite.format == kFormat8Bit ? row[x]
                           : x % 2 == 0                 ? row[x / 2] >> 4
                                                        : row[x / 2] & 15;
    return sprite.palette.words[index];
}

// Whether word is what the pixel was made into: its own word, or with
// colours reduced or a palette given, transparent exactly where the pixel
// is and else one of the palette's colours (colours: the palette's words).
bool drawsThePixel(uint16_t word, const PixelImage &pixels, const Transparency &rules, uint32_t x, uint32_t y,
                   const std::set<uint16_t> *colours) {
    const uint16_t own = expectedWord(pixels, rules, x, y);
    if (!colours)
        return word == own;
    return own == 0 ? word == 0 : word != 0 && colours->count(word) == 1;
}

void checkSprite(const SpriteImage &sprite, const SpriteRules &rules, const PixelImage &pixels) {
    const FrameLayout &l = sprite.layout;
    REQUIRE(l.frameBytes % 8 == 0);
    REQUIRE(l.frameBytes == (manualRowBytes(sprite.format, l.width) * l.height + 7) / 8 * 8);
    REQUIRE(l.size == uint64_t(l.frames()) * l.frameBytes);
    REQUIRE(l.width >= l.sourceWidth && l.width - l.sourceWidth < (rules.pad ? 8u : 1u));
    if (rules.pad)
        REQUIRE(l.width % 8 == 0);
    const unsigned endCode = sprite.format == kFormat4Bit ? 15 : 255;
    std::set<uint16_t> colours;
    if (sprite.format != kFormatRgb) {
        REQUIRE(sprite.palette.words[0] == 0);
        for (unsigned e = 1; e < sprite.palette.entries; ++e) {
            REQUIRE(sprite.palette.words[e] == 0 || (sprite.palette.words[e] & 0x8000));
            if (sprite.palette.words[e] && !(rules.endCodes && e == endCode))
                colours.insert(sprite.palette.words[e]);
        }
    }
    const bool mapped = sprite.report.reduced || sprite.verdict.choice == kGivenPalette;
    if (sprite.report.reduced && !rules.colours.palette) {
        // At most the colours asked for, each a distinct Saturn colour.
        const unsigned most = rules.colours.colours ? rules.colours.colours : coloursHeld(sprite.format, rules.endCodes);
        REQUIRE(colours.size() <= most);
    }
    for (uint32_t f = 0; f < l.frames(); ++f)
        for (uint32_t y = 0; y < l.height; ++y)
            for (uint32_t x = 0; x < l.width; ++x) {
                const uint16_t word = pixelOfData(sprite, f, x, y);
                if (x >= l.sourceWidth) {
                    REQUIRE(word == 0); // the padding is transparent
                    continue;
                }
                // What was written draws as the pixel it was made of.
                const uint32_t across = f % l.framesAcross, down = f / l.framesAcross;
                REQUIRE(drawsThePixel(word, pixels, rules.transparency, across * l.sourceWidth + x,
                                      down * l.height + y, mapped ? &colours : nullptr));
                REQUIRE(word == spritePixelWord(sprite, f, x, y)); // the preview's reading agrees
            }
    if (sprite.format != kFormatRgb && rules.endCodes && sprite.verdict.choice != kOwnIndices) {
        const unsigned char *data = sprite.data.bytes();
        for (uint64_t i = 0; i < l.size; ++i) {
            if (sprite.format == kFormat8Bit)
                REQUIRE(data[i] != endCode);
            else
                REQUIRE((data[i] >> 4) != endCode && (data[i] & 15) != endCode);
        }
    }
}

template <typename Image, typename PixelWord>
void checkScreen(const Image &image, ColourFormat format, const ColourRules &colourRules,
                 const Transparency &rules, const PixelImage &pixels, const std::vector<uint16_t> &palette,
                 PixelWord pixelWord) {
    std::set<uint16_t> colours;
    for (size_t e = 0; e < palette.size(); ++e)
        if (palette[e] && e % (format == kFormat4Bit ? 16 : 256) != 0)
            colours.insert(palette[e]);
    const bool mapped = image.report.reduced || image.verdict.choice == kGivenPalette;
    if (image.report.reduced && !colourRules.palette)
        REQUIRE(colours.size() <= (colourRules.colours ? colourRules.colours : coloursHeld(format, false)));
    for (uint32_t y = 0; y < pixels.height; ++y)
        for (uint32_t x = 0; x < pixels.width; ++x)
            REQUIRE(drawsThePixel(pixelWord(x, y), pixels, rules, x, y, mapped ? &colours : nullptr));
}

// A palette of the image's own colours, the first met, every fourth left
// out (so that a pixel may lack its colour): for --palette.
GivenPalette paletteOfImage(const PixelImage &pixels, const ArtSettings &settings) {
    const unsigned size = settings.rules.format == kFormat8Bit ? 256 : 16;
    GivenPalette given;
    given.words.assign(size, 0);
    given.colours.assign(size, 0);
    given.usable.assign(size, 0);
    std::set<uint16_t> seen;
    unsigned e = 1, met = 0;
    for (uint32_t y = 0; y < pixels.height && e < size; ++y)
        for (uint32_t x = 0; x < pixels.width && e < size; ++x) {
            const uint16_t word = expectedWord(pixels, settings.rules.transparency, x, y);
            if (!word || !seen.insert(word).second || met++ % 4 == 3)
                continue;
            given.words[e] = word;
            given.colours[e] = word & 0x7FFF;
            given.usable[e] = !(settings.layout == kLayoutSprite && settings.rules.endCodes && e == size - 1);
            ++e;
        }
    return given;
}

void runArt(const ArtSettings &settings, const uint8_t *png, size_t size) {
    PngRequest request;
    request.alpha = true;
    request.paletteIndices = true;
    PngImage image;
    if (decodePng(png, size, request, image) != kPngDecoded)
        return;
    SourceImage source;
    source.pixels = &image.pixels;
    source.paletteEntries = image.paletteEntries;
    source.palette = image.palette;
    source.indices = image.indices.bytes();
    ColourRules colours;
    colours.reduce = settings.reduce;
    colours.colours = settings.colours;
    colours.dither = settings.dither;
    GivenPalette given;
    if (settings.palettePath) {
        given = paletteOfImage(image.pixels, settings);
        colours.palette = &given;
    }
    switch (settings.layout) {
    case kLayoutSprite: {
        SpriteRules rules = settings.rules;
        rules.colours = colours;
        SpriteImage sprite;
        if (makeSprite(source, rules, sprite) == kSpriteMade)
            checkSprite(sprite, rules, image.pixels);
        break;
    }
    case kLayoutCells: {
        CellRules rules = settings.cells;
        rules.format = settings.rules.format;
        rules.transparency = settings.rules.transparency;
        rules.colours = colours;
        CellImage cells;
        if (makeCells(source, rules, cells) == kCellsMade)
            checkScreen(cells, rules.format, colours, rules.transparency, image.pixels, cells.palette,
                        [&](uint32_t x, uint32_t y) { return cellsPixelWord(cells, x, y); });
        break;
    }
    case kLayoutBitmap: {
        BitmapRules rules = settings.bitmap;
        rules.format = settings.rules.format;
        rules.transparency = settings.rules.transparency;
        rules.colours = colours;
        BitmapImage bitmap;
        if (makeBitmap(source, rules, bitmap) == kBitmapMade)
            checkScreen(bitmap, rules.format, colours, rules.transparency, image.pixels,
                        std::vector<uint16_t>(bitmap.palette.words, bitmap.palette.words + bitmap.palette.entries),
                        [&](uint32_t x, uint32_t y) { return bitmapPixelWord(bitmap, x, y); });
        break;
    }
    }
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
