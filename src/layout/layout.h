// The layouts: what quarvo-art makes of an image for a Saturn, one row of a
// table each (layout/layouts.cpp), as a tool of ninja is a row. A row names
// its layout, the options only it takes, its lines of the help, how it
// checks its options against the rest of the run, what its palettes hold,
// and its run, which reads the input, makes the layout's data, writes it
// through its output forms' table and says what it made. Each layout's row
// and run are a file of their own (layout/sprite.cpp, cells.cpp,
// bitmap.cpp, palette.cpp); what their runs share is layout/run.h.
//
// A run is given a LayoutJob: the choices every layout shares, and the
// layout's own options as they were given, by name and value, in order. The
// command line makes a job (art/options.cpp); so can any other program,
// from names and values of its own (a scene's keys), with the same rules.
#ifndef QUARVO_LAYOUT_LAYOUT_H
#define QUARVO_LAYOUT_LAYOUT_H

#include "convert/reduce.h"
#include "convert/source.h"
#include "io/output_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a layout option's value is written.
enum OptionKind {
    kFlag,    // no value
    kWord,    // one of the option's words
    kNumber,  // a decimal number from least to most, digits only
    kAddress, // a byte address, decimal or 0x hexadecimal, a multiple of least
    kSize,    // WIDTHxHEIGHT, each from 1 to most
    kText,    // any text of at least least bytes
    kColour,  // RRGGBB, six hexadecimal digits
};

struct LayoutOption {
    const char *name; // the long option: "char" for --char
    OptionKind kind;
    const char *const *words; // kWord: the values it takes, a null after the last
    uint32_t least, most;     // kNumber: the range; kAddress: the step; kSize: a side's most;
                              // kText: the fewest bytes
    const char *wanted;       // what a wrong value is told to give: "give 1x1 or 2x2"
};

// A layout option as given, its value read by the option's kind.
struct OptionValue {
    const LayoutOption *option = nullptr;
    const char *text = ""; // as given; "" for a flag
    uint32_t number = 0; // kWord: the word's place; kNumber, kAddress: the value; kSize: the width;
                         // kColour: 0xRRGGBB
    uint32_t height = 0; // kSize: the height
};

// Reads text as a value of option into value; false when it is none.
bool readOptionValue(const LayoutOption &option, const char *text, OptionValue &value);

// "invalid argument 'TEXT' for '--NAME': WANTED", the message of a value
// that is none.
std::string badValueText(const LayoutOption &option, const char *text);

// binary files, one C file, or as the output's name says.
enum EmitChoice { kEmitDefault, kEmitBinary, kEmitC };

struct Layout;

// The choices of a run that every layout shares, and the layout's own.
struct LayoutJob {
    std::vector<const char *> inputs; // the inputs, in the order given
    const char *outputPath = nullptr; // null: the input's path with .bin or .c
    EmitChoice emit = kEmitDefault;   // default: c for an output ending in .c, else binary
    ColourFormat format = kFormatRgb;
    Transparency transparency;
    const char *name = nullptr; // the C names; null: made of the output's stem
    bool header = false;
    const char *previewPath = nullptr; // null: no preview
    const char *depsPath = nullptr;    // --deps: a Make rule of what the run reads and writes; null: none
    uint32_t scale = 1;
    bool verbose = false;
    bool reduce = false;  // too many colours are reduced, not refused
    unsigned colours = 0; // with reduce: at most this many; 0: what the palette holds
    Dither dither = kDitherNone;
    const char *palettePath = nullptr; // a palette to use
    OutputRules outputRules;           // how the files are made: the entry's
    const Layout *layout = nullptr;    // what the data is to a Saturn
    std::vector<OptionValue> options;  // the layout's own options, in the order given

    // The value of the layout's option of that name given last; null when
    // it was not given.
    const OptionValue *option(const char *name) const;
};

// What a palette of a layout holds, for the colour options and for a
// palette the run is given.
struct PaletteRoom {
    unsigned colours = 0;      // colours besides the transparent pixel, the end code not among them
    unsigned givenEntries = 0; // the most entries a palette file may give
    bool endCode = false; // the last entry of each palette is the end code, which no pixel takes
    // What givenEntries is, after "more than ": "4bit's 16", for the message
    // of a palette file of more.
    std::string held;
};

struct Layout {
    const char *name;     // as --layout names it: "cells"
    const char *chosenBy; // null: named by --layout; else the option that runs it ("make-palette")
    const char *usage;    // its usage line, after the program's name: "[OPTION]... INPUT.png"
    const char *summary;  // what it makes, for --layout's line of the help: "VDP2 cells and a map"
    const char *help;     // its section of the help, whole lines
    const LayoutOption *options;
    size_t optionCount;
    bool manyInputs;          // it takes more than one input
    const char *missingInput; // the message when no input is given
    // How the layout's options fit the rest of the job: false, with the
    // message in why, for a wrong command line. May be null.
    bool (*check)(const LayoutJob &job, std::string &why);
    // What its palettes hold under the job's choices. Null for a row named
    // by an option: the job's layout says.
    PaletteRoom (*paletteRoom)(const LayoutJob &job);
    // The run: the exit status, 0 when every file was written.
    int (*run)(const LayoutJob &job);
};

// The table, in the order the help lists the layouts; the first row named
// by --layout is the default.
extern const Layout *const kLayouts[];
extern const size_t kLayoutCount;

// The row named by --layout NAME, or the row chosen by the option NAME
// (byOption); null when there is none.
const Layout *findLayout(const char *name, bool byOption = false);

// The row's option of that name; null when it takes none.
const LayoutOption *layoutOptionNamed(const Layout &layout, const char *name);

#endif
