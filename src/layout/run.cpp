// What the runs of every layout share (layout/run.h).
#include "layout/run.h"
#include "io/console.h"
#include "io/files.h"
#include "io/path.h"
#include "preview/picture.h"
#include "read/palette_file.h"
#include "read/tiled.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

// --- Messages -------------------------------------------------------------------

void complainAbout(const char *path, const std::string &what) {
    complain(("quarvo-art: " + std::string(path) + ": " + what + "\n").c_str());
}

namespace {

std::string systemError(int error) {
    return error ? std::string(": ") + std::strerror(error) : std::string();
}

} // namespace

int usageFailure(const std::string &why) {
    complain(("quarvo-art: " + why + "\nTry 'quarvo-art --help' for more information.\n").c_str());
    return kUsageFailure;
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
        else if (left.kind == kNewKept)
            what += "; " + std::string(left.output) + ", which was not there before, could not be taken away" +
                    systemError(left.error) + ", and is this run's new file";
    if (!outcome.ok())
        complainAbout(outcome.path, what);
    for (const LeftFile &left : outcome.left)
        if (left.kind == kNotRemoved)
            complainAbout(left.output, "warning: " + left.name +
                                           ", a temporary name of its old file, could not be removed" +
                                           systemError(left.error));
}

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string listOf(const std::vector<std::string> &items, const char *last) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return text;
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

namespace {

// "#FF8000": the pixel at x, y as the PNG holds it.
std::string pixelColourText(const PngImage &png, uint32_t x, uint32_t y) {
    const PixelImage &pixels = png.pixels;
    const unsigned char *p = pixels.pixels() + (size_t(y) * pixels.width + x) * pixels.channels;
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", p[0], p[1], p[2]);
    return text;
}

} // namespace

std::string missingColourText(const PngImage &png, const ColourReport &report,
                              const char *paletteFile, const GivenPalette &given,
                              unsigned paletteSize) {
    const size_t palettes = given.entries() / paletteSize;
    char at[120];
    std::snprintf(at, sizeof at, "the pixel at (%lu, %lu), %s (Saturn colour 0x%04X), ",
                  static_cast<unsigned long>(report.missingX),
                  static_cast<unsigned long>(report.missingY),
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
                elsewhere = elsewhere ||
                            (given.usable[other] && given.colours[other] == report.missingColour);
            if (!elsewhere)
                return std::string(at) + "has a colour that the palette " +
                       std::string(paletteFile) + " holds only at entry " + std::to_string(e) +
                       ", the end code: give --no-end-codes for sprites drawn with end codes "
                       "disabled, "
                       "or --reduce to take the nearest entry";
        }
    return at +
           (palettes > 1 ? "is in a character whose colours no palette of " +
                               std::string(paletteFile) + " holds together"
                         : "has a colour that the palette " + std::string(paletteFile) + " lacks") +
           ": give --reduce to take the nearest entry";
}

namespace {

// The names a C or C++ compiler takes for its own: the C file and the header
// are read by both, in any mode (src/layout/c_keywords.txt, which the CMake
// package's check of NAME reads too).
const char *const kKeywords[] = {
#include "c_keywords.inc"
};

bool isKeyword(const char *text) {
    for (const char *keyword : kKeywords)
        if (std::strcmp(text, keyword) == 0)
            return true;
    return false;
}

} // namespace

bool isCIdentifier(const char *text) {
    if (!*text || (*text >= '0' && *text <= '9') || isKeyword(text))
        return false;
    for (const char *c = text; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '_'))
            return false;
    return true;
}

bool paletteBaseFits(const LayoutJob &job, bool sixteens, std::string &why) {
    const OptionValue *base = job.option("palette-base");
    if (!base)
        return true;
    const unsigned most = job.format == kFormatRgb ? 0 : sixteens ? 127 : 7;
    if (base->number <= most)
        return true;
    why = "invalid argument '" + std::to_string(base->number) + "' for '--palette-base': " +
          (job.format == kFormatRgb ? "rgb data has no palette: give 0"
           : most == 127            ? "give a palette of 16 from 0 to 127"
                                    : "give a bank of 256 colours from 0 to 7");
    return false;
}

