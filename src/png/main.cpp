// quarvo-png: converts a PNG image into Saturn pixel words, written as a
// binary image or as a C array, byte for byte as quarvo writes them. The
// arguments, messages and exit statuses are quarvo's; only the input and
// the transparency rule differ.
#include "cli/driver.h"
#include "io/console.h"
#include "io/entry.h"
#include "read/png_decode.h"

#include <cstdio>

namespace {

// Every line within 79 columns, for an 80-column console.
const char kUsage[] =
    "Quarvo-PNG (v0.25) Saturn Image converter for PNG images, by the Quarvo\n"
    "developers.\n\n"
    "    Usage: quarvo-png Filein.png Fileout.bin Sprite Type [Array Name]\n"
    "        Filein.png is the name of a PNG image.\n"
    "        Fileout.Bin is the name of Saturn image to save.\n"
    "        Sprite is TRUE or FALSE. With TRUE, pixels whose alpha is below 128 are\n"
    "        transparent; in an image without alpha, black pixels are.\n"
    "        Type is BIN or C. BIN produces a binary file, C produces a C array.\n"
    "        [Array Name] is the name of the C array. Only needed for C array files.\n";

bool convertPng(LoadedFile &input, const Settings &settings, ConvertedImage &image) {
    const char *inputPath = settings.inputPath;
    PngImage png;
    // The alpha rule needs alpha; everything else needs only the colour.
    PngRequest request;
    request.alpha = settings.spriteMode;
    switch (decodePng(input.bytes(), input.size, request, png)) {
    case kPngDecoded:
        image = convertPixelImage(png.pixels, settings.spriteMode);
        if (image.count && !image.words)
            break;
        return true;
    case kPngNotPng:
        sayPath("", inputPath, " is not a PNG image\n.");
        return false;
    case kPngDamaged: {
        char why[160];
        std::snprintf(why, sizeof why, " is a damaged PNG image: %s\n.", pngFaultText(png).c_str());
        sayPath("", inputPath, why);
        return false;
    }
    case kPngTooLarge: {
        char why[160];
        std::snprintf(why, sizeof why, " is too large to convert: %lu x %lu pixels, %s\n.",
                      static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height),
                      pngFaultText(png).c_str());
        sayPath("", inputPath, why);
        return false;
    }
    case kPngNoMemory:
    case kPngRefused: // not asked for
        break;
    }
    sayPath("Not enough memory to convert ", inputPath, "\n.");
    return false;
}

int programMain(int argc, char **argv, const OutputRules &outputRules) {
    // A PNG is never what its conversion should replace.
    const ClassicProgram quarvoPng = {kUsage, convertPng, true};
    return runConverter(argc, argv, quarvoPng, outputRules);
}

const Program kPngProgram = {programMain, "Not enough memory for the command line\n", false};

} // namespace

QUARVO_ENTRY(kPngProgram)
