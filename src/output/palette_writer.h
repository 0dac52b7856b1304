// The writers of a palette alone (output/output.h has the rows). Private to
// output.
#ifndef QUARVO_OUTPUT_PALETTE_WRITER_H
#define QUARVO_OUTPUT_PALETTE_WRITER_H

#include "output/output.h"

// The words high byte first, as quarvo-art's palette files are.
bool writeMadePalette(const MadePalette &palette, const FormJob &job, std::FILE *stream);

// One C file: a comment, the declarations, NAME[] and NAMESize (const).
bool writeMadePaletteC(const MadePalette &palette, const FormJob &job, std::FILE *stream);

#endif
