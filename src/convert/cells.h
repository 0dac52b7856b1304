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
#include <string>
#include <vector>

// The size of a plane in pages, as the plane size register field (PLSZ)
// has it.
enum PlaneSize { kPlaneAuto = -1, kPlane1x1 = 0, kPlane2x1 = 1, kPlane2x2 = 3 };

// How a map's entries are laid out: in VDP2's pages and planes (up to 2 x 2
// planes), or row by row at the map's own size, for a game that copies the
// window it shows into a page as it scrolls.
enum MapLayout { kMapPages, kMapRows };

struct CellRules {
    ColourFormat format = kFormat4Bit;
    Transparency transparency;
    unsigned cells = 1;          // a character's cells across and down: 1 or 2
    unsigned words = 1;          // pattern name data words an entry: 1 or 2
    unsigned aux = 0;            // 1-word data: the auxiliary mode, 0 or 1 (no flips)
    bool flips = true;           // mirrored repeats stored once, with the entry's flip bits
    bool dedup = true;           // repeats stored once at all
    PlaneSize plane = kPlaneAuto;
    MapLayout layout = kMapPages;
    uint32_t charBase = 0;       // VRAM byte address the characters are loaded at, 0x20 steps
    unsigned paletteBase = 0;    // the first palette's number: 4bit 0-127, 8bit a bank 0-7
    unsigned maxPalettes = 128;  // 4bit: the palettes allowed
    ColourRules colours;         // reduced to one palette, or palettes given
};

// VDP2's video memory, which the characters and the map share.
const uint32_t kVdp2MemoryBytes = 0x80000;

// The most characters a map of rows has across or down.
const uint32_t kMostRowsMapSide = 65535;

// One map of the characters: one image's, or one layer's of a level.
struct CellMap {
    std::string name;                     // "" for a run of one image; else what names it in a set
    uint32_t imageWidth = 0, imageHeight = 0;
    uint32_t width = 0, height = 0;       // the image padded to whole characters
    uint32_t mapWidth = 0, mapHeight = 0; // characters the image covers
    uint32_t covered = 0;                 // characters it covers, blank ones included
    int32_t originX = 0, originY = 0;     // where a level's layer begins, in its tiles
    bool placed = false;                  // the layer of an infinite map: its origin is said
    MapLayout layout = kMapPages;
    // Pages: the plane size, the planes it takes and their bytes.
    uint32_t pageBytes = 0, planes = 0, planeBytes = 0;
    PlaneSize plane = kPlane1x1;
    std::vector<uint16_t> words;          // the pattern name data, words in the host's order
    uint64_t bytes() const { return uint64_t(words.size()) * 2; }
};

// A character set and its maps: one image's (one map), or a set of images'
// or a level's layers' (a map each, the characters shared).
struct CellImage {
    CellRules rules;
    uint32_t characters = 0;              // stored, character 0 included
    uint32_t characterBytes = 0;
    Buffer data;                          // characters x characterBytes; rgb words in the host's order
    std::vector<CellMap> maps;
    unsigned pncn = 0;                    // the pattern name control register's value (0 for 2 words)
    std::vector<uint16_t> palette;        // palettes x 16 words (4bit), 256 (8bit), none (rgb)
    unsigned palettes = 0;
    // What was made of the image, for the messages.
    uint32_t exactRepeats = 0, mirroredRepeats = 0;
    unsigned colours = 0;                 // distinct Saturn colours of the opaque pixels
    PaletteVerdict verdict;
    TransparencyCounts counts;
    ColourReport report;
    // Why it could not be made: the largest colour count of a character, the
    // palettes needed, the first character number past the window, the map
    // too large for its layout.
    unsigned mostColours = 0, palettesNeeded = 0;
    uint64_t vramEnd = 0;
    size_t tooLargeMap = 0;
    // A level's (a Tiled map's): its tile table, every tile's characters as
    // a map writes them unflipped (rows of a tile's characters, a row a
    // tile), which tiles are stored, and its tiles' animations as the words
    // of the .anim file. level false: none of these.
    bool level = false;
    CellMap tileTable;
    std::vector<unsigned char> tileStored;
    std::vector<uint16_t> animations;
    uint64_t bytes() const {
        uint64_t total = uint64_t(characters) * characterBytes;
        for (const CellMap &map : maps)
            total += map.bytes();
        return total;
    }
    // What VDP2's video memory holds: the characters and the maps of pages
    // (a map of rows stays in work RAM, whence a game copies what shows).
    uint64_t vramBytes() const {
        uint64_t total = uint64_t(characters) * characterBytes;
        for (const CellMap &map : maps)
            total += map.layout == kMapPages ? map.bytes() : 0;
        return total;
    }
    // The tiles the tile table has, and the characters of each.
    uint32_t tiles() const { return tileTable.mapHeight; }
    uint32_t tileCharacters() const { return tileTable.mapWidth; }
};

// A place of the picture a set's characters are cut from, as a map shows
// it: the place (row by row over the picture's characters) and whether the
// map mirrors it; kBlankPlace shows character 0.
struct CellPlace {
    uint32_t place = 0;
    unsigned char h = 0, v = 0;
};
const uint32_t kBlankPlace = UINT32_MAX;

