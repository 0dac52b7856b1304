// The VDP2 forms' files: the character data or the bitmap, the map, the
// palettes, one C source file and the C header with the register fields.
#include "output/background_writer.h"

#include <cstdio>
#include <cstring>

std::string mapBaseName(const char *name, const CellMap &map) {
    return map.name.empty() ? std::string(name) : std::string(name) + "_" + map.name;
}

BackgroundData backgroundDataOf(const CellImage &cells, const char *name) {
    BackgroundData d = {cells.rules.format, cells.data.bytes(), uint64_t(cells.characters) * cells.characterBytes,
                        {}, cells.palette.data(), cells.palette.size(), {}, {}};
    for (const CellMap &map : cells.maps)
        d.maps.push_back({map.words.data(), map.words.size(), mapBaseName(name ? name : "", map)});
    if (cells.level) {
        d.tiles = tileTableWords(cells);
        d.animations = cells.animations;
    }
    return d;
}

std::vector<uint16_t> tileTableWords(const CellImage &cells) {
    const uint32_t tiles = cells.tiles();
    std::vector<uint16_t> words = {static_cast<uint16_t>(tiles), static_cast<uint16_t>(cells.tileCharacters())};
    words.resize(2 + (tiles + 15) / 16, 0);
    for (uint32_t t = 0; t < tiles; ++t)
        if (t < cells.tileStored.size() && cells.tileStored[t])
            words[2 + t / 16] = static_cast<uint16_t>(words[2 + t / 16] | 0x8000u >> (t % 16));
    words.insert(words.end(), cells.tileTable.words.begin(), cells.tileTable.words.end());
    return words;
}

BackgroundData backgroundDataOf(const BitmapImage &bitmap, const char *) {
    return {bitmap.rules.format, bitmap.data.bytes(), bitmap.bytes(), {}, bitmap.palette.words,
            bitmap.palette.entries, {}, {}};
}

namespace {

bool isRgb(const BackgroundData &d) { return d.format == kFormatRgb; }

// The data's values: words for rgb, else bytes.
uint64_t dataValues(const BackgroundData &d) { return isRgb(d) ? d.size / 2 : d.size; }

const char *dataType(ColourFormat format) {
    return format == kFormatRgb ? "unsigned short " : "unsigned char ";
}

// Serves cells and bitmaps alike; a format that is neither 4-bit nor 8-bit gets 3.
unsigned characterColourCount(ColourFormat format) {
    return format == kFormat4Bit ? 0 : format == kFormat8Bit ? 1 : 3;
}

} // namespace

uint64_t backgroundValues(const BackgroundData &d) {
    uint64_t values = dataValues(d) + d.paletteWords + d.tiles.size() + d.animations.size();
    for (const BackgroundMap &map : d.maps)
        values += map.count;
    return values;
}

void putBackgroundData(WriteContext &context, const BackgroundData &d) {
    if (isRgb(d))
        putBigEndianWords(context, reinterpret_cast<const uint16_t *>(d.bytes), static_cast<size_t>(d.size / 2));
    else
        putRawBytes(context, d.bytes, static_cast<size_t>(d.size));
}

void backgroundDeclarations(const BackgroundData &d, std::vector<CDeclaration> &declarations) {
    declarations.push_back({dataType(d.format), "", true});
    declarations.push_back({"unsigned long ", "Size", false});
    for (const BackgroundMap &map : d.maps) {
        declarations.push_back({"unsigned short ", "Map", true, map.base.c_str()});
        declarations.push_back({"unsigned long ", "MapSize", false, map.base.c_str()});
    }
    if (d.paletteWords) {
        declarations.push_back({"unsigned short ", "Palette", true});
        declarations.push_back({"unsigned long ", "PaletteSize", false});
    }
    if (!d.tiles.empty()) {
        declarations.push_back({"unsigned short ", "Tiles", true});
        declarations.push_back({"unsigned long ", "TilesSize", false});
    }
    if (!d.animations.empty()) {
        declarations.push_back({"unsigned short ", "Anim", true});
        declarations.push_back({"unsigned long ", "AnimSize", false});
    }
}

