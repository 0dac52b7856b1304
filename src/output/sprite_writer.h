// The sprite forms: quarvo-art's VDP1 sprite data, and the writers of their
// files.
#ifndef QUARVO_OUTPUT_SPRITE_WRITER_H
#define QUARVO_OUTPUT_SPRITE_WRITER_H

#include "convert/sprite.h"
#include "output/c_text.h"
#include "output/output.h"

// "bin": the data (16-bit words high byte first; palettised bytes as they
// are), the palette (.pal, its words high byte first) and the header (.h,
// numbers only); "c": one C file (a comment naming the input, the #include
// of the header when one is written, else the declarations themselves, the
// data as NAME[], its element count as NAMESize, and for a palettised format
// NAMEPalette[] and NAMEPaletteSize) and its header (.h, with the
// declarations).
extern const OutputForm<SpriteImage> kSpriteForms[];
extern const size_t kSpriteFormCount;

// The pieces of the sprite files, for any form that holds sprite data.

// The declarations of what the C file defines (the data, its size, and for
// a palettised format the palette and its size): count of them into
// declarations (room for 4).
size_t spriteDeclarations(const SpriteImage &sprite, CDeclaration *declarations);

// The header's NAME_... lines: the sizes, the VDP1 colour mode, mode word
// and size field.
void putSpriteDefines(WriteContext &context, const SpriteImage &sprite, const char *name);

// The C file's arrays: the data as NAME[] and NAMESize, and for a
// palettised format NAMEPalette[] and NAMEPaletteSize.
void putSpriteArrays(WriteContext &context, const SpriteImage &sprite, const char *name);

#endif
