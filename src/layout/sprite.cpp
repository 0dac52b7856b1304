// The sprite layout: VDP1 sprite data, 16-bit words or 4-bit or 8-bit pixels
// with a palette, cut into frames and padded to the widths VDP1 draws.
#include "layout/sprite.h"
#include "layout/run.h"
#include "output/sprite_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const LayoutOption kSpriteOptions[] = {
    {"frame", kSize, nullptr, 1, 65535, "give WIDTHxHEIGHT, two numbers from 1 to 65535"},
    {"no-pad", kFlag, nullptr, 0, 0, ""},
    {"no-end-codes", kFlag, nullptr, 0, 0, ""},
    {"margin", kNumber, nullptr, 0, 65535, "give a number of pixels from 0 to 65535"},
    {"spacing", kNumber, nullptr, 0, 65535, "give a number of pixels from 0 to 65535"},
    {"frame-count", kNumber, nullptr, 1, 65535, "give a number of frames from 1 to 65535"},
};

const char kSpriteHelp[] =
    "Sprites (--layout=sprite):\n"
    "      --frame=WxH        cut the image into frames of W x H pixels\n"
    "      --margin=M         the sheet's frames start M pixels in from its edges\n"
    "      --spacing=S        S pixels between the sheet's frames\n"
    "      --frame-count=N    the sheet's first N frames (its last row not full)\n"
    "      --no-pad           keep each frame's width (default: pad to 8k pixels)\n"
    "      --no-end-codes     let 15 (4bit) and 255 (8bit) be colours, for sprites\n"
    "                         drawn with end codes disabled\n";

} // namespace

// A sheet cut as Tiled cuts a tile set's image: frames margin pixels in
// from the top and left edges, spacing pixels apart, as many whole ones as
// fit (the pixels after the last ignored), the first count of them.
struct SheetCut {
    bool given = false; // --margin, --spacing or --frame-count
    uint32_t margin = 0, spacing = 0, count = 0; // count 0: every frame that fits
    uint32_t across = 0, down = 0;               // the whole frames that fit
    uint64_t frames() const { return count ? count : uint64_t(across) * down; }
};

SheetCut sheetCutOf(const LayoutJob &job) {
    SheetCut cut;
    const OptionValue *margin = job.option("margin"), *spacing = job.option("spacing"),
                      *count = job.option("frame-count");
    cut.given = margin || spacing || count;
    cut.margin = margin ? margin->number : 0;
    cut.spacing = spacing ? spacing->number : 0;
    cut.count = count ? count->number : 0;
    return cut;
}

