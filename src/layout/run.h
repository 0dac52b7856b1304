// What the runs of every layout share: the files a run writes and the
// judgement of their names before anything is read, the input read and
// decoded (its size judged by the layout before any pixel is), a palette
// given to the run, the preview, the writing of the files and their
// placing together, and the messages they all say, on standard error as
// "quarvo-art: FILE: what".
#ifndef QUARVO_LAYOUT_RUN_H
#define QUARVO_LAYOUT_RUN_H

#include "convert/colours.h"
#include "convert/palette.h"
#include "io/input.h"
#include "io/output_file.h"
#include "io/status.h"
#include "layout/layout.h"
#include "output/output.h"
#include "read/palette_file.h"
#include "read/png_decode.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

const int kSuccess = 0, kFailure = 1, kUsageFailure = 2;

// --- Messages -------------------------------------------------------------------

// "quarvo-art: FILE: what" on standard error.
void complainAbout(const char *path, const std::string &what);

// A wrong command line that a run finds: one line and the hint; status 2.
int usageFailure(const std::string &why);

// An outcome of io in words, about its path: its failure, with an old
// file a placement could not put back, and as warnings the names it could
// not remove (which a run that succeeds may leave too).
void complainOutcome(const Outcome &outcome);

// "12 colours", "1 colour".
std::string plural(uint64_t n, const char *one, const char *many);

// "a, b and c".
std::string listOf(const std::vector<std::string> &items, const char *last = " and ");

// For -v: "4bit, the PNG's own indices", or why a palette of the image's
// own colours was made.
std::string paletteChoiceText(ColourFormat format, const PaletteVerdict &verdict,
                              const char *paletteFile);

// For -v, when pixels were given other colours than their own: "; 300
// colours reduced to 14 (Oklab delta E x 100: mean 2.31, largest 9.80)".
std::string reductionText(const ColourReport &report, bool given);

// Why a pixel has no entry of the palette given: the first pixel whose
// colour it lacks.
std::string missingColourText(const PngImage &png, const ColourReport &report,
                              const char *paletteFile, const GivenPalette &given,
                              unsigned paletteSize);

// Whether text is a C identifier: a letter or _, then letters, digits and
// _, and not a keyword of C or C++ (layout/c_keywords.txt).
bool isCIdentifier(const char *text);

// Whether --palette-base, where it is given, numbers what the format has:
// a palette of 16 from 0 to 127 where sixteens, else a bank of 256 colours
// from 0 to 7, nothing for rgb; false with the message in why.
bool paletteBaseFits(const LayoutJob &job, bool sixteens, std::string &why);

// --- The files of a run -----------------------------------------------------------

// Every file a run writes: its form's, planned from the main output's name,
// and the preview.
struct Outputs {
    bool c = false;                // the C form, else the binary one
    bool cNames = false;           // the form's files hold C names
    std::string data;              // the main output as given
    bool standardOutput = false;   // "-": the data on standard output
    std::vector<PlannedFile> plan; // the form's files
    std::string preview, name;     // the preview ("" for none); the C names
    OutputRules rules;             // how the files are made: the entry's
    // The items of a set (its maps' names), each with files of its own and
    // a preview of its own; one item named "" for a run of one image.
    std::vector<std::string> items = std::vector<std::string>(1);
    // The previews the run writes: -p's, or for a set's items -p's name
    // with "-ITEM" (FILE-A.png); none without -p. (The outcomes of their
    // writing point into these.)
    std::vector<std::string> previews;
    // --deps: the dependency file ("" for none), a Make rule whose targets
    // are the files above and whose prerequisites are what the run reads:
    // its inputs (the operands), the files they name (a Tiled map's tile
    // sets and their images), and the palette file of --palette.
    std::string deps;
    std::vector<std::string> inputs, named;
    std::string palette;
    // The outputs judged apart, once a run (at its first input): the ids of
    // those that exist, sorted, for each input to be looked up in.
    mutable bool judged = false;
    mutable std::vector<std::pair<FileId, size_t>> existing;
};

// The previews of preview (-p's) for the items.
std::vector<std::string> previewPaths(const std::string &preview, const std::vector<std::string> &items);

// Whether the job writes the C form: -e c, or by default an output ending
// in .c.
bool writesC(const LayoutJob &job);

