// quarvo-art: PNG art into what a Saturn draws: VDP1 sprite data (16-bit
// words, or 4-bit or 8-bit pixels with a palette, cut into frames, padded to
// the widths VDP1 draws) or VDP2 backgrounds (cells and a map, or a
// bitmap), its colours reduced or mapped to a palette given where asked,
// with a header and a look at the result; and one palette for a set of
// images (--make-palette). Unlike the classic programs it has a
// conventional command line: messages on standard error, status 2 after a
// wrong command line.
#include "art/options.h"
#include "convert/colours.h"
#include "convert/palette_file.h"
#include "convert/sprite.h"
#include "io/console.h"
#include "io/entry.h"
#include "io/files.h"
#include "io/input.h"
#include "io/path.h"
#include "output/output.h"
#include "png/png_decode.h"
#include "preview/picture.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kSuccess = 0, kFailure = 1, kUsageFailure = 2;

// Every line within 79 columns, for an 80-column console.
const char kHelp[] =
    "Usage: quarvo-art [OPTION]... INPUT.png\n"
    "  or:  quarvo-art --make-palette -f 4bit|8bit -o FILE [OPTION]... IMAGE.png...\n"
    "Turn PNG art into what a Sega Saturn draws: VDP1 sprites, or VDP2\n"
    "backgrounds of cells and a map or of a bitmap; 16-bit words, or 4-bit or\n"
    "8-bit pixels with palettes of Saturn words.\n"
    "\n"
    "  -o, --output=FILE      the main output (default: INPUT with .bin or .c);\n"
    "                         - for standard output, when it is the only file\n"
    "  -e, --emit=bin|c       binary files (the data, and .map and .pal) or one\n"
    "                         C source file (default: c for an output ending in .c)\n"
    "  -f, --format=rgb|4bit|8bit\n"
    "                         16-bit words (default), or palettised pixels\n"
    "  -l, --layout=sprite|cells|bitmap\n"
    "                         VDP1 sprites (default), VDP2 cells and a map, or a\n"
    "                         VDP2 bitmap\n"
    "  -n, --name=NAME        the C names (default: the output's stem)\n"
    "  -H, --header           also write a C header, the output with .h\n"
    "      --key=RRGGBB       pixels of exactly this colour are transparent\n"
    "      --black-transparent\n"
    "                         pixels below 8 in every component are transparent\n"
    "      --alpha-threshold=N  alpha below N is transparent, 1 to 255 (default 128)\n"
    "  -p, --preview=FILE.png also draw what was written\n"
    "      --scale=N          draw each preview pixel N x N, 1 to 16 (default 1)\n"
    "  -v, --verbose          say what was made of the image\n"
    "  -h, --help             print this help and exit\n"
    "  -V, --version          print the version and exit\n"
    "\n"
    "Sprites (--layout=sprite):\n"
    "      --frame=WxH        cut the image into frames of W x H pixels\n"
    "      --no-pad           keep each frame's width (default: pad to 8k pixels)\n"
    "      --no-end-codes     let 15 (4bit) and 255 (8bit) be colours, for sprites\n"
    "                         drawn with end codes disabled\n"
    "Cells (--layout=cells):\n"
    "      --char=1x1|2x2     characters of one cell or 2 x 2 cells (default 1x1)\n"
    "      --pnd=1|2          pattern name data words an entry (default 1)\n"
    "      --aux=0|1          1-word data's auxiliary mode (default 0; 1: no flips)\n"
    "      --no-flip          store mirrored repeats again\n"
    "      --no-dedup         store every character, repeats and blanks too\n"
    "      --char-base=ADDR   the VRAM address the characters go to (default 0)\n"
    "      --palette-base=N   the first palette's number (a bank for bitmaps)\n"
    "      --max-palettes=N   4bit: at most N palettes of 16 (default 128)\n"
    "      --plane=1x1|2x1|2x2\n"
    "                         pages a plane (default: the smallest that does)\n"
    "Bitmaps (--layout=bitmap):\n"
    "      --bitmap=WxH       512x256, 512x512, 1024x256 or 1024x512 (default:\n"
    "                         the smallest that holds the image)\n"
    "Colours (4bit and 8bit):\n"
    "      --reduce           reduce the colours when there are more than the\n"
    "                         palette holds, instead of refusing the image\n"
    "      --colours=N        with --reduce: at most N colours besides the\n"
    "                         transparent pixel (default: what the palette holds)\n"
    "      --dither=none|ordered|diffusion\n"
    "                         with --reduce: no dither (default), an 8 x 8 Bayer\n"
    "                         matrix, or Floyd-Steinberg, within each frame or\n"
    "                         character\n"
    "      --palette=FILE     use the palette of FILE (.pal of Saturn words, a\n"
    "                         palette PNG, a GIMP or a JASC palette)\n"
    "      --make-palette     write one palette for every IMAGE given (to -o) and\n"
    "                         nothing else\n"
    "\n"
    "Exit status: 0 when every file was written, 1 after an error, 2 after a\n"
    "wrong command line. See quarvo-art(1).\n";

const char kVersion[] = "quarvo-art (Quarvo) 0.25\n";

const char kTryHelp[] = "Try 'quarvo-art --help' for more information.\n";

// "quarvo-art: FILE: what" on standard error.
void complainAbout(const char *path, const std::string &what) {
    complain(("quarvo-art: " + std::string(path) + ": " + what + "\n").c_str());
}

// A wrong command line: one line and the hint, status 2.
int usageFailure(const std::string &why) {
    complain(("quarvo-art: " + why + "\n" + kTryHelp).c_str());
    return kUsageFailure;
}

std::string systemError(int error) {
    return error ? std::string(": ") + std::strerror(error) : std::string();
}

