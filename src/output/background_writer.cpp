// The VDP2 forms' files: the character data or the bitmap, the map, the
// palettes, one C source file and the C header with the register fields.
#include "output/background_writer.h"
#include "io/buffer.h"
#include "output/c_text.h"
#include "output/output.h"

#include <cstdio>
#include <cstring>

namespace {

// The data of a background: its bytes, 16-bit words in the host's order for
// rgb.
struct BackgroundData {
    // A view that owns nothing: the pointers lead into the image given to dataOf, which must
    // outlive it unchanged.
    ColourFormat format;
    const unsigned char *bytes;
    // Counts bytes for rgb too, so code that handles words halves it.
    uint64_t size;
    const uint16_t *map; // null for a bitmap
    size_t mapWords;
    const uint16_t *palette;
    size_t paletteWords;
};

// The cast stands on the first factor, so the product is formed in 64 bits. The two dataOf
// overloads let cells and bitmaps share writeData, writeC and the declarations.
BackgroundData dataOf(const CellImage &cells) {
    return {cells.rules.format, cells.data.bytes(), uint64_t(cells.characters) * cells.characterBytes,
            cells.map.data(), cells.map.size(), cells.palette.data(), cells.palette.size()};
}

// The null map is what makes the later steps leave out the Map array and its size.
BackgroundData dataOf(const BitmapImage &bitmap) {
    return {bitmap.rules.format, bitmap.data.bytes(), bitmap.bytes(), nullptr, 0,
            bitmap.palette.words, bitmap.palette.entries};
}

// Rgb words go out high byte first through writeBigEndianWords, which leaves the image's own words
// as they are, so the same image can still be written as C afterwards. The other formats are bytes
// and need no swap.
bool writeData(const BackgroundData &d, std::FILE *stream) {
    if (d.format == kFormatRgb)
        return writeBigEndianWords(stream, reinterpret_cast<const uint16_t *>(d.bytes),
                                   static_cast<size_t>(d.size / 2));
    return std::fwrite(d.bytes, 1, static_cast<size_t>(d.size), stream) == d.size;
}

const char *dataType(ColourFormat format) {
    return format == kFormatRgb ? "unsigned short " : "unsigned char ";
}

void putBackgroundDeclarations(TextSink &sink, const BackgroundData &d, const char *name) {
    // Room for the three pairs there can be: data, map and palette. A further array needs this
    // raised.
    CDeclaration declarations[6];
    size_t count = 0;
    declarations[count++] = {dataType(d.format), "", true};
    declarations[count++] = {"unsigned long ", "Size", false};
    // These conditions must stay the same as in writeC, or a header would declare an array that
    // the C file does not define.
    if (d.map) {
        declarations[count++] = {"unsigned short ", "Map", true};
        declarations[count++] = {"unsigned long ", "MapSize", false};
    }
    if (d.paletteWords) {
        declarations[count++] = {"unsigned short ", "Palette", true};
        declarations[count++] = {"unsigned long ", "PaletteSize", false};
    }
    putDeclarations(sink, name, declarations, count);
}


// Writes the data, then the map and the palette where there are any, and returns false if the text
// buffer cannot be had or finish reports a failure.
bool writeC(const BackgroundData &d, const FormJob &job, std::FILE *stream) {
    const bool rgb = d.format == kFormatRgb;
    const uint64_t elements = rgb ? d.size / 2 : d.size;
    // The second argument is the number of values in all the arrays together: 512 rgb words with a
    // map of 64 and no palette make 576. A further array has to be added to the sum.
    CTextFile file(stream, elements + d.mapWords + d.paletteWords, job.inputPath, job.name);
    TextSink &sink = file.sink;
    // Must come before the first put, as the sink has nowhere to write without the buffer.
    if (!file.buffer.data)
        return false;
    // The declarations are passed as a callback, which leaves it to putCFileStart whether and
    // where they are written.
    putCFileStart(sink, job.inputPath, job.headerName, [&] { putBackgroundDeclarations(sink, d, job.name); });
    // Words come before bytes here, the reverse of putArray in art_writer.cpp. One of the two is
    // null, and elements counts whichever is given.
    putCArray(sink, dataType(d.format), job.name, "", rgb ? kSpriteWordLines : kSpriteByteLines,
              rgb ? reinterpret_cast<const uint16_t *>(d.bytes) : nullptr, rgb ? nullptr : d.bytes,
              elements);
    if (d.map) {
        putString(sink, "\n");
        putCArray(sink, "unsigned short ", job.name, "Map", kSpriteWordLines, d.map, nullptr, d.mapWords);
    }
    if (d.paletteWords) {
        putString(sink, "\n");
        putCArray(sink, "unsigned short ", job.name, "Palette", kSpriteWordLines, d.palette, nullptr,
                  d.paletteWords);
    }
    return file.finish();
}


// Closes the include guard that putHeaderStart opened, so nothing may be put after it but finish.
void putHeaderEnd(TextSink &sink, const BackgroundData &d, const FormJob &job, bool declarations) {
    if (declarations) {
        putString(sink, "\n");
        putBackgroundDeclarations(sink, d, job.name);
    }
    putString(sink, "\n#endif\n");
}

// Serves cells and bitmaps alike; a format that is neither 4-bit nor 8-bit gets 3.
unsigned characterColourCount(ColourFormat format) {
    return format == kFormat4Bit ? 0 : format == kFormat8Bit ? 1 : 3;
}

// Both cell headers come from here and differ only in declarations, so their macros are the same.
bool writeCellHeader(const CellImage &cells, const FormJob &job, std::FILE *stream, bool declarations) {
    // No array values are written to a header, hence the count of 0.
    CTextFile file(stream, 0, job.inputPath, job.name);
    TextSink &sink = file.sink;
    if (!file.buffer.data)
        return false;
    const char *name = job.name;
    putHeaderStart(sink, "VDP2 cells made by quarvo-art from ", job.inputPath, "with the palettes of ",
                   job.paletteFile, name);
    putDefine(sink, name, "_WIDTH", cells.width);
    putDefine(sink, name, "_HEIGHT", cells.height);
    putDefine(sink, name, "_MAP_WIDTH", cells.mapWidth);
    putDefine(sink, name, "_MAP_HEIGHT", cells.mapHeight);
    putDefine(sink, name, "_CHARACTERS", cells.characters);
    putDefine(sink, name, "_CHARACTER_BYTES", cells.characterBytes);
    putDefine(sink, name, "_PAGE_BYTES", cells.pageBytes);
    putDefine(sink, name, "_PLANES", cells.planes);
    putDefine(sink, name, "_PLANE_BYTES", cells.planeBytes);
    // Widened before the multiplication, so that the product is not cut to the width of its
    // factors.
    putDefine(sink, name, "_MAP_BYTES", uint64_t(cells.planes) * cells.planeBytes);
    putDefine(sink, name, "_PALETTES", cells.palettes);
    // The entries of all the palettes together, the same number of words that writeCellPalette
    // writes, not the entries of one palette.
    putDefine(sink, name, "_PALETTE_ENTRIES", cells.palette.size());
    putHexDefine(sink, name, "_CHAR_BASE", cells.rules.charBase);
    putDefine(sink, name, "_PALETTE_BASE", cells.rules.paletteBase);
    putDefine(sink, name, "_VDP2_CHCN", characterColourCount(cells.rules.format));
    // The field is one less than the cells along a side: 1 becomes 0, and 2 becomes 1.
    putDefine(sink, name, "_VDP2_CHSZ", cells.rules.cells - 1);
    // The number behind cells.plane goes out unchanged as the register field, so its values must
    // remain those of the register.
    putDefine(sink, name, "_VDP2_PLSZ", static_cast<unsigned>(cells.plane));
    putHexDefine(sink, name, "_VDP2_PNCN", cells.pncn);
    putHeaderEnd(sink, dataOf(cells), job, declarations);
    return file.finish();
}

bool writeBitmapHeader(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream,
                       bool declarations) {
    CTextFile file(stream, 0, job.inputPath, job.name);
    TextSink &sink = file.sink;
    if (!file.buffer.data)
        return false;
    const char *name = job.name;
    putHeaderStart(sink, "VDP2 bitmap made by quarvo-art from ", job.inputPath, "with the palette ",
                   job.paletteFile, name);
    // The picture's own size comes first and that of the bitmap holding it after; the data written
    // has the size of the bitmap.
    putDefine(sink, name, "_WIDTH", bitmap.imageWidth);
    putDefine(sink, name, "_HEIGHT", bitmap.imageHeight);
    putDefine(sink, name, "_BITMAP_WIDTH", bitmap.width);
    putDefine(sink, name, "_BITMAP_HEIGHT", bitmap.height);
    putDefine(sink, name, "_PALETTE_ENTRIES", bitmap.palette.entries);
    putDefine(sink, name, "_PALETTE_BASE", bitmap.rules.paletteBase);
    putDefine(sink, name, "_VDP2_CHCN", characterColourCount(bitmap.rules.format));
    // As with the plane size, the value of bitmap.size is itself the register field.
    putDefine(sink, name, "_VDP2_BMSZ", static_cast<unsigned>(bitmap.size));
    putHeaderEnd(sink, dataOf(bitmap), job, declarations);
    return file.finish();
}

} // namespace

