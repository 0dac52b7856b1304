// A palette made for a set of images (--make-palette).
#include "output/palette_writer.h"
#include "output/c_text.h"

namespace {

void writeMadePalette(const MadePalette &palette, const FormJob &, WriteContext &context) {
    putBigEndianWords(context, palette.words.data(), palette.words.size());
}

void writeMadePaletteC(const MadePalette &palette, const FormJob &job, WriteContext &context) {
    startText(context, palette.words.size(), job.inputPath, job.name);
    putInputComment(context, "Palette made by quarvo-art from ", job.inputPath);
    putString(context, "\n");
    const CDeclaration declarations[] = {
        {"unsigned short ", "", true},
        {"unsigned long ", "Size", false},
    };
    putDeclarations(context, job.name, declarations, 2);
    putString(context, "\n");
    putCArray(context, "unsigned short ", job.name, "", kSpriteWordLines, palette.words.data(), nullptr,
              palette.words.size());
}

const FormFile<MadePalette> kPaletteBinaryFiles[] = {
    {"the data", nullptr, false, kAlways, writeMadePalette},
};
const FormFile<MadePalette> kPaletteCFiles[] = {
    {"the data", nullptr, true, kAlways, writeMadePaletteC},
};

} // namespace

const OutputForm<MadePalette> kPaletteForms[] = {
    {"bin", false, kPaletteBinaryFiles, countOf(kPaletteBinaryFiles)},
    {"c", true, kPaletteCFiles, countOf(kPaletteCFiles)},
};
const size_t kPaletteFormCount = sizeof kPaletteForms / sizeof kPaletteForms[0];