// --- The files of a run -----------------------------------------------------------

namespace {

bool endsWith(const std::string &text, const char *end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// "the data, its palette (.pal) and the preview": the files of the plan and
// the preview.
std::string filesOf(const Outputs &o) {
    // A row's file of each item (a set's maps) is named by its item, as its
    // path is: "its map (-Ground.map)".
    std::map<size_t, size_t> ofRow;
    for (const PlannedFile &file : o.plan)
        ++ofRow[file.file];
    std::vector<std::string> names;
    for (const PlannedFile &file : o.plan) {
        if (file.main) {
            names.push_back(file.what);
            continue;
        }
        const bool ofItem = ofRow[file.file] > 1 && file.item < o.items.size();
        names.push_back(std::string(file.what) + " (" + (ofItem ? "-" + o.items[file.item] : "") +
                        file.extension() + ")");
    }
    if (!o.preview.empty())
        names.push_back(o.items.size() == 1 ? "the preview" : "the previews");
    return listOf(names);
}

// Every file the run writes to a name: the plan's but for standard output,
// and the preview.
std::vector<std::string> namedOutputs(const Outputs &o) {
    std::vector<std::string> paths;
    for (const PlannedFile &file : o.plan)
        if (!(file.main && o.standardOutput))
            paths.push_back(file.path);
    for (const std::string &preview : o.previews)
        paths.push_back(preview);
    if (!o.deps.empty())
        paths.push_back(o.deps);
    return paths;
}

// The prerequisites of the dependency file's rule, each once, in the order
// the run names them: the inputs, the files they name, the palette.
std::vector<std::string> prerequisitesOf(const Outputs &o) {
    std::vector<std::string> all = o.inputs;
    all.insert(all.end(), o.named.begin(), o.named.end());
    if (!o.palette.empty())
        all.push_back(o.palette);
    // Each once, in order: a look-up a name (a collection's tiles are an
    // image each, thousands of them).
    std::set<std::string> seen;
    std::vector<std::string> once;
    for (const std::string &name : all)
        if (seen.insert(name).second)
            once.push_back(name);
    return once;
}

// A name as Make reads it in a rule, as GCC writes it: a blank after a
// backslash, the backslashes before it doubled (Make reads 2N + 1 of them
// before a blank as N and the blank); # after a backslash; $ as $$.
std::string makeEscaped(const std::string &name) {
    std::string text;
    size_t slashes = 0;
    for (const char c : name) {
        if (c == '\\') {
            ++slashes;
            text += c;
            continue;
        }
        if (c == ' ')
            text.append(slashes + 1, '\\');
        else if (c == '#')
            text += '\\';
        else if (c == '$')
            text += '$';
        slashes = 0;
        text += c;
    }
    return text;
}

// Whether a rule of Make can hold the name: a tab, escaped as GCC escapes
// it, is a blank to Make in a target, a line feed ends a line whatever
// comes before it, a carriage return before one is taken for the
// line's end, a % makes a rule a pattern rule (escaped or not), a ;
// begins a recipe and an = a variable's value (of the target's, or of the
// whole line), neither of which a backslash escapes, a colon
// ends the targets (but on Windows a drive's, C:/ or C:\, which Make takes
// there; elsewhere "C:/" is a folder "C:", whose colon Make takes for the
// targets' end), and a backslash at a name's end would join it to what
// follows.
bool nameableInMake(const std::string &name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
#if defined(_WIN32)
        const bool drive = i == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
                           name.size() > 2 && (name[2] == '/' || name[2] == '\\');
#else
        const bool drive = false;
#endif
        if (c == '\t' || c == '\n' || c == '\r' || c == '%' || c == ';' || c == '=' || (c == ':' && !drive))
            return false;
    }
    return name.empty() || name.back() != '\\';
}

} // namespace

