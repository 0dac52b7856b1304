// Bitmaps for VDP2's scroll screens: the image at the top left of a bitmap
// of 512 or 1024 pixels a row and 256 or 512 rows, as VRAM holds it, the
// rest transparent; 4-bit or 8-bit indices into one palette, or 16-bit
// Saturn words.
#ifndef QUARVO_CONVERT_BITMAP_H
#define QUARVO_CONVERT_BITMAP_H

#include "convert/colours.h"
#include "convert/palette.h"
#include "convert/source.h"
#include "io/buffer.h"

#include <cstdint>
#include <vector>

// The bitmap sizes, as the bitmap size register field (BMSZ) counts them.
enum BitmapSize { kBitmapAuto = -1, kBitmap512x256 = 0, kBitmap512x512, kBitmap1024x256, kBitmap1024x512 };

// The width and height of a bitmap size.
void bitmapDimensions(BitmapSize size, uint32_t &width, uint32_t &height);

struct BitmapRules {
    ColourFormat format = kFormat8Bit;
    Transparency transparency;
    BitmapSize size = kBitmapAuto;
    unsigned paletteBase = 0; // the 256-colour bank of the palette, 0-7
    ColourRules colours;      // reduced, or a palette given
};

struct BitmapImage {
    BitmapRules rules;
    uint32_t imageWidth = 0, imageHeight = 0;
    uint32_t width = 0, height = 0; // the bitmap's
    BitmapSize size = kBitmap512x256;
    Buffer data;                    // bytes(); rgb words in the host's order
    Palette palette;                // 16 (4bit) or 256 (8bit) words, none for rgb
    // What was made of the image, for the messages.
    unsigned colours = 0;
    PaletteVerdict verdict;
    TransparencyCounts counts;
    ColourReport report;
    uint64_t bytes() const;
};

enum BitmapResult {
    kBitmapMade,
    kBitmapTooLarge,       // no bitmap (of the size asked for) holds the image
    kBitmapPastVram,       // the bitmap passes VDP2's 512 KiB
    kBitmapTooManyColours, // more colours than the palette holds (colours says how many)
    kBitmapColourMissing,  // a colour the given palette lacks (report says which)
    kBitmapNoMemory,
};

// Whether an image of width x height pixels can be made by the rules as far
// as its size alone decides, before any pixel is read or memory taken: a
// bitmap (of the size asked for) that holds it (kBitmapTooLarge), within
// VDP2's 512 KiB (kBitmapPastVram). Starts image anew and fills what the
// size gives and the messages use: rules, imageWidth, imageHeight, and the
// bitmap's width and height (when none holds the image, the size asked
// for, or the largest) and size. kBitmapMade when the size allows the
// image; makeBitmap asks this first.
BitmapResult bitmapFits(uint32_t width, uint32_t height, const BitmapRules &rules,
                        BitmapImage &image);

// Makes the bitmap of source by the rules: bitmapFits first, then the
// pixels.
BitmapResult makeBitmap(const SourceImage &source, const BitmapRules &rules, BitmapImage &image);

// The pixel at (x, y) of the bitmap as a Saturn word, read back from what
// was written, through the palette; 0x0000 transparent.
uint16_t bitmapPixelWord(const BitmapImage &image, uint32_t x, uint32_t y);

#endif
