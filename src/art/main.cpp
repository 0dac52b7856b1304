// quarvo-art: PNG art into Saturn sprite data (16-bit words, or 4-bit or
// 8-bit pixels with a palette), cut into frames, padded to the widths VDP1
// draws, with a header and a look at the result. Unlike the classic
// programs it has a conventional command line: messages on standard error,
// status 2 after a wrong command line.
#include "art/options.h"
#include "convert/sprite.h"
#include "io/console.h"
#include "io/entry.h"
#include "io/files.h"
#include "io/input.h"
#include "io/path.h"
#include "output/output.h"
#include "png/png_decode.h"
#include "preview/picture.h"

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
    "Turn PNG art into Sega Saturn sprite data: 16-bit words, or 4-bit or 8-bit\n"
    "pixels with a palette of Saturn words, padded to the widths VDP1 draws.\n"
    "\n"
    "  -o, --output=FILE      the main output (default: INPUT with .bin or .c);\n"
    "                         - for standard output, when it is the only file\n"
    "  -e, --emit=bin|c       binary files (data, and .pal for a palette) or one\n"
    "                         C source file (default: c for an output ending in .c)\n"
    "  -f, --format=rgb|4bit|8bit\n"
    "                         16-bit words (default), or palettised pixels\n"
    "  -n, --name=NAME        the C names (default: the output's stem)\n"
    "  -H, --header           also write a C header, the output with .h\n"
    "      --key=RRGGBB       pixels of exactly this colour are transparent\n"
    "      --black-transparent\n"
    "                         pixels below 8 in every component are transparent\n"
    "      --alpha-threshold=N  alpha below N is transparent, 1 to 255 (default 128)\n"
    "      --frame=WxH        cut the image into frames of W x H pixels\n"
    "      --no-pad           keep each frame's width (default: pad to 8k pixels)\n"
    "      --no-end-codes     let 15 (4bit) and 255 (8bit) be colours, for sprites\n"
    "                         drawn with end codes disabled\n"
    "  -p, --preview=FILE.png also draw what was written\n"
    "      --scale=N          draw each preview pixel N x N, 1 to 16 (default 1)\n"
    "  -v, --verbose          say what was made of the image\n"
    "  -h, --help             print this help and exit\n"
    "  -V, --version          print the version and exit\n"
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
        return;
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
        what = "cannot be created" + systemError(outcome.error);
        break;
    case kCannotWrite:
        what = "cannot be written" + systemError(outcome.error);
        break;
    case kSameFile:
        what = "this output is the input file, which it would replace";
        break;
    }
    complainAbout(outcome.path, what);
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
    const OutputForm<SpriteImage> *form = nullptr;
    std::string data;                // the main output as given
    bool standardOutput = false;     // "-": the data on standard output
    std::vector<PlannedFile> plan;   // the form's files
    std::string preview, name;
};

Outputs outputsOf(const ArtSettings &settings) {
    Outputs o;
    const std::string input = settings.inputPath;
    const bool c = settings.emit == kEmitC ||
                   (settings.emit == kEmitDefault && settings.outputPath &&
                    endsWith(settings.outputPath, ".c"));
    o.form = findOutputForm(kSpriteForms, kSpriteFormCount, c ? "c" : "bin");
    o.data = settings.outputPath ? settings.outputPath : withExtension(input, c ? ".c" : ".bin");
    o.standardOutput = o.data == "-";
    o.plan = planForm(*o.form, o.data, settings.rules.format != kFormatRgb, settings.header);
    if (settings.previewPath)
        o.preview = settings.previewPath;
    o.name = settings.name ? settings.name : identifierOf(o.data);
    return o;
}

