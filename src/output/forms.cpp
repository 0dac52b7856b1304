// The tables of output forms, and the runner that writes a row's files.
#include "io/path.h"
#include "output/background_writer.h"
#include "output/classic_writers.h"
#include "output/palette_writer.h"
#include "output/output.h"
#include "output/sprite_writer.h"

#include <cstring>

namespace {

// Each row holds a role, an extension, a text flag, the condition it is written under and the
// writer. A null extension puts the file at the main path itself.
const FormFile<ConvertedImage> kBinaryImageFiles[] = {
    {kDataFile, nullptr, false, kAlways, writeBinaryImage},
};
const FormFile<ConvertedImage> kCArrayFiles[] = {
    {kDataFile, nullptr, true, kAlways, writeCArray},
};

// The header first: a fault in it costs no time on the data.
const FormFile<SpriteImage> kSpriteBinaryFiles[] = {
    {kHeaderFile, ".h", true, kWithHeader, writeSpriteHeader},
    {kDataFile, nullptr, false, kAlways, writeSpriteData},
    {kPaletteFile, ".pal", false, kWithPalette, writeSpritePalette},
};
// There is no palette row here, so the palettised flag changes nothing in this form's plan.
const FormFile<SpriteImage> kSpriteCFiles[] = {
    {kHeaderFile, ".h", true, kWithHeader, writeSpriteCHeader},
    {kDataFile, nullptr, true, kAlways, writeSpriteC},
};

// Rows are opened and written in table order. With neither header nor palette asked for, the plan
// keeps rows 1 and 2, the data and the map.
const FormFile<CellImage> kCellBinaryFiles[] = {
    {kHeaderFile, ".h", true, kWithHeader, writeCellBinaryHeader},
    {kDataFile, nullptr, false, kAlways, writeCellData},
    {kMapFile, ".map", false, kAlways, writeCellMap},
    {kPaletteFile, ".pal", false, kWithPalette, writeCellPalette},
};
const FormFile<CellImage> kCellCFiles[] = {
    {kHeaderFile, ".h", true, kWithHeader, writeCellCHeader},
    {kDataFile, nullptr, true, kAlways, writeCellC},
};

const FormFile<BitmapImage> kBitmapBinaryFiles[] = {
    {kHeaderFile, ".h", true, kWithHeader, writeBitmapBinaryHeader},
    {kDataFile, nullptr, false, kAlways, writeBitmapData},
    {kPaletteFile, ".pal", false, kWithPalette, writeBitmapPalette},
};
const FormFile<BitmapImage> kBitmapCFiles[] = {
    {kHeaderFile, ".h", true, kWithHeader, writeBitmapCHeader},
    {kDataFile, nullptr, true, kAlways, writeBitmapC},
};

const FormFile<MadePalette> kPaletteBinaryFiles[] = {
    {kDataFile, nullptr, false, kAlways, writeMadePalette},
};
const FormFile<MadePalette> kPaletteCFiles[] = {
    {kDataFile, nullptr, true, kAlways, writeMadePaletteC},
};

// Takes the array by reference, so n comes from its type: a row added to a table is counted by
// itself, and a bare pointer does not compile.
template <typename Data, size_t n> constexpr size_t countOf(const FormFile<Data> (&)[n]) { return n; }

} // namespace

// Both keywords must stay in this table, because classicOutputForm dereferences what its look-ups
// of "BIN" and "C" return.
const OutputForm<ConvertedImage> kClassicForms[] = {
    {"BIN", false, kBinaryImageFiles, countOf(kBinaryImageFiles)},
    {"C", true, kCArrayFiles, countOf(kCArrayFiles)},
};
const size_t kClassicFormCount = sizeof kClassicForms / sizeof kClassicForms[0];

const OutputForm<SpriteImage> kSpriteForms[] = {
    {"bin", false, kSpriteBinaryFiles, countOf(kSpriteBinaryFiles)},
    {"c", true, kSpriteCFiles, countOf(kSpriteCFiles)},
};
const size_t kSpriteFormCount = sizeof kSpriteForms / sizeof kSpriteForms[0];

const OutputForm<CellImage> kCellForms[] = {
    {"bin", false, kCellBinaryFiles, countOf(kCellBinaryFiles)},
    {"c", true, kCellCFiles, countOf(kCellCFiles)},
};
const size_t kCellFormCount = sizeof kCellForms / sizeof kCellForms[0];

