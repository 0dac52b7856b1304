// The VDP2 forms' files: the character data or the bitmap, the map, the
// palettes, one C source file and the C header with the register fields.
#include "output/background_writer.h"

#include <cstdio>
#include <cstring>

BackgroundData backgroundDataOf(const CellImage &cells) {
    const CellMap &map = cells.maps[0];
    return {cells.rules.format, cells.data.bytes(), uint64_t(cells.characters) * cells.characterBytes,
            map.words.data(), map.words.size(), cells.palette.data(), cells.palette.size()};
}

BackgroundData backgroundDataOf(const BitmapImage &bitmap) {
    return {bitmap.rules.format, bitmap.data.bytes(), bitmap.bytes(), nullptr, 0,
            bitmap.palette.words, bitmap.palette.entries};
}

namespace {

bool isRgb(const BackgroundData &d) { return d.format == kFormatRgb; }

// The data's values: words for rgb, else bytes.
uint64_t dataValues(const BackgroundData &d) { return isRgb(d) ? d.size / 2 : d.size; }

const char *dataType(ColourFormat format) {
    return format == kFormatRgb ? "unsigned short " : "unsigned char ";
}

unsigned characterColourCount(ColourFormat format) {
    return format == kFormat4Bit ? 0 : format == kFormat8Bit ? 1 : 3;
}

} // namespace

uint64_t backgroundValues(const BackgroundData &d) { return dataValues(d) + d.mapWords + d.paletteWords; }

void putBackgroundData(WriteContext &context, const BackgroundData &d) {
    if (isRgb(d))
        putBigEndianWords(context, reinterpret_cast<const uint16_t *>(d.bytes), static_cast<size_t>(d.size / 2));
    else
        putRawBytes(context, d.bytes, static_cast<size_t>(d.size));
}

size_t backgroundDeclarations(const BackgroundData &d, CDeclaration *declarations) {
    size_t count = 0;
    declarations[count++] = {dataType(d.format), "", true};
    declarations[count++] = {"unsigned long ", "Size", false};
    if (d.map) {
        declarations[count++] = {"unsigned short ", "Map", true};
        declarations[count++] = {"unsigned long ", "MapSize", false};
    }
    if (d.paletteWords) {
        declarations[count++] = {"unsigned short ", "Palette", true};
        declarations[count++] = {"unsigned long ", "PaletteSize", false};
    }
    return count;
}

void putBackgroundArrays(WriteContext &context, const BackgroundData &d, const char *name) {
    const bool rgb = isRgb(d);
    putCArray(context, dataType(d.format), name, "", rgb ? kSpriteWordLines : kSpriteByteLines,
              rgb ? reinterpret_cast<const uint16_t *>(d.bytes) : nullptr, rgb ? nullptr : d.bytes,
              dataValues(d));
    if (d.map) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", name, "Map", kSpriteWordLines, d.map, nullptr, d.mapWords);
    }
    if (d.paletteWords) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", name, "Palette", kSpriteWordLines, d.palette, nullptr,
                  d.paletteWords);
    }
}

void putCellDefines(WriteContext &context, const CellImage &cells, const char *name) {
    const CellMap &map = cells.maps[0];
    putDefine(context, name, "_WIDTH", map.width);
    putDefine(context, name, "_HEIGHT", map.height);
    putDefine(context, name, "_MAP_WIDTH", map.mapWidth);
    putDefine(context, name, "_MAP_HEIGHT", map.mapHeight);
    putDefine(context, name, "_CHARACTERS", cells.characters);
    putDefine(context, name, "_CHARACTER_BYTES", cells.characterBytes);
    putDefine(context, name, "_PAGE_BYTES", map.pageBytes);
    putDefine(context, name, "_PLANES", map.planes);
    putDefine(context, name, "_PLANE_BYTES", map.planeBytes);
    putDefine(context, name, "_MAP_BYTES", uint64_t(map.planes) * map.planeBytes);
    putDefine(context, name, "_PALETTES", cells.palettes);
    putDefine(context, name, "_PALETTE_ENTRIES", cells.palette.size());
    putHexDefine(context, name, "_CHAR_BASE", cells.rules.charBase);
    putDefine(context, name, "_PALETTE_BASE", cells.rules.paletteBase);
    putDefine(context, name, "_VDP2_CHCN", characterColourCount(cells.rules.format));
    putDefine(context, name, "_VDP2_CHSZ", cells.rules.cells - 1);
    putDefine(context, name, "_VDP2_PLSZ", static_cast<unsigned>(map.plane));
    putHexDefine(context, name, "_VDP2_PNCN", cells.pncn);
}

void putBitmapDefines(WriteContext &context, const BitmapImage &bitmap, const char *name) {
    putDefine(context, name, "_WIDTH", bitmap.imageWidth);
    putDefine(context, name, "_HEIGHT", bitmap.imageHeight);
    putDefine(context, name, "_BITMAP_WIDTH", bitmap.width);
    putDefine(context, name, "_BITMAP_HEIGHT", bitmap.height);
    putDefine(context, name, "_PALETTE_ENTRIES", bitmap.palette.entries);
    putDefine(context, name, "_PALETTE_BASE", bitmap.rules.paletteBase);
    putDefine(context, name, "_VDP2_CHCN", characterColourCount(bitmap.rules.format));
    putDefine(context, name, "_VDP2_BMSZ", static_cast<unsigned>(bitmap.size));
}