void complainOutcome(const Outcome &outcome) {
    std::string what;
    switch (outcome.status) {
    case kOk:
        break;
    case kCannotOpen:
        what = "cannot be opened" + systemError(outcome.error);
        break;
    case kNotValid:
        what = outcome.detail == kNotARegularFile ? "not a regular file"
               : outcome.detail == kEmptyFile     ? "empty"
                                                  : "4 GiB or more: too large to convert";
        break;
    case kCannotRead:
        what = "cannot be read whole" + systemError(outcome.error);
        break;
    case kNoMemory:
        what = "not enough memory";
        break;
    case kCannotCreate:
        what = outcome.namesOf ? "cannot be created: its name and that of " + std::string(outcome.namesOf) +
                                     " are too long to keep whole and alike where they are kept, so "
                                     "that they would share their temporary names"
                               : "cannot be created" + systemError(outcome.error);
        break;
    case kCannotWrite:
        what = "cannot be written" + systemError(outcome.error);
        break;
    case kSameFile:
        what = "this output is the input file, which it would replace";
        break;
    }
    // What the placement of the files left under temporary names: an old
    // file it could not put back is said with the failure, in the same line;
    // a name it could not remove is a warning of its own.
    for (const LeftFile &left : outcome.left)
        if (left.kind == kNotPutBack)
            what += "; " + std::string(left.output) + " could not be put back" + systemError(left.error) +
                    ", and its old content is kept in " + left.name;
    if (!outcome.ok())
        complainAbout(outcome.path, what);
    for (const LeftFile &left : outcome.left)
        if (left.kind == kNotRemoved)
            complainAbout(left.output, "warning: " + left.name +
                                           ", a temporary name of its old file, could not be removed" +
                                           systemError(left.error));
}

// The default C name: the output's stem with every byte outside
// [A-Za-z0-9_] as _, and _ before a leading digit.
std::string identifierOf(const std::string &path) {
    std::string stem = stemOf(path);
    for (char &c : stem)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    if (stem.empty() || (stem[0] >= '0' && stem[0] <= '9'))
        stem = "_" + stem;
    return stem;
}

bool endsWith(const std::string &text, const char *end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Every file a run writes: the form's, planned from the main output's
// name, and the preview.
struct Outputs {
    bool c = false;                  // the C form, else the binary one
    bool cNames = false;             // the form's files hold C names
    std::string data;                // the main output as given
    bool standardOutput = false;     // "-": the data on standard output
    std::vector<PlannedFile> plan;   // the form's files
    std::string preview, name;
    OutputRules rules;               // how the files are made: the entry's
};

// The row of a layout's table that the run writes.
template <typename Data>
const OutputForm<Data> &formOf(const OutputForm<Data> *forms, size_t count, bool c) {
    return *findOutputForm(forms, count, c ? "c" : "bin");
}

template <typename Data>
void plan(const OutputForm<Data> &form, const ArtSettings &settings, Outputs &o) {
    o.cNames = form.cNames;
    o.plan = planForm(form, o.data, settings.rules.format != kFormatRgb, settings.header);
}

Outputs outputsOf(const ArtSettings &settings) {
    Outputs o;
    const std::string input = settings.inputPath;
    o.c = settings.emit == kEmitC ||
          (settings.emit == kEmitDefault && settings.outputPath && endsWith(settings.outputPath, ".c"));
    o.data = settings.outputPath ? settings.outputPath : withExtension(input, o.c ? ".c" : ".bin");
    o.standardOutput = o.data == "-";
    if (settings.makePalette) {
        plan(formOf(kPaletteForms, kPaletteFormCount, o.c), settings, o);
        if (settings.previewPath)
            o.preview = settings.previewPath;
        o.name = settings.name ? settings.name : identifierOf(o.data);
        return o;
    }
    switch (settings.layout) {
    case kLayoutSprite:
        plan(formOf(kSpriteForms, kSpriteFormCount, o.c), settings, o);
        break;
    case kLayoutCells:
        plan(formOf(kCellForms, kCellFormCount, o.c), settings, o);
        break;
    case kLayoutBitmap:
        plan(formOf(kBitmapForms, kBitmapFormCount, o.c), settings, o);
        break;
    }
    if (settings.previewPath)
        o.preview = settings.previewPath;
    o.name = settings.name ? settings.name : identifierOf(o.data);
    return o;
}

const char *roleName(FileRole role) {
    switch (role) {
    case kDataFile:
        break;
    case kMapFile:
        return "its map";
    case kPaletteFile:
        return "its palette";
    case kHeaderFile:
        return "its header";
    }
    return "the data";
}

// "the data, its palette and its header": the files of the plan and the
// preview.
std::string filesOf(const Outputs &o) {
    std::vector<std::string> names;
    for (const PlannedFile &file : o.plan)
        names.push_back(std::string(roleName(file.role)) +
                        (file.role == kDataFile ? "" : " (" + file.path.substr(file.path.rfind('.')) + ")"));
    if (!o.preview.empty())
        names.push_back("the preview");
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// What the file names allow, before anything is read: standard output
// takes one file; a file whose name is made of the main output's needs a
// main output that is a regular file (a device such as /dev/stdout has no
// name to make others of). Returns the exit status of a refusal, or -1.
int refusedNames(const Outputs &o) {
    const size_t files = o.plan.size() + (o.preview.empty() ? 0 : 1);
    if (o.standardOutput && files > 1)
        return usageFailure("'-o -' writes standard output, which takes one file, and this run writes " +
                            std::to_string(files) + " (" + filesOf(o) +
                            "): give -o a file name");
    if (o.preview == "-")
        return usageFailure("'-p -': standard output takes the data alone: give the preview a file name");
    if (o.standardOutput || !isDeviceName(o.data.c_str()))
        return -1;
    for (const PlannedFile &file : o.plan)
        if (file.role != kDataFile) {
            complainAbout(o.data.c_str(), "not a regular file, so " + std::string(roleName(file.role)) +
                                              " (" + file.path.substr(file.path.rfind('.')) +
                                              ") cannot be named after it: give -o a file name" +
                                              (file.role == kPaletteFile ? ", or -e c for one C file" : ""));
            return kFailure;
        }
    return -1;
}

// Refuses an output that is the input, or two outputs that are one file
// (by any spelling, through links, and on Windows as Windows compares
// names).
bool outputsAreApart(const Outputs &o, const FileId &input) {
    std::vector<std::string> paths;
    for (const PlannedFile &file : o.plan)
        if (!(file.role == kDataFile && o.standardOutput))
            paths.push_back(file.path);
    if (!o.preview.empty())
        paths.push_back(o.preview);
    const Collision collision = findCollision(paths.data(), paths.size(), input);
    switch (collision.kind) {
    case kApart:
        break;
    case kOutputIsInput:
        complainOutcome(failure(kSameFile, paths[collision.first].c_str()));
        return false;
    case kOutputsAreOne:
        complainAbout(paths[collision.second].c_str(), "two of the outputs would be this one file");
        return false;
    }
    for (const PlannedFile &file : o.plan)
        if (file.role == kHeaderFile && o.cNames &&
            !includableName(file.path.substr(nameStart(file.path)).c_str())) {
            complainAbout(file.path.c_str(), "a name that an #include line cannot hold");
            return false;
        }
    return true;
}

bool loadInput(const char *path, const Outputs &outputs, LoadedFile &file) {
    InputFile in;
    Outcome outcome = openInput(path, in);
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return false;
    }
    if (!outputsAreApart(outputs, in.id))
        return false;
    outcome = readInput(in, file);
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return false;
    }
    return true;
}