bool writesC(const LayoutJob &job) {
    return job.emit == kEmitC ||
           (job.emit == kEmitDefault && job.outputPath && endsWith(job.outputPath, ".c"));
}

std::string mainOutputOf(const LayoutJob &job, bool c) {
    return job.outputPath ? job.outputPath : withExtension(job.inputs[0], c ? ".c" : ".bin");
}

std::string identifierOf(const std::string &path) {
    std::string stem = stemOf(path);
    for (char &c : stem)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    if (stem.empty() || (stem[0] >= '0' && stem[0] <= '9'))
        stem = "_" + stem;
    return stem;
}

int refusedOutputs(const Outputs &o, bool header) {
    const size_t files = o.plan.size() + o.previews.size();
    if (o.standardOutput && files > 1)
        return usageFailure(
            "'-o -' writes standard output, which takes one file, and this run writes " +
            std::to_string(files) + " (" + filesOf(o) + "): give -o a file name");
    if (o.preview == "-")
        return usageFailure(
            "'-p -': standard output takes the data alone: give the preview a file name");
    if (o.deps == "-")
        return usageFailure(
            "'--deps=-': standard output takes the data alone: give the dependency file a name");
    if (o.standardOutput && !o.deps.empty())
        return usageFailure("'--deps' writes a rule of Make whose targets are the files the run writes, "
                            "and '-o -' writes the data to standard output, which no rule can name: "
                            "give -o a file name");
    if (!o.standardOutput && isDeviceName(o.data.c_str()))
        for (const PlannedFile &file : o.plan)
            if (!file.main) {
                complainAbout(o.data.c_str(),
                              "not a regular file, so " + std::string(file.what) + " (" +
                                  file.extension() +
                                  ") cannot be named after it: give -o a file name" +
                                  (file.need == kWithPalette ? ", or -e c for one C file" : ""));
                return kFailure;
            }
    // Names so long that their temporary names would be alike: refused
    // now, as the set would refuse them once the work was done.
    const std::vector<std::string> paths = namedOutputs(o);
    size_t first = 0, second = 0;
    if (temporaryNamesShared(paths.data(), paths.size(), first, second)) {
        Outcome refused = failure(kCannotCreate, paths[second].c_str(), ENAMETOOLONG);
        refused.namesOf = paths[first].c_str();
        complainOutcome(refused);
        return kFailure;
    }
    if (!dependencyNamesFit(o))
        return kFailure;
    if ((o.cNames || header) && !isCIdentifier(o.name.c_str())) {
        // Only a keyword is left: the stem's bytes were made an identifier.
        complainAbout(o.data.c_str(),
                      "its C name '" + o.name + "' is a keyword of C or C++: give another with -n");
        return kFailure;
    }
    return -1;
}

bool dependencyNamesFit(const Outputs &o) {
    if (o.deps.empty())
        return true;
    std::vector<std::string> names = namedOutputs(o);
    names.pop_back(); // the dependency file itself, which its rule does not name
    const std::vector<std::string> prerequisites = prerequisitesOf(o);
    names.insert(names.end(), prerequisites.begin(), prerequisites.end());
    for (const std::string &name : names)
        if (!nameableInMake(name)) {
            complainAbout(o.deps.c_str(), "a rule of Make cannot name '" + name +
                                              "' (a tab, a line feed, a carriage return, %, ;, =, a colon but a drive's, "
                                              "or a "
                                              "backslash at the end of a name): rename it, or give no --deps");
            return false;
        }
    return true;
}

