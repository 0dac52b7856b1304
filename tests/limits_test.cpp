// The layouts' limits that an image's size alone decides (cellsFit,
// spriteFits, bitmapFits), each case worked out by hand from the
// hardware's numbers: a page of the map is 512 x 512 pixels (64 x 64
// entries of 8 x 8 characters, or 32 x 32 of 16 x 16 ones), a plane 1 x 1,
// 2 x 1 or 2 x 2 pages, the map 2 x 2 planes; VDP2 has 512 KiB of VRAM;
// sprite data stops at 2 GiB. And that each layout asks them before it
// reads a pixel or takes memory: its images here have a size and no
// pixels at all.
#include "convert/bitmap.h"
#include "convert/cells.h"
#include "convert/convert.h"
#include "convert/sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct CellCase {
    uint32_t width, height;
    ColourFormat format;
    unsigned cells, words;
    bool dedup;
    PlaneSize plane;
    CellResult result;
    PlaneSize planeUsed; // when the planes hold the image
    uint32_t planes;
    uint32_t characters; // known from the size: --no-dedup only (else 0)
};

const CellCase kCellCases[] = {
    // The planes: 2 x 2 of them, whatever the character's size.
    {1024, 1024, kFormat4Bit, 1, 1, true, kPlaneAuto, kCellsMade, kPlane1x1, 4, 0},
    {1024, 1024, kFormat4Bit, 2, 1, true, kPlaneAuto, kCellsMade, kPlane1x1, 4, 0},
    {512, 512, kFormat8Bit, 1, 2, true, kPlaneAuto, kCellsMade, kPlane1x1, 1, 0},
    {513, 8, kFormat8Bit, 1, 2, true, kPlaneAuto, kCellsMade, kPlane1x1, 2, 0},
    {8, 513, kFormat8Bit, 1, 2, true, kPlaneAuto, kCellsMade, kPlane1x1, 3, 0}, // planes A and C
    {1025, 8, kFormat4Bit, 1, 1, true, kPlaneAuto, kCellsMade, kPlane2x1, 2, 0},
    {2048, 1024, kFormatRgb, 2, 2, true, kPlaneAuto, kCellsMade, kPlane2x1, 4, 0},
    {2048, 1025, kFormat4Bit, 1, 1, true, kPlaneAuto, kCellsMade, kPlane2x2, 4, 0},
    {2048, 2048, kFormat4Bit, 2, 2, true, kPlaneAuto, kCellsMade, kPlane2x2, 4, 0},
    // Planes of 2 x 1 pages, 1024 x 512 pixels each: A and C.
    {8, 1024, kFormat4Bit, 1, 1, true, kPlane2x1, kCellsMade, kPlane2x1, 3, 0},
    {2049, 8, kFormat4Bit, 1, 1, true, kPlaneAuto, kCellsTooLarge, kPlaneAuto, 0, 0},
    {8, 2049, kFormat4Bit, 2, 1, true, kPlaneAuto, kCellsTooLarge, kPlaneAuto, 0, 0},
    {1032, 8, kFormat4Bit, 1, 1, true, kPlane1x1, kCellsTooLarge, kPlaneAuto, 0, 0},
    {8, 1032, kFormat4Bit, 1, 1, true, kPlane2x1, kCellsTooLarge, kPlaneAuto, 0, 0},
    {16000, 16000, kFormatRgb, 1, 1, false, kPlaneAuto, kCellsTooLarge, kPlaneAuto, 0, 0},
    {UINT32_MAX, UINT32_MAX, kFormat8Bit, 2, 2, true, kPlaneAuto, kCellsTooLarge, kPlaneAuto, 0, 0},
    // --no-dedup: every place a character, after character 0. 4bit 8 x 8
    // characters are 32 bytes, 16384 of them fill VRAM.
    {1024, 1016, kFormat4Bit, 1, 2, false, kPlaneAuto, kCellsMade, kPlane1x1, 4, 16257},
    {1024, 1024, kFormat4Bit, 1, 2, false, kPlaneAuto, kCellsPastVram, kPlane1x1, 4, 16385},
    {1024, 1024, kFormat4Bit, 1, 2, true, kPlaneAuto, kCellsMade, kPlane1x1, 4, 0},
    // rgb characters are 128 bytes: 4096 of them fill VRAM.
    {512, 512, kFormatRgb, 1, 2, false, kPlaneAuto, kCellsPastVram, kPlane1x1, 1, 4097},
    // 1-word data, auxiliary mode 0, 8 x 8 characters: numbers 0 to 1023.
    {64, 1016, kFormat4Bit, 1, 1, false, kPlaneAuto, kCellsMade, kPlane1x1, 3, 1017},
    {64, 1024, kFormat4Bit, 1, 1, false, kPlaneAuto, kCellsPastWindow, kPlane1x1, 3, 1025},
    {64, 1024, kFormat4Bit, 1, 1, true, kPlaneAuto, kCellsMade, kPlane1x1, 3, 0},
};