bool decode(const char *path, const LoadedFile &file, PngImage &png) {
    PngRequest request;
    request.alpha = true;
    request.paletteIndices = true;
    char text[200];
    switch (decodePng(file.bytes(), file.size, request, png)) {
    case kPngDecoded:
        return true;
    case kPngNotPng:
        complainAbout(path, "not a PNG image");
        return false;
    case kPngDamaged:
        complainAbout(path, std::string("a damaged PNG image: ") + pngFaultText(png).c_str());
        return false;
    case kPngTooLarge:
        std::snprintf(text, sizeof text, "too large to convert: %lu x %lu pixels, %s",
                      static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height),
                      pngFaultText(png).c_str());
        complainAbout(path, text);
        return false;
    case kPngNoMemory:
        break;
    }
    complainAbout(path, "not enough memory");
    return false;
}

// --- Palettes given to a run ----------------------------------------------------

// The entries a palette file may hold for the run's data: one palette of
// the format's, or for 4bit cells as many palettes of 16 as are allowed.
unsigned mostGivenEntries(const ArtSettings &settings) {
    if (settings.rules.format == kFormat8Bit)
        return 256;
    return settings.layout == kLayoutCells ? 16 * settings.cells.maxPalettes : 16;
}

// Reads the palette file of --palette into given: its colours entry for
// entry, each written as quarvo-art writes a colour, its Saturn word with
// bit 15 set (whatever bit 15 of a palette of Saturn words held); an entry
// 0x0000 of a palette of Saturn words (a filling), or a transparent entry
// of a palette PNG, stays 0x0000; filled with 0x0000 to whole palettes. Entry 0 of
// each palette is the transparent index and written 0x0000; no pixel takes
// it, nor a filling or transparent entry, nor while end codes are on the
// end code. Complains and returns false when it cannot be used.
bool loadPalette(const ArtSettings &settings, const Outputs &outputs, GivenPalette &given) {
    const char *path = settings.palettePath;
    InputFile in;
    LoadedFile file;
    Outcome outcome = openInput(path, in);
    if (outcome.ok()) {
        // The run writes its own palette, entry for entry the given one:
        // it must not be this file.
        std::vector<std::string> paths;
        for (const PlannedFile &planned : outputs.plan)
            if (!(planned.role == kDataFile && outputs.standardOutput))
                paths.push_back(planned.path);
        if (!outputs.preview.empty())
            paths.push_back(outputs.preview);
        const Collision collision = findCollision(paths.data(), paths.size(), in.id);
        if (collision.kind == kOutputIsInput) {
            complainAbout(paths[collision.first].c_str(),
                          "this output is the palette file, which it would replace");
            return false;
        }
        outcome = readInput(in, file);
    }
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return false;
    }
    std::vector<PaletteFile> read(1); // 8 KiB: not on the stack
    PaletteFile &palette = read[0];
    PaletteFileResult result = readPaletteFile(file.bytes(), file.size, palette);
    if (result == kPaletteFileIsPng) {
        PngImage png;
        if (!decode(path, file, png))
            return false;
        if (!png.paletteEntries) {
            complainAbout(path, "a PNG image without a palette: give a palette PNG, or a GIMP, JASC "
                                "or Saturn palette");
            return false;
        }
        paletteFromPngEntries(png.palette, png.paletteEntries, palette);
        result = kPaletteFileRead;
    }
    if (result == kPaletteFileOtherText && file.size >= 2 && std::memcmp(file.bytes(), "/*", 2) == 0) {
        // Such as the C form of a palette quarvo-art made.
        complainAbout(path, "C text, which --palette does not read: give it the palette's binary form "
                            "(a .pal, as --make-palette writes without -e c)");
        return false;
    }
    if (result != kPaletteFileRead) {
        complainAbout(palette.line ? (std::string(path) + ":" + std::to_string(palette.line)).c_str() : path,
                      paletteFileProblem(result));
        return false;
    }
    const ColourFormat format = settings.rules.format;
    const unsigned most = mostGivenEntries(settings), size = paletteSizeOf(format);
    if (palette.entries > most) {
        std::string what = "a palette of " + std::to_string(palette.entries) + " entries, more than ";
        if (most > 256)
            what += "--max-palettes=" + std::to_string(most / 16) + " palettes of 16 hold";
        else
            what += std::string(formatName(format)) + "'s " + std::to_string(most) +
                    (settings.layout == kLayoutCells && format == kFormat4Bit
                         ? " (give --max-palettes for more palettes of 16)"
                         : "");
        complainAbout(path, what);
        return false;
    }
    const unsigned entries = (palette.entries + size - 1) / size * size;
    given.words.assign(entries ? entries : size, 0);
    given.colours.assign(given.words.size(), 0);
    given.usable.assign(given.words.size(), 0);
    const bool endCode = settings.layout == kLayoutSprite && settings.rules.endCodes;
    for (unsigned e = 0; e < palette.entries; ++e) {
        uint16_t word = static_cast<uint16_t>(palette.colours[e] | 0x8000);
        if (palette.kind == kPaletteSaturn && !(file.bytes()[2 * e] | file.bytes()[2 * e + 1]))
            word = 0;
        else if (palette.transparent[e])
            word = 0;
        const bool transparentIndex = e % size == 0;
        given.words[e] = transparentIndex ? 0 : word;
        given.colours[e] = static_cast<uint16_t>(word & 0x7FFF);
        given.usable[e] = !transparentIndex && word != 0 && !(endCode && e % size == size - 1);
    }
    return true;
}