std::string dependencyText(const Outputs &o) {
    // The main output first, as a compiler's rule names its object: the
    // rule's first target is the one a build tool checks it against.
    std::vector<std::string> targets;
    for (const PlannedFile &file : o.plan)
        if (file.main)
            targets.push_back(file.path);
    for (const PlannedFile &file : o.plan)
        if (!file.main)
            targets.push_back(file.path);
    targets.insert(targets.end(), o.previews.begin(), o.previews.end());
    const std::vector<std::string> prerequisites = prerequisitesOf(o);
    std::vector<std::string> words;
    for (const std::string &target : targets)
        words.push_back(makeEscaped(target));
    words.back() += ":";
    for (const std::string &prerequisite : prerequisites)
        words.push_back(makeEscaped(prerequisite));
    // Lines of at most 79 columns, " \" included, each after the first
    // begun with a blank; a name longer than a line has one of its own.
    std::string text, line;
    for (const std::string &word : words) {
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() + 2 > 79) {
            text += line + " \\\n";
            line = " " + word;
        } else {
            line += " " + word;
        }
    }
    text += line + "\n";
    for (const std::string &prerequisite : prerequisites)
        if (std::find(o.inputs.begin(), o.inputs.end(), prerequisite) == o.inputs.end())
            text += makeEscaped(prerequisite) + ":\n";
    return text;
}

namespace {

bool idBefore(const std::pair<FileId, size_t> &a, const std::pair<FileId, size_t> &b) {
    return a.first.device != b.first.device ? a.first.device < b.first.device : a.first.file < b.first.file;
}

} // namespace

// Refuses two outputs that are one file (by any spelling, through links, and
// on Windows as Windows compares names) and a header whose name an #include
// line cannot hold, once; then an output that is the input, looked up among
// the outputs' ids learnt then (a set's hundreds of inputs each cost a
// search, not a look at every output).
bool apartFromOutputs(const Outputs &o, const FileId &input) {
    const std::vector<std::string> paths = namedOutputs(o);
    if (!o.judged) {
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
            if (file.need == kWithHeader && o.cNames &&
                !includableName(file.path.substr(nameStart(file.path)).c_str())) {
                complainAbout(file.path.c_str(), "a name that an #include line cannot hold");
                return false;
            }
        for (size_t i = 0; i < paths.size(); ++i) {
            const FileId id = fileInfo(paths[i].c_str()).id;
            if (id.known)
                o.existing.push_back(std::make_pair(id, i));
        }
        std::sort(o.existing.begin(), o.existing.end(), idBefore);
        o.judged = true;
        return true;
    }
    if (!input.known)
        return true;
    const std::pair<FileId, size_t> key(input, 0);
    const auto found = std::lower_bound(o.existing.begin(), o.existing.end(), key, idBefore);
    if (found != o.existing.end() && sameFile(found->first, input)) {
        complainOutcome(failure(kSameFile, paths[found->second].c_str()));
        return false;
    }
    return true;
}

bool loadInput(const char *path, const Outputs &outputs, LoadedFile &file, const std::string &namedBy) {
    InputFile in;
    Outcome outcome = openInput(path, in);
    if (!outcome.ok()) {
        if (outcome.status == kCannotOpen && !namedBy.empty())
            complainAbout(path, "cannot be opened" + systemError(outcome.error) + " (" + namedBy + ")");
        else
            complainOutcome(outcome);
        return false;
    }
    if (!apartFromOutputs(outputs, in.id))
        return false;
    outcome = readInput(in, file);
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return false;
    }
    return true;
}

