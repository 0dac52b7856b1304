// The writers of the sprite forms' files (output/output.h has the rows).
// Private to output.
#ifndef QUARVO_OUTPUT_SPRITE_WRITER_H
#define QUARVO_OUTPUT_SPRITE_WRITER_H

#include "output/output.h"

// The data: 16-bit words high byte first, palettised bytes as they are.
bool writeSpriteData(const SpriteImage &sprite, const FormJob &job, std::FILE *stream);

// The palette: its words high byte first.
bool writeSpritePalette(const SpriteImage &sprite, const FormJob &job, std::FILE *stream);

// One C source file: a comment naming the input, the #include of the job's
// header name (else the declarations themselves), the data as NAME[], its
// element count as NAMESize, and for a palettised format NAMEPalette[] and
// NAMEPaletteSize; all const.
bool writeSpriteC(const SpriteImage &sprite, const FormJob &job, std::FILE *stream);

// The C header: an include guard, the sizes, the VDP1 colour mode, mode word
// and size field as NAME_... macros; the C form's also declares what the C
// file defines.
bool writeSpriteHeader(const SpriteImage &sprite, const FormJob &job, std::FILE *stream);
bool writeSpriteCHeader(const SpriteImage &sprite, const FormJob &job, std::FILE *stream);

#endif