// The job is unnamed because raw data needs neither a name nor a path; the parameter stays so that
// the cell writers share one signature.
bool writeCellData(const CellImage &cells, const FormJob &, std::FILE *stream) {
    return writeData(dataOf(cells), stream);
}

// The stream must be fresh: for more than 8192 words writeBigEndianWords turns its buffering off,
// which is allowed only before any output.
bool writeCellMap(const CellImage &cells, const FormJob &, std::FILE *stream) {
    return writeBigEndianWords(stream, cells.map.data(), cells.map.size());
}

bool writeCellPalette(const CellImage &cells, const FormJob &, std::FILE *stream) {
    return writeBigEndianWords(stream, cells.palette.data(), cells.palette.size());
}

bool writeCellC(const CellImage &cells, const FormJob &job, std::FILE *stream) {
    return writeC(dataOf(cells), job, stream);
}

// No declarations here: in the binary form the data is in files of its own, and there are no C
// arrays to declare.
bool writeCellBinaryHeader(const CellImage &cells, const FormJob &job, std::FILE *stream) {
    return writeCellHeader(cells, job, stream, false);
}

// The declarations match the arrays of writeCellC, since both are made from the same dataOf view.
bool writeCellCHeader(const CellImage &cells, const FormJob &job, std::FILE *stream) {
    return writeCellHeader(cells, job, stream, true);
}

bool writeBitmapData(const BitmapImage &bitmap, const FormJob &, std::FILE *stream) {
    return writeData(dataOf(bitmap), stream);
}

// With no entries this writes nothing and returns true.
bool writeBitmapPalette(const BitmapImage &bitmap, const FormJob &, std::FILE *stream) {
    return writeBigEndianWords(stream, bitmap.palette.words, bitmap.palette.entries);
}

bool writeBitmapC(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream) {
    return writeC(dataOf(bitmap), job, stream);
}

// Like the cell headers, the two for bitmaps differ only in the flag for the declarations.
bool writeBitmapBinaryHeader(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream) {
    return writeBitmapHeader(bitmap, job, stream, false);
}

bool writeBitmapCHeader(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream) {
    return writeBitmapHeader(bitmap, job, stream, true);
}
