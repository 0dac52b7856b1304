// Colour reduction on the Saturn's own grid: a palette of at most N Saturn
// colours chosen for an image (or for a set of images), pixels mapped to a
// palette with or without dithering, the error that made, and an order of
// the palette's entries that does not depend on the order of the inputs.
//
// A Saturn colour is the 15-bit value r5 | g5 << 5 | b5 << 10 (no bit 15),
// as saturnColour makes it from 8-bit components (each shifted right by 3).
// Where a Saturn colour is drawn or compared with an 8-bit colour, each
// 5-bit component c stands for the 8-bit value (c << 3) | (c >> 2), as the
// preview draws it.
//
// Every result is the same on every platform, byte for byte: this code uses
// integer arithmetic only (no float, no double, no libm), since floating
// point differs between the builds Quarvo ships (the s390x build fuses
// multiply-adds at -O2, the i686 MinGW build computes in x87 registers), and
// every tie is broken by a fixed rule (the lower index, the lower word),
// never by the order of pointers or of a hash.
//
// The perceptual colour space is Oklab (Bjorn Ottosson, "A perceptual color
// space for image processing", 2020) in fixed point: L from 0 to 4096 for
// black to white, a and b in the same unit (1.0 = 4096). Differences are
// the Euclidean distance in it; as an error, in "Oklab delta E x 100" (the
// distance times 100 at 1.0 = 1; about 2 is a just-noticeable difference,
// as for CIELAB's delta E).
//
// The palette is chosen by Wu's colour quantiser (Xiaolin Wu, "Efficient
// Statistical Computations for Optimal Color Quantization", Graphics Gems
// II, 1991) with the moments taken in Oklab, refined by rounds of k-means
// (Lloyd's algorithm) in Oklab, each colour weighted by its pixels; see
// reduce.cpp.
#ifndef QUARVO_CONVERT_REDUCE_H
#define QUARVO_CONVERT_REDUCE_H

#include "io/buffer.h"

#include <cstddef>
#include <cstdint>

const unsigned kSaturnColours = 32768;

// The most palette entries any function here takes (an 8-bit palette).
const unsigned kMostPaletteEntries = 256;

// A colour in Oklab, 1.0 = 4096 (so L is 0 to 4096).
struct Oklab {
    int32_t L, a, b;
};

// The Oklab coordinates of a Saturn colour (below 32768), and of an 8-bit
// colour. A Saturn colour's equal the 8-bit colour it stands for, exactly.
Oklab saturnOklab(unsigned colour);
Oklab rgbOklab(unsigned red, unsigned green, unsigned blue);

// The squared distance of two colours, in Oklab units squared (at most
// about 4 x 10^7, so it fits 32 bits), and a distance as Oklab delta E x 100
// in hundredths (4096 units, 1.0, are 10000).
uint32_t oklabDistance2(const Oklab &x, const Oklab &y);
uint32_t oklabHundredths(uint64_t units);

// The distance itself, in Oklab units, rounded down.
uint32_t oklabDistance(const Oklab &x, const Oklab &y);

// --- Histograms --------------------------------------------------------------

// A histogram is kSaturnColours counts, one for each Saturn colour: how many
// opaque pixels have it. Counts saturate at 2^32 - 1 instead of wrapping.

// Adds count pixel words: 0x0000 is the transparent pixel and takes no part;
// any other word counts for its colour, bit 15 ignored.
void addWordsToHistogram(const uint16_t *words, size_t count, uint32_t *histogram);

// Adds another histogram to one (for a palette shared by several images).
void addHistogram(const uint32_t *from, uint32_t *histogram);

// The number of colours the histogram holds (counts not 0).
unsigned histogramColours(const uint32_t *histogram);

// --- Choosing a palette -------------------------------------------------------

enum ReduceResult {
    kReduced,
    kReduceNoMemory,
};

// Chooses at most most (1 to 256) Saturn colours for the pixels the
// histogram counts, written to palette in ascending order, their number to
// chosen: no two are the same colour. When the histogram has no more than
// most colours, they are exactly its colours. An empty histogram gives none.
// The same histogram gives the same palette on every platform.
ReduceResult reduceColours(const uint32_t *histogram, unsigned most, uint16_t *palette,
                           unsigned &chosen);

// The same with a given number of k-means rounds (reduceColours uses
// kReduceRounds): for the benchmarks and the tests. Rounds stop early
// when no colour changes its cluster.
const unsigned kReduceRounds = 12;
ReduceResult reduceColoursWithRounds(const uint32_t *histogram, unsigned most, unsigned rounds,
                                     uint16_t *palette, unsigned &chosen);

// Orders count distinct Saturn colours (at most 256) in place: by lightness
// (Oklab L), then by hue (the angle of a and b, from the red side of the
// a axis (a > 0, b = 0) counterclockwise), then by the colour's value. The
// order depends on the set of colours only, never on the order given.
void orderPalette(uint16_t *colours, unsigned count);

// --- Mapping pixels to a palette ----------------------------------------------

