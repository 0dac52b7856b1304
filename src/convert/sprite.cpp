#include "convert/sprite.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool fitsOneSprite(uint32_t width, uint32_t height) { return width <= 504 && height <= 255; }

SpriteResult makeSprite(const SourceImage &source, const SpriteRules &rules, SpriteImage &image) {
    image = SpriteImage();
    const PixelImage &pixels = *source.pixels;
    const ColourFormat format = rules.format;
    image.format = format;
    image.endCodes = rules.endCodes;
    switch (layOutFrames(pixels.width, pixels.height, rules.frameWidth, rules.frameHeight,
                         rules.pad, format, image.layout)) {
    case kFramesLaidOut:
        break;
    case kFramesNotWhole:
        return kSpriteNotWholeFrames;
    case kFramesTooLarge:
        return kSpriteTooLarge;
    }
    const FrameLayout &layout = image.layout;
    image.palette.entries = paletteSizeOf(format);

    // Each pixel's word (0x0000 when transparent), and for a palettised
    // format each pixel's index: for a palette image by its entry,
    // entryIndex, else by its colour, numbering.indexOf.
    const uint32_t count = pixels.count();
    bool paletteImage = source.isPaletteImage();
    PaletteEntries entries;
    uint16_t entryIndex[256] = {};
    Buffer words;
    bool ownIndices = false;
    // Colours reduced or a palette given: the pixels' words are what they
    // start from, also for a palette image. An image whose colours the
    // palette holds is not reduced: its data is as without --reduce.
    const ColourRules &colourRules = rules.colours;
    const unsigned held = coloursHeld(format, rules.endCodes);
    const unsigned most = colourRules.colours ? std::min(colourRules.colours, held) : held;
    bool colourWork = format != kFormatRgb && colourRules.palette;
    if (format != kFormatRgb && colourRules.reduce && !colourWork) {
        if (paletteImage) {
            PaletteEntries counted;
            TransparencyCounts ignored;
            readPaletteEntries(source, rules.transparency, counted, ignored);
            uint16_t used[256];
            unsigned usedCount = 0;
            for (unsigned e = 0; e < 256; ++e)
                if (counted.uses[e] && counted.word[e])
                    used[usedCount++] = counted.word[e];
            colourWork = countColours(used, usedCount) > most;
        } else {
            colourWork = true; // counted once the words are made
        }
    }
    if (paletteImage) {
        readPaletteEntries(source, rules.transparency, entries, image.counts);
        if (format == kFormatRgb || colourWork) {
            words = allocateBuffer(size_t(count) * 2);
            if (!words.data)
                return kSpriteNoMemory;
            for (uint32_t i = 0; i < count; ++i)
                words.words()[i] = entries.word[source.indices[i]];
            paletteImage = !colourWork;
        } else {
            const int colours = keepOwnIndices(entries, image.palette.entries,
                                               rules.endCodes ? endCodeOf(format) : 0,
                                               image.verdict, image.palette);
            ownIndices = colours >= 0;
            if (ownIndices) {
                image.colours = static_cast<unsigned>(colours);
                for (unsigned e = 0; e < 256; ++e)
                    entryIndex[e] = static_cast<uint16_t>(entries.word[e] ? e : 0);
            }
        }
    } else {
        if (!sourceWords(source, rules.transparency, words, image.counts))
            return kSpriteNoMemory;
        image.verdict.choice = format == kFormatRgb ? kNoPalette : kNotAPaletteImage;
    }
    uint16_t *word = words.words(); // null for palettised data of a palette image

    // A palette given: each pixel's index into it. Colours reduced: the
    // words replaced by the chosen colours', numbered as any others below.
    Buffer given;
    if (colourWork) {
        const BlockGrid grid = {pixels.width, pixels.height, layout.sourceWidth, layout.height};
        if (colourRules.palette) {
            GivenMap map;
            given = allocateBuffer(count);
            if (!given.data || !prepareGivenMap(*colourRules.palette, 0, image.palette.entries, map))
                return kSpriteNoMemory;
            for (uint32_t y0 = 0; y0 < pixels.height; y0 += layout.height)
                for (uint32_t x0 = 0; x0 < pixels.width; x0 += layout.sourceWidth)
                    switch (mapBlockToGiven(source, word, grid, x0, y0, map, colourRules.reduce,
                                            colourRules.dither,
                                            given.bytes() + size_t(y0) * pixels.width + x0, pixels.width,
                                            image.report)) {
                    case kGivenMapped:
                        break;
                    case kGivenMissing:
                        return kSpriteColourMissing;
                    case kGivenNoMemory:
                        return kSpriteNoMemory;
                    }
            // The colours the data uses: those of the entries given.
            image.report.before = countColours(word, count);
            image.colours = usedEntries(given.bytes(), count);
            image.verdict.choice = kGivenPalette;
            std::copy(colourRules.palette->words.begin(),
                      colourRules.palette->words.begin() + image.palette.entries, image.palette.words);
            image.palette.words[0] = 0;
        } else {
            if (!reduceWords(source, word, grid, most, colourRules.dither, image.report))
                return kSpriteNoMemory;
            if (image.report.reduced)
                image.verdict.choice = kReducedColours;
        }
    }

    ColourNumbering numbering; // 32 KiB
    if (format != kFormatRgb && !ownIndices && !given.data) {
        // Colours numbered in the order the frames meet them: for a palette
        // image an entry's colour when the entry first appears.
        const unsigned most = coloursHeld(format, rules.endCodes);
        bool fits = true;
        bool seen[256] = {};
        unsigned unseen = 0; // the entries in use not met yet
        for (unsigned e = 0; e < 256; ++e)
            unseen += entries.uses[e] != 0;
        forEachFrameRow(layout, pixels.width, [&](uint32_t, uint32_t, size_t row) {
            if (paletteImage) {
                for (uint32_t x = 0; x < layout.sourceWidth && unseen; ++x) {
                    const unsigned e = source.indices[row + x];
                    if (seen[e])
                        continue;
                    seen[e] = true;
                    --unseen;
                    fits = numberColour(numbering, entries.word[e], most, image.palette) && fits;
                }
            } else {
                for (uint32_t x = 0; x < layout.sourceWidth; ++x)
                    fits = numberColour(numbering, word[row + x], most, image.palette) && fits;
            }
        });
        image.colours = numbering.colours;
        if (!fits)
            return kSpriteTooManyColours;
        if (paletteImage)
            for (unsigned e = 0; e < 256; ++e)
                entryIndex[e] = entries.word[e] ? numbering.indexOf[entries.word[e] & 0x7FFF] : 0;
    }

    // The frames that the alpha threshold emptied: none of their pixels is
    // opaque, and some had an alpha above 0. A frame empty in the PNG is no
    // surprise.
    if (image.counts.partialAlpha) {
        const bool byEntry = paletteImage && format != kFormatRgb && !colourWork;
        std::vector<unsigned char> opaque(layout.frames()), cut(layout.frames());
        forEachFrameRow(layout, pixels.width, [&](uint32_t frame, uint32_t, size_t row) {
            for (uint32_t x = 0; x < layout.sourceWidth; ++x) {
                const size_t at = row + x;
                if (byEntry ? entryIndex[source.indices[at]] != 0 : word[at] != 0)
                    opaque[frame] = 1;
                else if (!cut[frame] && cutByAlpha(source, rules.transparency, at))
                    cut[frame] = 1;
            }
        });
        for (uint32_t f = 0; f < layout.frames(); ++f)
            if (cut[f] && !opaque[f])
                image.vanished.push_back(f);
    }

    const size_t rowBytes = static_cast<size_t>(rowBytesOf(format, layout.width));
    if (format == kFormatRgb && layout.framesAcross == 1 && layout.width == layout.sourceWidth &&
        layout.frameBytes == rowBytes * layout.height) {
        image.data = std::move(words); // the words are the data as they stand
        return kSpriteMade;
    }
    image.data = allocateBuffer(static_cast<size_t>(layout.size));
    if (!image.data.data)
        return kSpriteNoMemory;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, static_cast<size_t>(layout.size)); // the padding and the fill
    const uint32_t w = layout.sourceWidth;
    const Buffer indexRow = allocateBuffer(format == kFormatRgb ? 1 : w);
    if (!indexRow.data)
        return kSpriteNoMemory;
    unsigned char *line = indexRow.bytes();
    forEachFrameRow(layout, pixels.width, [&](uint32_t frame, uint32_t y, size_t at) {
        unsigned char *row = data + size_t(frame) * layout.frameBytes + size_t(y) * rowBytes;
        if (format == kFormatRgb) {
            std::memcpy(row, word + at, size_t(w) * 2);
            return;
        }
        // A pixel's index: 0 for the transparent pixel, else the PNG's own
        // or the colour's.
        if (given.data) {
            std::memcpy(line, given.bytes() + at, w);
        } else if (paletteImage) {
            const unsigned char *own = source.indices + at;
            for (uint32_t x = 0; x < w; ++x)
                line[x] = static_cast<unsigned char>(entryIndex[own[x]]);
        } else {
            const uint16_t *from = word + at;
            for (uint32_t x = 0; x < w; ++x)
                line[x] = from[x] ? numbering.indexOf[from[x] & 0x7FFF] : 0;
        }
        packIndices(format, line, w, row);
    });
    return kSpriteMade;
}

uint16_t spritePixelWord(const SpriteImage &image, uint32_t frame, uint32_t x, uint32_t y) {
    const FrameLayout &layout = image.layout;
    const unsigned char *row = image.data.bytes() + size_t(frame) * layout.frameBytes +
                               size_t(y) * rowBytesOf(image.format, layout.width);
    if (image.format == kFormatRgb) {
        uint16_t w;
        std::memcpy(&w, row + size_t(x) * 2, 2);
        return w;
    }
    return image.palette.words[indexAt(image.format, row, x)];
}
