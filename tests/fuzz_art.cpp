// libFuzzer target for quarvo-art's command line and the data of its
// layouts: the first byte gives the length of a command line (its words
// split at spaces), the rest is a PNG file (its CRCs made right, so that
// the decoder is reached). The command line is parsed; when it asks for a
// run, the PNG is decoded and made into the layout's data by the rules its
// options make (layout/*.h). With --palette, a palette file of Saturn words
// is made here of the image's own colours (a few left out, some entries
// empty 0x0000, some opaque black, bit 15 of some clear, and as many
// entries as the input's bytes say, up to past what the layout takes), and
// read as a run reads one (read/palette_file.h, layout/run.h). The data is
// checked against what the layout and the manual promise: for sprites
// every pixel read back from the bytes by the manual's layout, worked out
// here; for cells and bitmaps as the preview reads them back; each compared
// with the pixel it was made of, or for reduced colours and a palette
// given, a colour of the palette where the pixel is opaque; and with a
// palette given, the palette written is the file's, entry for entry.
//   clang++ -fsanitize=fuzzer,address,undefined (see tests/fuzz.sh)
#include "art/options.h"
#include "convert/bitmap.h"
#include "convert/cells.h"
#include "convert/sprite.h"
#include "layout/bitmap.h"
#include "layout/cells.h"
#include "layout/run.h"
#include "layout/sprite.h"
#include "read/palette_file.h"
#include "read/png_decode.h"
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
    // A sheet's frames (--frame) each start on a 32-byte boundary, where
    // VDP1 lets a character pattern start; a whole image is filled to 8.
    const uint64_t step = rules.frameWidth ? 32 : 8;
    REQUIRE(l.frameBytes % step == 0);
    REQUIRE(l.frameBytes == (manualRowBytes(sprite.format, l.width) * l.height + step - 1) / step * step);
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

// A palette file of Saturn words, high byte first, made of the image's own
// colours, the first met, every fourth left out (so that a pixel may lack
// its colour): entries as many as entries (more than the image's colours
// are filled), some of them empty (0x0000: no colour), some opaque black
// (0x8000), bit 15 of some clear (which a reader ignores).
std::vector<unsigned char> paletteFileOf(const PixelImage &pixels, const Transparency &rules, unsigned entries,
                                         unsigned seed) {
    // Entry 0 as quarvo-art writes it (0x0000), or an opaque colour, which
    // the transparent index never shows; either way the bytes are not text.
    std::vector<uint16_t> words = {static_cast<uint16_t>(seed % 2 ? 0x8000 | (seed * 2654435761u >> 17) : 0)};
    std::set<uint16_t> seen;
    unsigned met = 0;
    for (uint32_t y = 0; y < pixels.height && words.size() < entries; ++y)
        for (uint32_t x = 0; x < pixels.width && words.size() < entries; ++x) {
            const uint16_t word = expectedWord(pixels, rules, x, y);
            if (!word || !seen.insert(word).second || met++ % 4 == 3)
                continue;
            const unsigned kind = (seed + unsigned(words.size())) % 7;
            words.push_back(kind == 0 ? 0 : kind == 1 ? 0x8000 : kind == 2 ? word & 0x7FFF : word);
        }
    while (words.size() < entries)
        words.push_back(words.size() % 3 ? 0 : 0x801F);
    std::vector<unsigned char> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<unsigned char>(w >> 8));
        bytes.push_back(static_cast<unsigned char>(w & 0xFF));
    }
    return bytes;
}

// The palette a layout wrote for a palette file given: the file's, entry
// for entry, as the manual says: entry 0 of each palette of size the
// transparent index, 0x0000; an entry of no colour (0x0000) 0x0000; every
// other entry its colour with bit 15 set; 0x0000 past the file's entries
// to a whole number of palettes. Worked out here from the file's bytes.
void checkPaletteWritten(const std::vector<unsigned char> &file, unsigned size, const uint16_t *written,
                         size_t count) {
    const size_t entries = file.size() / 2;
    REQUIRE(count == (entries + size - 1) / size * size || (entries == 0 && count == size));
    for (size_t e = 0; e < count; ++e) {
        const unsigned word = e < entries ? (file[2 * e] << 8 | file[2 * e + 1]) : 0;
        const uint16_t expected = e % size == 0 || word == 0 ? 0 : static_cast<uint16_t>(word | 0x8000);
        REQUIRE(written[e] == expected);
    }
}

