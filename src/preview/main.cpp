// quarvo-preview: draws what quarvo wrote, a binary Saturn image or a C
// array, as a PNG picture, so that a user sees the transparent pixels (and
// any outline that went missing) before it goes into the game.
//
//   quarvo-preview Filein Width Fileout.png [Scale]
//
// Exit status: 0 when the picture is written whole, and after the usage text
// of a bare command; 1 after every failure, with one message.
#include "cli/driver.h"
#include "cli/messages.h"
#include "io/console.h"
#include "io/entry.h"
#include "io/output_file.h"
#include "preview/picture.h"
#include "preview/saturn_image.h"

#include <climits>
#include <cstdio>

namespace {

const int kSuccess = 0;
const int kFailure = 1;

// Every line within 79 columns, for an 80-column console.
const char kUsage[] =
    "Quarvo-Preview (v0.25) draws a Saturn image as a PNG picture, by the Quarvo\n"
    "developers.\n\n"
    "    Usage: quarvo-preview Filein Width Fileout.png [Scale]\n"
    "        Filein is a binary Saturn image or a C array, as quarvo writes them.\n"
    "        Width is the width of the image in pixels.\n"
    "        Fileout.png is the name of the picture to save.\n"
    "        [Scale] draws each pixel Scale x Scale times, 1 to 16 (default 1).\n";

// A positive decimal number of digits only, up to most; 0 when text is not
// one.
uint32_t positiveNumber(const char *text, uint32_t most) {
    uint64_t value = 0;
    if (*text == '\0')
        return 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > most)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

// Reads the words back; false after the message when they cannot be.
bool readWords(const char *inputPath, const LoadedFile &file, SavedImage &image) {
    char text[200];
    switch (readSaturnImage(file.bytes(), file.size, image)) {
    case kSaturnImageRead:
        return true;
    case kSaturnImageOddSize:
        std::snprintf(text, sizeof text,
                      " is not a binary Saturn image: it has an odd number of bytes (%lu)\n.",
                      static_cast<unsigned long>(file.size));
        sayPath("", inputPath, text);
        return false;
    case kSaturnImageNotArray:
        std::snprintf(text, sizeof text, " is not a C array as quarvo writes it (line %u)\n.",
                      image.badLine);
        sayPath("", inputPath, text);
        return false;
    case kSaturnImageNoMemory:
        break;
    }
    sayPath("Not enough memory to read ", inputPath, "\n.");
    return false;
}

// Whether the words make a picture of that width that can be written;
// false after the message when they do not.
bool drawable(const char *inputPath, uint32_t count, uint32_t width, uint32_t scale) {
    char text[200];
    const uint64_t pictureWidth = uint64_t(width) * scale;
    const uint64_t pictureHeight = uint64_t(count / width) * scale;
    if (count == 0) {
        sayPath("", inputPath, " holds no pixels\n.");
        return false;
    }
    if (count % width != 0) {
        std::snprintf(text, sizeof text,
                      " holds %lu pixels, which is not a multiple of the width %lu\n.",
                      static_cast<unsigned long>(count), static_cast<unsigned long>(width));
        sayPath("", inputPath, text);
        return false;
    }
    if (pictureWidth > INT_MAX / 4 || pictureHeight > INT_MAX ||
        (pictureWidth * 4 + 1) * pictureHeight > INT_MAX) {
        // The encoder counts bytes in an int.
        std::snprintf(text, sizeof text,
                      " would make a picture too large to write: %lu x %lu pixels at scale %lu\n.",
                      static_cast<unsigned long>(width), static_cast<unsigned long>(count / width),
                      static_cast<unsigned long>(scale));
        sayPath("", inputPath, text);
        return false;
    }
    return true;
}

Outcome writePng(const char *path, const Buffer &png, const OutputRules &outputRules) {
    OutputFile out;
    const Outcome opened = openOutput(path, false, outputRules, out);
    if (!opened.ok())
        return opened;
    return commitOutput(out, std::fwrite(png.data, 1, png.size, out.stream) == png.size);
}

int programMain(int argc, char **argv, const OutputRules &outputRules) {
    if (argc == 1) {
        say(kUsage);
        return kSuccess;
    }
    if (argc < 4) {
        say(kUsage);
        return kFailure;
    }
    const char *inputPath = argv[1];
    const char *outputPath = argv[3];
    const uint32_t width = positiveNumber(argv[2], UINT32_MAX);
    if (width == 0) {
        sayPath("", argv[2], " is not a width: give the pixels a row as a positive number\n.");
        return kFailure;
    }
    const uint32_t scale = argc > 4 ? positiveNumber(argv[4], 16) : 1;
    if (scale == 0) {
        sayPath("", argv[4], " is not a scale: give a number from 1 to 16\n.");
        return kFailure;
    }

    SavedImage image;
    {
        // The file is released once its words are read.
        LoadedFile file;
        if (!loadInputFile(inputPath, outputPath, "", "Not enough memory to read ", file) ||
            !readWords(inputPath, file, image))
            return kFailure;
    }
    if (!drawable(inputPath, image.count, width, scale))
        return kFailure;
    Picture picture;
    Buffer png;
    if (!drawPicture(image.words, image.count, width, scale, picture) ||
        !(png = encodePng(picture)).data) {
        sayPath("Not enough memory to draw ", inputPath, "\n.");
        return kFailure;
    }
    const Outcome written = writePng(outputPath, png, outputRules);
    if (!written.ok()) {
        sayFailure(written, "Not enough memory to draw ");
        return kFailure;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  ": %lu x %lu pixels, %lu of them transparent, drawn %lu x %lu.\n",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(image.count / width),
                  static_cast<unsigned long>(picture.transparent),
                  static_cast<unsigned long>(picture.width),
                  static_cast<unsigned long>(picture.height));
    sayPath("", outputPath, text);
    return kSuccess;
}

const Program kPreviewProgram = {programMain, "Not enough memory for the command line\n", false};

} // namespace

QUARVO_ENTRY(kPreviewProgram)
