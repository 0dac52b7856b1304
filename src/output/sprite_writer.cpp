// The sprite forms' files: binary data and palette, one C source file, and
// the C header with the sizes and the VDP1 fields.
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
void putSpriteDeclarations(WriteContext &context, const SpriteImage &sprite, const char *name) {
    CDeclaration declarations[4];
    putDeclarations(context, name, declarations, spriteDeclarations(sprite, declarations));
}

// Anything neither 4-bit nor 8-bit falls to 5, the RGB mode, so a new format needs its own case.
// putHeader shifts the result into bits 5-3: 4-bit data without end codes gives 1 << 3 | 0x80 =
// 0x88.
unsigned vdp1Mode(ColourFormat format) {
    return format == kFormat4Bit ? 1 : format == kFormat8Bit ? 4 : 5;
}

} // namespace

size_t spriteDeclarations(const SpriteImage &sprite, CDeclaration *declarations) {
    declarations[0] = {dataType(sprite), "", true};
    declarations[1] = {"unsigned long ", "Size", false};
    if (!sprite.palette.entries)
        return 2;
    declarations[2] = {"unsigned short ", "Palette", true};
    declarations[3] = {"unsigned long ", "PaletteSize", false};
    return 4;
}

void putSpriteDefines(WriteContext &context, const SpriteImage &sprite, const char *name) {
    const FrameLayout &layout = sprite.layout;
    putDefine(context, name, "_WIDTH", layout.width);
    putDefine(context, name, "_SOURCE_WIDTH", layout.sourceWidth);
    putDefine(context, name, "_HEIGHT", layout.height);
    putDefine(context, name, "_FRAMES", layout.frames());
    putDefine(context, name, "_FRAME_BYTES", layout.frameBytes);
    putDefine(context, name, "_PALETTE_ENTRIES", sprite.palette.entries);
    putDefine(context, name, "_VDP1_MODE", vdp1Mode(sprite.format));
    // The sprite command's mode word for this data: the colour mode in bits
    // 5-3, and ECD (bit 7) set for data whose 15 or 255 is a colour.
    putHexDefine(context, name, "_VDP1_PMOD", vdp1Mode(sprite.format) << 3 | (sprite.endCodes ? 0u : 0x80u));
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
        putString(context, "/* No ");
        putCapitals(context, name);
        putString(context, "_VDP1_SIZE: ");
        putString(context, why);
        putString(context, ". */\n");
    } else {
        putHexDefine(context, name, "_VDP1_SIZE", (layout.width / 8) << 8 | layout.height);
    }
}

void putSpriteArrays(WriteContext &context, const SpriteImage &sprite, const char *name) {
    const bool rgb = sprite.format == kFormatRgb;
    putCArray(context, dataType(sprite), name, "", rgb ? kSpriteWordLines : kSpriteByteLines,
              rgb ? sprite.data.words() : nullptr, rgb ? nullptr : sprite.data.bytes(),
              dataCount(sprite));
    if (sprite.palette.entries) {
        putString(context, "\n");
        putCArray(context, "unsigned short ", name, "Palette", kSpriteWordLines,
                  sprite.palette.words, nullptr, sprite.palette.entries);
    }
}

namespace {

void writeSpriteData(const SpriteImage &sprite, const FormJob &, WriteContext &context) {
    const size_t size = static_cast<size_t>(sprite.layout.size);
    if (sprite.format == kFormatRgb)
        putBigEndianWords(context, sprite.data.words(), size / 2);
    else
        putRawBytes(context, sprite.data.data, size);
}

void writeSpritePalette(const SpriteImage &sprite, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, sprite.palette.words, sprite.palette.entries);
}

void writeSpriteC(const SpriteImage &sprite, const FormJob &job, WriteContext &context) {
    startText(context, dataCount(sprite) + sprite.palette.entries, job.inputPath, job.name);
    putCFileStart(context, job.inputPath, job.headerName,
                  [&] { putSpriteDeclarations(context, sprite, job.name); });
    putSpriteArrays(context, sprite, job.name);
}

// The header: an include guard, the sizes, the VDP1 colour mode, mode word
// and size field as NAME_... macros; the C form's also declares what the C
// file defines.
void putHeader(WriteContext &context, const SpriteImage &sprite, const FormJob &job, bool declarations) {
    startText(context, 0, job.inputPath, job.name);
    putHeaderStart(context, "Sprite data made by quarvo-art from ", job.inputPath, "with the palette ",
                   job.paletteFile, job.name);
    putSpriteDefines(context, sprite, job.name);
    if (declarations) {
        putString(context, "\n");
        putSpriteDeclarations(context, sprite, job.name);
    }
    putString(context, "\n#endif\n");
}

void writeSpriteHeader(const SpriteImage &sprite, const FormJob &job, WriteContext &context) {
    putHeader(context, sprite, job, false);
}

void writeSpriteCHeader(const SpriteImage &sprite, const FormJob &job, WriteContext &context) {
    putHeader(context, sprite, job, true);
}

// The header first: a fault in it costs no time on the data.
const FormFile<SpriteImage> kSpriteBinaryFiles[] = {
    {"its header", ".h", true, kWithHeader, writeSpriteHeader},
    {"the data", nullptr, false, kAlways, writeSpriteData},
    {"its palette", ".pal", false, kWithPalette, writeSpritePalette},
};
const FormFile<SpriteImage> kSpriteCFiles[] = {
    {"its header", ".h", true, kWithHeader, writeSpriteCHeader},
    {"the data", nullptr, true, kAlways, writeSpriteC},
};

} // namespace

const OutputForm<SpriteImage> kSpriteForms[] = {
    {"bin", false, kSpriteBinaryFiles, countOf(kSpriteBinaryFiles)},
    {"c", true, kSpriteCFiles, countOf(kSpriteCFiles)},
};
const size_t kSpriteFormCount = sizeof kSpriteForms / sizeof kSpriteForms[0];