// "#FF8000": the pixel at x, y as the PNG holds it.
std::string pixelColourText(const PngImage &png, uint32_t x, uint32_t y) {
    const PixelImage &pixels = png.pixels;
    const unsigned char *p = pixels.pixels() + (size_t(y) * pixels.width + x) * pixels.channels;
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", p[0], p[1], p[2]);
    return text;
}

// Why a pixel has no entry of the palette given: the first pixel whose
// colour it lacks.
std::string missingColourText(const PngImage &png, const ColourReport &report, const char *paletteFile,
                              const GivenPalette &given, unsigned paletteSize) {
    const size_t palettes = given.entries() / paletteSize;
    char at[120];
    std::snprintf(at, sizeof at, "the pixel at (%lu, %lu), %s (Saturn colour 0x%04X), ",
                  static_cast<unsigned long>(report.missingX), static_cast<unsigned long>(report.missingY),
                  pixelColourText(png, report.missingX, report.missingY).c_str(),
                  static_cast<unsigned>(report.missingColour | 0x8000));
    // A palette with no entry that a pixel may take: --reduce finds none.
    if (std::find(given.usable.begin(), given.usable.end(), 1) == given.usable.end())
        return at + std::string("has no entry to take in the palette ") + paletteFile +
               ": its entry 0 is the transparent index, and every other entry is unused (0x0000), "
               "transparent or the end code";
    // The colour at the end code's entry alone, which pixels take only
    // with end codes off.
    for (size_t e = paletteSize - 1; palettes == 1 && e < given.entries(); e += paletteSize)
        if (given.words[e] && given.colours[e] == report.missingColour && !given.usable[e]) {
            bool elsewhere = false;
            for (size_t other = 0; other < given.entries(); ++other)
                elsewhere = elsewhere || (given.usable[other] && given.colours[other] == report.missingColour);
            if (!elsewhere)
                return std::string(at) + "has a colour that the palette " + std::string(paletteFile) + " holds only at entry " +
                       std::to_string(e) +
                       ", the end code: give --no-end-codes for sprites drawn with end codes disabled, "
                       "or --reduce to take the nearest entry";
        }
    return at +
           (palettes > 1 ? "is in a character whose colours no palette of " + std::string(paletteFile) +
                               " holds together"
                         : "has a colour that the palette " + std::string(paletteFile) + " lacks") +
           ": give --reduce to take the nearest entry";
}

// "; 300 colours reduced to 14 (Oklab delta E x 100: mean 2.31, largest
// 9.80)": for -v, when pixels were given other colours than their own.
std::string reductionText(const ColourReport &report, bool given) {
    if (!report.reduced)
        return std::string();
    const ColourErrorSummary summary = summariseColourErrors(report.errors);
    char text[200];
    std::snprintf(text, sizeof text,
                  given ? "; %u %s mapped to %u of the palette's entries" : "; %u %s reduced to %u",
                  summary.coloursBefore, summary.coloursBefore == 1 ? "colour" : "colours",
                  summary.coloursAfter);
    char errors[100];
    std::snprintf(errors, sizeof errors, " (Oklab delta E x 100: mean %u.%02u, largest %u.%02u)",
                  summary.meanHundredths / 100, summary.meanHundredths % 100,
                  summary.largestHundredths / 100, summary.largestHundredths % 100);
    return text + std::string(errors);
}

bool makeSpriteData(const char *path, const PngImage &png, const SpriteRules &rules,
                    const char *paletteFile, SpriteImage &sprite) {
    SourceImage source;
    source.pixels = &png.pixels;
    source.paletteEntries = png.paletteEntries;
    source.palette = png.palette;
    source.indices = png.indices.bytes();
    char text[300];
    switch (makeSprite(source, rules, sprite)) {
    case kSpriteMade:
        return true;
    case kSpriteNotWholeFrames:
        std::snprintf(text, sizeof text, "%lu x %lu pixels are not a whole number of %lu x %lu frames",
                      static_cast<unsigned long>(png.pixels.width),
                      static_cast<unsigned long>(png.pixels.height),
                      static_cast<unsigned long>(rules.frameWidth),
                      static_cast<unsigned long>(rules.frameHeight));
        break;
    case kSpriteTooManyColours: {
        const unsigned held = coloursHeld(rules.format, rules.endCodes);
        const unsigned without = coloursHeld(rules.format, false);
        int n = std::snprintf(text, sizeof text, "%u colours; %s holds %u besides the transparent pixel",
                              sprite.colours, formatName(rules.format), held);
        // The common case of 16-colour Saturn art: it fits once the end code
        // may be a colour.
        if (rules.endCodes && sprite.colours <= without && n > 0)
            n += std::snprintf(text + n, sizeof text - size_t(n),
                               ", or %u with --no-end-codes (for sprites drawn with end codes disabled)",
                               without);
        if (n > 0 && size_t(n) < sizeof text)
            std::snprintf(text + n, sizeof text - size_t(n), ": give --reduce to reduce them");
        break;
    }
    case kSpriteColourMissing:
        complainAbout(path, missingColourText(png, sprite.report, paletteFile, *rules.colours.palette,
                                              paletteSizeOf(rules.format)));
        return false;
    case kSpriteTooLarge:
        std::snprintf(text, sizeof text, "too large to convert: its data would pass 2 GiB");
        break;
    case kSpriteNoMemory:
        std::snprintf(text, sizeof text, "not enough memory");
        break;
    }
    complainAbout(path, text);
    return false;
}