namespace {

void putDeclarationsOf(WriteContext &context, const BackgroundData &d, const char *name) {
    CDeclaration declarations[6];
    putDeclarations(context, name, declarations, backgroundDeclarations(d, declarations));
}

// One C file: the comment, the header's #include or the declarations, the
// arrays.
void writeC(const BackgroundData &d, const FormJob &job, WriteContext &context) {
    startText(context, backgroundValues(d), job.inputPath, job.name);
    putCFileStart(context, job.inputPath, job.headerName, [&] { putDeclarationsOf(context, d, job.name); });
    putBackgroundArrays(context, d, job.name);
}

// A header: its start, what defines puts, the C form's declarations, the
// guard's end.
template <typename Defines>
void writeHeader(const BackgroundData &d, const FormJob &job, WriteContext &context, const char *what,
                 const char *withPalette, bool declarations, Defines defines) {
    startText(context, 0, job.inputPath, job.name);
    putHeaderStart(context, what, job.inputPath, withPalette, job.paletteFile, job.name);
    defines();
    if (declarations) {
        putString(context, "\n");
        putDeclarationsOf(context, d, job.name);
    }
    putString(context, "\n#endif\n");
}

const char kCellsMadeFrom[] = "VDP2 cells made by quarvo-art from ";
const char kCellsPalettes[] = "with the palettes of ";
const char kBitmapMadeFrom[] = "VDP2 bitmap made by quarvo-art from ";
const char kBitmapPalette[] = "with the palette ";

void writeCellData(const CellImage &cells, const FormJob &, WriteContext &context) {
    putBackgroundData(context, backgroundDataOf(cells));
}

void writeCellMap(const CellImage &cells, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, cells.maps[0].words.data(), cells.maps[0].words.size());
}

void writeCellPalette(const CellImage &cells, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, cells.palette.data(), cells.palette.size());
}

void writeCellC(const CellImage &cells, const FormJob &job, WriteContext &context) {
    writeC(backgroundDataOf(cells), job, context);
}

void writeCellBinaryHeader(const CellImage &cells, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(cells), job, context, kCellsMadeFrom, kCellsPalettes, false,
                [&] { putCellDefines(context, cells, job.name); });
}

void writeCellCHeader(const CellImage &cells, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(cells), job, context, kCellsMadeFrom, kCellsPalettes, true,
                [&] { putCellDefines(context, cells, job.name); });
}

void writeBitmapData(const BitmapImage &bitmap, const FormJob &, WriteContext &context) {
    putBackgroundData(context, backgroundDataOf(bitmap));
}

void writeBitmapPalette(const BitmapImage &bitmap, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, bitmap.palette.words, bitmap.palette.entries);
}

void writeBitmapC(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    writeC(backgroundDataOf(bitmap), job, context);
}

void writeBitmapBinaryHeader(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(bitmap), job, context, kBitmapMadeFrom, kBitmapPalette, false,
                [&] { putBitmapDefines(context, bitmap, job.name); });
}

void writeBitmapCHeader(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(bitmap), job, context, kBitmapMadeFrom, kBitmapPalette, true,
                [&] { putBitmapDefines(context, bitmap, job.name); });
}

// The header first: a fault in it costs no time on the data.
const FormFile<CellImage> kCellBinaryFiles[] = {
    {"its header", ".h", true, kWithHeader, writeCellBinaryHeader},
    {"the data", nullptr, false, kAlways, writeCellData},
    {"its map", ".map", false, kAlways, writeCellMap},
    {"its palette", ".pal", false, kWithPalette, writeCellPalette},
};
const FormFile<CellImage> kCellCFiles[] = {
    {"its header", ".h", true, kWithHeader, writeCellCHeader},
    {"the data", nullptr, true, kAlways, writeCellC},
};

const FormFile<BitmapImage> kBitmapBinaryFiles[] = {
    {"its header", ".h", true, kWithHeader, writeBitmapBinaryHeader},
    {"the data", nullptr, false, kAlways, writeBitmapData},
    {"its palette", ".pal", false, kWithPalette, writeBitmapPalette},
};
const FormFile<BitmapImage> kBitmapCFiles[] = {
    {"its header", ".h", true, kWithHeader, writeBitmapCHeader},
    {"the data", nullptr, true, kAlways, writeBitmapC},
};

} // namespace

const OutputForm<CellImage> kCellForms[] = {
    {"bin", false, kCellBinaryFiles, countOf(kCellBinaryFiles)},
    {"c", true, kCellCFiles, countOf(kCellCFiles)},
};
const size_t kCellFormCount = sizeof kCellForms / sizeof kCellForms[0];

const OutputForm<BitmapImage> kBitmapForms[] = {
    {"bin", false, kBitmapBinaryFiles, countOf(kBitmapBinaryFiles)},
    {"c", true, kBitmapCFiles, countOf(kBitmapCFiles)},
};
const size_t kBitmapFormCount = sizeof kBitmapForms / sizeof kBitmapForms[0];