// The main output: -o, or the first input with .bin or .c.
std::string mainOutputOf(const LayoutJob &job, bool c);

// The default C name: the output's stem with every byte outside
// [A-Za-z0-9_] as _, and _ before a leading digit.
std::string identifierOf(const std::string &path);

// The outputs of a job whose data has the form table forms: the row of its
// emit choice ("c" or "bin"), planned from -o or the input's name.
template <typename Data>
Outputs outputsOf(const LayoutJob &job, const OutputForm<Data> *forms, size_t count, bool palettised,
                  const std::vector<std::string> &items = std::vector<std::string>(1)) {
    Outputs o;
    o.items = items;
    o.c = writesC(job);
    const OutputForm<Data> &form = *findOutputForm(forms, count, o.c ? "c" : "bin");
    o.cNames = form.cNames;
    o.data = mainOutputOf(job, o.c);
    o.standardOutput = o.data == "-";
    o.plan = planForm(form, o.data, palettised, job.header, items);
    if (job.previewPath)
        o.preview = job.previewPath;
    o.previews = previewPaths(o.preview, items);
    o.name = job.name ? job.name : identifierOf(o.data);
    o.rules = job.outputRules;
    if (job.depsPath)
        o.deps = job.depsPath;
    o.inputs.assign(job.inputs.begin(), job.inputs.end());
    if (job.palettePath)
        o.palette = job.palettePath;
    return o;
}

// What the names allow, before anything is read: standard output takes one
// file, and is no file a dependency file can name; a file whose name is
// made of the main output's needs a main output that is a regular file;
// the C names must be an identifier; with --deps every name must be one a
// rule of Make can hold (dependencyNamesFit). Returns the exit status of a
// refusal, or -1 to go on.
int refusedOutputs(const Outputs &o, bool header);

// With --deps, whether a rule of Make can hold every name of the run, the
// outputs' and the prerequisites' known so far (a Tiled map's files are
// judged again once they are known): no tab, line feed or carriage
// return, no %, no colon but a drive's, no backslash at the end; false
// after the message.
bool dependencyNamesFit(const Outputs &o);

// The dependency file's text, as a compiler's -MD -MP writes one: the rule
// "TARGETS: PREREQUISITES" (the main output first, then the form's other
// files and the previews; the inputs, the files they name, the palette,
// each once), each name escaped as Make reads it (a space or a # after a
// backslash, the backslashes before a space doubled; $ as $$), its lines
// continued with " \" within 79 columns; then an empty rule for each
// prerequisite but the inputs, so that a build whose map no longer names a
// tile set that is gone runs the rule again rather than stop.
std::string dependencyText(const Outputs &o);

// Refuses an output that is the input whose id is given (a map's tile set,
// say), and, the first time for a run, two outputs that are one file; false
// after the message.
bool apartFromOutputs(const Outputs &outputs, const FileId &input);

// Loads the input whole, refusing an output that is it or two outputs that
// are one file; false after the message. namedBy, for a file that another
// names (a tile set's image), says how and where ("named 'tiles.png' by
// sets/ground.tsx"), after the path looked for when it cannot be opened.
bool loadInput(const char *path, const Outputs &outputs, LoadedFile &file,
               const std::string &namedBy = std::string());

// The layout's judgement of an image's size before it is decoded: false
// after the layout's message.
struct SizeCheck {
    bool (*fits)(uint32_t width, uint32_t height, const void *context) = nullptr;
    const void *context = nullptr;
};

// Decodes the PNG file's bytes, with its palette and indices, judging its
// size first; false after the message.
bool decode(const char *path, const LoadedFile &file, PngImage &png,
            const SizeCheck &check = SizeCheck());

// loadInput and decode.
bool readImage(const char *path, const Outputs &outputs, PngImage &png,
               const SizeCheck &check = SizeCheck(), const std::string &namedBy = std::string());

// The picture the decoded PNG is for the conversion.
SourceImage sourceOf(const PngImage &png);

// Reads the palette file of --palette for a layout whose palettes hold
// room, entry for entry (run.cpp has the rules); false after the message.
bool loadPalette(const char *path, ColourFormat format, const PaletteRoom &room,
                 const Outputs &outputs, GivenPalette &given);

// A palette file's entries as the palette a layout whose palettes hold
// room is given (run.cpp has the rules); false when it has more entries
// than room allows.
bool givenPaletteOf(const PaletteFile &palette, ColourFormat format, const PaletteRoom &room,
                    GivenPalette &given);

