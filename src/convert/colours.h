// The colours of a layout's pixels when the palette is not simply made of
// them: reduced to fewer (--reduce, convert/reduce.h's method), or mapped to
// a palette the run is given (--palette), each block of pixels (a frame, a
// character, a bitmap) dithered on its own so that no error leaks from one
// to another.
#ifndef QUARVO_CONVERT_COLOURS_H
#define QUARVO_CONVERT_COLOURS_H

#include "convert/reduce.h"
#include "convert/source.h"

#include <cstdint>
#include <vector>

// A palette a run is given: the words it writes, entry for entry (entry 0,
// the transparent index, 0x0000), each entry's Saturn colour, and which
// entries a pixel may take (not 0, not a transparent entry).
struct GivenPalette {
    std::vector<uint16_t> words;
    std::vector<uint16_t> colours;
    std::vector<unsigned char> usable;
    size_t entries() const { return words.size(); }
};

struct ColourRules {
    bool reduce = false;      // more colours than the palette holds are reduced, not refused
    unsigned colours = 0;     // with reduce: at most this many besides the transparent one (0: all)
    Dither dither = kDitherNone;
    const GivenPalette *palette = nullptr; // the palette to use, or null to make one
};

// What the colours came to, for the messages.
struct ColourReport {
    bool reduced = false;    // pixels were given the nearest colour, not their own
    unsigned before = 0;     // the image's colours
    ColourErrors errors;     // how far each pixel moved
    // A colour that the given palette lacks, and the first pixel of it.
    bool missing = false;
    uint16_t missingColour = 0;
    uint32_t missingX = 0, missingY = 0;
};

// A grid of blocks over an image, each dithered on its own: blocks of
// blockWidth x blockHeight from the top left (the last ones cut by the
// image's edge).
struct BlockGrid {
    uint32_t width = 0, height = 0;           // the image's
    uint32_t blockWidth = 0, blockHeight = 0;
};

// Reduces the opaque words of the image (width x height, 0x0000 the
// transparent pixel) to at most most colours when it has more, each word
// replaced by its chosen colour's (bit 15 set). The colours are chosen for
// the whole image; the dither works within each block. Nothing changes when
// the image has no more than most colours. False when memory cannot be had.
bool reduceWords(const SourceImage &source, uint16_t *words, const BlockGrid &grid, unsigned most,
                 Dither dither, ColourReport &report);

// The entries [first, first + count) of a given palette made ready for
// mapping pixels to them: each Saturn colour's exact entry, and the nearest
// usable ones (convert/reduce.h).
struct GivenMap {
    unsigned first = 0, count = 0;
    std::vector<uint16_t> exact; // 32768 entries less first, 0xFFFF: not in the palette
    MapPalette entries;
    PaletteMap nearest;
    bool usable = false; // the entries hold a usable one
};
bool prepareGivenMap(const GivenPalette &palette, unsigned first, unsigned count, GivenMap &map);

enum GivenResult { kGivenMapped, kGivenMissing, kGivenNoMemory };

// Gives the pixels of one block (its top left at x0, y0 of the image) entries
// of the map's: an entry of each opaque pixel's exact colour (the lowest),
// or, with reduce, the nearest usable one (dithered as asked); the index
// written to indices (indexStride bytes a row) less the map's first entry;
// 0 for a transparent pixel. kGivenMissing, the report saying which colour
// and where, when a colour is not in the palette and reduce is off.
GivenResult mapBlockToGiven(const SourceImage &source, const uint16_t *words, const BlockGrid &grid,
                            uint32_t x0, uint32_t y0, GivenMap &map, bool reduce, Dither dither,
                            unsigned char *indices, size_t indexStride, ColourReport &report);

// Whether every opaque colour of the block is in the map's entries; else,
// the total error of the nearest entries in *error (for choosing among
// several palettes; UINT64_MAX where none is usable).
bool blockFits(const SourceImage &source, const uint16_t *words, const BlockGrid &grid, uint32_t x0,
               uint32_t y0, GivenMap &map, uint64_t *error);

// A palette for a set of images (quarvo-art --make-palette): at most most
// colours for the pixels the histogram counts (the images' together), their
// colours exactly when there are no more, written to colours in the order
// orderPalette gives, which the order of the images cannot change; their
// number to count. errors says how far each pixel is from its nearest
// colour (the entry --palette gives it without dither). False when memory
// cannot be had.
bool makeSharedPalette(const uint32_t *histogram, unsigned most, uint16_t *colours, unsigned &count,
                       ColourErrors &errors);

#endif
