// quarvo-art: PNG art into Saturn sprite data (16-bit words, or 4-bit or
// 8-bit pixels with a palette), cut into frames, padded to the widths VDP1
// draws, with a header and a look at the result. Unlike the classic
// programs it has a conventional command line: messages on standard error,
// status 2 after a wrong command line.
#include "art/options.h"
#include "convert/art.h"
#include "io/console.h"
#include "io/entry.h"
#include "io/files.h"
#include "io/input.h"
#include "output/output.h"
#include "png/png_decode.h"
#include "preview/picture.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int kSuccess = 0, kFailure = 1, kUsageFailure = 2;

const char kHelp[] =
    "Usage: quarvo-art [OPTION]... INPUT.png\n"
    "Turn PNG art into Sega Saturn sprite data: 16-bit words, or 4-bit or 8-bit\n"
    "pixels with a palette of Saturn words, padded to the widths VDP1 draws.\n"
    "\n"
    "  -o, --output=FILE      the main output (default: INPUT with .bin or .c)\n"
    "  -e, --emit=bin|c       binary files (data, and .pal for a palette) or one C\n"
    "                         source file (default: c for an output ending in .c)\n"
    "  -f, --format=rgb|4bit|8bit\n"
    "                         16-bit words (default), or palettised pixels\n"
    "  -n, --name=NAME        the C names (default: the output's stem)\n"
    "  -H, --header           also write a C header, the output with .h\n"
    "      --key=RRGGBB       pixels of exactly this colour are transparent\n"
    "      --black-transparent  pixels below 8 in every component are transparent\n"
    "      --frame=WxH        cut the image into frames of W x H pixels\n"
    "      --no-pad           keep each frame's width (default: pad to a multiple of 8)\n"
    "      --no-end-codes     let 15 (4bit) and 255 (8bit) be colours, for sprites\n"
    "                         drawn with end codes disabled\n"
    "  -p, --preview=FILE.png also draw what was written\n"
    "      --scale=N          draw each preview pixel N x N, 1 to 16 (default 1)\n"
    "  -v, --verbose          say what was made of the image\n"
    "  -h, --help             print this help and exit\n"
    "  -V, --version          print the version and exit\n"
    "\n"
    "Alpha below 128 is transparent. Exit status: 0 when every file was written,\n"
    "1 after an error, 2 after a wrong command line. See quarvo-art(1).\n";

const char kVersion[] = "quarvo-art (Quarvo) 0.25\n";

