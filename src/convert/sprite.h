// Sprite data for VDP1: decoded pixels turned into frames of 16-bit words or
// of palette indices (4 or 8 bits a pixel) with a palette of Saturn words,
// each frame padded to the widths VDP1 draws and started at an 8-byte step
// (convert/frames.h); the palette the PNG's own where it can be kept, else
// the colours in the order the frames meet them (convert/palette.h).
#ifndef QUARVO_CONVERT_SPRITE_H
#define QUARVO_CONVERT_SPRITE_H

#include "convert/colours.h"
#include "convert/frames.h"
#include "convert/palette.h"
#include "convert/source.h"
#include "io/buffer.h"

#include <cstdint>
#include <vector>

// How the pixels are to be laid out and which are transparent.
struct SpriteRules {
    ColourFormat format = kFormatRgb;
    uint32_t frameWidth = 0, frameHeight = 0; // 0: the whole image is one frame
    bool pad = true;                          // each frame's width to the next multiple of 8
    bool endCodes = true;                     // 15 and 255 are end codes, never a colour
    Transparency transparency;
    ColourRules colours;                      // reduced, or a palette given
};

// The sprite data, ready to be written.
struct SpriteImage {
    ColourFormat format = kFormatRgb;
    bool endCodes = true; // drawn with end codes on (the sprite command's ECD clear)
    FrameLayout layout;
    Buffer data;          // layout.size bytes; words in the host's order
    Palette palette;
    // What was made of the image, for the messages.
    unsigned colours = 0; // distinct colours of the opaque pixels; for rgb only when counted
    PaletteVerdict verdict;
    TransparencyCounts counts;
    ColourReport report;
    // The frames (counted from 0) that the alpha threshold made wholly
    // transparent: pixels with alpha above 0 were cut and none is left.
    std::vector<uint32_t> vanished;
};

enum SpriteResult {
    kSpriteMade,
    kSpriteNotWholeFrames, // the image is not a whole number of frames
    kSpriteTooManyColours, // image.colours is more than the format holds
    kSpriteColourMissing,  // a colour the given palette lacks (image.report says which)
    kSpriteTooLarge,       // more data than the tool can hold in memory
    kSpriteNoMemory,
};

// Whether a frame of that size can be one VDP1 sprite: at most 504 pixels
// wide (63 eighths) and 255 tall.
bool fitsOneSprite(uint32_t width, uint32_t height);

// The bytes of VDP1's video memory, which all the sprites of a scene share.
const uint64_t kVdp1MemoryBytes = 512 * 1024;

// Whether an image of width x height pixels can be made by the rules as far
// as its size alone decides, before any pixel is read or memory taken: a
// whole number of frames (kSpriteNotWholeFrames), at most 2 GiB of data
// (kSpriteTooLarge). Starts image anew and fills what the size gives and
// the messages use: format, endCodes and the layout of the frames.
// kSpriteMade when the size allows the image; makeSprite asks this first.
SpriteResult spriteFits(uint32_t width, uint32_t height, const SpriteRules &rules,
                        SpriteImage &image);

// Makes the sprite data of source by the rules: spriteFits first, then the
// pixels.
SpriteResult makeSprite(const SourceImage &source, const SpriteRules &rules, SpriteImage &image);

// The pixel at (x, y) of frame as a Saturn word, read back from the data:
// through the palette for a palettised format. For drawing what was written.
uint16_t spritePixelWord(const SpriteImage &image, uint32_t frame, uint32_t x, uint32_t y);

#endif