void putBackgroundArrays(WriteContext &context, const BackgroundData &d, const char *name) {
    const bool rgb = isRgb(d);
    putCArray(context, dataType(d.format), name, "", rgb ? kSpriteWordLines : kSpriteByteLines,
              rgb ? reinterpret_cast<const uint16_t *>(d.bytes) : nullptr, rgb ? nullptr : d.bytes,
              dataValues(d));
    for (const BackgroundMap &map : d.maps) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", map.base.c_str(), "Map", kSpriteWordLines, map.words, nullptr,
                  map.count);
    }
    if (d.paletteWords) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", name, "Palette", kSpriteWordLines, d.palette, nullptr,
                  d.paletteWords);
    }
    if (!d.tiles.empty()) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", name, "Tiles", kSpriteWordLines, d.tiles.data(), nullptr,
                  d.tiles.size());
    }
    if (!d.animations.empty()) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", name, "Anim", kSpriteWordLines, d.animations.data(), nullptr,
                  d.animations.size());
    }
}

namespace {

// A map's own fields: its sizes, and for pages its pages and planes.
void putMapSizes(WriteContext &context, const CellMap &map, const char *name) {
    putDefine(context, name, "_MAP_WIDTH", map.mapWidth);
    putDefine(context, name, "_MAP_HEIGHT", map.mapHeight);
}

void putMapBytes(WriteContext &context, const CellMap &map, const char *name) {
    if (map.layout == kMapPages) {
        putDefine(context, name, "_PAGE_BYTES", map.pageBytes);
        putDefine(context, name, "_PLANES", map.planes);
        putDefine(context, name, "_PLANE_BYTES", map.planeBytes);
        putDefine(context, name, "_MAP_BYTES", uint64_t(map.planes) * map.planeBytes);
    } else {
        putDefine(context, name, "_MAP_BYTES", map.bytes());
    }
}

// The characters' and palettes' fields, which a set gives once.
void putCharacterDefines(WriteContext &context, const CellImage &cells, const char *name) {
    putDefine(context, name, "_CHARACTERS", cells.characters);
    putDefine(context, name, "_CHARACTER_BYTES", cells.characterBytes);
}

void putPaletteDefines(WriteContext &context, const CellImage &cells, const char *name) {
    putDefine(context, name, "_PALETTES", cells.palettes);
    putDefine(context, name, "_PALETTE_ENTRIES", cells.palette.size());
    putHexDefine(context, name, "_CHAR_BASE", cells.rules.charBase);
    putDefine(context, name, "_PALETTE_BASE", cells.rules.paletteBase);
    putDefine(context, name, "_VDP2_CHCN", characterColourCount(cells.rules.format));
    putDefine(context, name, "_VDP2_CHSZ", cells.rules.cells - 1);
}

} // namespace