const OutputForm<BitmapImage> kBitmapForms[] = {
    {"bin", false, kBitmapBinaryFiles, countOf(kBitmapBinaryFiles)},
    {"c", true, kBitmapCFiles, countOf(kBitmapCFiles)},
};
const size_t kBitmapFormCount = sizeof kBitmapForms / sizeof kBitmapForms[0];

const OutputForm<MadePalette> kPaletteForms[] = {
    {"bin", false, kPaletteBinaryFiles, countOf(kPaletteBinaryFiles)},
    {"c", true, kPaletteCFiles, countOf(kPaletteCFiles)},
};
const size_t kPaletteFormCount = sizeof kPaletteForms / sizeof kPaletteForms[0];

// A linear search in which the first match wins. The keyword goes straight to strcmp, so it must
// not be null.
template <typename Data>
const OutputForm<Data> *findOutputForm(const OutputForm<Data> *forms, size_t count,
                                       const char *keyword) {
    // Compared whole, byte for byte: "bin" is not "BIN".
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(keyword, forms[i].keyword) == 0)
            return &forms[i];
    // An unknown keyword gives null, which the caller has to test before using the form.
    return nullptr;
}

// Every type but the exact "BIN" gets the C form, so "bin" does too.
const OutputForm<ConvertedImage> &classicOutputForm(const char *type) {
    const OutputForm<ConvertedImage> *binary = findOutputForm(kClassicForms, kClassicFormCount, "BIN");
    return std::strcmp(type, binary->keyword) == 0
               ? *binary
               : *findOutputForm(kClassicForms, kClassicFormCount, "C");
}

// Picks the rows that apply and works out their paths, opening nothing itself. The plan keeps the
// table's order and holds indexes into this form's files, so writeForm must be given the same
// form.
template <typename Data>
std::vector<PlannedFile> planForm(const OutputForm<Data> &form, const std::string &mainPath,
                                  bool palettised, bool header) {
    std::vector<PlannedFile> plan;
    for (size_t i = 0; i < form.fileCount; ++i) {
        const FormFile<Data> &file = form.files[i];
        if ((file.need == kWithPalette && !palettised) || (file.need == kWithHeader && !header))
            continue;
        PlannedFile planned;
        planned.role = file.role;
        planned.path = file.extension ? withExtension(mainPath, file.extension) : mainPath;
        planned.text = file.text;
        // The index in form.files, not the place in the plan: with the header left out, the sprite
        // data is plan[0] but still file 1.
        planned.file = i;
        plan.push_back(planned);
    }
    return plan;
}

// Writes the planned files one after another and stops at the first that fails to open or close.
// The job is a copy, so setting its headerName leaves the caller's untouched.
template <typename Data>
Outcome writeForm(const OutputForm<Data> &form, const Data &data, FormJob job,
                  const std::vector<PlannedFile> &plan, OutputSet &outputs) {
    // Owns the characters job.headerName points to, so it must outlive the last writer and stay
    // unchanged once the pointer is taken.
    std::string headerName;
    job.headerName = nullptr;
    // A pass of its own, so that every writer gets the header's name wherever its row stands in
    // the plan.
    for (const PlannedFile &planned : plan)
        if (planned.role == kHeaderFile) {
            headerName = planned.path.substr(nameStart(planned.path));
            job.headerName = headerName.c_str();
        }
    for (const PlannedFile &planned : plan) {
        OutputFile *out;
        const Outcome opened = openOutputIn(outputs, planned.path.c_str(), planned.text, &out);
        if (!opened.ok())
            return opened;
        // The writer runs first, as an argument, and closeOutput is called with its result even
        // when that is false, so a failed write still reaches the close.
        const Outcome closed = closeOutput(*out, form.files[planned.file].write(data, job, out->stream));
        if (!closed.ok())
            return closed;
    }
    // An empty plan also ends here, as a success.
    return success();
}

// The kinds of data the tables hold.
#define QUARVO_FORM_DATA(Data)                                                                     \
    template const OutputForm<Data> *findOutputForm(const OutputForm<Data> *, size_t, const char *); \
    template std::vector<PlannedFile> planForm(const OutputForm<Data> &, const std::string &, bool,  \
                                               bool);                                              \
    template Outcome writeForm(const OutputForm<Data> &, const Data &, FormJob,                     \
                               const std::vector<PlannedFile> &, OutputSet &);
// The templates are defined in this file alone, so other files link to these instantiations. A new
// kind of data needs its own line here.
QUARVO_FORM_DATA(ConvertedImage)
QUARVO_FORM_DATA(SpriteImage)
QUARVO_FORM_DATA(CellImage)
QUARVO_FORM_DATA(BitmapImage)
QUARVO_FORM_DATA(MadePalette)