// The frames of w x h that fit across and down an image of the size, by
// Tiled's rule (size - margin + spacing) / (frame + spacing).
void fitFrames(uint32_t width, uint32_t height, uint32_t w, uint32_t h, SheetCut &cut) {
    const int64_t across = (int64_t(width) - cut.margin + cut.spacing) / (int64_t(w) + cut.spacing);
    const int64_t down = (int64_t(height) - cut.margin + cut.spacing) / (int64_t(h) + cut.spacing);
    cut.across = across > 0 ? static_cast<uint32_t>(across) : 0;
    cut.down = down > 0 ? static_cast<uint32_t>(down) : 0;
}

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
                const SpriteRules &rules, const char *paletteFile, SpriteImage &sprite,
                const SheetCut *cut = nullptr) {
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
    case kSpriteColourMissing: {
        // A cut sheet's pixel by its place in the sheet, not in the row of
        // frames the data was made of (png is the sheet).
        ColourReport report = sprite.report;
        if (cut && cut->given) {
            const uint32_t w = rules.frameWidth, h = rules.frameHeight, f = report.missingX / w;
            report.missingX = static_cast<uint32_t>(cut->margin + uint64_t(f % cut->across) * (uint64_t(w) + cut->spacing) +
                                                    report.missingX % w);
            report.missingY = static_cast<uint32_t>(cut->margin + uint64_t(f / cut->across) * (uint64_t(h) + cut->spacing) +
                                                    report.missingY);
        }
        complainAbout(path, missingColourText(png, report, paletteFile, *rules.colours.palette,
                                              paletteSizeOf(rules.format)));
        return false;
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

// The sprite made of png; messages about the image's pixels name them as
// they are in sheet (png itself, or the sheet its frames were cut from).
bool makeSpriteData(const char *path, const PngImage &png, const SpriteRules &rules,
                    const char *paletteFile, SpriteImage &sprite, const PngImage &sheet,
                    const SheetCut &cut) {
    return saidSprite(path, makeSprite(sourceOf(png), rules, sprite), sheet, rules, paletteFile,
                      sprite, &cut);
}

// What the image's size alone decides, judged before its pixels are
// decoded (the PNG decoder asks once it has read the size).
struct SizeJudge {
    const char *path;
    const SpriteRules *rules;
    const PngImage *png; // its size, as the file's header gives it
    SheetCut *cut;       // a sheet cut with margins, spacing or a count: its frames found here
};

// Whether a sheet cut with margins, spacing or a count has its frames:
// false after the message.
bool sheetHoldsFrames(const char *path, uint32_t width, uint32_t height, const SpriteRules &rules,
                      SheetCut &cut) {
    fitFrames(width, height, rules.frameWidth, rules.frameHeight, cut);
    const uint64_t fit = uint64_t(cut.across) * cut.down;
    if (fit && (!cut.count || cut.count <= fit))
        return true;
    char text[300];
    std::snprintf(text, sizeof text,
                  "%lu x %lu pixels hold %llu whole frame%s of %lu x %lu after a margin of %lu and a spacing of "
                  "%lu%s",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                  static_cast<unsigned long long>(fit), fit == 1 ? "" : "s",
                  static_cast<unsigned long>(rules.frameWidth), static_cast<unsigned long>(rules.frameHeight),
                  static_cast<unsigned long>(cut.margin), static_cast<unsigned long>(cut.spacing),
                  fit ? (", fewer than --frame-count=" + std::to_string(cut.count)).c_str() : "");
    complainAbout(path, text);
    return false;
}

bool sizeFits(uint32_t width, uint32_t height, const void *context) {
    const SizeJudge &judge = *static_cast<const SizeJudge *>(context);
    SpriteImage sprite;
    if (judge.cut->given) {
        // The frames are taken out of the sheet into a row of them, which
        // is what the data is made of.
        if (!sheetHoldsFrames(judge.path, width, height, *judge.rules, *judge.cut))
            return false;
        const uint64_t across = judge.cut->frames() * judge.rules->frameWidth;
        if (across > UINT32_MAX)
            return saidSprite(judge.path, kSpriteTooLarge, *judge.png, *judge.rules, nullptr, sprite);
        width = static_cast<uint32_t>(across);
        height = judge.rules->frameHeight;
    }
    return saidSprite(judge.path, spriteFits(width, height, *judge.rules, sprite), *judge.png,
                      *judge.rules, nullptr, sprite);
}

// The frames of a cut sheet side by side, in order, with their indices
// where the PNG has a palette: an image of whole frames, which the data is
// made of as any sheet's. False when there is not the memory.
bool cutSheet(const PngImage &sheet, const SpriteRules &rules, const SheetCut &cut, PngImage &row) {
    const uint32_t w = rules.frameWidth, h = rules.frameHeight;
    const uint64_t frames = cut.frames();
    row.width = static_cast<uint32_t>(frames * w); // sizeFits has judged it
    row.height = h;
    row.bitDepth = sheet.bitDepth;
    row.colourType = sheet.colourType;
    row.hasAlpha = sheet.hasAlpha;
    row.paletteEntries = sheet.paletteEntries;
    std::memcpy(row.palette, sheet.palette, sizeof row.palette);
    const unsigned channels = sheet.pixels.channels;
    row.pixels.width = row.width;
    row.pixels.height = h;
    row.pixels.channels = channels;
    row.pixels.storage = allocateItems(uint64_t(row.width) * h, channels);
    if (!row.pixels.storage.data)
        return false;
    const bool indexed = sheet.paletteEntries != 0;
    if (indexed) {
        row.indices = allocateItems(uint64_t(row.width) * h, 1);
        if (!row.indices.data)
            return false;
    }
    for (uint64_t f = 0; f < frames; ++f) {
        const uint64_t left = cut.margin + (f % cut.across) * (uint64_t(w) + cut.spacing);
        const uint64_t top = cut.margin + (f / cut.across) * (uint64_t(h) + cut.spacing);
        for (uint32_t y = 0; y < h; ++y) {
            const size_t from = size_t((top + y) * sheet.width + left), to = size_t(uint64_t(y) * row.width + f * w);
            std::memcpy(row.pixels.storage.bytes() + to * channels, sheet.pixels.pixels() + from * channels,
                        size_t(w) * channels);
            if (indexed)
                std::memcpy(row.indices.bytes() + to, sheet.indices.bytes() + from, w);
        }
    }
    return true;
}

bool checkSprite(const LayoutJob &job, std::string &why) {
    if (job.option("frame"))
        return true;
    for (const char *option : {"margin", "spacing", "frame-count"})
        if (job.option(option)) {
            why = std::string("option '--") + option + "' is for a sheet of frames: not without '--frame'";
            return false;
        }
    return true;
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

void sayWhatWasMade(const char *path, const SpriteImage &sprite, const char *paletteFile, const SheetCut &cut,
                    uint32_t sheetWidth, uint32_t sheetHeight) {
    const FrameLayout &layout = sprite.layout;
    char sizes[200];
    if (cut.given)
        // The sheet's own size, and how its frames were cut.
        std::snprintf(sizes, sizeof sizes, "%lu x %lu pixels cut with a margin of %lu and a spacing of %lu, %s; ",
                      static_cast<unsigned long>(sheetWidth), static_cast<unsigned long>(sheetHeight),
                      static_cast<unsigned long>(cut.margin), static_cast<unsigned long>(cut.spacing),
                      layout.width == layout.sourceWidth
                          ? "not padded"
                          : ("each frame padded to " + std::to_string(layout.width) + " x " +
                             std::to_string(layout.height))
                                .c_str());
    else if (layout.width == layout.sourceWidth)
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
    SheetCut cut = sheetCutOf(job);
    RunStart start;
    const SizeJudge judge = {input, &rules, &start.png, &cut};
    const int refused =
        startRun(job, outputsOf(job, kSpriteForms, kSpriteFormCount, job.format != kFormatRgb),
                 spritePaletteRoom(job), {sizeFits, &judge}, start);
    if (refused >= 0)
        return refused;
    rules.colours = colourRulesOf(job, start.given());
    // A cut sheet's frames in a row, the sheet kept for the messages.
    PngImage row;
    if (cut.given && !cutSheet(start.png, rules, cut, row)) {
        complainAbout(input, "not enough memory");
        return kFailure;
    }
    SpriteImage sprite;
    if (!makeSpriteData(input, cut.given ? row : start.png, rules, job.palettePath, sprite, start.png, cut))
        return kFailure;
    const uint32_t sheetWidth = start.png.width, sheetHeight = start.png.height;
    row = PngImage();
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
        sayWhatWasMade(input, sprite, job.palettePath, cut, sheetWidth, sheetHeight);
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
    checkSprite,
    spritePaletteRoom,
    runSprite,
};