enum Dither {
    kDitherNone,      // each pixel its nearest entry
    kDitherOrdered,   // an 8 x 8 Bayer matrix, from the block's top left pixel
    kDitherDiffusion, // Floyd-Steinberg, serpentine, within the block
};

// The palette pixels are mapped to. Entry 0 is the transparent index and
// is never given to an opaque pixel; neither is an entry whose usable flag is
// 0 (an end code). Bit 15 of the words is ignored.
struct MapPalette {
    const uint16_t *words = nullptr;
    const unsigned char *usable = nullptr; // entries flags; null: every entry but 0
    unsigned entries = 0;                  // 1 to 256
};

// Up to 256 colours in Oklab sorted by L, then by id, for finding the
// nearest of them to a colour quickly (reduce.cpp).
struct ColourSet {
    unsigned n = 0;
    int32_t L[256], a[256], b[256];
    uint16_t id[256];
};

// A palette made ready for mapping: its entries' colours, and each Saturn
// colour's nearest usable entry, found the first time it is asked for.
// Made by preparePaletteMap, used by any number of blocks, one at a time.
struct PaletteMap {
    unsigned usableCount = 0; // usable entries
    uint8_t index[256] = {};  // the usable entries' indices, ascending
    uint8_t rgb[256][3] = {}; // their colours as 8-bit components
    ColourSet sorted;         // and in Oklab, each id a place in index
    uint8_t spread[256] = {}; // the ordered dither's amplitude near each, in 8-bit levels
    Buffer nearest;           // kSaturnColours uint16_t: the entry, or 0xFFFF not yet known
    Buffer errors;            // diffusion's error rows, grown as blocks need
};

enum MapResult {
    kMapped,
    kMapNoUsableEntry, // the palette has no usable entry
    kMapNoMemory,
};

// Makes palette ready for mapping into map.
MapResult preparePaletteMap(const MapPalette &palette, PaletteMap &map);

// A rectangular block of pixels (a frame, or a character of a cell image).
// words says which pixels are transparent (0x0000) and, for every other,
// its Saturn colour (bit 15 ignored), as the conversion makes the words:
// mapping without dither uses nothing else. pixels, when given, are the
// same pixels' 8-bit components (red, green, blue, and alpha when channels
// is 4), which dithering works from, so that it can draw what lies between
// two levels of the Saturn grid; without them dithering works from the
// Saturn colours.
struct PixelBlock {
    const uint16_t *words = nullptr;
    size_t wordStride = 0; // words from one row's first pixel to the next's
    const unsigned char *pixels = nullptr;
    size_t pixelStride = 0; // bytes from one row's first pixel to the next's
    unsigned channels = 3;  // 3 or 4
    uint32_t width = 0, height = 0;
};

// Gives each pixel of the block its index, written to indices (one byte a
// pixel, indexStride bytes from one row to the next): 0 for a transparent
// pixel, else a usable entry:
//  - kDitherNone: the entry nearest the pixel's Saturn colour, the lowest
//    such index on a tie; an entry of exactly that colour when there is one.
//  - kDitherOrdered: the pixel's colour moved by an 8 x 8 Bayer matrix's
//    threshold (the matrix's top left at the block's top left pixel; the
//    same on the three components, by less than half the distance from the
//    entry nearest the pixel to the entry nearest that, at most 32 8-bit
//    levels, either way), then its nearest entry.
//  - kDitherDiffusion: Floyd-Steinberg error diffusion (7/16 to the next
//    pixel, 3/16, 5/16 and 1/16 to the row below), serpentine (rows
//    alternately left to right and right to left), in 8-bit components;
//    transparent pixels neither take nor pass on error, and the error
//    starts at 0 in each block, so that none leaks from one frame or
//    character to another.
MapResult mapBlock(PaletteMap &map, const PixelBlock &block, Dither dither, unsigned char *indices,
                   size_t indexStride);

// --- What the reduction cost ---------------------------------------------------

// The error of a mapping: for each opaque pixel, the distance in Oklab from
// its own Saturn colour to its entry's colour. Gathered block by block.
struct ColourErrors {
    uint64_t pixels = 0;  // opaque pixels measured
    uint64_t total = 0;   // their errors added up, in Oklab units (1.0 = 4096)
    uint32_t largest = 0; // the largest, in Oklab units
    unsigned char before[kSaturnColours / 8] = {}; // the Saturn colours met
    unsigned char after[kSaturnColours / 8] = {};  // the colours of the entries given
};

// Adds a block's pixels (as for mapBlock) and the indices mapBlock gave them
// to errors, the palette's words as given to preparePaletteMap.
void addColourErrors(const PixelBlock &block, const unsigned char *indices, size_t indexStride,
                     const MapPalette &palette, ColourErrors &errors);

// What -v says: the colours before and after, and the mean and largest
// error, in hundredths of Oklab delta E x 100 (the mean rounded).
struct ColourErrorSummary {
    unsigned coloursBefore = 0, coloursAfter = 0;
    uint32_t meanHundredths = 0, largestHundredths = 0;
};
ColourErrorSummary summariseColourErrors(const ColourErrors &errors);

#endif