// "frames 3 to 5, 7 and 9": frame numbers counted from 1, runs of three or
// more as ranges.
std::string frameList(const std::vector<uint32_t> &frames) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts.push_back(std::to_string(frames[i] + 1) + " to " + std::to_string(frames[j] + 1));
        } else {
            for (size_t k = i; k <= j; ++k)
                parts.push_back(std::to_string(frames[k] + 1));
        }
        i = j + 1;
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// The warnings of a sprite that converts: each at most once a run.
void warnAbout(const char *input, const SpriteImage &sprite, const Transparency &rules) {
    const FrameLayout &layout = sprite.layout;
    char text[200];
    if (!fitsOneSprite(layout.width, layout.height)) {
        std::snprintf(text, sizeof text,
                      "warning: %s of %lu x %lu pixels cannot be one VDP1 sprite "
                      "(at most 504 x 255)",
                      layout.frames() == 1 ? "a frame" : "frames",
                      static_cast<unsigned long>(layout.width),
                      static_cast<unsigned long>(layout.height));
        complainAbout(input, text);
    }
    if (!sprite.vanished.empty()) {
        const std::string threshold = std::to_string(rules.alphaThreshold);
        if (layout.frames() == 1)
            complainAbout(input, "warning: the image is wholly transparent: its alpha is below " +
                                     threshold);
        else
            complainAbout(input, "warning: " +
                                     std::string(sprite.vanished.size() == 1 ? "frame " : "frames ") +
                                     frameList(sprite.vanished) + " of " +
                                     std::to_string(layout.frames()) +
                                     (sprite.vanished.size() == 1 ? " is" : " are") +
                                     " wholly transparent: " +
                                     (sprite.vanished.size() == 1 ? "its" : "their") +
                                     " alpha is below " + threshold);
    }
    if (layout.size > kVdp1MemoryBytes) {
        std::snprintf(text, sizeof text,
                      "warning: its data is %llu bytes, more than VDP1's 512 KiB of video memory",
                      static_cast<unsigned long long>(layout.size));
        complainAbout(input, text);
    }
}

// A picture of what was written, width x height pixels read back by
// pixelAt(x, y), each scale x scale, encoded as a PNG.
template <typename PixelAt>
bool drawPreview(const char *path, uint64_t width, uint64_t height, uint32_t scale, PixelAt pixelAt,
                 Buffer &png) {
    // stb's encoder reckons the picture's bytes, a filter byte a row
    // included, in an int.
    const uint64_t pictureWidth = width * scale, pictureHeight = height * scale;
    if (pictureWidth > INT_MAX / 4 || pictureHeight > INT_MAX ||
        (pictureWidth * 4 + 1) * pictureHeight > INT_MAX) {
        complainAbout(path, "the preview would be too large to draw: make --scale smaller");
        return false;
    }
    Buffer words = allocateBuffer(static_cast<size_t>(width * height) * 2);
    Picture picture;
    if (words.data) {
        uint16_t *at = words.words();
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                *at++ = pixelAt(x, y);
        if (drawPicture(words.words(), static_cast<uint32_t>(width * height),
                        static_cast<uint32_t>(width), scale, picture))
            png = encodePng(picture);
    }
    if (!png.data) {
        complainAbout(path, "not enough memory to draw the preview");
        return false;
    }
    return true;
}

// The sprite's picture: every frame at its padded width, the frames as they
// stand in the sheet.
bool drawSprite(const char *path, const SpriteImage &sprite, uint32_t scale, Buffer &png) {
    const FrameLayout &layout = sprite.layout;
    return drawPreview(path, uint64_t(layout.framesAcross) * layout.width,
                       uint64_t(layout.framesDown) * layout.height, scale,
                       [&](uint32_t x, uint32_t y) {
                           return spritePixelWord(sprite,
                                                  (y / layout.height) * layout.framesAcross + x / layout.width,
                                                  x % layout.width, y % layout.height);
                       },
                       png);
}

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string paletteChoiceText(ColourFormat colourFormat, const PaletteVerdict &verdict,
                              const char *paletteFile) {
    const std::string format = formatName(colourFormat);
    const std::string index = std::to_string(verdict.index);
    const std::string made = format + ", a palette of its own colours (";
    switch (verdict.choice) {
    case kNoPalette:
        break;
    case kOwnIndices:
        return format + ", the PNG's own indices";
    case kNotAPaletteImage:
        return made + "not a palette PNG)";
    case kTransparentEntry:
        return made + "its transparent pixels use entry " + index + ", not 0)";
    case kOpaqueEntryZero:
        return made + "its opaque pixels use entry 0)";
    case kIndexTooLarge:
        return made + "it uses index " + index + ", past " + format + "'s 16)";
    case kEndCodeUsed:
        return made + "it uses index " + index + ", the end code)";
    case kMixedRows:
        return made + "a character uses entries of more than one row of 16)";
    case kOpaqueRowEntry:
        return made + "entry " + index + ", the first of a row of 16, is opaque)";
    case kGivenPalette:
        return format + ", the palette " + (paletteFile ? paletteFile : "given");
    case kReducedColours:
        return format + ", a palette of its colours reduced";
    }
    return format;
}

void sayWhatWasMade(const char *path, const SpriteImage &sprite, const char *paletteFile) {
    const FrameLayout &layout = sprite.layout;
    char sizes[200];
    if (layout.width == layout.sourceWidth)
        std::snprintf(sizes, sizeof sizes, "%lu x %lu pixels, not padded; ",
                      static_cast<unsigned long>(layout.framesAcross) * layout.sourceWidth,
                      static_cast<unsigned long>(layout.framesDown) * layout.height);
    else
        std::snprintf(sizes, sizeof sizes, "%lu x %lu pixels, padded to %lu x %lu; ",
                      static_cast<unsigned long>(layout.framesAcross) * layout.sourceWidth,
                      static_cast<unsigned long>(layout.framesDown) * layout.height,
                      static_cast<unsigned long>(layout.framesAcross) * layout.width,
                      static_cast<unsigned long>(layout.framesDown) * layout.height);
    char frame[64];
    std::snprintf(frame, sizeof frame, " of %lu x %lu; ",
                  static_cast<unsigned long>(layout.sourceWidth),
                  static_cast<unsigned long>(layout.height));
    complainAbout(path, sizes + plural(layout.frames(), "frame", "frames") + frame +
                            plural(sprite.colours, "colour", "colours") + "; " +
                            paletteChoiceText(sprite.format, sprite.verdict, paletteFile) +
                            reductionText(sprite.report, paletteFile != nullptr) + "; " +
                            plural(sprite.counts.partialAlpha, "pixel", "pixels") +
                            " of partial alpha made transparent; " +
                            plural(sprite.counts.nearBlack, "near-black pixel", "near-black pixels") +
                            " made transparent; " + plural(layout.size, "byte", "bytes") +
                            " of data");
}

