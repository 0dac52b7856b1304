// The output forms of a converted image, and the table the programs pick
// them from.
#ifndef QUARVO_OUTPUT_H
#define QUARVO_OUTPUT_H

#include "convert/art.h"
#include "convert/convert.h"
#include "io/output_file.h"
#include "io/status.h"

#include <cstdint>

// Puts every word into big-endian order in place: afterwards the two bytes of
// each word lie in memory high byte first, whatever the host's byte order.
void swapToBigEndian(uint32_t count, uint16_t *words);

// Swaps the image's words in place and writes them to out as a binary Saturn
// image: 2 x count bytes, high byte first, nothing else. The file is closed,
// not yet put in place (io/output_file.h).
Outcome writeBinaryImage(ConvertedImage &image, const char *path, OutputSet &outputs);

// Writes the image as C source: a comment naming inputPath, the words as an
// unsigned short array called arrayName, and arrayName + "Size" holding the
// word count. The text is streamed in image order.
Outcome writeCArray(const ConvertedImage &image, const char *outputPath, const char *inputPath,
                    const char *arrayName, OutputSet &outputs);

// Writes sprite data as binary files: the data at path (16-bit words high
// byte first: they are swapped in place, as writeBinaryImage does;
// palettised bytes as they are) and, for a palettised format, the palette at
// palettePath (its words high byte first).
Outcome writeArtBinary(ArtImage &art, const char *path, const char *palettePath,
                       OutputSet &outputs);

// Writes sprite data as one C source file: a comment naming inputPath, the
// #include of headerName when it is not null (else the declarations
// themselves), the data as name[], its element count as nameSize, and for a
// palettised format namePalette[] and namePaletteSize.
Outcome writeArtC(const ArtImage &art, const char *path, const char *inputPath, const char *name,
                  const char *headerName, OutputSet &outputs);

// Writes the C header of sprite data: an include guard, the sizes, the VDP1
// colour mode and size field as NAME_... macros, and, when declarations is
// set, the declarations of what writeArtC defines.
Outcome writeArtHeader(const ArtImage &art, const char *path, const char *inputPath,
                       const char *name, bool declarations, OutputSet &outputs);

// Whether name can stand in an #include "..." line as it is.
bool includableName(const char *name);

// What a writer of the table is given.
struct WriteJob {
    ConvertedImage *image = nullptr; // the classic forms' words
    ArtImage *art = nullptr;         // the sprite forms' data
    const char *outputPath = nullptr;
    const char *inputPath = nullptr;   // as the user gave it, for the C comment
    const char *name = nullptr;        // the C name; null when none was given
    const char *palettePath = nullptr; // sprite data as binary files: the palette's file
    const char *headerPath = nullptr;  // sprite data: the header's file, null for none
    const char *headerName = nullptr;  // its name as the C file includes it
};

// One output form: the keyword that names it, whether it needs a name, and
// its writer, which opens in outputs every file the form is made of and
// leaves them closed, whole, for the caller to put in place.
struct OutputForm {
    const char *keyword;
    bool needsName;
    Outcome (*write)(const WriteJob &job, OutputSet &outputs);
};

extern const OutputForm kOutputForms[];
extern const size_t kOutputFormCount;

// The form of that keyword; null when there is none.
const OutputForm *findOutputForm(const char *keyword);

// The forms of sprite data: "sprite-bin" and "sprite-c", each with its
// header when the job names one. The classic programs never pick them.

// The forms of the classic programs' Type argument: exactly "BIN" is the
// binary image, any other word the C array.
const OutputForm &classicOutputForm(const char *type);

#endif
