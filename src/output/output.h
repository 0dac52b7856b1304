// The output forms, and the tables the programs pick them from.
//
// A form is a row of a table: the keyword that names it and the files it is
// made of, each with its role, how its name is made from the main output's,
// whether it is text, when it is written, and its writer. There is one table
// for each kind of data a form takes: the classic forms take the converted
// words; quarvo-art's sprite, cell, bitmap and palette forms its sprite
// data, cells, bitmaps and palettes made for a set. One runner (writeForm)
// opens every file of a row in the run's OutputSet, writes it and closes it;
// the caller adds files of its own (a preview) and puts them all in place
// (placeOutputs). Adding a form for data that has a table is a writer file
// and a row; a new kind of data also takes its table's declaration here and
// a QUARVO_FORM_DATA line in forms.cpp.
#ifndef QUARVO_OUTPUT_H
#define QUARVO_OUTPUT_H

#include "convert/bitmap.h"
#include "convert/cells.h"
#include "convert/convert.h"
#include "convert/sprite.h"
#include "io/output_file.h"
#include "io/status.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a file of a form is to a game.
enum FileRole { kDataFile, kMapFile, kPaletteFile, kHeaderFile };

// When a file of a form is written.
enum FileNeed {
    kAlways,
    kWithPalette, // only for palettised data
    kWithHeader,  // only when a header is asked for
};

// What every writer of a form is given besides the data.
struct FormJob {
    const char *inputPath = nullptr;  // as the user gave it, for the comments
    const char *name = nullptr;       // the C names
    const char *headerName = nullptr; // the header as the C file includes it; null for none
    const char *paletteFile = nullptr; // the palette file the data was made with, for the header
};

// One file of a form: its writer writes the whole file to stream and says
// whether every write was handed over.
template <typename Data> struct FormFile {
    FileRole role;
    const char *extension; // the main output's with it replaced; null: the main output
    bool text;             // written in text mode (CR LF on Windows)
    FileNeed need;
    bool (*write)(const Data &data, const FormJob &job, std::FILE *stream);
};

template <typename Data> struct OutputForm {
    const char *keyword;
    bool cNames; // its files hold C names, which a job must give
    const FormFile<Data> *files;
    size_t fileCount;
};

// A file of a run: which of the form's files, and its path.
struct PlannedFile {
    FileRole role;
    std::string path;
    bool text;
    size_t file; // its place in the row
};

// The files a form writes for the main output path: each file the data and
// the choices need, its name made from the main output's (io/path.h).
template <typename Data>
std::vector<PlannedFile> planForm(const OutputForm<Data> &form, const std::string &mainPath,
                                  bool palettised, bool header);

// Writes the planned files of a form into outputs, in the row's order (a
// header first, so that a fault in it costs no time on the data), each
// whole but not yet in place. The job's header name is the header's name
// when one is planned.
template <typename Data>
Outcome writeForm(const OutputForm<Data> &form, const Data &data, FormJob job,
                  const std::vector<PlannedFile> &plan, OutputSet &outputs);

// --- The classic forms: the converted words --------------------------------

// "BIN", the binary Saturn image: 2 x count bytes, every word high byte
// first, nothing else; "C", the C array: a comment naming the input, the
// words as an unsigned short array called NAME, and NAME + "Size" holding
// the word count.
extern const OutputForm<ConvertedImage> kClassicForms[];
extern const size_t kClassicFormCount;

// The rule of the classic Type argument: exactly "BIN" is the binary image,
// any other word the C array.
const OutputForm<ConvertedImage> &classicOutputForm(const char *type);

// --- The sprite forms: quarvo-art's VDP1 sprite data -------------------------

// "bin": the data (16-bit words high byte first; palettised bytes as they
// are), the palette (.pal, its words high byte first) and the header (.h,
// numbers only); "c": one C file (a comment naming the input, the #include
// of the header when one is written, else the declarations themselves, the
// data as NAME[], its element count as NAMESize, and for a palettised format
// NAMEPalette[] and NAMEPaletteSize) and its header (.h, with the
// declarations).
extern const OutputForm<SpriteImage> kSpriteForms[];
extern const size_t kSpriteFormCount;

// --- The VDP2 forms: quarvo-art's backgrounds --------------------------------------

// Cells: "bin", the character data (4-bit and 8-bit bytes as they are,
// 16-bit words high byte first), the map (.map, its words high byte first),
// the palettes (.pal) and the header (.h, numbers only); "c", one C file
// (NAME[], NAMESize, NAMEMap[], NAMEMapSize, NAMEPalette[],
// NAMEPaletteSize) and its header (.h, with the declarations).
extern const OutputForm<CellImage> kCellForms[];
extern const size_t kCellFormCount;

// A bitmap: as the cells, without the map.
extern const OutputForm<BitmapImage> kBitmapForms[];
extern const size_t kBitmapFormCount;

// --- A palette alone (--make-palette) --------------------------------------------

// A palette made for a set of images: its words, entry 0 the transparent
// one. The palette is the run's data file (the job's inputPath says what
// it was made of).
struct MadePalette {
    std::vector<uint16_t> words;
};

// "bin": the words high byte first; "c": one C file with NAME[] and
// NAMESize.
extern const OutputForm<MadePalette> kPaletteForms[];
extern const size_t kPaletteFormCount;

// The form of a keyword in a table, compared whole and case-sensitively;
// null when there is none.
template <typename Data>
const OutputForm<Data> *findOutputForm(const OutputForm<Data> *forms, size_t count,
                                       const char *keyword);

// --- Writers' pieces -----------------------------------------------------------

// Writes count words to stream high byte first, whatever the host's order,
// from blocks of their own: the words are never changed. (quarvo-art's
// writers, whose data the run reads again.)
bool writeBigEndianWords(std::FILE *stream, const uint16_t *words, size_t count);

// Puts count words into file order where they are: afterwards each word's
// two bytes lie in memory high byte first (on a little-endian host each word
// w becomes its bytes exchanged; on a big-endian host nothing changes). The
// classic binary image is written so.
void swapToBigEndian(uint32_t count, uint16_t *words);

// Whether name can stand in an #include "..." line as it is.
bool includableName(const char *name);

#endif
