// Sprite data for VDP1: decoded pixels turned into frames of 16-bit words or
// of palette indices (4 or 8 bits a pixel) with a palette of Saturn words,
// each frame padded to the widths VDP1 draws and started at an 8-byte step.
//
// A pixel is transparent when its alpha is below 128, when it has the key
// colour, or, under the black rule, when its three components are all below
// 8; the transparent pixel is the word 0x0000, or the index 0, and so is
// every pixel of padding. Every other pixel is opaque: its colour's word with
// bit 15 set (saturnColour), in a palette as in a 16-bit image.
#ifndef QUARVO_CONVERT_ART_H
#define QUARVO_CONVERT_ART_H

#include "convert/convert.h"
#include "io/buffer.h"

#include <cstddef>
#include <cstdint>

enum ArtFormat { kArtRgb, kArt4Bit, kArt8Bit };

// The format's name as the command line spells it: "rgb", "4bit", "8bit".
const char *artFormatName(ArtFormat format);

// How the pixels are to be laid out and which are transparent.
struct ArtRules {
    ArtFormat format = kArtRgb;
    uint32_t frameWidth = 0, frameHeight = 0; // 0: the whole image is one frame
    bool pad = true;                          // each frame's width to the next multiple of 8
    bool endCodes = true;                     // 15 and 255 are end codes, never a colour
    bool keyed = false;                       // pixels of exactly key[] are transparent
    unsigned char key[3] = {0, 0, 0};
    bool blackTransparent = false;            // all three components below 8: transparent
};

// The image to make sprite data of: its pixels and, for a palette image, its
// palette (RGBA) and every pixel's own index, as the decoder gives them.
struct ArtSource {
    const PixelImage *pixels = nullptr;
    unsigned paletteEntries = 0; // 0: not a palette image
    const unsigned char (*palette)[4] = nullptr;
    const unsigned char *indices = nullptr; // width x height, row by row
};

// Why a palette image's own indices were not kept, or that they were.
enum PaletteChoice {
    kNoPalette,          // rgb: no palette
    kOwnIndices,         // the PNG's own indices
    kNotAPaletteImage,   // a palette made of the colours: the PNG has none
    kTransparentEntry,   // ... its transparent pixels use an entry other than 0
    kOpaqueEntryZero,    // ... its opaque pixels use entry 0
    kIndexTooLarge,      // ... an index does not fit 4 bits
    kEndCodeUsed,        // ... an index is the end code
};

// The sprite data, ready to be written.
struct ArtImage {
    ArtFormat format = kArtRgb;
    Buffer data;         // frames x frameBytes bytes; words in the host's order
    uint64_t size = 0;   // in bytes
    uint32_t sourceWidth = 0, width = 0, height = 0; // of a frame; width padded
    uint32_t framesAcross = 0, framesDown = 0;
    uint32_t frameBytes = 0;     // each frame's bytes with its fill, a multiple of 8
    bool endCodes = true;        // drawn with end codes on (the sprite command's ECD clear)
    unsigned paletteEntries = 0; // the palette words to write: 16, 256, or 0 for rgb
    uint16_t palette[256] = {};
    // What was made of the image, for the messages.
    unsigned colours = 0;        // distinct colours of the opaque pixels; for rgb see countArtColours
    PaletteChoice choice = kNoPalette;
    unsigned choiceIndex = 0;    // the entry or index the choice names
    uint64_t partialAlpha = 0;   // pixels whose alpha of 1 to 127 made them transparent
    uint64_t nearBlack = 0;      // pixels below 8 in every component made transparent by a rule
    uint32_t frames() const { return framesAcross * framesDown; }
};

enum ArtResult {
    kArtMade,
    kArtNotWholeFrames, // the image is not a whole number of frames
    kArtTooManyColours, // image.colours is more than the format holds
    kArtTooLarge,       // more data than the tool can hold in memory
    kArtNoMemory,
};

// The colours a palette of that format holds besides the transparent pixel.
unsigned artColoursHeld(ArtFormat format, bool endCodes);

// Whether a frame of that size can be one VDP1 sprite: at most 504 pixels
// wide (63 eighths) and 255 tall.
bool fitsOneSprite(uint32_t width, uint32_t height);

// The distinct colours among count words, the transparent pixel not
// counted: for a 16-bit image, whose colours are counted only when asked.
unsigned countArtColours(const uint16_t *words, uint32_t count);

// Makes the sprite data of source by the rules.
ArtResult makeArt(const ArtSource &source, const ArtRules &rules, ArtImage &image);

// The pixel at (x, y) of frame as a Saturn word, read back from the data:
// through the palette for a palettised format. For drawing what was written.
uint16_t artPixelWord(const ArtImage &image, uint32_t frame, uint32_t x, uint32_t y);

#endif
