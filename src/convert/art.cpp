#include "convert/art.h"

#include <cstring>
#include <utility>

namespace {

const uint64_t kMostDataBytes = uint64_t(1) << 31;

unsigned endCodeOf(ArtFormat format) { return format == kArt4Bit ? 15 : 255; }

unsigned paletteSizeOf(ArtFormat format) {
    return format == kArt4Bit ? 16 : format == kArt8Bit ? 256 : 0;
}

uint64_t rowBytesOf(ArtFormat format, uint32_t width) {
    switch (format) {
    case kArtRgb:
        return uint64_t(width) * 2;
    case kArt4Bit:
        return (uint64_t(width) + 1) / 2; // an odd row ends on a whole byte
    case kArt8Bit:
        break;
    }
    return width;
}

bool nearBlack(const unsigned char *p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }

// Whether a colour is made transparent by the key or the black rule.
bool ruledTransparent(const ArtRules &rules, const unsigned char *rgb) {
    return (rules.keyed && std::memcmp(rgb, rules.key, 3) == 0) ||
           (rules.blackTransparent && nearBlack(rgb));
}

// Every pixel of the image as its word, 0x0000 for the transparent ones,
// counting what the rules made transparent. Without a colour rule, the
// conversion room's loops do it: the alpha rule is its sprite mode.
bool sourceWords(const PixelImage &pixels, const ArtRules &rules, ArtImage &image, Buffer &words) {
    const uint32_t count = pixels.count();
    const unsigned char *p = pixels.pixels();
    const unsigned step = pixels.channels;
    if (step == 4)
        for (uint32_t i = 0; i < count; ++i)
            image.partialAlpha += unsigned(p[4 * i + 3] - 1) < 127;
    if (!rules.keyed && !rules.blackTransparent) {
        ConvertedImage converted = convertPixelImage(pixels, step == 4);
        words = std::move(converted.storage);
        return converted.words != nullptr;
    }
    words = allocateBuffer(size_t(count) * 2);
    if (!words.data)
        return false;
    uint16_t *out = words.words();
    for (uint32_t i = 0; i < count; ++i, p += step) {
        if (step == 4 && p[3] < 128) {
            out[i] = 0;
        } else if (ruledTransparent(rules, p)) {
            image.nearBlack += nearBlack(p);
            out[i] = 0;
        } else {
            out[i] = static_cast<uint16_t>(saturnColour(p[0], p[1], p[2]) | 0x8000);
        }
    }
    return true;
}

// Calls visit(frame, y, sourceOffset) for every row of every frame in the
// order the data holds them: frame by frame, each row by row; sourceOffset
// is the place of the row's first pixel in the image.
template <typename Visit>
void forEachFrameRow(const ArtImage &image, uint32_t imageWidth, Visit visit) {
    for (uint32_t fy = 0; fy < image.framesDown; ++fy)
        for (uint32_t fx = 0; fx < image.framesAcross; ++fx)
            for (uint32_t y = 0; y < image.height; ++y)
                visit(fy * image.framesAcross + fx, y,
                      (size_t(fy) * image.height + y) * imageWidth +
                          size_t(fx) * image.sourceWidth);
}

} // namespace

unsigned countArtColours(const uint16_t *words, uint32_t count) {
    unsigned char seen[32768 / 8] = {};
    unsigned colours = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!words[i])
            continue;
        const unsigned c = words[i] & 0x7FFF;
        if (!(seen[c >> 3] & (1u << (c & 7)))) {
            seen[c >> 3] = static_cast<unsigned char>(seen[c >> 3] | (1u << (c & 7)));
            ++colours;
        }
    }
    return colours;
}

