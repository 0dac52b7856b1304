#include "convert/art.h"

#include <cstring>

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
// counting what the rules made transparent.
bool sourceWords(const PixelImage &pixels, const ArtRules &rules, ArtImage &image, Buffer &words) {
    const uint32_t count = pixels.count();
    words = allocateBuffer(size_t(count) * 2);
    if (!words.data)
        return false;
    uint16_t *out = words.words();
    const unsigned char *p = pixels.pixels();
    const unsigned step = pixels.channels;
    for (uint32_t i = 0; i < count; ++i, p += step) {
        if (step == 4 && p[3] < 128) {
            image.partialAlpha += p[3] != 0;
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

// Calls visit(frame, x, y, sourceOffset) for every pixel of the data in the
// order it is written: frame by frame, each row by row; sourceOffset is the
// pixel's place in the image.
template <typename Visit>
void forEachFramePixel(const ArtImage &image, uint32_t imageWidth, Visit visit) {
    for (uint32_t fy = 0; fy < image.framesDown; ++fy)
        for (uint32_t fx = 0; fx < image.framesAcross; ++fx)
            for (uint32_t y = 0; y < image.height; ++y) {
                const size_t row =
                    (size_t(fy) * image.height + y) * imageWidth + size_t(fx) * image.sourceWidth;
                for (uint32_t x = 0; x < image.sourceWidth; ++x)
                    visit(fy * image.framesAcross + fx, x, y, row + x);
            }
}

unsigned countColours(const uint16_t *words, uint32_t count) {
    static_assert(sizeof(unsigned char) == 1, "");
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

// Whether a palette image's own indices can be kept: the transparent pixels
// all use entry 0 and no opaque pixel does, every index fits, and none is
// the end code while end codes are on. Sets the choice either way, and the
// palette when they can.
bool keepOwnIndices(const ArtSource &source, const ArtRules &rules, ArtImage &image) {
    if (!source.paletteEntries || !source.indices) {
        image.choice = kNotAPaletteImage;
        return false;
    }
    bool used[256] = {};
    const uint32_t count = source.pixels->count();
    for (uint32_t i = 0; i < count; ++i)
        used[source.indices[i]] = true;
    bool transparent[256] = {};
    for (unsigned e = 0; e < source.paletteEntries; ++e)
        transparent[e] = source.palette[e][3] < 128 || ruledTransparent(rules, source.palette[e]);

    const unsigned paletteSize = paletteSizeOf(rules.format);
    for (unsigned e = 0; e < 256; ++e) {
        if (!used[e])
            continue;
        PaletteChoice fault = kOwnIndices;
        if (e == 0 && !transparent[e])
            fault = kOpaqueEntryZero;
        else if (e != 0 && transparent[e])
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
    image.colours = 0;
    for (unsigned e = 1; e < paletteSize && e < source.paletteEntries; ++e) {
        image.colours += used[e];
        if (!transparent[e]) {
            const unsigned char *c = source.palette[e];
            image.palette[e] = static_cast<uint16_t>(saturnColour(c[0], c[1], c[2]) | 0x8000);
        }
    }
    return true;
}

// Numbers the distinct colours from 1 in the order they first appear in the
// data, passing over the end code while end codes are on. False when there
// are more than the format holds; image.colours says how many there are.
bool numberColours(const uint16_t *words, uint32_t imageWidth, const ArtRules &rules,
                   ArtImage &image, unsigned char *indexOf) {
    const unsigned held = artColoursHeld(rules.format, rules.endCodes);
    unsigned next = 1;
    unsigned colours = 0;
    forEachFramePixel(image, imageWidth, [&](uint32_t, uint32_t, uint32_t, size_t at) {
        const uint16_t w = words[at];
        if (!w || indexOf[w & 0x7FFF])
            return;
        ++colours;
        if (colours > held) {
            indexOf[w & 0x7FFF] = 1; // counted; the image is refused anyway
            return;
        }
        if (rules.endCodes && next == endCodeOf(rules.format))
            ++next;
        indexOf[w & 0x7FFF] = static_cast<unsigned char>(next);
        image.palette[next] = w;
        ++next;
    });
    image.colours = colours;
    return colours <= held;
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

    Buffer words;
    if (!sourceWords(pixels, rules, image, words))
        return kArtNoMemory;
    const uint16_t *word = words.words();

    unsigned char indexOf[32768];
    const bool ownIndices = rules.format != kArtRgb && keepOwnIndices(source, rules, image);
    if (rules.format == kArtRgb) {
        image.colours = countColours(word, pixels.count());
    } else if (!ownIndices) {
        std::memset(indexOf, 0, sizeof indexOf);
        if (!numberColours(word, pixels.width, rules, image, indexOf))
            return kArtTooManyColours;
    }

    image.data = allocateBuffer(static_cast<size_t>(image.size));
    if (!image.data.data)
        return kArtNoMemory;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, static_cast<size_t>(image.size)); // the padding and the fill
    const size_t rowBytes = static_cast<size_t>(rowBytesOf(rules.format, image.width));
    forEachFramePixel(image, pixels.width, [&](uint32_t frame, uint32_t x, uint32_t y, size_t at) {
        unsigned char *row = data + size_t(frame) * image.frameBytes + size_t(y) * rowBytes;
        if (rules.format == kArtRgb) {
            std::memcpy(row + size_t(x) * 2, &word[at], 2);
            return;
        }
        const unsigned index =
            !word[at] ? 0 : ownIndices ? source.indices[at] : indexOf[word[at] & 0x7FFF];
        if (rules.format == kArt8Bit)
            row[x] = static_cast<unsigned char>(index);
        else // the left pixel in the high nibble
            row[x / 2] = static_cast<unsigned char>(row[x / 2] | (x & 1 ? index : index << 4));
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