void putCellDefines(WriteContext &context, const CellImage &cells, const char *name) {
    if (cells.maps.size() == 1 && cells.maps[0].name.empty()) {
        // One map: its fields among the characters', as a run of one image
        // has always written them.
        const CellMap &map = cells.maps[0];
        putDefine(context, name, "_WIDTH", map.width);
        putDefine(context, name, "_HEIGHT", map.height);
        putMapSizes(context, map, name);
        putCharacterDefines(context, cells, name);
        putMapBytes(context, map, name);
        putPaletteDefines(context, cells, name);
        if (map.layout == kMapPages)
            putDefine(context, name, "_VDP2_PLSZ", static_cast<unsigned>(map.plane));
        putHexDefine(context, name, "_VDP2_PNCN", cells.pncn);
        return;
    }
    putCharacterDefines(context, cells, name);
    putPaletteDefines(context, cells, name);
    putHexDefine(context, name, "_VDP2_PNCN", cells.pncn);
    putDefine(context, name, "_MAPS", cells.maps.size());
    if (cells.level) {
        putDefine(context, name, "_TILES", cells.tiles());
        putDefine(context, name, "_TILE_CHARACTERS", cells.tileCharacters());
        putDefine(context, name, "_TILES_BYTES", uint64_t(tileTableWords(cells).size()) * 2);
        putDefine(context, name, "_ANIMATED_TILES", cells.animations.empty() ? 0 : cells.animations[0]);
    }
    for (const CellMap &map : cells.maps) {
        const std::string base = mapBaseName(name, map);
        putString(context, "\n");
        putDefine(context, base.c_str(), "_WIDTH", map.width);
        putDefine(context, base.c_str(), "_HEIGHT", map.height);
        putMapSizes(context, map, base.c_str());
        putMapBytes(context, map, base.c_str());
        if (map.layout == kMapPages)
            putDefine(context, base.c_str(), "_VDP2_PLSZ", static_cast<unsigned>(map.plane));
        if (map.placed) {
            putSignedDefine(context, base.c_str(), "_ORIGIN_X", map.originX);
            putSignedDefine(context, base.c_str(), "_ORIGIN_Y", map.originY);
        }
    }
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
    std::vector<CDeclaration> declarations;
    backgroundDeclarations(d, declarations);
    putDeclarations(context, name, declarations.data(), declarations.size());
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

void writeCellData(const CellImage &cells, const FormJob &job, WriteContext &context) {
    putBackgroundData(context, backgroundDataOf(cells, job.name));
}

void writeCellMap(const CellImage &cells, const FormJob &job, WriteContext &context) {
    const CellMap &map = cells.maps[job.item];
    putBigEndianWords(context, map.words.data(), map.words.size());
}

void writeCellTiles(const CellImage &cells, const FormJob &, WriteContext &context) {
    const std::vector<uint16_t> words = tileTableWords(cells);
    putBigEndianWords(context, words.data(), words.size());
}

void writeCellAnimations(const CellImage &cells, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, cells.animations.data(), cells.animations.size());
}

void writeCellPalette(const CellImage &cells, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, cells.palette.data(), cells.palette.size());
}

void writeCellC(const CellImage &cells, const FormJob &job, WriteContext &context) {
    writeC(backgroundDataOf(cells, job.name), job, context);
}

void writeCellBinaryHeader(const CellImage &cells, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(cells, job.name), job, context, kCellsMadeFrom, kCellsPalettes, false,
                [&] { putCellDefines(context, cells, job.name); });
}

void writeCellCHeader(const CellImage &cells, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(cells, job.name), job, context, kCellsMadeFrom, kCellsPalettes, true,
                [&] { putCellDefines(context, cells, job.name); });
}

void writeBitmapData(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    putBackgroundData(context, backgroundDataOf(bitmap, job.name));
}

void writeBitmapPalette(const BitmapImage &bitmap, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, bitmap.palette.words, bitmap.palette.entries);
}

void writeBitmapC(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    writeC(backgroundDataOf(bitmap, job.name), job, context);
}

void writeBitmapBinaryHeader(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(bitmap, job.name), job, context, kBitmapMadeFrom, kBitmapPalette, false,
                [&] { putBitmapDefines(context, bitmap, job.name); });
}

void writeBitmapCHeader(const BitmapImage &bitmap, const FormJob &job, WriteContext &context) {
    writeHeader(backgroundDataOf(bitmap, job.name), job, context, kBitmapMadeFrom, kBitmapPalette, true,
                [&] { putBitmapDefines(context, bitmap, job.name); });
}

// The header first: a fault in it costs no time on the data.
const FormFile<CellImage> kCellBinaryFiles[] = {
    {"its header", ".h", true, kWithHeader, writeCellBinaryHeader},
    {"the data", nullptr, false, kAlways, writeCellData},
    {"its map", ".map", false, kAlways, writeCellMap, true},
    {"its palette", ".pal", false, kWithPalette, writeCellPalette},
    {"its tile table", ".tiles", false, kWithTiles, writeCellTiles},
    {"its animations", ".anim", false, kWithAnimations, writeCellAnimations},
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
