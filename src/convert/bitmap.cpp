#include "convert/bitmap.h"

#include <algorithm>
#include <cstring>

// A size not named in a test gets the smaller measure, so kBitmapAuto would give 512 x 256.
void bitmapDimensions(BitmapSize size, uint32_t &width, uint32_t &height) {
    width = size == kBitmap1024x256 || size == kBitmap1024x512 ? 1024 : 512;
    height = size == kBitmap512x512 || size == kBitmap1024x512 ? 512 : 256;
}

// Needs rules, width and height set beforehand. Both widths are even, so halving for 4 bits loses
// nothing.
uint64_t BitmapImage::bytes() const {
    const uint64_t pixels = uint64_t(width) * height;
    return rules.format == kFormatRgb ? 2 * pixels : rules.format == kFormat8Bit ? pixels : pixels / 2;
}

BitmapResult bitmapFits(uint32_t width, uint32_t height, const BitmapRules &rules,
                        BitmapImage &image) {
    image = BitmapImage();
    image.rules = rules;
    image.imageWidth = width;
    image.imageHeight = height;
    // The size asked for, or the smallest that holds the image; when none
    // does, width and height are the last size tried (the one asked for).
    bool fits = false;
    for (BitmapSize size : {kBitmap512x256, kBitmap512x512, kBitmap1024x256, kBitmap1024x512}) {
        if (rules.size != kBitmapAuto && size != rules.size)
            continue;
        bitmapDimensions(size, image.width, image.height);
        if (width <= image.width && height <= image.height) {
            image.size = size;
            fits = true;
            break;
        }
    }
    if (!fits)
        return kBitmapTooLarge;
    if (image.bytes() > 0x80000) // VDP2's 512 KiB of VRAM
        return kBitmapPastVram;
    return kBitmapMade;
}