// Writes the run's files, the form's and the preview, and puts them in place
// together; the exit status.
template <typename Data>
int writeRun(const Outputs &outputs, const OutputForm<Data> &form, const Data &data,
             const char *input, const Buffer &preview, const char *paletteFile = nullptr) {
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
            outcome = closeOutput(*out, form.files[planned.file].write(data, job, out->stream));
    } else {
        outcome = writeForm(form, data, job, outputs.plan, set);
    }
    if (outcome.ok() && preview.data) {
        OutputFile *out;
        outcome = openOutputIn(set, outputs.preview.c_str(), false, &out);
        if (outcome.ok())
            outcome = closeOutput(*out, std::fwrite(preview.data, 1, preview.size, out->stream) ==
                                            preview.size);
    }
    if (outcome.ok())
        outcome = placeOutputs(set);
    complainOutcome(outcome); // a failure, or names a placement could not remove
    return outcome.ok() ? kSuccess : kFailure;
}

SourceImage sourceOf(const PngImage &png) {
    SourceImage source;
    source.pixels = &png.pixels;
    source.paletteEntries = png.paletteEntries;
    source.palette = png.palette;
    source.indices = png.indices.bytes();
    return source;
}

ColourRules colourRulesOf(const ArtSettings &settings, const GivenPalette *given) {
    ColourRules rules;
    rules.reduce = settings.reduce;
    rules.colours = settings.colours;
    rules.dither = settings.dither;
    rules.palette = given;
    return rules;
}

int runSprite(const ArtSettings &settings, const Outputs &outputs, PngImage &png,
              const GivenPalette *given) {
    const char *input = settings.inputPath;
    SpriteRules rules = settings.rules;
    rules.colours = colourRulesOf(settings, given);
    SpriteImage sprite;
    if (!makeSpriteData(input, png, rules, settings.palettePath, sprite))
        return kFailure;
    png = PngImage(); // the pixels are in the sprite data now
    if (settings.verbose && sprite.format == kFormatRgb)
        sprite.colours = countColours(sprite.data.words(), static_cast<uint32_t>(sprite.layout.size / 2));
    warnAbout(input, sprite, settings.rules.transparency);
    Buffer preview;
    if (settings.previewPath && !drawSprite(input, sprite, settings.scale, preview))
        return kFailure;
    const int status = writeRun(outputs, formOf(kSpriteForms, kSpriteFormCount, outputs.c), sprite,
                                input, preview, settings.palettePath);
    if (status == kSuccess && settings.verbose)
        sayWhatWasMade(input, sprite, settings.palettePath);
    return status;
}

// "--pnd=2, --aux=1 or --char=2x2": the options whose window of 1-word
// data is wider than this one's.
std::string widerWindows(const CellRules &rules) {
    std::vector<std::string> options = {"--pnd=2"};
    if (rules.aux == 0)
        options.push_back("--aux=1");
    if (rules.cells == 1)
        options.push_back("--char=2x2");
    std::string text;
    for (size_t i = 0; i < options.size(); ++i)
        text += (i == 0 ? "" : i + 1 == options.size() ? " or " : ", ") + options[i];
    return text;
}

bool makeCellData(const char *path, const PngImage &png, const CellRules &rules, const char *paletteFile,
                  CellImage &cells) {
    char text[400];
    const CellResult result = makeCells(sourceOf(png), rules, cells);
    switch (result) {
    case kCellsMade:
        return true;
    case kCellsTooManyColours:
        std::snprintf(text, sizeof text,
                      "%u colours; 8bit holds 255 besides the transparent pixel: give --reduce to "
                      "reduce them",
                      cells.colours);
        break;
    case kCellsColourMissing:
        complainAbout(path, missingColourText(png, cells.report, paletteFile, *rules.colours.palette,
                                              paletteSizeOf(rules.format)));
        return false;
    case kCellsCharacterColours:
        std::snprintf(text, sizeof text,
                      "a character of %u colours; 4bit holds 15 in a character's palette besides "
                      "the transparent pixel: give --reduce to reduce the image's colours to one "
                      "palette",
                      cells.mostColours);
        break;
    case kCellsTooManyPalettes:
        std::snprintf(text, sizeof text,
                      "its characters need %u palettes of 16; --max-palettes allows %u: give --reduce "
                      "to reduce the image's colours to one palette",
                      cells.palettesNeeded, rules.maxPalettes);
        break;
    case kCellsPaletteNumbers:
        std::snprintf(text, sizeof text,
                      "its %u palettes from --palette-base=%u pass palette 127: give a lower base",
                      cells.palettes, rules.paletteBase);
        break;
    case kCellsPaletteHighBits:
        std::snprintf(text, sizeof text,
                      "its palettes %u to %u do not share their high three bits, which 1-word "
                      "pattern name data takes from the register: give --pnd=2, or a "
                      "--palette-base that keeps them within 16",
                      rules.paletteBase, rules.paletteBase + cells.palettes - 1);
        break;
    case kCellsPastVram:
        std::snprintf(text, sizeof text,
                      "its characters from --char-base=0x%X end at 0x%llX, past VDP2's 512 KiB of "
                      "video memory",
                      static_cast<unsigned>(rules.charBase), static_cast<unsigned long long>(cells.vramEnd));
        break;
    case kCellsPastWindow:
        // The window counts character numbers, 0x20 bytes of VRAM each.
        std::snprintf(text, sizeof text,
                      "its %u characters from --char-base=0x%X pass one window of 1-word pattern "
                      "name data (%u KiB of VRAM, %u characters of %u bytes): give %s",
                      cells.characters, static_cast<unsigned>(rules.charBase),
                      windowCharacters(rules) * 0x20 / 1024,
                      windowCharacters(rules) * 0x20 / cells.characterBytes, cells.characterBytes,
                      widerWindows(rules).c_str());
        break;
    case kCellsTooLarge:
        std::snprintf(text, sizeof text,
                      "%lu x %lu pixels: 2 x 2 planes%s cannot hold the image",
                      static_cast<unsigned long>(png.pixels.width), static_cast<unsigned long>(png.pixels.height),
                      rules.plane == kPlaneAuto ? "" : " of the --plane given");
        break;
    case kCellsNoMemory:
        std::snprintf(text, sizeof text, "not enough memory");
        break;
    }
    complainAbout(path, text);
    return false;
}

