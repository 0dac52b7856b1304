// The palette forms: a palette made for a set of images (quarvo-art
// --make-palette), and the writers of their files.
#ifndef QUARVO_OUTPUT_PALETTE_WRITER_H
#define QUARVO_OUTPUT_PALETTE_WRITER_H

#include "output/output.h"

#include <cstdint>
#include <vector>

// A palette made for a set of images: its words, entry 0 the transparent
// one. The palette is the run's data file (the job's inputPath says what it
// was made of).
struct MadePalette {
    std::vector<uint16_t> words;
};

// "bin": the words high byte first, as quarvo-art's palette files are;
// "c": one C file with a comment, the declarations, NAME[] and NAMESize.
extern const OutputForm<MadePalette> kPaletteForms[];
extern const size_t kPaletteFormCount;

#endif