namespace {

// What the steps of makeBitmap hand on to each other; the rules are the
// image's (image.rules).
struct BitmapWork {
    const SourceImage *source = nullptr;
    PaletteEntries entries;
    // Every pixel's word, 0x0000 when transparent.
    Buffer wordBuffer;
    uint16_t *words = nullptr;
    // The PNG's own indices kept; or, a palette given, each pixel's index
    // into it; else the colours numbered as they first appear.
    bool ownIndices = false;
    Buffer given;
    ColourNumbering numbering; // 32 KiB
};

// Every pixel's word (0x0000 when transparent), and for a palettised
// format whether a palette PNG's own indices can be kept.
bool readBitmapWords(BitmapWork &work, BitmapImage &image) {
    const SourceImage &source = *work.source;
    const BitmapRules &rules = image.rules;
    if (!source.isPaletteImage()) {
        if (!sourceWords(source, rules.transparency, work.wordBuffer, image.counts))
            return false;
        image.verdict.choice = rules.format == kFormatRgb ? kNoPalette : kNotAPaletteImage;
        work.words = work.wordBuffer.words();
        return true;
    }
    readPaletteEntries(source, rules.transparency, work.entries, image.counts);
    const size_t count = static_cast<size_t>(source.pixels->count()); // the indices are in memory
    work.wordBuffer = allocateItems(count, 2);
    if (!work.wordBuffer.data)
        return false;
    work.words = work.wordBuffer.words();
    for (size_t i = 0; i < count; ++i)
        work.words[i] = work.entries.word[source.indices[i]];
    if (rules.format != kFormatRgb) {
        const int colours =
            keepOwnIndices(work.entries, image.palette.entries, 0, image.verdict, image.palette);
        work.ownIndices = colours >= 0;
        image.colours = work.ownIndices ? static_cast<unsigned>(colours) : 0;
    }
    return true;
}

// The whole bitmap one block.
BlockGrid wholeGrid(const BitmapWork &work) {
    const PixelImage &pixels = *work.source->pixels;
    return {pixels.width, pixels.height, pixels.width, pixels.height};
}

// A palette given: each pixel's index into it; the palette is the one
// given, and the colours those of the entries the data uses.
BitmapResult mapToGivenPalette(BitmapWork &work, BitmapImage &image) {
    const ColourRules &colourRules = image.rules.colours;
    const PixelImage &pixels = *work.source->pixels;
    const size_t count = static_cast<size_t>(pixels.count()); // bitmapFits: at most 1024 x 512
    GivenMap map;
    work.given = allocateItems(count, 1);
    if (!work.given.data || !prepareGivenMap(*colourRules.palette, 0, image.palette.entries, map))
        return kBitmapNoMemory;
    switch (mapBlockToGiven(*work.source, work.words, wholeGrid(work), 0, 0, map,
                            colourRules.reduce, colourRules.dither, work.given.bytes(),
                            pixels.width, image.report)) {
    case kGivenMapped:
        break;
    case kGivenMissing:
        return kBitmapColourMissing;
    case kGivenNoMemory:
        return kBitmapNoMemory;
    }
    work.ownIndices = false;
    image.verdict.choice = kGivenPalette;
    image.colours = usedEntries(work.given.bytes(), count);
    for (unsigned e = 1; e < image.palette.entries; ++e)
        image.palette.words[e] = colourRules.palette->words[e];
    return kBitmapMade;
}

// Colours reduced (when there are more than the palette holds): the words
// replaced by the chosen colours', the PNG's own indices no more.
bool reduceBitmapColours(BitmapWork &work, BitmapImage &image) {
    const ColourRules &colourRules = image.rules.colours;
    const unsigned held = coloursHeld(image.rules.format, false);
    const unsigned most = colourRules.colours ? std::min(colourRules.colours, held) : held;
    if (!reduceWords(*work.source, work.words, wholeGrid(work), most, colourRules.dither,
                     image.report))
        return false;
    if (image.report.reduced) {
        work.ownIndices = false;
        image.verdict.choice = kReducedColours;
        std::fill(image.palette.words, image.palette.words + 256, 0);
    }
    return true;
}

// A palette made of the colours, numbered as they first appear, row by
// row; for rgb only the count.
BitmapResult numberBitmapColours(BitmapWork &work, BitmapImage &image) {
    const size_t count = static_cast<size_t>(work.source->pixels->count()); // at most 1024 x 512
    if (image.rules.format == kFormatRgb) {
        image.colours = countColours(work.words, count);
        return kBitmapMade;
    }
    bool room = true;
    const unsigned most = coloursHeld(image.rules.format, false);
    const uint16_t *words = work.words; // in a local: the numbering's byte stores could alias work
    for (size_t i = 0; i < count; ++i)
        room = numberColour(work.numbering, words[i], most, image.palette) && room;
    image.colours = work.numbering.colours;
    return room ? kBitmapMade : kBitmapTooManyColours;
}

// The data: the image at the top left, row by row, the rest transparent;
// each pixel its word, or its index (the one given, the PNG's own, or its
// colour's), 4bit two a byte, the left one high.
bool packBitmap(const BitmapWork &work, BitmapImage &image) {
    const ColourFormat format = image.rules.format;
    const PixelImage &pixels = *work.source->pixels;
    image.data = allocateBuffer(static_cast<size_t>(image.bytes()));
    if (!image.data.data)
        return false;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, static_cast<size_t>(image.bytes()));
    // In locals: the data's byte stores could alias work.
    const uint16_t *words = work.words;
    const unsigned char *given = work.given.bytes(), *indexOf = work.numbering.indexOf;
    const unsigned char *own = work.ownIndices ? work.source->indices : nullptr;
    const uint32_t width = image.width, imageWidth = pixels.width, imageHeight = pixels.height;
    for (uint32_t y = 0; y < imageHeight; ++y)
        for (uint32_t x = 0; x < imageWidth; ++x) {
            const size_t i = size_t(y) * imageWidth + x, at = size_t(y) * width + x;
            const uint16_t w = words[i];
            if (format == kFormatRgb) {
                std::memcpy(data + 2 * at, &w, 2);
                continue;
            }
            const unsigned index = !w ? 0 : given ? given[i] : own ? own[i] : indexOf[w & 0x7FFF];
            if (format == kFormat8Bit)
                data[at] = static_cast<unsigned char>(index);
            else
                data[at / 2] = static_cast<unsigned char>(data[at / 2] | (at % 2 ? index : index << 4));
        }
    return true;
}

} // namespace

BitmapResult makeBitmap(const SourceImage &source, const BitmapRules &rules, BitmapImage &image) {
    BitmapResult result = bitmapFits(source.pixels->width, source.pixels->height, rules, image);
    if (result != kBitmapMade)
        return result;
    image.palette.entries = paletteSizeOf(rules.format);
    BitmapWork work;
    work.source = &source;
    if (!readBitmapWords(work, image))
        return kBitmapNoMemory;
    if (rules.format != kFormatRgb && rules.colours.palette)
        result = mapToGivenPalette(work, image);
    else if (rules.format != kFormatRgb && rules.colours.reduce &&
             !reduceBitmapColours(work, image))
        result = kBitmapNoMemory;
    if (result == kBitmapMade &&
        (rules.format == kFormatRgb || (!work.ownIndices && !work.given.data)))
        result = numberBitmapColours(work, image);
    if (result != kBitmapMade)
        return result;
    return packBitmap(work, image) ? kBitmapMade : kBitmapNoMemory;
}

// Here x and y count within the whole bitmap, so the area beyond the picture can be read too.
uint16_t bitmapPixelWord(const BitmapImage &image, uint32_t x, uint32_t y) {
    const size_t at = size_t(y) * image.width + x;
    const unsigned char *data = image.data.bytes();
    switch (image.rules.format) {
    case kFormatRgb: {
        uint16_t word;
        std::memcpy(&word, data + 2 * at, 2);
        return word & 0x8000 ? word : 0;
    }
    case kFormat8Bit:
        return image.palette.words[data[at]];
    case kFormat4Bit:
        break;
    }
    return image.palette.words[at % 2 ? data[at / 2] & 15 : data[at / 2] >> 4];
}
