// The VDP2 forms: quarvo-art's backgrounds of cells and a map, and of a
// bitmap; the writers of their files and the pieces those are made of, so
// that a form of another kind of background can hold them too.
#ifndef QUARVO_OUTPUT_BACKGROUND_WRITER_H
#define QUARVO_OUTPUT_BACKGROUND_WRITER_H

#include "convert/bitmap.h"
#include "convert/cells.h"
#include "output/c_text.h"
#include "output/output.h"

#include <string>
#include <vector>

// Cells: "bin", the character data (4-bit and 8-bit bytes as they are,
// 16-bit words high byte first), the map (.map, its words high byte first),
// the palettes (.pal) and the header (.h, numbers only); "c", one C file
// (NAME[], NAMESize, NAMEMap[], NAMEMapSize, NAMEPalette[],
// NAMEPaletteSize) and its header (.h, with the declarations).
extern const OutputForm<CellImage> kCellForms[];
extern const size_t kCellFormCount;

// A bitmap: as the cells, without the map.
extern const OutputForm<BitmapImage> kBitmapForms[];
extern const size_t kBitmapFormCount;

// --- The pieces ---------------------------------------------------------------

// The data of a background: its bytes (16-bit words in the host's order for
// rgb), its maps (none for a bitmap), each with the name its arrays and
// fields take (NAME, or NAME_ITEM for a map of a set), and its palette
// words (none for rgb).
struct BackgroundMap {
    const uint16_t *words;
    size_t count;
    std::string base; // NAME, or NAME_ITEM
};
struct BackgroundData {
    ColourFormat format;
    const unsigned char *bytes;
    uint64_t size;
    std::vector<BackgroundMap> maps;
    const uint16_t *palette;
    size_t paletteWords;
    // A level's tile table and animations, as their files' words (none for
    // other data).
    std::vector<uint16_t> tiles;
    std::vector<uint16_t> animations;
};
BackgroundData backgroundDataOf(const CellImage &cells, const char *name);
BackgroundData backgroundDataOf(const BitmapImage &bitmap, const char *name);

// The name a map's arrays and fields take: the set's, or with a map of a
// set the set's and "_" and the map's ("NAME_A").
std::string mapBaseName(const char *name, const CellMap &map);

// A level's tile table as the .tiles file's words: the tiles T, the
// characters of a tile C, T bits (in 16-bit words, the first tile in the
// first word's top bit) marking the tiles stored, then T rows of C entries
// as a map writes them.
std::vector<uint16_t> tileTableWords(const CellImage &cells);

// The values the C file of the data holds, for the size of its text buffer.
uint64_t backgroundValues(const BackgroundData &d);

// The binary files: the data, as it stands or as words high byte first.
void putBackgroundData(WriteContext &context, const BackgroundData &d);

// What the C file defines (NAME[], NAMESize, each map's NAMEMap[] and
// NAMEMapSize, and the palette's where there are), into declarations.
void backgroundDeclarations(const BackgroundData &d, std::vector<CDeclaration> &declarations);

// The C file's arrays, each after the one before and an empty line.
void putBackgroundArrays(WriteContext &context, const BackgroundData &d, const char *name);

// The headers' NAME_... lines: the sizes and the register fields; for a
// set the characters' once, then each map's after its name
// (NAME_ITEM_MAP_WIDTH, ...). A map of rows has no page, plane or plane
// size fields.
void putCellDefines(WriteContext &context, const CellImage &cells, const char *name);
void putBitmapDefines(WriteContext &context, const BitmapImage &bitmap, const char *name);

#endif