// The colour rules of the job, with the palette given (or null).
ColourRules colourRulesOf(const LayoutJob &job, const GivenPalette *given);

// What a layout's run on one image starts from: its outputs judged, the
// image read and decoded, and the palette given read.
struct RunStart {
    Outputs outputs;
    PngImage png;
    GivenPalette palette;
    bool paletteGiven = false;
    const GivenPalette *given() const { return paletteGiven ? &palette : nullptr; }
};

// The outputs of the job's form planned and judged, its one input read (its
// size judged first by check), its palette file read for a layout whose
// palettes hold room: -1 to go on, else the exit status of a refusal, after
// the message.
int startRun(const LayoutJob &job, Outputs outputs, const PaletteRoom &room, const SizeCheck &check,
             RunStart &start);

// --- The preview and the writing ------------------------------------------------------

// drawPreview's steps: whether stb's encoder can take the picture (false
// after the message); the words drawn and encoded (false after the message
// when memory cannot be had).
bool previewFits(const char *path, uint64_t width, uint64_t height, uint32_t scale);
bool encodePreview(const char *path, const Buffer &words, uint64_t count, uint64_t width,
                   uint32_t scale, Buffer &png);

// A picture of what was written, width x height pixels read back by
// pixelAt(x, y), each scale x scale, encoded as a PNG; false after the
// message.
template <typename PixelAt>
bool drawPreview(const char *path, uint64_t width, uint64_t height, uint32_t scale, PixelAt pixelAt,
                 Buffer &png) {
    if (!previewFits(path, width, height, scale))
        return false;
    Buffer words = allocateBuffer(static_cast<size_t>(width * height) * 2);
    if (words.data) {
        uint16_t *at = words.words();
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                *at++ = pixelAt(x, y);
    }
    return encodePreview(path, words, width * height, width, scale, png);
}

// Opens each preview as the set's next file (previews[i] to
// outputs.previews[i]), writes it and closes it.
Outcome writePreviewsIn(OutputSet &set, const Outputs &outputs, const std::vector<Buffer> &previews);

// Opens the dependency file of --deps as the set's next file, writes it in
// text mode and closes it; nothing without --deps.
Outcome writeDependenciesIn(OutputSet &set, const Outputs &outputs);

// Writes the run's files, the form's, the previews (one for each item, or
// none) and the dependency file, and puts them in place together; the exit
// status.
template <typename Data>
int writeRun(const Outputs &outputs, const OutputForm<Data> *forms, size_t count, const Data &data,
             const char *input, const std::vector<Buffer> &previews, const char *paletteFile = nullptr) {
    const OutputForm<Data> &form = *findOutputForm(forms, count, outputs.c ? "c" : "bin");
    FormJob job;
    job.inputPath = input;
    job.paletteFile = paletteFile;
    job.name = outputs.name.c_str();
    OutputSet set;
    set.rules = outputs.rules;
    Outcome outcome = success();
    if (outputs.standardOutput) {
        // The one file of the run, on standard output: written in place.
        OutputFile *out;
        const PlannedFile &planned = outputs.plan[0];
        outcome = openStandardOutputIn(set, "-", planned.text, &out);
        if (outcome.ok())
            outcome =
                closeOutput(*out, writeFormFile(form.files[planned.file], data, job, out->stream));
    } else {
        outcome = writeForm(form, data, job, outputs.plan, set);
    }
    if (outcome.ok())
        outcome = writePreviewsIn(set, outputs, previews);
    if (outcome.ok())
        outcome = writeDependenciesIn(set, outputs);
    if (outcome.ok())
        outcome = placeOutputs(set);
    complainOutcome(outcome); // a failure, or names a placement could not remove
    return outcome.ok() ? kSuccess : kFailure;
}

// The same for a run of one item and its preview (none where it has no
// data).
template <typename Data>
int writeRun(const Outputs &outputs, const OutputForm<Data> *forms, size_t count, const Data &data,
             const char *input, Buffer &preview, const char *paletteFile = nullptr) {
    std::vector<Buffer> previews;
    if (preview.data)
        previews.push_back(std::move(preview));
    return writeRun(outputs, forms, count, data, input, previews, paletteFile);
}

#endif