namespace {

// A palette image's entries: each one's word (0x0000 when transparent) and
// how many pixels use it; the rules' counts of what they made transparent.
struct Entries {
    uint16_t word[256] = {};
    uint32_t uses[256] = {};
};

void readEntries(const ArtSource &source, const ArtRules &rules, ArtImage &image,
                 Entries &entries, uint16_t *words) {
    bool partial[256] = {}, ruled[256] = {};
    for (unsigned e = 0; e < source.paletteEntries; ++e) {
        const unsigned char *c = source.palette[e];
        if (c[3] < 128)
            partial[e] = c[3] != 0;
        else if (ruledTransparent(rules, c))
            ruled[e] = nearBlack(c);
        else
            entries.word[e] = static_cast<uint16_t>(saturnColour(c[0], c[1], c[2]) | 0x8000);
    }
    const uint32_t count = source.pixels->count();
    if (words) { // 16-bit data: every pixel's word
        for (uint32_t i = 0; i < count; ++i) {
            ++entries.uses[source.indices[i]];
            words[i] = entries.word[source.indices[i]];
        }
    } else {
        for (uint32_t i = 0; i < count; ++i)
            ++entries.uses[source.indices[i]];
    }
    for (unsigned e = 0; e < 256; ++e) {
        image.partialAlpha += partial[e] ? entries.uses[e] : 0;
        image.nearBlack += ruled[e] ? entries.uses[e] : 0;
    }
}

// Whether a palette image's own indices can be kept: the transparent pixels
// all use entry 0 and no opaque pixel does, every index fits, and none is
// the end code while end codes are on. Sets the choice either way, and the
// palette when they can.
bool keepOwnIndices(const Entries &entries, const ArtRules &rules, ArtImage &image) {
    const unsigned paletteSize = paletteSizeOf(rules.format);
    for (unsigned e = 0; e < 256; ++e) {
        if (!entries.uses[e])
            continue;
        const bool transparent = entries.word[e] == 0;
        PaletteChoice fault = kOwnIndices;
        if (e == 0 && !transparent)
            fault = kOpaqueEntryZero;
        else if (e != 0 && transparent)
            fault = kTransparentEntry;
        else if (e >= paletteSize)
            fault = kIndexTooLarge;
        else if (rules.endCodes && e == endCodeOf(rules.format))
            fault = kEndCodeUsed;
        if (fault != kOwnIndices) {
            image.choice = fault;
            image.choiceIndex = e;
            return false;
        }
    }
    image.choice = kOwnIndices;
    uint16_t used[256];
    unsigned usedCount = 0;
    for (unsigned e = 1; e < paletteSize; ++e) {
        image.palette[e] = entries.word[e];
        if (entries.uses[e])
            used[usedCount++] = entries.word[e];
    }
    // Colours, as for a palette made anew: two entries of one Saturn colour
    // are one colour.
    image.colours = countArtColours(used, usedCount);
    return true;
}

// Numbers colours from 1 in the order they first appear in the data:
// indexOf[colour] is a colour's index. The end code is never reached while
// end codes are on, as the format then holds one colour fewer. False when
// there are more than the format holds; image.colours says how many there
// are.
struct Numbering {
    unsigned char indexOf[32768] = {};
    unsigned next = 1;
};

bool number(Numbering &n, uint16_t word, const ArtRules &rules, ArtImage &image) {
    const unsigned colour = word & 0x7FFF;
    if (!word || n.indexOf[colour])
        return true;
    ++image.colours;
    if (image.colours > artColoursHeld(rules.format, rules.endCodes)) {
        n.indexOf[colour] = 1; // counted; the image is refused anyway
        return false;
    }
    n.indexOf[colour] = static_cast<unsigned char>(n.next);
    image.palette[n.next++] = word;
    return true;
}

} // namespace

const char *artFormatName(ArtFormat format) {
    return format == kArt4Bit ? "4bit" : format == kArt8Bit ? "8bit" : "rgb";
}

unsigned artColoursHeld(ArtFormat format, bool endCodes) {
    switch (format) {
    case kArt4Bit:
        return endCodes ? 14 : 15;
    case kArt8Bit:
        return endCodes ? 254 : 255;
    case kArtRgb:
        break;
    }
    return 32768;
}

bool fitsOneSprite(uint32_t width, uint32_t height) { return width <= 504 && height <= 255; }

