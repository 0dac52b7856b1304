// Backgrounds for VDP2's scroll screens, drawn from 8 x 8 cells through a
// map of pattern name data: the image cut into characters (one cell, or
// 2 x 2 cells stored upper-left, upper-right, lower-left, lower-right),
// repeats stored once (mirrored ones too, the map entry's flip bits saying
// how), the palettes the characters use (one of 256 colours, or as few of 16
// as a greedy method manages, convert/palette.h for their words), and the
// map laid out as VDP2 reads it: pages of 64 x 64 entries (32 x 32 of 2 x 2
// characters), planes of 1 x 1, 2 x 1 or 2 x 2 pages, up to 2 x 2 planes
// (A B / C D). The manual page, quarvo-art(1), has every bit.
#ifndef QUARVO_CONVERT_CELLS_H
#define QUARVO_CONVERT_CELLS_H

#include "convert/colours.h"
#include "convert/palette.h"
#include "convert/source.h"
#include "io/buffer.h"

#include <cstdint>
#include <vector>

// The size of a plane in pages, as the plane size register field (PLSZ)
// has it.
enum PlaneSize { kPlaneAuto = -1, kPlane1x1 = 0, kPlane2x1 = 1, kPlane2x2 = 3 };

struct CellRules {
    ColourFormat format = kFormat4Bit;
    Transparency transparency;
    unsigned cells = 1;          // a character's cells across and down: 1 or 2
    unsigned words = 1;          // pattern name data words an entry: 1 or 2
    unsigned aux = 0;            // 1-word data: the auxiliary mode, 0 or 1 (no flips)
    bool flips = true;           // mirrored repeats stored once, with the entry's flip bits
    bool dedup = true;           // repeats stored once at all
    PlaneSize plane = kPlaneAuto;
    uint32_t charBase = 0;       // VRAM byte address the characters are loaded at, 0x20 steps
    unsigned paletteBase = 0;    // the first palette's number: 4bit 0-127, 8bit a bank 0-7
    unsigned maxPalettes = 128;  // 4bit: the palettes allowed
    ColourRules colours;         // reduced to one palette, or palettes given
};

// VDP2's video memory, which the characters and the map share.
const uint32_t kVdp2MemoryBytes = 0x80000;

struct CellImage {
    CellRules rules;
    uint32_t imageWidth = 0, imageHeight = 0;
    uint32_t width = 0, height = 0;       // the image padded to whole characters
    uint32_t mapWidth = 0, mapHeight = 0; // characters the image covers
    uint32_t characters = 0;              // stored, character 0 included
    uint32_t characterBytes = 0;
    Buffer data;                          // characters x characterBytes; rgb words in the host's order
    std::vector<uint16_t> map;            // the pattern name data, words in the host's order
    uint32_t pageBytes = 0, planes = 0, planeBytes = 0;
    PlaneSize plane = kPlane1x1;          // the plane size used
    unsigned pncn = 0;                    // the pattern name control register's value (0 for 2 words)
    std::vector<uint16_t> palette;        // palettes x 16 words (4bit), 256 (8bit), none (rgb)
    unsigned palettes = 0;
    // What was made of the image, for the messages.
    uint32_t covered = 0;                 // characters the image covers, blank ones included
    uint32_t exactRepeats = 0, mirroredRepeats = 0;
    unsigned colours = 0;                 // distinct Saturn colours of the opaque pixels
    PaletteVerdict verdict;
    TransparencyCounts counts;
    ColourReport report;
    // Why it could not be made: the largest colour count of a character, the
    // palettes needed, the first character number past the window.
    unsigned mostColours = 0, palettesNeeded = 0;
    uint64_t vramEnd = 0;
    uint64_t bytes() const { return uint64_t(characters) * characterBytes + uint64_t(map.size()) * 2; }
};

enum CellResult {
    kCellsMade,
    kCellsTooManyColours,   // 8bit: more than 255 colours (colours says how many)
    kCellsColourMissing,    // a colour no given palette holds (report says which)
    kCellsCharacterColours, // 4bit: a character of more than 15 colours (mostColours)
    kCellsTooManyPalettes,  // 4bit: more palettes than allowed (palettesNeeded)
    kCellsPaletteNumbers,   // 4bit: palette numbers past 127
    kCellsPaletteHighBits,  // 4bit, 1 word: palettes that do not share their high three bits
    kCellsPastVram,         // the characters end past VDP2's 512 KiB (vramEnd)
    kCellsPastWindow,       // 1 word: the characters' numbers pass one window
    kCellsTooLarge,         // an image that 2 x 2 planes cannot hold
    kCellsNoMemory,
};

// Whether an image of width x height pixels can be made by the rules as far
// as its size alone decides, before any pixel is read or memory taken:
// the plane (kCellsTooLarge: 2 x 2 planes of the plane size cannot hold
// it), and with --no-dedup, where the characters are known from the size
// (every place of the map one, and character 0), the VRAM end
// (kCellsPastVram) and the window of 1-word data (kCellsPastWindow).
// Starts image anew and fills what the size gives and the messages use:
// rules, imageWidth, imageHeight, mapWidth, mapHeight, characterBytes; once
// the planes hold the map, width, height, covered, plane, planes,
// pageBytes and planeBytes; with --no-dedup characters and vramEnd.
// kCellsMade when the size allows the image; makeCells asks this first.
CellResult cellsFit(uint32_t width, uint32_t height, const CellRules &rules, CellImage &image);

// Makes the cells of source by the rules: cellsFit first, then the pixels.
CellResult makeCells(const SourceImage &source, const CellRules &rules, CellImage &image);

// The pixel at (x, y) of the screen, read back from what was written as
// VDP2 reads it: the map entry's character, flipped as its bits say,
// through its palette. For drawing what was written.
uint16_t cellsPixelWord(const CellImage &image, uint32_t x, uint32_t y);

// The character numbers (each 0x20 bytes of VRAM) that one window of
// 1-word data reaches, for the messages: 1024, 4096 (auxiliary mode 1, or
// 2 x 2 characters), 16384; 32768 for 2-word data.
uint32_t windowCharacters(const CellRules &rules);

#endif