const char *roleName(FileRole role) {
    switch (role) {
    case kDataFile:
        break;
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
        if (file.role == kHeaderFile && o.form->cNames &&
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

bool makeSpriteData(const char *path, const PngImage &png, const SpriteRules &rules,
                    SpriteImage &sprite) {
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
            std::snprintf(text + n, sizeof text - size_t(n),
                          ", or %u with --no-end-codes (for sprites drawn with end codes disabled)",
                          without);
        break;
    }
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

// The picture of what was written: every frame at its padded width, the
// frames as they stand in the sheet.
bool drawSprite(const char *path, const SpriteImage &sprite, uint32_t scale, Buffer &png) {
    const FrameLayout &layout = sprite.layout;
    const uint64_t width = uint64_t(layout.framesAcross) * layout.width;
    const uint64_t height = uint64_t(layout.framesDown) * layout.height;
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
                *at++ = spritePixelWord(sprite,
                                        (y / layout.height) * layout.framesAcross + x / layout.width,
                                        x % layout.width, y % layout.height);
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

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string paletteChoiceText(const SpriteImage &sprite) {
    const std::string format = formatName(sprite.format);
    const std::string index = std::to_string(sprite.verdict.index);
    const std::string made = format + ", a palette of its own colours (";
    switch (sprite.verdict.choice) {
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
    }
    return format;
}

void sayWhatWasMade(const char *path, const SpriteImage &sprite) {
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
                            paletteChoiceText(sprite) + "; " +
                            plural(sprite.counts.partialAlpha, "pixel", "pixels") +
                            " of partial alpha made transparent; " +
                            plural(sprite.counts.nearBlack, "near-black pixel", "near-black pixels") +
                            " made transparent; " + plural(layout.size, "byte", "bytes") +
                            " of data");
}

int run(const ArtSettings &settings) {
    const Outputs outputs = outputsOf(settings);
    const char *input = settings.inputPath;
    const int refused = refusedNames(outputs);
    if (refused >= 0)
        return refused;
    if ((outputs.form->cNames || settings.header) && !isCIdentifier(outputs.name.c_str())) {
        // Only a keyword is left: the stem's bytes were made an identifier.
        complainAbout(outputs.data.c_str(), "its C name '" + outputs.name +
                                                "' is a keyword of C or C++: give another with -n");
        return kFailure;
    }
    PngImage png;
    {
        LoadedFile file; // released once decoded
        if (!loadInput(input, outputs, file) || !decode(input, file, png))
            return kFailure;
    }
    SpriteImage sprite;
    if (!makeSpriteData(input, png, settings.rules, sprite))
        return kFailure;
    png = PngImage(); // the pixels are in the sprite data now
    if (settings.verbose && sprite.format == kFormatRgb)
        sprite.colours = countColours(sprite.data.words(), static_cast<uint32_t>(sprite.layout.size / 2));
    warnAbout(input, sprite, settings.rules.transparency);
    Buffer preview;
    if (settings.previewPath && !drawSprite(input, sprite, settings.scale, preview))
        return kFailure;

    FormJob job;
    job.inputPath = input;
    job.name = outputs.name.c_str();
    OutputSet set;
    std::vector<PlannedFile> plan = outputs.plan;
    Outcome outcome = success();
    if (outputs.standardOutput) {
        // The one file of the run, on standard output: written in place.
        OutputFile *out;
        const bool text = plan[0].text;
        outcome = openStandardOutputIn(set, "-", text, &out);
        const FormFile<SpriteImage> &file = outputs.form->files[plan[0].file];
        if (outcome.ok())
            outcome = closeOutput(*out, file.write(sprite, job, out->stream));
    } else {
        outcome = writeForm(*outputs.form, sprite, job, plan, set);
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
    if (!outcome.ok()) {
        complainOutcome(outcome);
        return kFailure;
    }
    if (settings.verbose)
        sayWhatWasMade(input, sprite);
    return kSuccess;
}

} // namespace

int quarvoMain(int argc, char **argv) {
    ArtSettings settings;
    char why[512];
    switch (parseArtCommandLine(argc, argv, settings, why, sizeof why)) {
    case kArtRun:
        return run(settings);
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
