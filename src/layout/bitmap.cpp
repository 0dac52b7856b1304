// The bitmap layout: a VDP2 scroll screen of one bitmap.
#include "layout/bitmap.h"
#include "layout/run.h"
#include "output/background_writer.h"

#include <string>

namespace {

const char *const kBitmapWords[] = {"512x256", "512x512", "1024x256", "1024x512", nullptr};
const BitmapSize kBitmapSizes[] = {kBitmap512x256, kBitmap512x512, kBitmap1024x256,
                                   kBitmap1024x512};

const LayoutOption kBitmapOptions[] = {
    {"palette-base", kNumber, nullptr, 0, 127, "give a palette number from 0 to 127"},
    {"bitmap", kWord, kBitmapWords, 0, 0, "give 512x256, 512x512, 1024x256 or 1024x512"},
};

const char kBitmapHelp[] =
    "Bitmaps (--layout=bitmap):\n"
    "      --bitmap=WxH       512x256, 512x512, 1024x256 or 1024x512 (default:\n"
    "                         the smallest that holds the image)\n";

} // namespace

BitmapRules bitmapRulesOf(const LayoutJob &job) {
    BitmapRules rules;
    rules.format = job.format;
    rules.transparency = job.transparency;
    if (const OptionValue *v = job.option("bitmap"))
        rules.size = kBitmapSizes[v->number];
    if (const OptionValue *v = job.option("palette-base"))
        rules.paletteBase = v->number;
    return rules;
}

namespace {

// A bitmap's palette is a bank of 256 colours in colour RAM.
bool checkBitmap(const LayoutJob &job, std::string &why) {
    return paletteBaseFits(job, false, why);
}

PaletteRoom bitmapPaletteRoom(const LayoutJob &job) {
    PaletteRoom room;
    room.colours = coloursHeld(job.format, false);
    room.givenEntries = paletteSizeOf(job.format);
    room.held = std::string(formatName(job.format)) + "'s " + std::to_string(room.givenEntries);
    return room;
}

// Says why the image could not be made, where result says it was not:
// false after the message.
bool saidBitmap(const char *path, BitmapResult result, const PngImage &png,
                const BitmapRules &rules, const char *paletteFile, BitmapImage &bitmap) {
    char text[300];
    switch (result) {
    case kBitmapMade:
        return true;
    case kBitmapTooLarge:
        if (rules.size == kBitmapAuto)
            std::snprintf(
                text, sizeof text,
                "%lu x %lu pixels, more than a bitmap of 1024 x 512 holds: give --layout=cells",
                static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height));
        else
            std::snprintf(
                text, sizeof text, "%lu x %lu pixels, more than a bitmap of %lu x %lu holds",
                static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height),
                static_cast<unsigned long>(bitmap.width),
                static_cast<unsigned long>(bitmap.height));
        break;
    case kBitmapPastVram:
        std::snprintf(
            text, sizeof text,
            "a bitmap of %lu x %lu at %s is %llu bytes, more than VDP2's 512 KiB of video memory",
            static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height),
            formatName(rules.format), static_cast<unsigned long long>(bitmap.bytes()));
        break;
    case kBitmapTooManyColours:
        std::snprintf(
            text, sizeof text,
            "%u colours; %s holds %u besides the transparent pixel: give --reduce to reduce "
            "them",
            bitmap.colours, formatName(rules.format), coloursHeld(rules.format, false));
        break;
    case kBitmapColourMissing:
        complainAbout(path, missingColourText(png, bitmap.report, paletteFile,
                                              *rules.colours.palette, paletteSizeOf(rules.format)));
        return false;
    case kBitmapNoMemory:
        std::snprintf(text, sizeof text, "not enough memory");
        break;
    }
    complainAbout(path, text);
    return false;
}

bool makeBitmapData(const char *path, const PngImage &png, const BitmapRules &rules,
                    const char *paletteFile, BitmapImage &bitmap) {
    return saidBitmap(path, makeBitmap(sourceOf(png), rules, bitmap), png, rules, paletteFile,
                      bitmap);
}

// What the image's size alone decides, judged before its pixels are
// decoded (the PNG decoder asks once it has read the size).
struct SizeJudge {
    const char *path;
    const BitmapRules *rules;
    const PngImage *png; // its size, as the file's header gives it
};

bool sizeFits(uint32_t width, uint32_t height, const void *context) {
    const SizeJudge &judge = *static_cast<const SizeJudge *>(context);
    BitmapImage bitmap;
    return saidBitmap(judge.path, bitmapFits(width, height, *judge.rules, bitmap), *judge.png,
                      *judge.rules, nullptr, bitmap);
}

int runBitmap(const LayoutJob &job) {
    const char *input = job.inputs[0];
    BitmapRules rules = bitmapRulesOf(job);
    RunStart start;
    const SizeJudge judge = {input, &rules, &start.png};
    const int refused =
        startRun(job, outputsOf(job, kBitmapForms, kBitmapFormCount, job.format != kFormatRgb),
                 bitmapPaletteRoom(job), {sizeFits, &judge}, start);
    if (refused >= 0)
        return refused;
    rules.colours = colourRulesOf(job, start.given());
    BitmapImage bitmap;
    if (!makeBitmapData(input, start.png, rules, job.palettePath, bitmap))
        return kFailure;
    start.png = PngImage();
    Buffer preview;
    if (job.previewPath &&
        !drawPreview(
            input, bitmap.imageWidth, bitmap.imageHeight, job.scale,
            [&](uint32_t x, uint32_t y) { return bitmapPixelWord(bitmap, x, y); }, preview))
        return kFailure;
    const int status = writeRun(start.outputs, kBitmapForms, kBitmapFormCount, bitmap, input,
                                preview, job.palettePath);
    if (status == kSuccess && job.verbose) {
        char text[200];
        std::snprintf(text, sizeof text, "%lu x %lu pixels in a bitmap of %lu x %lu; ",
                      static_cast<unsigned long>(bitmap.imageWidth),
                      static_cast<unsigned long>(bitmap.imageHeight),
                      static_cast<unsigned long>(bitmap.width),
                      static_cast<unsigned long>(bitmap.height));
        complainAbout(input, text + plural(bitmap.colours, "colour", "colours") + "; " +
                                 paletteChoiceText(rules.format, bitmap.verdict, job.palettePath) +
                                 reductionText(bitmap.report, start.paletteGiven) + "; " +
                                 plural(bitmap.bytes(), "byte", "bytes") + " of VRAM");
    }
    return status;
}

} // namespace

extern const Layout kBitmapLayout;
const Layout kBitmapLayout = {
    "bitmap",
    nullptr,
    "[OPTION]... INPUT.png",
    "a VDP2 bitmap",
    kBitmapHelp,
    kBitmapOptions,
    sizeof kBitmapOptions / sizeof kBitmapOptions[0],
    false,
    "missing input file: give a PNG image",
    checkBitmap,
    bitmapPaletteRoom,
    runBitmap,
};