bool decode(const char *path, const LoadedFile &file, PngImage &png, const SizeCheck &check) {
    PngRequest request;
    request.alpha = true;
    request.paletteIndices = true;
    request.sizeFits = check.fits;
    request.sizeContext = check.context;
    char text[200];
    switch (decodePng(file.bytes(), file.size, request, png)) {
    case kPngDecoded:
        return true;
    case kPngRefused: // the layout has said why
        return false;
    case kPngNotPng:
        // A Tiled map given to a layout that takes images: the cells
        // layout is the one that reads maps.
        complainAbout(path, isTiledMap(file.bytes(), file.size)
                                ? "not a PNG image but a Tiled map, which -l cells reads from a .tmx, .tmj or .json file"
                                : "not a PNG image");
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

bool readImage(const char *path, const Outputs &outputs, PngImage &png, const SizeCheck &check,
               const std::string &namedBy) {
    LoadedFile file; // released once decoded
    return loadInput(path, outputs, file, namedBy) && decode(path, file, png, check);
}

SourceImage sourceOf(const PngImage &png) {
    SourceImage source;
    source.pixels = &png.pixels;
    source.paletteEntries = png.paletteEntries;
    source.palette = png.palette;
    source.indices = png.indices.bytes();
    return source;
}

ColourRules colourRulesOf(const LayoutJob &job, const GivenPalette *given) {
    ColourRules rules;
    rules.reduce = job.reduce;
    rules.colours = job.colours;
    rules.dither = job.dither;
    rules.palette = given;
    return rules;
}

// --- A palette given -------------------------------------------------------------

namespace {

// A palette file read from its bytes; a PNG through the decoder. False
// after the message.
bool readPalette(const char *path, const LoadedFile &file, PaletteFile &palette) {
    PaletteFileResult result = readPaletteFile(file.bytes(), file.size, palette);
    if (result == kPaletteFileIsPng) {
        PngImage png;
        if (!decode(path, file, png))
            return false;
        if (!png.paletteEntries) {
            complainAbout(path,
                          "a PNG image without a palette: give a palette PNG, or a GIMP, JASC "
                          "or Saturn palette");
            return false;
        }
        paletteFromPngEntries(png.palette, png.paletteEntries, palette);
        result = kPaletteFileRead;
    }
    if (result == kPaletteFileOtherText && file.size >= 2 &&
        std::memcmp(file.bytes(), "/*", 2) == 0) {
        // Such as the C form of a palette quarvo-art made.
        complainAbout(path,
                      "C text, which --palette does not read: give it the palette's binary form "
                      "(a .pal, as --make-palette writes without -e c)");
        return false;
    }
    if (result != kPaletteFileRead) {
        complainAbout(
            palette.line ? (std::string(path) + ":" + std::to_string(palette.line)).c_str() : path,
            paletteFileProblem(result));
        return false;
    }
    return true;
}

} // namespace

bool loadPalette(const char *path, ColourFormat format, const PaletteRoom &room,
                 const Outputs &outputs, GivenPalette &given) {
    InputFile in;
    LoadedFile file;
    Outcome outcome = openInput(path, in);
    if (outcome.ok()) {
        // The run writes its own palette, entry for entry the given one:
        // it must not be this file.
        const std::vector<std::string> paths = namedOutputs(outputs);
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
    std::vector<PaletteFile> read(1); // large: not on the stack
    PaletteFile &palette = read[0];
    if (!readPalette(path, file, palette))
        return false;
    if (!givenPaletteOf(palette, format, room, given)) {
        complainAbout(path, "a palette of " + std::to_string(palette.entries) +
                                " entries, more than " + room.held);
        return false;
    }
    return true;
}

// The palette's colours entry for entry, each written as quarvo-art writes
// a colour, its Saturn word with bit 15 set (whatever bit 15 of a palette
// of Saturn words held); an entry that holds no colour (0x0000 in a palette
// of Saturn words, a transparent entry of a palette PNG) stays 0x0000;
// filled with 0x0000 to whole palettes. Entry 0 of each palette is the
// transparent index and written 0x0000; no pixel takes it, nor an entry of
// no colour, nor while end codes are on the end code.
bool givenPaletteOf(const PaletteFile &palette, ColourFormat format, const PaletteRoom &room,
                    GivenPalette &given) {
    if (palette.entries > room.givenEntries)
        return false;
    const unsigned size = paletteSizeOf(format);
    const unsigned entries = (palette.entries + size - 1) / size * size;
    given.words.assign(entries ? entries : size, 0);
    given.colours.assign(given.words.size(), 0);
    given.usable.assign(given.words.size(), 0);
    for (unsigned e = 0; e < palette.entries; ++e) {
        const uint16_t word =
            palette.transparent[e] ? 0 : static_cast<uint16_t>(palette.colours[e] | 0x8000);
        const bool transparentIndex = e % size == 0;
        given.words[e] = transparentIndex ? 0 : word;
        given.colours[e] = static_cast<uint16_t>(word & 0x7FFF);
        given.usable[e] = !transparentIndex && word != 0 && !(room.endCode && e % size == size - 1);
    }
    return true;
}

int startRun(const LayoutJob &job, Outputs outputs, const PaletteRoom &room, const SizeCheck &check,
             RunStart &start) {
    start.outputs = std::move(outputs);
    const int refused = refusedOutputs(start.outputs, job.header);
    if (refused >= 0)
        return refused;
    if (!readImage(job.inputs[0], start.outputs, start.png, check))
        return kFailure;
    if (job.palettePath) {
        if (!loadPalette(job.palettePath, job.format, room, start.outputs, start.palette))
            return kFailure;
        start.paletteGiven = true;
    }
    return -1;
}

// --- The preview and the writing ------------------------------------------------------

bool previewFits(const char *path, uint64_t width, uint64_t height, uint32_t scale) {
    // stb's encoder reckons the picture's bytes, a filter byte a row
    // included, in an int.
    const uint64_t pictureWidth = width * scale, pictureHeight = height * scale;
    if (pictureWidth > INT_MAX / 4 || pictureHeight > INT_MAX ||
        (pictureWidth * 4 + 1) * pictureHeight > INT_MAX) {
        complainAbout(path, "the preview would be too large to draw: make --scale smaller");
        return false;
    }
    return true;
}

bool encodePreview(const char *path, const Buffer &words, uint64_t count, uint64_t width,
                   uint32_t scale, Buffer &png) {
    Picture picture;
    if (words.data && drawPicture(words.words(), static_cast<uint32_t>(count),
                                  static_cast<uint32_t>(width), scale, picture))
        png = encodePng(picture);
    if (!png.data) {
        complainAbout(path, "not enough memory to draw the preview");
        return false;
    }
    return true;
}

std::vector<std::string> previewPaths(const std::string &preview, const std::vector<std::string> &items) {
    std::vector<std::string> paths;
    if (preview.empty())
        return paths;
    if (items.size() == 1 && items[0].empty())
        paths.push_back(preview);
    else
        for (const std::string &item : items)
            paths.push_back(itemPath(preview, ".png", item));
    return paths;
}

Outcome writePreviewsIn(OutputSet &set, const Outputs &outputs, const std::vector<Buffer> &previews) {
    const std::vector<std::string> &paths = outputs.previews;
    for (size_t i = 0; i < previews.size() && i < paths.size(); ++i) {
        OutputFile *out;
        Outcome outcome = openOutputIn(set, paths[i].c_str(), false, &out);
        if (outcome.ok())
            outcome = closeOutput(*out, std::fwrite(previews[i].data, 1, previews[i].size, out->stream) ==
                                            previews[i].size);
        if (!outcome.ok())
            return outcome;
    }
    return success();
}

Outcome writeDependenciesIn(OutputSet &set, const Outputs &outputs) {
    if (outputs.deps.empty())
        return success();
    const std::string text = dependencyText(outputs);
    OutputFile *out;
    Outcome outcome = openOutputIn(set, outputs.deps.c_str(), true, &out);
    if (outcome.ok())
        outcome = closeOutput(*out, std::fwrite(text.data(), 1, text.size(), out->stream) == text.size());
    return outcome;
}