// A tile of a level's layer as a map of tiles names it (CellMapSource's
// tiles): 0 for none, else the picture's tile number + 1, with
// kCellTileH and kCellTileV where the layer mirrors it.
const uint32_t kCellTileH = 0x80000000u;
const uint32_t kCellTileV = 0x40000000u;
const uint32_t kCellTileNumber = 0x3FFFFFFFu;

// One map of a set as its picture gives it: its own rectangle of the
// picture's places (an image of a set, stacked with the others), from the
// picture's row of characters firstRow at column 0; or, where places is not
// empty, those places (mapWidth x mapHeight, row by row); or, where tiles is
// not empty, a level's layer by its tiles: each of tileAcross x tileDown
// places, the tiles row by row (mapWidth / tileAcross of them across), tile
// number t the picture's places from row t * tileDown of its characters, at
// column 0 (a column of tiles), mirrored within the tile as its bits say.
// The places of a map of tiles are those a map of places would name, 4
// bytes a tile instead of 8 a character.
struct CellMapSource {
    std::string name;
    uint32_t imageWidth = 0, imageHeight = 0; // its pixels
    uint32_t mapWidth = 0, mapHeight = 0;     // its places: the pixels in whole characters
    uint32_t firstRow = 0;
    std::vector<CellPlace> places;
    std::vector<uint32_t> tiles;
    uint32_t tileAcross = 1, tileDown = 1;
    int32_t originX = 0, originY = 0;
    bool placed = false;
};

// What a character set is made of: one picture, cut into characters place
// by place, and the maps that show its places. The characters are stored
// in the order of the places visited: each map's rectangle in turn, or
// where the maps name their places, the whole picture row by row.
struct CellSetSource {
    const SourceImage *picture = nullptr;
    std::vector<CellMapSource> maps;
    // A level's tile table, as a map of rows whose places name the
    // characters of each tile unflipped (blank for a tile not stored); none
    // where its places are empty.
    CellMapSource table;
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
    kCellsTooLarge,         // a map that 2 x 2 planes (or rows of 65,535) cannot hold (tooLargeMap)
    kCellsNoMemory,
};

// Whether an image of width x height pixels can be made by the rules as far
// as its size alone decides, before any pixel is read or memory taken:
// the map's layout (kCellsTooLarge: 2 x 2 planes of the plane size, or rows
// of 65,535 characters, cannot hold it), and with --no-dedup, where the
// characters are known from the size (every place of the map one, and
// character 0), the VRAM end (kCellsPastVram) and the window of 1-word data
// (kCellsPastWindow). Starts image anew, with one map, and fills what the
// size gives and the messages use: rules, characterBytes, the map's
// imageWidth, imageHeight, mapWidth, mapHeight; once its layout holds it,
// its width, height, covered, plane, planes, pageBytes and planeBytes; with
// --no-dedup characters and vramEnd. kCellsMade when the size allows the
// image; makeCells asks this first.
CellResult cellsFit(uint32_t width, uint32_t height, const CellRules &rules, CellImage &image);

// The same for a set: each map's layout, and with --no-dedup the characters
// of all the maps together.
CellResult cellSetFits(const std::vector<CellMapSource> &maps, const CellRules &rules, CellImage &image);

// Makes the cells of source by the rules: cellsFit first, then the pixels;
// one map, named "".
CellResult makeCells(const SourceImage &source, const CellRules &rules, CellImage &image);

// Makes one character set for the maps of set, by the rules: the
// characters stored once over every map (numbered in the order of the
// places visited), the palettes chosen over them all, each map laid out on
// its own; one refusal for the set.
CellResult makeCellSet(const CellSetSource &set, const CellRules &rules, CellImage &image);

// The picture of a set of images: each in whole characters, stacked one
// under the other from the top, each at the left, the widest's width,
// transparent where an image does not reach; four bytes a pixel (an
// image's own transparency kept: alpha 0 where it has none), or, where
// every image is a palette PNG of the same entries whose entry 0 is
// transparent, the indices with that palette.
struct StackedImages {
    PixelImage pixels;
    unsigned paletteEntries = 0;
    unsigned char palette[256][4] = {};
    Buffer indices;
    SourceImage source() const; // pointing into this record
};

// Stacks images (count of them) as a set's picture, and gives each its
// map's rectangle of it (maps[i]: its size, its first row; the names are
// the caller's). False when memory cannot be had, or when the stack would
// pass what a picture holds (UINT32_MAX pixels down).
bool stackImages(const SourceImage *const *images, size_t count, const CellRules &rules,
                 StackedImages &stack, std::vector<CellMapSource> &maps);

// The pixel at (x, y) of a map, read back from what was written as VDP2
// reads it (a map of pages through its planes and pages; a map of rows
// directly): the entry's character, flipped as its bits say, through its
// palette. For drawing what was written.
uint16_t cellsPixelWord(const CellImage &image, const CellMap &map, uint32_t x, uint32_t y);

// The character numbers (each 0x20 bytes of VRAM) that one window of
// 1-word data reaches, for the messages: 1024, 4096 (auxiliary mode 1, or
// 2 x 2 characters), 16384; 32768 for 2-word data.
uint32_t windowCharacters(const CellRules &rules);

#endif
