#include "convert/source.h"

#include <cstring>
#include <utility>

const char *formatName(ColourFormat format) {
    return format == kFormat4Bit ? "4bit" : format == kFormat8Bit ? "8bit" : "rgb";
}

unsigned paletteSizeOf(ColourFormat format) {
    return format == kFormat4Bit ? 16 : format == kFormat8Bit ? 256 : 0;
}

namespace {

// Below 8 a component shifted right by 3 is 0, so these are the colours that become Saturn black:
// 7 gives 0, 8 gives 1.
bool nearBlack(const unsigned char *p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }

// Whether a colour is made transparent by the key or the black rule.
bool ruledTransparent(const Transparency &rules, const unsigned char *rgb) {
    return (rules.keyed && std::memcmp(rgb, rules.key, 3) == 0) ||
           (rules.blackTransparent && nearBlack(rgb));
}

} // namespace

uint16_t sourceWord(const unsigned char *rgb, unsigned a, const Transparency &rules) {
    if (a < rules.alphaThreshold || ruledTransparent(rules, rgb))
        return 0;
    // Bit 15 keeps opaque black, 0x8000, distinct from the transparent word 0.
    return static_cast<uint16_t>(saturnColour(rgb[0], rgb[1], rgb[2]) | 0x8000);
}

bool sourceWords(const SourceImage &source, const Transparency &rules, Buffer &words,
                 TransparencyCounts &counts) {
    const PixelImage &pixels = *source.pixels;
    const size_t count = static_cast<size_t>(pixels.count()); // in memory: a size_t counts them
    const unsigned char *p = pixels.pixels();
    const unsigned step = pixels.channels;
    if (step == 4)
        for (size_t i = 0; i < count; ++i)
            counts.partialAlpha += unsigned(p[4 * i + 3] - 1) < rules.alphaThreshold - 1;
    // Without a colour rule and at the usual threshold the conversion
    // room's loops do it: the alpha rule is their sprite mode.
    if (!rules.keyed && !rules.blackTransparent && rules.alphaThreshold == 128) {
        ConvertedImage converted = convertPixelImage(pixels, step == 4);
        words = std::move(converted.storage);
        return converted.words != nullptr;
    }
    words = allocateItems(count, 2);
    if (!words.data)
        return false;
    uint16_t *out = words.words();
    for (size_t i = 0; i < count; ++i, p += step) {
        if (step == 4 && p[3] < rules.alphaThreshold) {
            out[i] = 0;
        } else if (ruledTransparent(rules, p)) {
            counts.nearBlack += nearBlack(p);
            out[i] = 0;
        } else {
            out[i] = static_cast<uint16_t>(saturnColour(p[0], p[1], p[2]) | 0x8000);
        }
    }
    return true;
}

void readPaletteEntries(const SourceImage &source, const Transparency &rules,
                        PaletteEntries &entries, TransparencyCounts &counts) {
    bool partial[256] = {}, ruled[256] = {};
    for (unsigned e = 0; e < source.paletteEntries; ++e) {
        const unsigned char *c = source.palette[e];
        if (c[3] < rules.alphaThreshold)
            partial[e] = c[3] != 0;
        else if (ruledTransparent(rules, c))
            ruled[e] = nearBlack(c);
        else
            entries.word[e] = static_cast<uint16_t>(saturnColour(c[0], c[1], c[2]) | 0x8000);
    }
    const size_t count = static_cast<size_t>(source.pixels->count()); // the indices are in memory
    for (size_t i = 0; i < count; ++i)
        ++entries.uses[source.indices[i]];
    for (unsigned e = 0; e < 256; ++e) {
        counts.partialAlpha += partial[e] ? entries.uses[e] : 0;
        counts.nearBlack += ruled[e] ? entries.uses[e] : 0;
    }
}

bool cutByAlpha(const SourceImage &source, const Transparency &rules, size_t i) {
    unsigned alpha;
    if (source.isPaletteImage())
        alpha = source.palette[source.indices[i]][3];
    else if (source.pixels->channels == 4)
        alpha = source.pixels->pixels()[4 * i + 3];
    else
        return false;
    // Alpha 0 was already fully transparent, so the threshold took nothing from it.
    return alpha > 0 && alpha < rules.alphaThreshold;
}
