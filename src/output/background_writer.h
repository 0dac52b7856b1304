// The VDP2 forms: quarvo-art's backgrounds of cells and a map, and of a
// bitmap; the writers of their files and the pieces those are made of, so
// that a form of another kind of background can hold them too.
#ifndef QUARVO_OUTPUT_BACKGROUND_WRITER_H
#define QUARVO_OUTPUT_BACKGROUND_WRITER_H

#include "convert/bitmap.h"
#include "convert/cells.h"
#include "output/c_text.h"
#include "output/output.h"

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
// rgb), its map (none for a bitmap) and its palette words (none for rgb).
struct BackgroundData {
    ColourFormat format;
    const unsigned char *bytes;
    uint64_t size;
    const uint16_t *map; // null for a bitmap
    size_t mapWords;
    const uint16_t *palette;
    size_t paletteWords;
};
BackgroundData backgroundDataOf(const CellImage &cells);
BackgroundData backgroundDataOf(const BitmapImage &bitmap);

// The values the C file of the data holds, for the size of its text buffer.
uint64_t backgroundValues(const BackgroundData &d);

// The binary files: the data, as it stands or as words high byte first.
void putBackgroundData(WriteContext &context, const BackgroundData &d);

// What the C file defines (NAME[], NAMESize, and the map's and palette's
// where there are): count of them into declarations (room for 6).
size_t backgroundDeclarations(const BackgroundData &d, CDeclaration *declarations);

// The C file's arrays, each after the one before and an empty line.
void putBackgroundArrays(WriteContext &context, const BackgroundData &d, const char *name);

// The headers' NAME_... lines: the sizes and the register fields.
void putCellDefines(WriteContext &context, const CellImage &cells, const char *name);
void putBitmapDefines(WriteContext &context, const BitmapImage &bitmap, const char *name);

#endif