const char *planeName(PlaneSize plane) {
    return plane == kPlane2x2 ? "2 x 2" : plane == kPlane2x1 ? "2 x 1" : "1 x 1";
}

int runCells(const ArtSettings &settings, const Outputs &outputs, PngImage &png, const GivenPalette *given) {
    const char *input = settings.inputPath;
    CellRules rules = settings.cells;
    rules.format = settings.rules.format;
    rules.transparency = settings.rules.transparency;
    rules.colours = colourRulesOf(settings, given);
    CellImage cells;
    if (!makeCellData(input, png, rules, settings.palettePath, cells))
        return kFailure;
    png = PngImage();
    if (cells.bytes() > kVdp2MemoryBytes) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "warning: its characters and map are %llu bytes, more than VDP2's 512 KiB of "
                      "video memory",
                      static_cast<unsigned long long>(cells.bytes()));
        complainAbout(input, text);
    }
    Buffer preview;
    if (settings.previewPath &&
        !drawPreview(input, cells.width, cells.height, settings.scale,
                     [&](uint32_t x, uint32_t y) { return cellsPixelWord(cells, x, y); }, preview))
        return kFailure;
    const int status = writeRun(outputs, formOf(kCellForms, kCellFormCount, outputs.c), cells, input,
                                preview, settings.palettePath);
    if (status == kSuccess && settings.verbose) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "%lu x %lu pixels, padded to %lu x %lu; %lu characters of %u x %u covered, %lu "
                      "stored with character 0 (%lu exact and %lu mirrored repeats removed); ",
                      static_cast<unsigned long>(cells.imageWidth),
                      static_cast<unsigned long>(cells.imageHeight), static_cast<unsigned long>(cells.width),
                      static_cast<unsigned long>(cells.height), static_cast<unsigned long>(cells.covered),
                      8 * rules.cells, 8 * rules.cells, static_cast<unsigned long>(cells.characters),
                      static_cast<unsigned long>(cells.exactRepeats),
                      static_cast<unsigned long>(cells.mirroredRepeats));
        char map[200];
        std::snprintf(map, sizeof map, "; a map of %lu x %lu in %lu %s of %s pages; ",
                      static_cast<unsigned long>(cells.mapWidth), static_cast<unsigned long>(cells.mapHeight),
                      static_cast<unsigned long>(cells.planes), cells.planes == 1 ? "plane" : "planes",
                      planeName(cells.plane));
        complainAbout(input, text + plural(cells.colours, "colour", "colours") + "; " +
                                 (rules.format == kFormatRgb
                                      ? std::string("rgb")
                                      : paletteChoiceText(rules.format, cells.verdict, settings.palettePath) +
                                            ", " + plural(cells.palettes, "palette", "palettes") +
                                            reductionText(cells.report, given != nullptr)) +
                                 map + plural(cells.bytes(), "byte", "bytes") + " of VRAM");
    }
    return status;
}

bool makeBitmapData(const char *path, const PngImage &png, const BitmapRules &rules,
                    const char *paletteFile, BitmapImage &bitmap) {
    char text[300];
    switch (makeBitmap(sourceOf(png), rules, bitmap)) {
    case kBitmapMade:
        return true;
    case kBitmapTooLarge:
        if (rules.size == kBitmapAuto)
            std::snprintf(text, sizeof text,
                          "%lu x %lu pixels, more than a bitmap of 1024 x 512 holds: give --layout=cells",
                          static_cast<unsigned long>(png.pixels.width),
                          static_cast<unsigned long>(png.pixels.height));
        else
            std::snprintf(text, sizeof text, "%lu x %lu pixels, more than a bitmap of %lu x %lu holds",
                          static_cast<unsigned long>(png.pixels.width),
                          static_cast<unsigned long>(png.pixels.height),
                          static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height));
        break;
    case kBitmapPastVram:
        std::snprintf(text, sizeof text,
                      "a bitmap of %lu x %lu at %s is %llu bytes, more than VDP2's 512 KiB of video memory",
                      static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height),
                      formatName(rules.format), static_cast<unsigned long long>(bitmap.bytes()));
        break;
    case kBitmapTooManyColours:
        std::snprintf(text, sizeof text,
                      "%u colours; %s holds %u besides the transparent pixel: give --reduce to reduce "
                      "them",
                      bitmap.colours, formatName(rules.format), coloursHeld(rules.format, false));
        break;
    case kBitmapColourMissing:
        complainAbout(path, missingColourText(png, bitmap.report, paletteFile, *rules.colours.palette,
                                              paletteSizeOf(rules.format)));
        return false;
    case kBitmapNoMemory:
        std::snprintf(text, sizeof text, "not enough memory");
        break;
    }
    complainAbout(path, text);
    return false;
}

