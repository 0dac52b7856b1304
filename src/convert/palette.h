// Palettes of Saturn words: how many colours a format holds, the PNG's own
// indices kept where they can be, or a palette made anew of the colours in
// the order the layout meets them. Shared by every layout that writes a
// palette.
#ifndef QUARVO_CONVERT_PALETTE_H
#define QUARVO_CONVERT_PALETTE_H

#include "convert/source.h"

#include <cstdint>

// A palette: entries Saturn words, entry 0 the transparent pixel (0x0000).
struct Palette {
    uint16_t words[256] = {};
    unsigned entries = 0; // the words to write: 16, 256, or 0 for rgb
};

// The colours a palette of that format holds besides the transparent pixel:
// while end codes are on, the end code (15 or 255) is never a colour.
unsigned coloursHeld(ColourFormat format, bool endCodes);

// The end code of a palettised format: 15 or 255.
unsigned endCodeOf(ColourFormat format);

// The distinct colours among count words, the transparent pixel not
// counted.
unsigned countColours(const uint16_t *words, size_t count);

// How many distinct indices other than 0 count indices use.
unsigned usedEntries(const unsigned char *indices, size_t count);

// Why a palette image's own indices were not kept, or that they were.
enum PaletteChoice {
    kNoPalette,        // rgb: no palette
    kOwnIndices,       // the PNG's own indices
    kNotAPaletteImage, // a palette made of the colours: the PNG has none
    kTransparentEntry, // ... its transparent pixels use an entry other than 0 (4bit cells: 16p)
    kOpaqueEntryZero,  // ... its opaque pixels use entry 0
    kIndexTooLarge,    // ... an index does not fit the format
    kEndCodeUsed,      // ... an index is the end code
    kMixedRows,        // ... a 4bit character uses entries of more than one row of 16
    kOpaqueRowEntry,   // ... entry index, the first of a row of 16, is opaque
    kGivenPalette,     // the palette given to the run
    kReducedColours,   // a palette made of the image's colours, reduced
};

struct PaletteVerdict {
    PaletteChoice choice = kNoPalette;
    unsigned index = 0; // the entry or index the choice names
};

// Whether a palette image's own indices can be kept in a palette of size
// entries: the transparent pixels all use entry 0 and no opaque pixel does,
// every index fits, and none is the end code while end codes are on
// (endCode 0: none). Sets the verdict either way; when they can be kept,
// fills the palette from the entries and returns the colours used (two
// entries of one Saturn colour are one colour), else -1.
int keepOwnIndices(const PaletteEntries &entries, unsigned size, unsigned endCode,
                   PaletteVerdict &verdict, Palette &palette);

// Colours numbered from first in the order a layout meets them: indexOf[c]
// is the index of the Saturn colour c (0: not met yet).
struct ColourNumbering {
    unsigned char indexOf[32768] = {};
    unsigned next = 1;    // the next index to give
    unsigned colours = 0; // the distinct colours met, numbered or not
};

// Gives word's colour the next index of palette when it has none yet and
// there is room for most colours; counts it either way. False when it did
// not fit. The transparent pixel is never numbered.
bool numberColour(ColourNumbering &n, uint16_t word, unsigned most, Palette &palette);

#endif
