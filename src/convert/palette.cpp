#include "convert/palette.h"

unsigned coloursHeld(ColourFormat format, bool endCodes) {
    switch (format) {
    case kFormat4Bit:
        return endCodes ? 14 : 15;
    case kFormat8Bit:
        return endCodes ? 254 : 255;
    case kFormatRgb:
        break;
    }
    // Every 15-bit colour, so words without a palette meet no limit.
    return 32768;
}

unsigned endCodeOf(ColourFormat format) { return format == kFormat4Bit ? 15 : 255; }

unsigned usedEntries(const unsigned char *indices, size_t count) {
    bool used[256] = {};
    unsigned n = 0;
    for (size_t i = 0; i < count; ++i)
        if (indices[i] && !used[indices[i]]) {
            used[indices[i]] = true;
            ++n;
        }
    return n;
}

unsigned countColours(const uint16_t *words, size_t count) {
    unsigned char seen[32768 / 8] = {};
    unsigned colours = 0;
    for (size_t i = 0; i < count; ++i) {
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

int keepOwnIndices(const PaletteEntries &entries, unsigned size, unsigned endCode,
                   PaletteVerdict &verdict, Palette &palette) {
    for (unsigned e = 0; e < 256; ++e) {
        if (!entries.uses[e])
            continue;
        const bool transparent = entries.word[e] == 0;
        // The lowest faulty entry decides the verdict, and for one entry the first test that
        // matches; palette is still untouched then.
        PaletteChoice fault = kOwnIndices;
        if (e == 0 && !transparent)
            fault = kOpaqueEntryZero;
        else if (e != 0 && transparent)
            fault = kTransparentEntry;
        else if (e >= size)
            fault = kIndexTooLarge;
        else if (endCode && e == endCode)
            fault = kEndCodeUsed;
        if (fault != kOwnIndices) {
            verdict.choice = fault;
            verdict.index = e;
            return -1;
        }
    }
    verdict.choice = kOwnIndices;
    uint16_t used[256];
    unsigned usedCount = 0;
    for (unsigned e = 1; e < size; ++e) {
        palette.words[e] = entries.word[e];
        // Unused entries are copied too, but only used ones are counted.
        if (entries.uses[e])
            used[usedCount++] = entries.word[e];
    }
    return static_cast<int>(countColours(used, usedCount));
}

bool numberColour(ColourNumbering &n, uint16_t word, unsigned most, Palette &palette) {
    const unsigned colour = word & 0x7FFF;
    // A colour refused earlier also returns true here, so the caller must remember the first
    // false.
    if (!word || n.indexOf[colour])
        return true;
    ++n.colours;
    if (n.colours > most) {
        n.indexOf[colour] = 1; // counted; the image is refused anyway
        return false;
    }
    // Index 0 means not met, so next has to start at 1 or more, and it must stay below 256 to fit
    // the byte.
    n.indexOf[colour] = static_cast<unsigned char>(n.next);
    palette.words[n.next++] = word;
    return true;
}