int runBitmap(const ArtSettings &settings, const Outputs &outputs, PngImage &png,
              const GivenPalette *given) {
    const char *input = settings.inputPath;
    BitmapRules rules = settings.bitmap;
    rules.format = settings.rules.format;
    rules.transparency = settings.rules.transparency;
    rules.colours = colourRulesOf(settings, given);
    BitmapImage bitmap;
    if (!makeBitmapData(input, png, rules, settings.palettePath, bitmap))
        return kFailure;
    png = PngImage();
    Buffer preview;
    if (settings.previewPath &&
        !drawPreview(input, bitmap.imageWidth, bitmap.imageHeight, settings.scale,
                     [&](uint32_t x, uint32_t y) { return bitmapPixelWord(bitmap, x, y); }, preview))
        return kFailure;
    const int status =
        writeRun(outputs, formOf(kBitmapForms, kBitmapFormCount, outputs.c), bitmap, input, preview,
                 settings.palettePath);
    if (status == kSuccess && settings.verbose) {
        char text[200];
        std::snprintf(text, sizeof text, "%lu x %lu pixels in a bitmap of %lu x %lu; ",
                      static_cast<unsigned long>(bitmap.imageWidth),
                      static_cast<unsigned long>(bitmap.imageHeight),
                      static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height));
        complainAbout(input, text + plural(bitmap.colours, "colour", "colours") + "; " +
                                 paletteChoiceText(rules.format, bitmap.verdict, settings.palettePath) +
                                 reductionText(bitmap.report, given != nullptr) + "; " +
                                 plural(bitmap.bytes(), "byte", "bytes") + " of VRAM");
    }
    return status;
}

// --- One palette for a set of images (--make-palette) ----------------------------

// Writes one palette that covers every input, ordered by its colours'
// lightness and hue (never by the inputs' order), reduced when together
// they have more colours than it holds and --reduce is given.
int runMakePalette(const ArtSettings &settings, const Outputs &outputs) {
    std::vector<uint32_t> histogram(kSaturnColours, 0);
    for (const char *input : settings.inputs) {
        // One image at a time: only its colours are kept.
        PngImage png;
        {
            LoadedFile file;
            if (!loadInput(input, outputs, file) || !decode(input, file, png))
                return kFailure;
        }
        Buffer words;
        TransparencyCounts counts;
        if (!sourceWords(sourceOf(png), settings.rules.transparency, words, counts)) {
            complainAbout(input, "not enough memory");
            return kFailure;
        }
        addWordsToHistogram(words.words(), png.pixels.count(), histogram.data());
    }
    const ColourFormat format = settings.rules.format;
    const unsigned room = paletteRoom(settings);
    const unsigned colours = histogramColours(histogram.data());
    const char *output = outputs.data.c_str();
    if (colours > room && !settings.reduce) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the images have %u colours together; %s holds %u besides the transparent "
                      "pixel: give --reduce to reduce them",
                      colours, formatName(format), room);
        complainAbout(output, text);
        return kFailure;
    }
    const unsigned most = settings.colours ? settings.colours : room;
    uint16_t chosen[kMostPaletteEntries];
    unsigned count = 0;
    ColourErrors errors;
    if (!makeSharedPalette(histogram.data(), most, chosen, count, errors)) {
        complainAbout(output, "not enough memory");
        return kFailure;
    }
    MadePalette palette;
    palette.words.assign(paletteSizeOf(format), 0);
    for (unsigned i = 0; i < count; ++i)
        palette.words[i + 1] = static_cast<uint16_t>(chosen[i] | 0x8000);

    // The preview: a swatch of the entries, 16 a row, each 8 x 8 pixels.
    Buffer preview;
    if (settings.previewPath &&
        !drawPreview(output, 16 * 8, palette.words.size() / 16 * 8, settings.scale,
                     [&](uint32_t x, uint32_t y) { return palette.words[(y / 8) * 16 + x / 8]; }, preview))
        return kFailure;
    const size_t others = settings.inputs.size() - 1;
    const std::string madeOf =
        settings.inputs[0] +
        (others ? " and " + plural(others, "other image", "other images") : std::string());
    const int status = writeRun(outputs, formOf(kPaletteForms, kPaletteFormCount, outputs.c), palette,
                                madeOf.c_str(), preview);
    if (status == kSuccess && settings.verbose) {
        ColourReport report;
        report.reduced = colours > count;
        report.errors = errors;
        complainAbout(output, "a palette of " + plural(count, "colour", "colours") + " for " +
                                  plural(settings.inputs.size(), "image", "images") + "; " +
                                  formatName(format) + ", " + plural(palette.words.size(), "entry", "entries") +
                                  reductionText(report, false));
    }
    return status;
}

int run(const ArtSettings &settings, const OutputRules &outputRules) {
    Outputs outputs = outputsOf(settings);
    outputs.rules = outputRules;
    const char *input = settings.inputPath;
    const int refused = refusedNames(outputs);
    if (refused >= 0)
        return refused;
    if ((outputs.cNames || settings.header) && !isCIdentifier(outputs.name.c_str())) {
        // Only a keyword is left: the stem's bytes were made an identifier.
        complainAbout(outputs.data.c_str(), "its C name '" + outputs.name +
                                                "' is a keyword of C or C++: give another with -n");
        return kFailure;
    }
    if (settings.makePalette)
        return runMakePalette(settings, outputs);
    PngImage png;
    {
        LoadedFile file; // released once decoded
        if (!loadInput(input, outputs, file) || !decode(input, file, png))
            return kFailure;
    }
    GivenPalette palette;
    const GivenPalette *given = nullptr;
    if (settings.palettePath) {
        if (!loadPalette(settings, outputs, palette))
            return kFailure;
        given = &palette;
    }
    switch (settings.layout) {
    case kLayoutSprite:
        break;
    case kLayoutCells:
        return runCells(settings, outputs, png, given);
    case kLayoutBitmap:
        return runBitmap(settings, outputs, png, given);
    }
    return runSprite(settings, outputs, png, given);
}

} // namespace

void sayNoMemoryForCommandLine() { complain("quarvo-art: not enough memory for the command line\n"); }

int quarvoMain(int argc, char **argv, const OutputRules &outputRules) {
    ArtSettings settings;
    char why[512];
    switch (parseArtCommandLine(argc, argv, settings, why, sizeof why)) {
    case kArtRun:
        return run(settings, outputRules);
    case kArtHelp:
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kSuccess : kFailure;
    case kArtVersion:
        std::fputs(kVersion, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kSuccess : kFailure;
    case kArtUsageError:
        break;
    }
    return usageFailure(why);
}
