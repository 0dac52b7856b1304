// The output forms, and the runner that writes them.
//
// A form is a row of a table: the keyword that names it and the files it is
// made of, each with what it is called in messages, how its name is made
// from the main output's, whether it is text, when it is written, and its
// writer. There is one table for each kind of data a form takes, beside its
// writers: the classic forms (output/classic_writers.h) take the converted
// words; quarvo-art's sprite, cell, bitmap and palette forms
// (output/sprite_writer.h, background_writer.h, palette_writer.h) its
// sprite data, cells, bitmaps and palettes made for a set. One runner
// (writeForm) opens every file of a row in the run's OutputSet, writes it
// through a write context and closes it; the caller adds files of its own (a
// preview) and puts them all in place (placeOutputs). A new form is a row of
// its kind's table and its writers; a new kind of data is a table and
// writers in files of their own: nothing here names a kind.
#ifndef QUARVO_OUTPUT_H
#define QUARVO_OUTPUT_H

#include "io/output_file.h"
#include "io/path.h"
#include "io/status.h"
#include "output/write_context.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// When a file of a form is written.
enum FileNeed {
    kAlways,
    kWithPalette,    // only for palettised data
    kWithHeader,     // the header: only when one is asked for; the C file includes it
    kWithTiles,      // only for data of tiles (a level's tile table)
    kWithAnimations, // only for data of tiles some of which are animated
};

// What a run's data and choices make of a form's files: which needs it
// meets.
struct FormNeeds {
    bool palettised = false, header = false, tiles = false, animations = false;
    bool meets(FileNeed need) const {
        switch (need) {
        case kAlways:
            return true;
        case kWithPalette:
            return palettised;
        case kWithHeader:
            return header;
        case kWithTiles:
            return tiles;
        case kWithAnimations:
            return animations;
        }
        return false;
    }
};

// What every writer of a form is given besides the data.
struct FormJob {
    const char *inputPath = nullptr;  // as the user gave it, for the comments
    const char *name = nullptr;       // the C names
    const char *headerName = nullptr; // the header as the C file includes it; null for none
    const char *paletteFile = nullptr; // the palette file the data was made with, for the header
    size_t item = 0;                  // for a file written for each item (each map): which
};

// One file of a form: its writer writes the whole file through the context
// (output/write_context.h), which the runner flushes and judges.
template <typename Data> struct FormFile {
    const char *what;      // in messages: "the data", "its map", "its palette", "its header"
    const char *extension; // the main output's replaced by it; null: the main output itself
    bool text;             // written in text mode (CR LF on Windows)
    FileNeed need;
    void (*write)(const Data &data, const FormJob &job, WriteContext &context);
    // One file for each of the data's items (each map of a set), its name
    // the main output's with "-ITEM" and the extension (an item named ""
    // takes the extension alone).
    bool each = false;
};

template <typename Data> struct OutputForm {
    const char *keyword;
    bool cNames; // its files hold C names, which a job must give
    const FormFile<Data> *files;
    size_t fileCount;
};

// A file of a run: which of the form's files, what it is, and its path.
struct PlannedFile {
    const char *what;
    std::string path;
    bool text;
    bool main;     // the main output itself (the row's file without an extension)
    FileNeed need;
    size_t file;   // its place in the row
    size_t item;   // for a file of each item: which
    // The extension its name was made with, for messages: ".map".
    std::string extension() const { return path.substr(path.rfind('.')); }
};

// The rows of a table counted where it is defined.
template <typename Data, size_t n> constexpr size_t countOf(const FormFile<Data> (&)[n]) { return n; }

// The form of a keyword in a table, compared whole and case-sensitively
// ("bin" is not "BIN"); null when there is none.
template <typename Data>
const OutputForm<Data> *findOutputForm(const OutputForm<Data> *forms, size_t count,
                                       const char *keyword) {
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(keyword, forms[i].keyword) == 0)
            return &forms[i];
    return nullptr;
}

// The name of a file of each item: "-ITEM" and the extension in place of
// the main output's extension ("" takes the extension alone).
inline std::string itemPath(const std::string &mainPath, const char *extension, const std::string &item) {
    return withExtension(mainPath, ((item.empty() ? "" : "-" + item) + extension).c_str());
}

// The files a form writes for the main output path: each file the data and
// the choices need, its name made from the main output's (io/path.h); a
// file of each item once for each of items (one item named "" where none
// are given).
template <typename Data>
std::vector<PlannedFile> planForm(const OutputForm<Data> &form, const std::string &mainPath,
                                  const FormNeeds &needs,
                                  const std::vector<std::string> &items = std::vector<std::string>(1)) {
    std::vector<PlannedFile> plan;
    for (size_t i = 0; i < form.fileCount; ++i) {
        const FormFile<Data> &file = form.files[i];
        if (!needs.meets(file.need))
            continue;
        for (size_t item = 0; item < (file.each ? items.size() : 1); ++item) {
            PlannedFile planned;
            planned.what = file.what;
            planned.path = !file.extension ? mainPath
                           : file.each     ? itemPath(mainPath, file.extension, items[item])
                                           : withExtension(mainPath, file.extension);
            planned.text = file.text;
            planned.main = file.extension == nullptr;
            planned.need = file.need;
            planned.file = i;
            planned.item = item;
            plan.push_back(planned);
        }
    }
    return plan;
}

// The same for palettised data and a header, asked for or not.
template <typename Data>
std::vector<PlannedFile> planForm(const OutputForm<Data> &form, const std::string &mainPath, bool palettised,
                                  bool header,
                                  const std::vector<std::string> &items = std::vector<std::string>(1)) {
    FormNeeds needs;
    needs.palettised = palettised;
    needs.header = header;
    return planForm(form, mainPath, needs, items);
}

// Writes one file of a form to a stream opened for it, and says whether it
// was all handed over.
template <typename Data>
bool writeFormFile(const FormFile<Data> &file, const Data &data, const FormJob &job, std::FILE *stream) {
    WriteContext context = writeContextFor(stream);
    file.write(data, job, context);
    flushText(context);
    return context.ok;
}

// Writes the planned files of a form into outputs, in the row's order (a
// header first, so that a fault in it costs no time on the data), each
// whole but not yet in place. The job's header name is the header's name
// when one is planned.
template <typename Data>
Outcome writeForm(const OutputForm<Data> &form, const Data &data, FormJob job,
                  const std::vector<PlannedFile> &plan, OutputSet &outputs) {
    std::string headerName;
    job.headerName = nullptr;
    for (const PlannedFile &planned : plan)
        if (planned.need == kWithHeader) {
            headerName = planned.path.substr(nameStart(planned.path));
            job.headerName = headerName.c_str();
        }
    for (const PlannedFile &planned : plan) {
        OutputFile *out;
        const Outcome opened = openOutputIn(outputs, planned.path.c_str(), planned.text, &out);
        if (!opened.ok())
            return opened;
        job.item = planned.item;
        const Outcome closed =
            closeOutput(*out, writeFormFile(form.files[planned.file], data, job, out->stream));
        if (!closed.ok())
            return closed;
    }
    return success();
}

// Whether name can stand in an #include "..." line as it is.
bool includableName(const char *name);

#endif
