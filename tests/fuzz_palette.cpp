// libFuzzer target for the palette files' readers (convert/palette_file) and
// for what is done with the palette read: any bytes are read as a palette
// file, checked against the readers' promises, and, when they are one, the
// palette is made ready for mapping and the same bytes mapped to it as
// pixel words with each dither, and reduced to a few colours.
//   clang++ -fsanitize=fuzzer,address,undefined (see tests/fuzz.sh)
#include "read/palette_file.h"
#include "convert/reduce.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

uint32_t linesIn(const uint8_t *data, size_t size) {
    uint32_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));
    return lines;
}

void mapTo(const PaletteFile &file, const uint8_t *data, size_t size) {
    // Entry 0 transparent, then the file's colours; the last usable only
    // when the first byte is odd (an end code otherwise).
    const unsigned entries = 1 + (file.entries < 255 ? file.entries : 255);
    uint16_t words[256] = {};
    unsigned char usable[256] = {};
    for (unsigned e = 1; e < entries; ++e) {
        words[e] = static_cast<uint16_t>(file.colours[e - 1] | 0x8000);
        usable[e] = 1;
    }
    usable[entries - 1] = entries > 2 && (data[0] & 1);
    MapPalette palette;
    palette.words = words;
    palette.usable = usable;
    palette.entries = entries;
    static PaletteMap map;
    const MapResult prepared = preparePaletteMap(palette, map);
    bool anyUsable = false;
    for (unsigned e = 1; e < entries; ++e)
        anyUsable = anyUsable || usable[e];
    check((prepared == kMapped) == anyUsable);
    if (prepared != kMapped)
        return;
    // The bytes as a block of pixel words, 16 a row.
    const uint32_t count = static_cast<uint32_t>(size / 2 < 4096 ? size / 2 : 4096);
    if (count < 16)
        return;
    std::vector<uint16_t> pixels(count);
    for (uint32_t i = 0; i < count; ++i)
        pixels[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    PixelBlock block;
    block.words = pixels.data();
    block.wordStride = 16;
    block.width = 16;
    block.height = count / 16;
    std::vector<unsigned char> indices(count);
    for (Dither d : {kDitherNone, kDitherOrdered, kDitherDiffusion}) {
        check(mapBlock(map, block, d, indices.data(), 16) == kMapped);
        for (uint32_t i = 0; i < block.width * block.height; ++i) {
            check(pixels[i] ? indices[i] != 0 && indices[i] < entries && usable[indices[i]]
                            : indices[i] == 0);
            // A colour the palette holds (usable) is drawn exactly without dither.
            if (d == kDitherNone && pixels[i])
                for (unsigned e = 1; e < entries; ++e)
                    if (usable[e] && (words[e] & 0x7FFF) == (pixels[i] & 0x7FFF)) {
                        check((words[indices[i]] & 0x7FFF) == (pixels[i] & 0x7FFF));
                        break;
                    }
        }
    }
    // The same pixels reduced to as many colours as the first byte says
    // (for one input in eight: a reduction's fixed cost is most of a run).
    if (data[0] % 8)
        return;
    static uint32_t histogram[kSaturnColours];
    std::memset(histogram, 0, sizeof histogram);
    addWordsToHistogram(pixels.data(), count, histogram);
    const unsigned most = 1 + data[0] % 32;
    uint16_t chosen[256];
    unsigned n = 0;
    check(reduceColours(histogram, most, chosen, n) == kReduced);
    const unsigned colours = histogramColours(histogram);
    check(n <= most && n == (colours < most ? colours : most));
    for (unsigned i = 1; i < n; ++i)
        check(chosen[i - 1] < chosen[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static PaletteFile file;
    const PaletteFileResult result = readPaletteFile(data, size, file);
    const char *phrase = paletteFileProblem(result);
    check(phrase && *phrase);
    const bool png = size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0;
    check((result == kPaletteFileIsPng) == png);
    if (png)
        return 0;
    const unsigned kept =
        file.entries < kMostPaletteFileEntries ? file.entries : kMostPaletteFileEntries;
    for (unsigned i = 0; i < kept; ++i)
        check(file.colours[i] < 0x8000);
    if (file.kind == kPaletteSaturn) {
        check(file.line == 0);
        bool text = true;
        for (size_t i = 0; i < size; ++i)
            text = text && ((data[i] >= 32 && data[i] < 127) || data[i] == '\t' || data[i] == '\n' ||
                            data[i] == '\r');
        check(result == (size == 0  ? kPaletteFileEmpty
                         : text     ? kPaletteFileOtherText
                         : size % 2 ? kPaletteFileOddSize
                                    : kPaletteFileRead));
        if (result == kPaletteFileRead) {
            check(file.entries == size / 2);
            for (unsigned i = 0; i < kept; ++i)
                check(file.colours[i] == ((data[2 * i] << 8 | data[2 * i + 1]) & 0x7FFF));
        }
    } else {
        // A text palette: an error names a line of the file (or the one
        // after its last, for a colour missing at the end), except that a
        // palette without colours has no line to name.
        if (result == kPaletteFileRead || result == kPaletteFileNoColours)
            check(file.line == 0 && (file.entries > 0) == (result == kPaletteFileRead));
        else
            check(file.line >= 1 && file.line <= linesIn(data, size) + 1);
    }
    if (result == kPaletteFileRead && size)
        mapTo(file, data, size);
    return 0;
}
