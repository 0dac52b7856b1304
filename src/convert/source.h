// The picture that quarvo-art's layouts are made of: decoded pixels, the
// palette and indices of a palette PNG, the colour format asked for, and
// which pixels are transparent.
//
// A pixel is transparent when its alpha is below the threshold (128 unless
// asked otherwise), when it has the key colour, or, under the black rule,
// when its three components are all below 8; the transparent pixel is the
// word 0x0000, or the index 0. Every other pixel is opaque: its colour's
// word with bit 15 set (saturnColour), in a palette as in a 16-bit image.
#ifndef QUARVO_CONVERT_SOURCE_H
#define QUARVO_CONVERT_SOURCE_H

#include "convert/convert.h"
#include "io/buffer.h"

#include <cstddef>
#include <cstdint>

// The data's colours: 16-bit Saturn words, or 4-bit or 8-bit indices into
// a palette of Saturn words.
enum ColourFormat { kFormatRgb, kFormat4Bit, kFormat8Bit };

// The format's name as the command line spells it: "rgb", "4bit", "8bit".
const char *formatName(ColourFormat format);

// The palette words the format's palette holds: 16, 256, or 0 for rgb.
unsigned paletteSizeOf(ColourFormat format);

// Which pixels are transparent besides those of low alpha.
struct Transparency {
    unsigned alphaThreshold = 128; // alpha below this is transparent; 1 to 255
    bool keyed = false;            // pixels of exactly key[] are transparent
    unsigned char key[3] = {0, 0, 0};
    bool blackTransparent = false; // all three components below 8: transparent
};

// The image to convert: its pixels and, for a palette image, its palette
// (RGBA) and every pixel's own index, as the decoder gives them.
struct SourceImage {
    const PixelImage *pixels = nullptr;
    unsigned paletteEntries = 0; // 0: not a palette image
    const unsigned char (*palette)[4] = nullptr;
    const unsigned char *indices = nullptr; // width x height, row by row
    bool isPaletteImage() const { return paletteEntries && indices; }
};

// What the rules made transparent, for the messages.
struct TransparencyCounts {
    uint64_t partialAlpha = 0; // pixels whose alpha, above 0, was below the threshold
    uint64_t nearBlack = 0;    // pixels below 8 in every component made transparent by a rule
};

// The word of one colour with alpha a under the rules: 0x0000 when it is
// transparent.
uint16_t sourceWord(const unsigned char *rgb, unsigned a, const Transparency &rules);

// Every pixel of the image as its word, 0x0000 for the transparent ones,
// into words (count pixels), counting what the rules made transparent.
// False when memory cannot be had.
bool sourceWords(const SourceImage &source, const Transparency &rules, Buffer &words,
                 TransparencyCounts &counts);

// A palette image's entries under the rules: each one's word (0x0000 when
// transparent) and how many pixels use it; the counts of what the rules
// made transparent.
struct PaletteEntries {
    uint16_t word[256] = {};
    uint64_t uses[256] = {}; // 64 bits: one entry may be every pixel of 2^32 or more
};
void readPaletteEntries(const SourceImage &source, const Transparency &rules,
                        PaletteEntries &entries, TransparencyCounts &counts);

// Whether the pixel at index i of the image has an alpha above 0 that the
// threshold makes transparent.
bool cutByAlpha(const SourceImage &source, const Transparency &rules, size_t i);

#endif