ArtResult makeArt(const ArtSource &source, const ArtRules &rules, ArtImage &image) {
    image = ArtImage();
    const PixelImage &pixels = *source.pixels;
    image.format = rules.format;
    image.endCodes = rules.endCodes;
    image.sourceWidth = rules.frameWidth ? rules.frameWidth : pixels.width;
    image.height = rules.frameHeight ? rules.frameHeight : pixels.height;
    if (!image.sourceWidth || !image.height || pixels.width % image.sourceWidth ||
        pixels.height % image.height)
        return kArtNotWholeFrames;
    image.framesAcross = pixels.width / image.sourceWidth;
    image.framesDown = pixels.height / image.height;
    image.width = rules.pad ? (image.sourceWidth + 7) / 8 * 8 : image.sourceWidth;
    if (image.width < image.sourceWidth) // a width within 7 of 2^32
        return kArtTooLarge;

    const uint64_t frameBytes = (rowBytesOf(rules.format, image.width) * image.height + 7) / 8 * 8;
    if (frameBytes > kMostDataBytes || frameBytes * image.frames() > kMostDataBytes)
        return kArtTooLarge;
    image.frameBytes = static_cast<uint32_t>(frameBytes);
    image.size = frameBytes * image.frames();
    image.paletteEntries = paletteSizeOf(rules.format);

    // Each pixel's word (0x0000 when transparent), and for a palettised
    // format each pixel's index: for a palette image by its entry,
    // entryIndex, else by its colour, numbering.indexOf.
    const uint32_t count = pixels.count();
    const bool paletteImage = source.paletteEntries && source.indices;
    Entries entries;
    uint16_t entryIndex[256] = {};
    Buffer words;
    bool ownIndices = false;
    if (paletteImage) {
        // Palettised data needs only each entry's index.
        if (rules.format == kArtRgb) {
            words = allocateBuffer(size_t(count) * 2);
            if (!words.data)
                return kArtNoMemory;
        }
        readEntries(source, rules, image, entries, words.words());
        if (rules.format != kArtRgb)
            ownIndices = keepOwnIndices(entries, rules, image);
        if (ownIndices)
            for (unsigned e = 0; e < 256; ++e)
                entryIndex[e] = static_cast<uint16_t>(entries.word[e] ? e : 0);
    } else {
        if (!sourceWords(pixels, rules, image, words))
            return kArtNoMemory;
        image.choice = rules.format == kArtRgb ? kNoPalette : kNotAPaletteImage;
    }
    const uint16_t *word = words.words(); // null for palettised data of a palette image

    Numbering numbering; // 32 KiB
    if (rules.format != kArtRgb && !ownIndices) {
        bool fits = true;
        bool seen[256] = {};
        unsigned unseen = 0; // the entries in use not met yet
        for (unsigned e = 0; e < 256; ++e)
            unseen += entries.uses[e] != 0;
        forEachFrameRow(image, pixels.width, [&](uint32_t, uint32_t, size_t row) {
            if (paletteImage) { // an entry's colour is numbered when the entry first appears
                for (uint32_t x = 0; x < image.sourceWidth && unseen; ++x) {
                    const unsigned e = source.indices[row + x];
                    if (seen[e])
                        continue;
                    seen[e] = true;
                    --unseen;
                    fits = number(numbering, entries.word[e], rules, image) && fits;
                }
            } else {
                for (uint32_t x = 0; x < image.sourceWidth; ++x)
                    fits = number(numbering, word[row + x], rules, image) && fits;
            }
        });
        if (!fits)
            return kArtTooManyColours;
        if (paletteImage)
            for (unsigned e = 0; e < 256; ++e)
                entryIndex[e] = entries.word[e] ? numbering.indexOf[entries.word[e] & 0x7FFF] : 0;
    }

    const size_t rowBytes = static_cast<size_t>(rowBytesOf(rules.format, image.width));
    if (rules.format == kArtRgb && image.framesAcross == 1 && image.width == image.sourceWidth &&
        image.frameBytes == rowBytes * image.height) {
        image.data = std::move(words); // the words are the data as they stand
        return kArtMade;
    }
    image.data = allocateBuffer(static_cast<size_t>(image.size));
    if (!image.data.data)
        return kArtNoMemory;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, static_cast<size_t>(image.size)); // the padding and the fill
    const uint32_t w = image.sourceWidth;
    const Buffer indexRow = allocateBuffer(rules.format == kArtRgb ? 1 : w);
    if (!indexRow.data)
        return kArtNoMemory;
    unsigned char *line = indexRow.bytes();
    forEachFrameRow(image, pixels.width, [&](uint32_t frame, uint32_t y, size_t at) {
        unsigned char *row = data + size_t(frame) * image.frameBytes + size_t(y) * rowBytes;
        if (rules.format == kArtRgb) {
            std::memcpy(row, word + at, size_t(w) * 2);
            return;
        }
        // A pixel's index: 0 for the transparent pixel, else the PNG's own
        // or the colour's.
        if (paletteImage) {
            const unsigned char *own = source.indices + at;
            for (uint32_t x = 0; x < w; ++x)
                line[x] = static_cast<unsigned char>(entryIndex[own[x]]);
        } else {
            const uint16_t *from = word + at;
            for (uint32_t x = 0; x < w; ++x)
                line[x] = from[x] ? numbering.indexOf[from[x] & 0x7FFF] : 0;
        }
        if (rules.format == kArt8Bit) {
            std::memcpy(row, line, w);
            return;
        }
        for (uint32_t x = 0; x + 1 < w; x += 2) // the left pixel in the high nibble
            row[x / 2] = static_cast<unsigned char>(line[x] << 4 | line[x + 1]);
        if (w & 1)
            row[w / 2] = static_cast<unsigned char>(line[w - 1] << 4);
    });
    return kArtMade;
}

uint16_t artPixelWord(const ArtImage &image, uint32_t frame, uint32_t x, uint32_t y) {
    const unsigned char *row = image.data.bytes() + size_t(frame) * image.frameBytes +
                               size_t(y) * rowBytesOf(image.format, image.width);
    switch (image.format) {
    case kArtRgb: {
        uint16_t w;
        std::memcpy(&w, row + size_t(x) * 2, 2);
        return w;
    }
    case kArt4Bit:
        return image.palette[x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4];
    case kArt8Bit:
        break;
    }
    return image.palette[row[x]];
}
