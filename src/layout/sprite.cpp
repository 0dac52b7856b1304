// The sprite layout: VDP1 sprite data, 16-bit words or 4-bit or 8-bit pixels
// with a palette, cut into frames and padded to the widths VDP1 draws.
#include "layout/sprite.h"
#include "layout/run.h"
#include "output/sprite_writer.h"

#include <string>
#include <vector>

namespace {

const LayoutOption kSpriteOptions[] = {
    {"frame", kSize, nullptr, 1, 65535, "give WIDTHxHEIGHT, two numbers from 1 to 65535"},
    {"no-pad", kFlag, nullptr, 0, 0, ""},
    {"no-end-codes", kFlag, nullptr, 0, 0, ""},
};

const char kSpriteHelp[] =
    "Sprites (--layout=sprite):\n"
    "      --frame=WxH        cut the image into frames of W x H pixels\n"
    "      --no-pad           keep each frame's width (default: pad to 8k pixels)\n"
    "      --no-end-codes     let 15 (4bit) and 255 (8bit) be colours, for sprites\n"
    "                         drawn with end codes disabled\n";

} // namespace

SpriteRules spriteRulesOf(const LayoutJob &job) {
    SpriteRules rules;
    rules.format = job.format;
    rules.transparency = job.transparency;
    if (const OptionValue *frame = job.option("frame")) {
        rules.frameWidth = frame->number;
        rules.frameHeight = frame->height;
    }
    rules.pad = !job.option("no-pad");
    rules.endCodes = !job.option("no-end-codes");
    return rules;
}