// With a palette given, no opaque pixel takes entry 0 of a palette, an
// entry of no colour, nor, for sprites drawn with end codes, the end code:
// the pixel's index in the data, read back by the manual's layout.
void checkGivenIndices(const SpriteImage &sprite, const SpriteRules &rules) {
    const FrameLayout &l = sprite.layout;
    const unsigned size = sprite.format == kFormat4Bit ? 16 : 256;
    for (uint32_t f = 0; f < l.frames(); ++f)
        for (uint32_t y = 0; y < l.height; ++y) {
            const unsigned char *row = sprite.data.bytes() + uint64_t(f) * l.frameBytes +
                                       uint64_t(y) * manualRowBytes(sprite.format, l.width);
            for (uint32_t x = 0; x < l.sourceWidth; ++x) {
                const unsigned index = sprite.format == kFormat8Bit ? row[x]
                                       : x % 2 == 0                 ? row[x / 2] >> 4
                                                                    : row[x / 2] & 15;
                if (index == 0)
                    continue; // the transparent pixel
                REQUIRE(sprite.palette.words[index] != 0);
                REQUIRE(!(rules.endCodes && index == size - 1));
            }
        }
}

void runArt(const ArtSettings &settings, const uint8_t *png, size_t size) {
    const LayoutJob &job = settings.job;
    if (settings.run != job.layout)
        return; // a palette for a set: nothing but its histogram
    PngRequest request;
    request.alpha = true;
    request.paletteIndices = true;
    PngImage image;
    if (decodePng(png, size, request, image) != kPngDecoded)
        return;
    const SourceImage source = sourceOf(image);
    // A palette given: a file made here, read as a run reads one; as many
    // entries as the image's last byte says, around what the layout takes.
    std::vector<unsigned char> file;
    GivenPalette given;
    if (job.palettePath) {
        const PaletteRoom room = job.layout->paletteRoom(job);
        const unsigned last = size ? png[size - 1] : 0;
        const unsigned entries = last % 3 == 0 ? room.givenEntries + 1 + last % 5 : 1 + last * 9 % room.givenEntries;
        file = paletteFileOf(image.pixels, job.transparency, entries, last);
        std::vector<PaletteFile> read(1);
        REQUIRE(readPaletteFile(file.data(), file.size(), read[0]) == kPaletteFileRead);
        REQUIRE(read[0].entries == entries);
        if (!givenPaletteOf(read[0], job.format, room, given)) {
            REQUIRE(entries > room.givenEntries); // refused only for too many entries
            return;
        }
        REQUIRE(entries <= room.givenEntries);
    }
    const ColourRules colours = colourRulesOf(job, job.palettePath ? &given : nullptr);
    const unsigned paletteSize = paletteSizeOf(job.format);
    if (job.layout == findLayout("sprite")) {
        SpriteRules rules = spriteRulesOf(job);
        rules.colours = colours;
        SpriteImage sprite;
        if (makeSprite(source, rules, sprite) == kSpriteMade) {
            checkSprite(sprite, rules, image.pixels);
            if (job.palettePath) {
                checkPaletteWritten(file, paletteSize, sprite.palette.words, sprite.palette.entries);
                checkGivenIndices(sprite, rules);
            }
        }
    } else if (job.layout == findLayout("cells")) {
        CellRules rules = cellRulesOf(job);
        rules.colours = colours;
        CellImage cells;
        if (makeCells(source, rules, cells) == kCellsMade) {
            checkScreen(cells, rules.format, colours, rules.transparency, image.pixels, cells.palette,
                        [&](uint32_t x, uint32_t y) { return cellsPixelWord(cells, cells.maps[0], x, y); });
            if (job.palettePath)
                checkPaletteWritten(file, paletteSize, cells.palette.data(), cells.palette.size());
        }
    } else if (job.layout == findLayout("bitmap")) {
        BitmapRules rules = bitmapRulesOf(job);
        rules.colours = colours;
        BitmapImage bitmap;
        if (makeBitmap(source, rules, bitmap) == kBitmapMade) {
            checkScreen(bitmap, rules.format, colours, rules.transparency, image.pixels,
                        std::vector<uint16_t>(bitmap.palette.words, bitmap.palette.words + bitmap.palette.entries),
                        [&](uint32_t x, uint32_t y) { return bitmapPixelWord(bitmap, x, y); });
            if (job.palettePath)
                checkPaletteWritten(file, paletteSize, bitmap.palette.words, bitmap.palette.entries);
        }
    }
    // A layout added to the table is read back here once its own checks
    // are written; until then its data is not checked.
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
    REQUIRE(!settings.job.inputs.empty() && settings.job.scale >= 1 && settings.job.scale <= 16);

    const uint8_t *png = data + 1 + argBytes;
    const size_t pngSize = size - 1 - argBytes;
    // A valid image may stand for a huge picture: not what is searched for.
    if (pngSize >= 24 && uint64_t(bigEndian32(png + 16)) * bigEndian32(png + 20) > (1u << 20))
        return 0;
    const std::vector<uint8_t> fixed = withGoodCrcs(png, pngSize);
    runArt(settings, fixed.data(), fixed.size());
    return 0;
}