TEST(Limits, CellsBySizeAlone) {
    for (const CellCase &c : kCellCases) {
        CellRules rules;
        rules.format = c.format;
        rules.cells = c.cells;
        rules.words = c.words;
        rules.dedup = c.dedup;
        rules.plane = c.plane;
        CellImage image;
        image.characters = 99; // not kept: the record starts anew
        const CellResult result = cellsFit(c.width, c.height, rules, image);
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                                  formatName(c.format) + " char " + std::to_string(c.cells) +
                                  " pnd " + std::to_string(c.words) +
                                  (c.dedup ? "" : " --no-dedup") + " plane " +
                                  std::to_string(int(c.plane));
        EXPECT_EQ(result, c.result) << label;
        ASSERT_EQ(image.maps.size(), 1u) << label;
        const CellMap &map = image.maps[0];
        EXPECT_EQ(map.imageWidth, c.width) << label;
        EXPECT_EQ(map.imageHeight, c.height) << label;
        EXPECT_EQ(image.characters, c.characters) << label;
        if (result == kCellsTooLarge)
            continue;
        const uint32_t side = 8 * c.cells;
        EXPECT_EQ(map.mapWidth, (c.width + side - 1) / side) << label;
        EXPECT_EQ(map.width, map.mapWidth * side) << label;
        EXPECT_EQ(map.covered, map.mapWidth * map.mapHeight) << label;
        EXPECT_EQ(map.plane, c.planeUsed) << label;
        EXPECT_EQ(map.planes, c.planes) << label;
        if (c.characters) {
            EXPECT_EQ(image.vramEnd, uint64_t(c.characters) * image.characterBytes) << label;
        }
    }
}

struct SpriteCase {
    uint32_t width, height, frameWidth, frameHeight;
    ColourFormat format;
    bool pad;
    SpriteResult result;
    uint64_t size; // the data's bytes when laid out
};

const SpriteCase kSpriteCases[] = {
    {96, 32, 16, 16, kFormat4Bit, true, kSpriteMade, 12 * 128},
    {100, 50, 30, 50, kFormat8Bit, true, kSpriteNotWholeFrames, 0},
    {100, 50, 0, 0, kFormatRgb, true, kSpriteMade, 104 * 50 * 2},
    // 2 GiB exactly is the most.
    {65536, 65536, 0, 0, kFormat4Bit, true, kSpriteMade, uint64_t(1) << 31},
    {65536, 65537, 0, 0, kFormat4Bit, true, kSpriteTooLarge, 0},
    {32768, 32768, 0, 0, kFormatRgb, false, kSpriteMade, uint64_t(1) << 31},
    {32769, 32768, 0, 0, kFormatRgb, false, kSpriteTooLarge, 0},
    // 2^32 frames of 8 bytes: their count must not wrap to 0.
    {65536, 65536, 1, 1, kFormat4Bit, true, kSpriteTooLarge, 0},
    {65536, 65536, 2, 2, kFormat8Bit, true, kSpriteTooLarge, 0},
    // A padded width past 2^32.
    {UINT32_MAX, 1, 0, 0, kFormat8Bit, true, kSpriteTooLarge, 0},
};

TEST(Limits, SpritesBySizeAlone) {
    for (const SpriteCase &c : kSpriteCases) {
        SpriteRules rules;
        rules.format = c.format;
        rules.frameWidth = c.frameWidth;
        rules.frameHeight = c.frameHeight;
        rules.pad = c.pad;
        rules.endCodes = false;
        SpriteImage image;
        const SpriteResult result = spriteFits(c.width, c.height, rules, image);
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) +
                                  " frames " + std::to_string(c.frameWidth) + " x " +
                                  std::to_string(c.frameHeight) + " " + formatName(c.format);
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(image.format, c.format) << label;
        EXPECT_FALSE(image.endCodes) << label;
        if (result == kSpriteMade) {
            EXPECT_EQ(image.layout.size, c.size) << label;
        }
    }
}

struct BitmapCase {
    uint32_t width, height;
    ColourFormat format;
    BitmapSize size;
    BitmapResult result;
    uint32_t bitmapWidth, bitmapHeight; // the size chosen; the one refused
};

