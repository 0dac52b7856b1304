// The sprite forms' files: binary data and palette, one C source file, and
// the C header with the sizes and the VDP1 fields.
#include "io/buffer.h"
#include "output/c_text.h"
#include "output/output.h"
#include "output/sprite_writer.h"

#include <cstdio>
#include <cstring>

namespace {

const char *dataType(const SpriteImage &sprite) {
    return sprite.format == kFormatRgb ? "unsigned short " : "unsigned char ";
}

// layout.size counts bytes, so 256 bytes of RGB data are 128 array elements, while palettised data
// has one element a byte. It must agree with dataType, which picks the element's type by the same
// test.
uint64_t dataCount(const SpriteImage &sprite) {
    return sprite.format == kFormatRgb ? sprite.layout.size / 2 : sprite.layout.size;
}

// What the C file defines, as the header declares it.
void putSpriteDeclarations(TextSink &sink, const SpriteImage &sprite, const char *name) {
    const CDeclaration declarations[] = {
        {dataType(sprite), "", true},
        {"unsigned long ", "Size", false},
        {"unsigned short ", "Palette", true},
        {"unsigned long ", "PaletteSize", false},
    };
    // The palette's two rows stand last so that a count of 2 leaves them out when there are no
    // entries; keep that order when adding a row.
    putDeclarations(sink, name, declarations, sprite.palette.entries ? 4 : 2);
}

// Anything neither 4-bit nor 8-bit falls to 5, the RGB mode, so a new format needs its own case.
// putHeader shifts the result into bits 5-3: 4-bit data without end codes gives 1 << 3 | 0x80 =
// 0x88.
unsigned vdp1Mode(ColourFormat format) {
    return format == kFormat4Bit ? 1 : format == kFormat8Bit ? 4 : 5;
}


void putHeader(TextSink &sink, const SpriteImage &sprite, const FormJob &job, bool declarations) {
    const char *name = job.name;
    const FrameLayout &layout = sprite.layout;
    putHeaderStart(sink, "Sprite data made by quarvo-art from ", job.inputPath, "with the palette ",
                   job.paletteFile, name);
    putDefine(sink, name, "_WIDTH", layout.width);
    putDefine(sink, name, "_SOURCE_WIDTH", layout.sourceWidth);
    putDefine(sink, name, "_HEIGHT", layout.height);
    putDefine(sink, name, "_FRAMES", layout.frames());
    putDefine(sink, name, "_FRAME_BYTES", layout.frameBytes);
    putDefine(sink, name, "_PALETTE_ENTRIES", sprite.palette.entries);
    putDefine(sink, name, "_VDP1_MODE", vdp1Mode(sprite.format));
    // The sprite command's mode word for this data: the colour mode in bits
    // 5-3, and ECD (bit 7) set for data whose 15 or 255 is a colour.
    putHexDefine(sink, name, "_VDP1_PMOD", vdp1Mode(sprite.format) << 3 | (sprite.endCodes ? 0u : 0x80u));
    // The size macro is written only for a frame that the hardware's size field can express. A
    // frame that fails both tests is explained by its width alone, as that is tested first below.
    if (layout.width % 8 || !fitsOneSprite(layout.width, layout.height)) {
        char why[160];
        if (layout.width % 8)
            std::snprintf(why, sizeof why,
                          "VDP1 draws sprites a multiple of 8 pixels wide, and a frame is %lu",
                          static_cast<unsigned long>(layout.width));
        else
            std::snprintf(why, sizeof why,
                          "a VDP1 sprite is at most 504 x 255 pixels, and a frame is %lu x %lu",
                          static_cast<unsigned long>(layout.width),
                          static_cast<unsigned long>(layout.height));
        // A comment takes the macro's place, so code that uses it meets an undefined name instead
        // of a wrong size.
        putString(sink, "/* No ");
        putCapitals(sink, name);
        putString(sink, "_VDP1_SIZE: ");
        putString(sink, why);
        putString(sink, ". */\n");
    } else {
        // The width goes in the high byte in units of 8 pixels and the height in the low byte: a
        // 32 x 24 frame gives 4 << 8 | 24 = 0x418. A height over 255 would spill into the width,
        // hence the test above.
        putHexDefine(sink, name, "_VDP1_SIZE", (layout.width / 8) << 8 | layout.height);
    }
    if (declarations) {
        putString(sink, "\n");
        putSpriteDeclarations(sink, sprite, name);
    }
    putString(sink, "\n#endif\n");
}

} // namespace

// A quote would end the file name early, a line break would end the directive, and a backslash may
// be read as an escape. The name must not be null.
bool includableName(const char *name) { return !std::strpbrk(name, "\"\\\r\n"); }

bool writeSpriteData(const SpriteImage &sprite, const FormJob &, std::FILE *stream) {
    const size_t size = static_cast<size_t>(sprite.layout.size);
    // RGB data is held as words in the host's order, so it needs the byte-ordering writer; size /
    // 2 turns its bytes into words.
    if (sprite.format == kFormatRgb)
        return writeBigEndianWords(stream, sprite.data.words(), size / 2);
    return std::fwrite(sprite.data.data, 1, size, stream) == size;
}

bool writeSpritePalette(const SpriteImage &sprite, const FormJob &, std::FILE *stream) {
    return writeBigEndianWords(stream, sprite.palette.words, sprite.palette.entries);
}

bool writeSpriteC(const SpriteImage &sprite, const FormJob &job, std::FILE *stream) {
    CTextFile file(stream, dataCount(sprite) + sprite.palette.entries, job.inputPath, job.name);
    TextSink &sink = file.sink;
    if (!file.buffer.data)
        return false;
    // The declarations are handed over as a callable, to be put only when there is no header to
    // include.
    putCFileStart(sink, job.inputPath, job.headerName,
                  [&] { putSpriteDeclarations(sink, sprite, job.name); });
    const bool rgb = sprite.format == kFormatRgb;
    // Just one of the two data pointers is set, and it has to match the type and count given
    // beside it.
    putCArray(sink, dataType(sprite), job.name, "", rgb ? kSpriteWordLines : kSpriteByteLines,
              rgb ? sprite.data.words() : nullptr, rgb ? nullptr : sprite.data.bytes(),
              dataCount(sprite));
    // The same test as in putSpriteDeclarations, so the palette is defined exactly when it is
    // declared.
    if (sprite.palette.entries) {
        putString(sink, "\n");
        putCArray(sink, "unsigned short ", job.name, "Palette", kSpriteWordLines,
                  sprite.palette.words, nullptr, sprite.palette.entries);
    }
    return file.finish();
}

bool writeSpriteHeader(const SpriteImage &sprite, const FormJob &job, std::FILE *stream) {
    // The count is 0 because a header holds no array elements.
    CTextFile file(stream, 0, job.inputPath, job.name);
    if (!file.buffer.data)
        return false;
    putHeader(file.sink, sprite, job, false);
    return file.finish();
}

bool writeSpriteCHeader(const SpriteImage &sprite, const FormJob &job, std::FILE *stream) {
    CTextFile file(stream, 0, job.inputPath, job.name);
    if (!file.buffer.data)
        return false;
    putHeader(file.sink, sprite, job, true);
    return file.finish();
}
