// A palette made for a set of images (--make-palette).
#include "output/palette_writer.h"
#include "output/c_text.h"

bool writeMadePalette(const MadePalette &palette, const FormJob &, std::FILE *stream) {
    return writeBigEndianWords(stream, palette.words.data(), palette.words.size());
}

bool writeMadePaletteC(const MadePalette &palette, const FormJob &job, std::FILE *stream) {
    CTextFile file(stream, palette.words.size(), job.inputPath, job.name);
    // Nothing may be put in the sink before this test, since without a buffer there is nowhere to
    // gather the text.
    if (!file.buffer.data)
        return false;
    TextSink &sink = file.sink;
    putInputComment(sink, "Palette made by quarvo-art from ", job.inputPath);
    putString(sink, "\n");
    // The job's headerName is not used here, so the C file carries its own declarations.
    const CDeclaration declarations[] = {
        {"unsigned short ", "", true},
        {"unsigned long ", "Size", false},
    };
    putDeclarations(sink, job.name, declarations, 2);
    putString(sink, "\n");
    // The words go in the first pointer; the second, which writeSpriteC uses for palettised bytes,
    // stays null.
    putCArray(sink, "unsigned short ", job.name, "", kSpriteWordLines, palette.words.data(), nullptr,
              palette.words.size());
    return file.finish();
}