const BitmapCase kBitmapCases[] = {
    {320, 224, kFormat8Bit, kBitmapAuto, kBitmapMade, 512, 256},
    {512, 257, kFormat8Bit, kBitmapAuto, kBitmapMade, 512, 512},
    {513, 256, kFormat4Bit, kBitmapAuto, kBitmapMade, 1024, 256},
    {1024, 512, kFormat8Bit, kBitmapAuto, kBitmapMade, 1024, 512}, // 512 KiB exactly
    {1025, 8, kFormat8Bit, kBitmapAuto, kBitmapTooLarge, 1024, 512},
    {8, 513, kFormat4Bit, kBitmapAuto, kBitmapTooLarge, 1024, 512},
    {513, 256, kFormat8Bit, kBitmap512x256, kBitmapTooLarge, 512, 256},
    {8, 8, kFormat8Bit, kBitmap1024x256, kBitmapMade, 1024, 256},
    {512, 512, kFormatRgb, kBitmapAuto, kBitmapMade, 512, 512},
    {513, 257, kFormatRgb, kBitmapAuto, kBitmapPastVram, 1024, 512},
    {8, 8, kFormatRgb, kBitmap1024x512, kBitmapPastVram, 1024, 512},
    {UINT32_MAX, UINT32_MAX, kFormatRgb, kBitmapAuto, kBitmapTooLarge, 1024, 512},
};

TEST(Limits, BitmapsBySizeAlone) {
    for (const BitmapCase &c : kBitmapCases) {
        BitmapRules rules;
        rules.format = c.format;
        rules.size = c.size;
        BitmapImage image;
        const BitmapResult result = bitmapFits(c.width, c.height, rules, image);
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                                  formatName(c.format) + " size " + std::to_string(int(c.size));
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(image.imageWidth, c.width) << label;
        EXPECT_EQ(image.width, c.bitmapWidth) << label;
        EXPECT_EQ(image.height, c.bitmapHeight) << label;
    }
}

// An image of a size and no pixels: a layout that read one, or took memory
// for them, would fail or crash.
SourceImage sizeOnly(PixelImage &pixels, uint32_t width, uint32_t height) {
    pixels.width = width;
    pixels.height = height;
    pixels.channels = 4;
    SourceImage source;
    source.pixels = &pixels;
    return source;
}

TEST(Limits, RefusedBeforeAnyPixelIsRead) {
    PixelImage pixels;
    for (const CellCase &c : kCellCases) {
        if (c.result == kCellsMade)
            continue;
        CellRules rules;
        rules.format = c.format;
        rules.cells = c.cells;
        rules.words = c.words;
        rules.dedup = c.dedup;
        rules.plane = c.plane;
        rules.colours.reduce = true; // 4bit: the plain try and the reduced one, both refused
        CellImage image;
        EXPECT_EQ(makeCells(sizeOnly(pixels, c.width, c.height), rules, image), c.result)
            << c.width << " x " << c.height;
        EXPECT_EQ(image.rules.colours.reduce, true);
    }
    for (const SpriteCase &c : kSpriteCases) {
        if (c.result == kSpriteMade)
            continue;
        SpriteRules rules;
        rules.format = c.format;
        rules.frameWidth = c.frameWidth;
        rules.frameHeight = c.frameHeight;
        rules.pad = c.pad;
        SpriteImage image;
        EXPECT_EQ(makeSprite(sizeOnly(pixels, c.width, c.height), rules, image), c.result)
            << c.width << " x " << c.height;
    }
    for (const BitmapCase &c : kBitmapCases) {
        if (c.result == kBitmapMade)
            continue;
        BitmapRules rules;
        rules.format = c.format;
        rules.size = c.size;
        BitmapImage image;
        EXPECT_EQ(makeBitmap(sizeOnly(pixels, c.width, c.height), rules, image), c.result)
            << c.width << " x " << c.height;
    }
}

// Sizes multiplied in 64 bits, or checked before they are: 2^32 pixels
// are not 0 of them, and no allocation is asked of a product that wrapped.
TEST(Limits, ProductsOfSizesDoNotWrap) {
    PixelImage pixels;
    pixels.width = 65536;
    pixels.height = 65536;
    pixels.channels = 3;
    EXPECT_EQ(pixels.count(), uint64_t(1) << 32);
    pixels.width = UINT32_MAX;
    pixels.height = UINT32_MAX;
    EXPECT_EQ(pixels.count(), uint64_t(UINT32_MAX) * UINT32_MAX);
    // More pixels than a 32-bit count of words holds: no words, as when
    // memory cannot be had, and no pixel read.
    const ConvertedImage image = convertPixelImage(pixels, false);
    EXPECT_EQ(image.words, nullptr);
    EXPECT_NE(image.count, 0u);
    EXPECT_EQ(allocateItems(UINT64_MAX / 2 + 1, 2).data, nullptr); // not the 0 bytes it wraps to
    const Buffer small = allocateItems(3, 2);
    ASSERT_NE(small.data, nullptr);
    EXPECT_GE(small.size, 6u);
    FrameLayout layout;
    layout.framesAcross = 65536;
    layout.framesDown = 65536;
    EXPECT_EQ(layout.frames(), uint64_t(1) << 32);
}

} // namespace
