// quarvo-preview: draws what quarvo wrote, a binary Saturn image or a C
// array, as a PNG picture, so that a user sees the transparent pixels (and
// any outline that went missing) before it goes into the game.
//
//   quarvo-preview Filein Width Fileout.png [Scale]
//
// Exit status: 0 when the picture is written whole, and after the usage text
// of a bare command; 1 after every failure, with one message.
#include "cli/driver.h"
#include "io/buffer.h"
#include "io/console.h"
#include "io/files.h"
#include "io/output_file.h"
#include "preview/picture.h"
#include "preview/saturn_image.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

const int kSuccess = 0;
const int kFailure = 1;

const char kUsage[] =
    "Quarvo-Preview (v0.25) draws a Saturn image as a PNG picture, by the Quarvo developers.\n\n"
    "    Usage: quarvo-preview Filein Width Fileout.png [Scale]\n"
    "        Filein is a binary Saturn image or a C array, as quarvo writes them.\n"
    "        Width is the width of the image in pixels.\n"
    "        Fileout.png is the name of the picture to save.\n"
    "        [Scale] draws each pixel as a square of that many pixels, 1 to 16 (default 1).\n";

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

bool writePng(const char *path, const unsigned char *png, size_t size) {
    OutputFile out = openOutput(path, false);
    if (!out.stream)
        return false;
    return commitOutput(out, std::fwrite(png, 1, size, out.stream) == size);
}

int run(int argc, char **argv) {
    removeTemporaryOutputOnSignals();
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

    RawImage file;
    if (!loadInputFile(inputPath, "", "Not enough memory to read ", file))
        return kFailure;
    const uint32_t size = file.size;
    SaturnImage image;
    const SaturnImageResult read = readSaturnImage(file.bytes, size, image);
    releaseImageBuffer(file.bytes);
    char text[200];
    switch (read) {
    case kSaturnImageRead:
        break;
    case kSaturnImageOddSize:
        std::snprintf(text, sizeof text,
                      " is not a binary Saturn image: it has an odd number of bytes (%lu)\n.",
                      static_cast<unsigned long>(size));
        sayPath("", inputPath, text);
        return kFailure;
    case kSaturnImageNotArray:
        std::snprintf(text, sizeof text, " is not a C array as quarvo writes it (line %u)\n.",
                      image.badLine);
        sayPath("", inputPath, text);
        return kFailure;
    case kSaturnImageNoMemory:
        sayPath("Not enough memory to read ", inputPath, "\n.");
        return kFailure;
    }

    const uint32_t count = image.words.count;
    int status = kFailure;
    Picture picture = {nullptr, 0, 0, 0};
    unsigned char *png = nullptr;
    size_t pngSize = 0;
    const uint64_t pictureWidth = uint64_t(width) * scale;
    const uint64_t pictureHeight = uint64_t(count / width) * scale;
    if (count == 0) {
        sayPath("", inputPath, " holds no pixels\n.");
    } else if (count % width != 0) {
        std::snprintf(text, sizeof text,
                      " holds %lu pixels, which is not a multiple of the width %lu\n.",
                      static_cast<unsigned long>(count), static_cast<unsigned long>(width));
        sayPath("", inputPath, text);
    } else if (pictureWidth > INT_MAX / 4 || pictureHeight > INT_MAX ||
               (pictureWidth * 4 + 1) * pictureHeight > INT_MAX) {
        // The encoder counts bytes in an int.
        std::snprintf(text, sizeof text,
                      " would make a picture too large to write: %lu x %lu pixels at scale %lu\n.",
                      static_cast<unsigned long>(width), static_cast<unsigned long>(count / width),
                      static_cast<unsigned long>(scale));
        sayPath("", inputPath, text);
    } else if (!drawPicture(image.words.words, count, width, scale, picture) ||
               !(png = encodePng(picture, &pngSize))) {
        sayPath("Not enough memory to draw ", inputPath, "\n.");
    } else if (writePng(outputPath, png, pngSize)) {
        std::snprintf(
            text, sizeof text, ": %lu x %lu pixels, %lu of them transparent, drawn %lu x %lu.\n",
            static_cast<unsigned long>(width), static_cast<unsigned long>(count / width),
            static_cast<unsigned long>(picture.transparent),
            static_cast<unsigned long>(picture.width), static_cast<unsigned long>(picture.height));
        sayPath("", outputPath, text);
        status = kSuccess;
    }
    std::free(png);
    std::free(picture.rgba);
    releaseImageBuffer(image.words.words);
    return status;
}

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t **argv) { return runWithWideArguments(argc, argv, run); }
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