namespace {

PaletteRoom spritePaletteRoom(const LayoutJob &job) {
    PaletteRoom room;
    const bool endCodes = spriteRulesOf(job).endCodes;
    room.colours = coloursHeld(job.format, endCodes);
    room.givenEntries = paletteSizeOf(job.format);
    room.endCode = endCodes;
    room.held = std::string(formatName(job.format)) + "'s " + std::to_string(room.givenEntries);
    return room;
}

// Says why the image could not be made, where result says it was not:
// false after the message.
bool saidSprite(const char *path, SpriteResult result, const PngImage &png,
                const SpriteRules &rules, const char *paletteFile, SpriteImage &sprite) {
    char text[300];
    switch (result) {
    case kSpriteMade:
        return true;
    case kSpriteNotWholeFrames:
        std::snprintf(text, sizeof text,
                      "%lu x %lu pixels are not a whole number of %lu x %lu frames",
                      static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height),
                      static_cast<unsigned long>(rules.frameWidth),
                      static_cast<unsigned long>(rules.frameHeight));
        break;
    case kSpriteTooManyColours: {
        const unsigned held = coloursHeld(rules.format, rules.endCodes);
        const unsigned without = coloursHeld(rules.format, false);
        int n = std::snprintf(text, sizeof text,
                              "%u colours; %s holds %u besides the transparent pixel",
                              sprite.colours, formatName(rules.format), held);
        // The common case of 16-colour Saturn art: it fits once the end code
        // may be a colour.
        if (rules.endCodes && sprite.colours <= without && n > 0)
            n += std::snprintf(
                text + n, sizeof text - size_t(n),
                ", or %u with --no-end-codes (for sprites drawn with end codes disabled)", without);
        if (n > 0 && size_t(n) < sizeof text)
            std::snprintf(text + n, sizeof text - size_t(n), ": give --reduce to reduce them");
        break;
    }
    case kSpriteColourMissing:
        complainAbout(path, missingColourText(png, sprite.report, paletteFile,
                                              *rules.colours.palette, paletteSizeOf(rules.format)));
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

bool makeSpriteData(const char *path, const PngImage &png, const SpriteRules &rules,
                    const char *paletteFile, SpriteImage &sprite) {
    return saidSprite(path, makeSprite(sourceOf(png), rules, sprite), png, rules, paletteFile,
                      sprite);
}

// What the image's size alone decides, judged before its pixels are
// decoded (the PNG decoder asks once it has read the size).
struct SizeJudge {
    const char *path;
    const SpriteRules *rules;
    const PngImage *png; // its size, as the file's header gives it
};

bool sizeFits(uint32_t width, uint32_t height, const void *context) {
    const SizeJudge &judge = *static_cast<const SizeJudge *>(context);
    SpriteImage sprite;
    return saidSprite(judge.path, spriteFits(width, height, *judge.rules, sprite), *judge.png,
                      *judge.rules, nullptr, sprite);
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
            complainAbout(
                input,
                "warning: " + std::string(sprite.vanished.size() == 1 ? "frame " : "frames ") +
                    frameList(sprite.vanished) + " of " + std::to_string(layout.frames()) +
                    (sprite.vanished.size() == 1 ? " is" : " are") +
                    " wholly transparent: " + (sprite.vanished.size() == 1 ? "its" : "their") +
                    " alpha is below " + threshold);
    }
    if (layout.size > kVdp1MemoryBytes) {
        std::snprintf(text, sizeof text,
                      "warning: its data is %llu bytes, more than VDP1's 512 KiB of video memory",
                      static_cast<unsigned long long>(layout.size));
        complainAbout(input, text);
    }
}

// The sprite's picture: every frame at its padded width, the frames as they
// stand in the sheet.
bool drawSprite(const char *path, const SpriteImage &sprite, uint32_t scale, Buffer &png) {
    const FrameLayout &layout = sprite.layout;
    return drawPreview(
        path, uint64_t(layout.framesAcross) * layout.width,
        uint64_t(layout.framesDown) * layout.height, scale,
        [&](uint32_t x, uint32_t y) {
            return spritePixelWord(sprite,
                                   (y / layout.height) * layout.framesAcross + x / layout.width,
                                   x % layout.width, y % layout.height);
        },
        png);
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
    complainAbout(path,
                  sizes + plural(layout.frames(), "frame", "frames") + frame +
                      plural(sprite.colours, "colour", "colours") + "; " +
                      paletteChoiceText(sprite.format, sprite.verdict, paletteFile) +
                      reductionText(sprite.report, paletteFile != nullptr) + "; " +
                      plural(sprite.counts.partialAlpha, "pixel", "pixels") +
                      " of partial alpha made transparent; " +
                      plural(sprite.counts.nearBlack, "near-black pixel", "near-black pixels") +
                      " made transparent; " + plural(layout.size, "byte", "bytes") + " of data");
}

int runSprite(const LayoutJob &job) {
    const char *input = job.inputs[0];
    SpriteRules rules = spriteRulesOf(job);
    RunStart start;
    const SizeJudge judge = {input, &rules, &start.png};
    const int refused =
        startRun(job, outputsOf(job, kSpriteForms, kSpriteFormCount, job.format != kFormatRgb),
                 spritePaletteRoom(job), {sizeFits, &judge}, start);
    if (refused >= 0)
        return refused;
    rules.colours = colourRulesOf(job, start.given());
    SpriteImage sprite;
    if (!makeSpriteData(input, start.png, rules, job.palettePath, sprite))
        return kFailure;
    start.png = PngImage(); // the pixels are in the sprite data now
    if (job.verbose && sprite.format == kFormatRgb)
        sprite.colours =
            countColours(sprite.data.words(), static_cast<uint32_t>(sprite.layout.size / 2));
    warnAbout(input, sprite, rules.transparency);
    Buffer preview;
    if (job.previewPath && !drawSprite(input, sprite, job.scale, preview))
        return kFailure;
    const int status = writeRun(start.outputs, kSpriteForms, kSpriteFormCount, sprite, input,
                                preview, job.palettePath);
    if (status == kSuccess && job.verbose)
        sayWhatWasMade(input, sprite, job.palettePath);
    return status;
}

} // namespace

extern const Layout kSpriteLayout;
const Layout kSpriteLayout = {
    "sprite",
    nullptr,
    "[OPTION]... INPUT.png",
    "VDP1 sprites (default)",
    kSpriteHelp,
    kSpriteOptions,
    sizeof kSpriteOptions / sizeof kSpriteOptions[0],
    false,
    "missing input file: give a PNG image",
    nullptr,
    spritePaletteRoom,
    runSprite,
};