// "quarvo-art: FILE: what" on standard error.
void complainAbout(const char *path, const std::string &what) {
    complain(("quarvo-art: " + std::string(path) + ": " + what + "\n").c_str());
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
    case kNotValid: {
        const FileInfo info = fileInfo(outcome.path);
        what = info.kind != kRegularFile ? "not a regular file"
               : info.size == 0          ? "empty"
                                         : "4 GiB or more: too large to convert";
        break;
    }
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

bool isSeparator(char c) {
#if defined(_WIN32)
    if (c == '\\' || c == ':')
        return true;
#endif
    return c == '/';
}

// Where the file name of path begins.
size_t nameStart(const std::string &path) {
    size_t start = path.size();
    while (start && !isSeparator(path[start - 1]))
        --start;
    return start;
}

// path with the extension of its file name (from its last dot, not a leading
// one) replaced by extension, or extension added.
std::string withExtension(const std::string &path, const char *extension) {
    const size_t start = nameStart(path);
    const size_t dot = path.rfind('.');
    const size_t end = dot != std::string::npos && dot > start ? dot : path.size();
    return path.substr(0, end) + extension;
}

// The default C name: the output's stem with every byte outside
// [A-Za-z0-9_] as _, and _ before a leading digit.
std::string identifierOf(const std::string &path) {
    std::string stem = withExtension(path.substr(nameStart(path)), "");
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

// Every file a run writes, by what it is.
struct Outputs {
    bool c = false;
    std::string data, palette, header, headerName, preview, name;
};

Outputs outputsOf(const ArtSettings &settings) {
    Outputs o;
    const std::string input = settings.inputPath;
    o.c = settings.emit == kEmitC ||
          (settings.emit == kEmitDefault && settings.outputPath && endsWith(settings.outputPath, ".c"));
    o.data = settings.outputPath ? settings.outputPath : withExtension(input, o.c ? ".c" : ".bin");
    if (!o.c && settings.rules.format != kArtRgb)
        o.palette = withExtension(o.data, ".pal");
    if (settings.header) {
        o.header = withExtension(o.data, ".h");
        o.headerName = o.header.substr(nameStart(o.header));
    }
    if (settings.previewPath)
        o.preview = settings.previewPath;
    o.name = settings.name ? settings.name : identifierOf(o.data);
    return o;
}

bool sameName(const std::string &a, const std::string &b) {
#if defined(_WIN32)
    // Windows names ignore case (here for ASCII letters, the usual case).
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
#else
    return a == b;
#endif
}

// Where an output lands: the folder (as a file id, so that two spellings of
// one folder are one) and the name in it, links followed.
struct Landing {
    FileId folder;
    std::string name;
    FileId file; // when it exists
};

Landing landingOf(const std::string &path) {
    const std::string target = outputTarget(path.c_str());
    const size_t start = nameStart(target);
    Landing landing;
    landing.name = target.substr(start);
    landing.folder = fileInfo(start ? target.substr(0, start).c_str() : ".").id;
    landing.file = fileInfo(target.c_str()).id;
    return landing;
}

bool sameLanding(const Landing &a, const Landing &b) {
    return sameFile(a.file, b.file) || (sameFile(a.folder, b.folder) && sameName(a.name, b.name));
}

// Refuses an output that is the input, or two outputs that are one file
// (by any spelling, through links, and on Windows in any case).
bool outputsAreApart(const Outputs &o, const FileId &input) {
    const std::string *files[] = {&o.data, &o.palette, &o.header, &o.preview};
    Landing landings[4];
    for (size_t i = 0; i < 4; ++i) {
        if (files[i]->empty())
            continue;
        if (isInputFile(input, files[i]->c_str())) {
            complainOutcome(failure(kSameFile, files[i]->c_str()));
            return false;
        }
        landings[i] = landingOf(*files[i]);
        for (size_t j = 0; j < i; ++j) {
            if (!files[j]->empty() && sameLanding(landings[i], landings[j])) {
                complainAbout(files[i]->c_str(), "two of the outputs would be this one file");
                return false;
            }
        }
    }
    if (!o.headerName.empty() && o.c && !includableName(o.headerName.c_str())) {
        complainAbout(o.header.c_str(), "a name that an #include line cannot hold");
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
        complainAbout(path, std::string("a damaged PNG image: ") + png.why);
        return false;
    case kPngTooLarge:
        std::snprintf(text, sizeof text, "too large to convert: %lu x %lu pixels, %s",
                      static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height),
                      png.why);
        complainAbout(path, text);
        return false;
    case kPngNoMemory:
        break;
    }
    complainAbout(path, "not enough memory");
    return false;
}

bool makeSpriteData(const char *path, const PngImage &png, const ArtRules &rules, ArtImage &art) {
    ArtSource source;
    source.pixels = &png.pixels;
    source.paletteEntries = png.paletteEntries;
    source.palette = png.palette;
    source.indices = png.indices.bytes();
    char text[200];
    switch (makeArt(source, rules, art)) {
    case kArtMade:
        return true;
    case kArtNotWholeFrames:
        std::snprintf(text, sizeof text, "%lu x %lu pixels are not a whole number of %lu x %lu frames",
                      static_cast<unsigned long>(png.pixels.width),
                      static_cast<unsigned long>(png.pixels.height),
                      static_cast<unsigned long>(rules.frameWidth),
                      static_cast<unsigned long>(rules.frameHeight));
        break;
    case kArtTooManyColours:
        std::snprintf(text, sizeof text, "%u colours; %s holds %u besides the transparent pixel",
                      art.colours, artFormatName(rules.format),
                      artColoursHeld(rules.format, rules.endCodes));
        break;
    case kArtTooLarge:
        std::snprintf(text, sizeof text, "too large to convert: its data would pass 2 GiB");
        break;
    case kArtNoMemory:
        std::snprintf(text, sizeof text, "not enough memory");
        break;
    }
    complainAbout(path, text);
    return false;
}

// The picture of what was written: every frame at its padded width, the
// frames as they stand in the sheet.
bool drawArt(const char *path, const ArtImage &art, uint32_t scale, Buffer &png) {
    const uint64_t width = uint64_t(art.framesAcross) * art.width;
    const uint64_t height = uint64_t(art.framesDown) * art.height;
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
                *at++ = artPixelWord(art, (y / art.height) * art.framesAcross + x / art.width,
                                     x % art.width, y % art.height);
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

std::string paletteChoiceText(const ArtImage &art) {
    const std::string format = artFormatName(art.format);
    const std::string index = std::to_string(art.choiceIndex);
    const std::string made = format + ", a palette of its own colours (";
    switch (art.choice) {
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

void sayWhatWasMade(const char *path, const ArtImage &art) {
    char sizes[200];
    if (art.width == art.sourceWidth)
        std::snprintf(sizes, sizeof sizes, "%lu x %lu pixels, not padded; ",
                      static_cast<unsigned long>(art.framesAcross) * art.sourceWidth,
                      static_cast<unsigned long>(art.framesDown) * art.height);
    else
        std::snprintf(sizes, sizeof sizes, "%lu x %lu pixels, padded to %lu x %lu; ",
                      static_cast<unsigned long>(art.framesAcross) * art.sourceWidth,
                      static_cast<unsigned long>(art.framesDown) * art.height,
                      static_cast<unsigned long>(art.framesAcross) * art.width,
                      static_cast<unsigned long>(art.framesDown) * art.height);
    char frame[64];
    std::snprintf(frame, sizeof frame, " of %lu x %lu; ",
                  static_cast<unsigned long>(art.sourceWidth), static_cast<unsigned long>(art.height));
    complainAbout(path, sizes + plural(art.frames(), "frame", "frames") + frame +
                            plural(art.colours, "colour", "colours") + "; " +
                            paletteChoiceText(art) + "; " +
                            plural(art.partialAlpha, "pixel", "pixels") +
                            " of partial alpha made transparent; " +
                            plural(art.nearBlack, "near-black pixel", "near-black pixels") +
                            " made transparent");
}

int run(const ArtSettings &settings) {
    const Outputs outputs = outputsOf(settings);
    const char *input = settings.inputPath;
    if ((outputs.c || settings.header) && !isCIdentifier(outputs.name.c_str())) {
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
    ArtImage art;
    if (!makeSpriteData(input, png, settings.rules, art))
        return kFailure;
    png = PngImage(); // the pixels are in the sprite data now
    if (settings.verbose && art.format == kArtRgb) // before the words are put in the file's order
        art.colours = countArtColours(art.data.words(), static_cast<uint32_t>(art.size / 2));
    if (!fitsOneSprite(art.width, art.height)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "warning: %s of %lu x %lu pixels cannot be one VDP1 sprite "
                      "(at most 504 x 255)",
                      art.frames() == 1 ? "a frame" : "frames", static_cast<unsigned long>(art.width),
                      static_cast<unsigned long>(art.height));
        complainAbout(input, text);
    }
    Buffer preview;
    if (settings.previewPath && !drawArt(input, art, settings.scale, preview))
        return kFailure;

    WriteJob job;
    job.art = &art;
    job.outputPath = outputs.data.c_str();
    job.inputPath = input;
    job.name = outputs.name.c_str();
    job.palettePath = outputs.palette.empty() ? nullptr : outputs.palette.c_str();
    job.headerPath = outputs.header.empty() ? nullptr : outputs.header.c_str();
    job.headerName = outputs.headerName.c_str();
    OutputSet set;
    Outcome outcome = findOutputForm(outputs.c ? "sprite-c" : "sprite-bin")->write(job, set);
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
        sayWhatWasMade(input, art);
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
    complain(("quarvo-art: " + std::string(why) +
              "\nTry 'quarvo-art --help' for more information.\n")
                 .c_str());
    return kUsageFailure;
}
