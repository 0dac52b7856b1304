/*
 * Fits a decoded picture into the top left of a fixed-size bitmap, stored as 16-bit words, bytes
 * or nibbles. makeBitmap picks the size first, since the byte count and the row stride depend on
 * it. It then turns the pixels into words, settles where the indices come from (the picture's own,
 * a given palette, or colours numbered as they appear, perhaps after reduction) and packs the data
 * last. bitmapPixelWord undoes the packing with the format, width and palette kept in the image.
 */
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

BitmapResult makeBitmap(const SourceImage &source, const BitmapRules &rules, BitmapImage &image) {
    image = BitmapImage();
    image.rules = rules;
    const PixelImage &pixels = *source.pixels;
    const ColourFormat format = rules.format;
    image.imageWidth = pixels.width;
    image.imageHeight = pixels.height;
    bool fits = false;
    // Tried from the smallest up, the first that holds the picture wins: 300 x 400 gets 512 x 512,
    // 600 x 300 gets 1024 x 512. A size set by the rules is the only one tried.
    for (BitmapSize size : {kBitmap512x256, kBitmap512x512, kBitmap1024x256, kBitmap1024x512}) {
        if (rules.size != kBitmapAuto && size != rules.size)
            continue;
        bitmapDimensions(size, image.width, image.height);
        if (pixels.width <= image.width && pixels.height <= image.height) {
            image.size = size;
            fits = true;
            break;
        }
    }
    if (!fits)
        return kBitmapTooLarge;
    // 0x80000 is 524288 bytes: 16-bit data just fits at 512 x 512 or 1024 x 256, but 1024 x 512
    // needs twice that and is refused.
    if (image.bytes() > 0x80000)
        return kBitmapPastVram;
    image.palette.entries = paletteSizeOf(format);

    // Every pixel's word (0x0000 when transparent), and for a palettised
    // format its index: the PNG's own where they can be kept, else the
    // colours numbered as they first appear, row by row.
    const uint32_t count = pixels.count();
    const bool paletteImage = source.isPaletteImage();
    PaletteEntries entries;
    Buffer wordBuffer;
    bool ownIndices = false;
    if (paletteImage) {
        readPaletteEntries(source, rules.transparency, entries, image.counts);
        wordBuffer = allocateBuffer(size_t(count) * 2);
        if (!wordBuffer.data)
            return kBitmapNoMemory;
        for (uint32_t i = 0; i < count; ++i)
            wordBuffer.words()[i] = entries.word[source.indices[i]];
        if (format != kFormatRgb) {
            // A negative result means the indices cannot be kept; otherwise it is the number of
            // colours.
            const int colours = keepOwnIndices(entries, image.palette.entries, 0, image.verdict, image.palette);
            ownIndices = colours >= 0;
            image.colours = ownIndices ? static_cast<unsigned>(colours) : 0;
        }
    } else {
        if (!sourceWords(source, rules.transparency, wordBuffer, image.counts))
            return kBitmapNoMemory;
        image.verdict.choice = format == kFormatRgb ? kNoPalette : kNotAPaletteImage;
    }
    uint16_t *words = wordBuffer.words();

    // Colours reduced, or mapped to the palette given: the whole bitmap one
    // block.
    const ColourRules &colourRules = rules.colours;
    const BlockGrid grid = {pixels.width, pixels.height, pixels.width, pixels.height};
    Buffer given;
    if (format != kFormatRgb && colourRules.palette) {
        GivenMap map;
        given = allocateBuffer(count);
        if (!given.data || !prepareGivenMap(*colourRules.palette, 0, image.palette.entries, map))
            return kBitmapNoMemory;
        switch (mapBlockToGiven(source, words, grid, 0, 0, map, colourRules.reduce, colourRules.dither,
                                given.bytes(), pixels.width, image.report)) {
        case kGivenMapped:
            break;
        case kGivenMissing:
            return kBitmapColourMissing;
        case kGivenNoMemory:
            return kBitmapNoMemory;
        }
        ownIndices = false;
        image.verdict.choice = kGivenPalette;
        image.colours = usedEntries(given.bytes(), count); // the colours the data uses
        // Entry 0 is left out: it belongs to the transparent pixel.
        for (unsigned e = 1; e < image.palette.entries; ++e)
            image.palette.words[e] = colourRules.palette->words[e];
    } else if (format != kFormatRgb && colourRules.reduce) {
        const unsigned held = coloursHeld(format, false);
        // A request of 0 means all the format holds, and a larger one is cut to that.
        const unsigned most = colourRules.colours ? std::min(colourRules.colours, held) : held;
        if (!reduceWords(source, words, grid, most, colourRules.dither, image.report))
            return kBitmapNoMemory;
        // Once colours are reduced, the source's indices no longer match the words, and the
        // palette keepOwnIndices may have filled is cleared for the new numbering. Without a
        // reduction, kept indices stay in use.
        if (image.report.reduced) {
            ownIndices = false;
            image.verdict.choice = kReducedColours;
            std::fill(image.palette.words, image.palette.words + 256, 0);
        }
    }
    ColourNumbering numbering;
    if (format != kFormatRgb && !ownIndices && !given.data) {
        bool room = true;
        const unsigned most = coloursHeld(format, false);
        for (uint32_t i = 0; i < count; ++i)
            room = numberColour(numbering, words[i], most, image.palette) && room;
        image.colours = numbering.colours;
        if (!room)
            return kBitmapTooManyColours;
    } else if (format == kFormatRgb) {
        image.colours = countColours(words, count);
    }

    image.data = allocateBuffer(static_cast<size_t>(image.bytes()));
    if (!image.data.data)
        return kBitmapNoMemory;
    unsigned char *data = image.data.bytes();
    // Pixels outside the picture stay 0, and the 4-bit case below needs cleared bytes to OR its
    // nibbles into.
    std::memset(data, 0, static_cast<size_t>(image.bytes()));
    for (uint32_t y = 0; y < pixels.height; ++y)
        for (uint32_t x = 0; x < pixels.width; ++x) {
            // The picture and the bitmap have different strides: in a 300-wide picture on a
            // 512-wide bitmap, pixel (2, 1) is read at 302 and written at 514.
            const size_t i = size_t(y) * pixels.width + x, at = size_t(y) * image.width + x;
            const uint16_t w = words[i];
            if (format == kFormatRgb) {
                std::memcpy(data + 2 * at, &w, 2);
                continue;
            }
            const unsigned index = !w           ? 0
                                   : given.data ? given.bytes()[i]
                                   : ownIndices ? source.indices[i]
                                                : numbering.indexOf[w & 0x7FFF];
            // With 4 bits, the even pixel takes the high nibble: 514 and 515 share byte 257.
            if (format == kFormat8Bit)
                data[at] = static_cast<unsigned char>(index);
            else
                data[at / 2] = static_cast<unsigned char>(data[at / 2] | (at % 2 ? index : index << 4));
        }
    return kBitmapMade;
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
