#include "convert/sprite.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool fitsOneSprite(uint32_t width, uint32_t height) { return width <= 504 && height <= 255; }

SpriteResult spriteFits(uint32_t width, uint32_t height, const SpriteRules &rules,
                        SpriteImage &image) {
    image = SpriteImage();
    image.format = rules.format;
    image.endCodes = rules.endCodes;
    switch (layOutFrames(width, height, rules.frameWidth, rules.frameHeight, rules.pad,
                         rules.format, image.layout)) {
    case kFramesLaidOut:
        break;
    case kFramesNotWhole:
        return kSpriteNotWholeFrames;
    case kFramesTooLarge:
        return kSpriteTooLarge;
    }
    return kSpriteMade;
}

namespace {

// What the steps of makeSprite hand on to each other.
struct SpriteWork {
    const SourceImage *source = nullptr;
    // Colours reduced or a palette given: the pixels' words are what the
    // data is made from, also for a palette PNG.
    bool colourWork = false;
    // Palettised data read by a palette PNG's entries (its colours neither
    // reduced nor mapped): entryIndex is each entry's index in the data,
    // the entry itself where the PNG's own indices are kept.
    bool byEntry = false;
    bool ownIndices = false;
    PaletteEntries entries;
    uint16_t entryIndex[256] = {};
    // Every pixel's word (0x0000 when transparent); none for data read by
    // entry.
    Buffer words;
    uint16_t *word = nullptr;
    // A palette given: each pixel's index into it.
    Buffer given;
    // The colours numbered as the frames meet them, for a palette made of
    // them.
    ColourNumbering numbering; // 32 KiB
};

// The colours the palette holds for the rules, besides the transparent
// pixel: with --reduce at most --colours.
unsigned mostColoursOf(const SpriteRules &rules) {
    const unsigned held = coloursHeld(rules.format, rules.endCodes);
    return rules.colours.colours ? std::min(rules.colours.colours, held) : held;
}

// Whether the colours are reduced or mapped to a palette given: always for
// a palette given; with --reduce only when the image has more colours than
// the palette holds, so that the data of an image whose colours fit is as
// without --reduce (a palette PNG's counted by its entries here, any other
// image's once its words are made, by reduceWords).
bool needsColourWork(const SourceImage &source, const SpriteRules &rules) {
    if (rules.format == kFormatRgb || (!rules.colours.palette && !rules.colours.reduce))
        return false;
    if (rules.colours.palette || !source.isPaletteImage())
        return true;
    PaletteEntries counted;
    TransparencyCounts ignored;
    readPaletteEntries(source, rules.transparency, counted, ignored);
    uint16_t used[256];
    unsigned usedCount = 0;
    for (unsigned e = 0; e < 256; ++e)
        if (counted.uses[e] && counted.word[e])
            used[usedCount++] = counted.word[e];
    return countColours(used, usedCount) > mostColoursOf(rules);
}

// Each pixel's word (0x0000 when transparent); for palettised data of a
// palette PNG kept as it is, its entries instead: their own indices where
// they can be kept (keepOwnIndices), else numbered by colour later.
bool readSpriteWords(const SpriteRules &rules, SpriteWork &work, SpriteImage &image) {
    const SourceImage &source = *work.source;
    const ColourFormat format = rules.format;
    if (!source.isPaletteImage()) {
        if (!sourceWords(source, rules.transparency, work.words, image.counts))
            return false;
        image.verdict.choice = format == kFormatRgb ? kNoPalette : kNotAPaletteImage;
    } else {
        readPaletteEntries(source, rules.transparency, work.entries, image.counts);
        if (format == kFormatRgb || work.colourWork) {
            // The indices are in memory: a size_t counts them.
            const size_t count = static_cast<size_t>(source.pixels->count());
            work.words = allocateItems(count, 2);
            if (!work.words.data)
                return false;
            uint16_t *words = work.words.words();
            for (size_t i = 0; i < count; ++i)
                words[i] = work.entries.word[source.indices[i]];
        } else {
            work.byEntry = true;
            const int colours = keepOwnIndices(work.entries, image.palette.entries,
                                               rules.endCodes ? endCodeOf(format) : 0,
                                               image.verdict, image.palette);
            work.ownIndices = colours >= 0;
            if (work.ownIndices) {
                image.colours = static_cast<unsigned>(colours);
                for (unsigned e = 0; e < 256; ++e)
                    work.entryIndex[e] = static_cast<uint16_t>(work.entries.word[e] ? e : 0);
            }
        }
    }
    work.word = work.words.words();
    return true;
}

// Blocks of the frames' size: each frame dithered on its own.
BlockGrid frameGrid(const SpriteWork &work, const SpriteImage &image) {
    const PixelImage &pixels = *work.source->pixels;
    return {pixels.width, pixels.height, image.layout.sourceWidth, image.layout.height};
}

// A palette given: each pixel's index into it, frame by frame; the palette
// is the one given, and the colours those of the entries the data uses.
SpriteResult mapToGivenPalette(const SpriteRules &rules, SpriteWork &work, SpriteImage &image) {
    const ColourRules &colourRules = rules.colours;
    const PixelImage &pixels = *work.source->pixels;
    const FrameLayout &layout = image.layout;
    const size_t count = static_cast<size_t>(pixels.count()); // the pixels are in memory
    const BlockGrid grid = frameGrid(work, image);
    GivenMap map;
    work.given = allocateItems(count, 1);
    if (!work.given.data || !prepareGivenMap(*colourRules.palette, 0, image.palette.entries, map))
        return kSpriteNoMemory;
    for (uint32_t y0 = 0; y0 < pixels.height; y0 += layout.height)
        for (uint32_t x0 = 0; x0 < pixels.width; x0 += layout.sourceWidth)
            switch (mapBlockToGiven(
                *work.source, work.word, grid, x0, y0, map, colourRules.reduce, colourRules.dither,
                work.given.bytes() + size_t(y0) * pixels.width + x0, pixels.width, image.report)) {
            case kGivenMapped:
                break;
            case kGivenMissing:
                return kSpriteColourMissing;
            case kGivenNoMemory:
                return kSpriteNoMemory;
            }
    image.report.before = countColours(work.word, count);
    image.colours = usedEntries(work.given.bytes(), count);
    image.verdict.choice = kGivenPalette;
    std::copy(colourRules.palette->words.begin(),
              colourRules.palette->words.begin() + image.palette.entries, image.palette.words);
    image.palette.words[0] = 0;
    return kSpriteMade;
}

// Colours reduced: the words replaced by the chosen colours', numbered
// then as any others.
bool reduceSpriteColours(const SpriteRules &rules, SpriteWork &work, SpriteImage &image) {
    if (!reduceWords(*work.source, work.word, frameGrid(work, image), mostColoursOf(rules),
                     rules.colours.dither, image.report))
        return false;
    if (image.report.reduced)
        image.verdict.choice = kReducedColours;
    return true;
}

// A palette made of the colours, numbered in the order the frames meet
// them: for data read by entry an entry's colour when the entry first
// appears (entryIndex then each entry's index).
SpriteResult numberSpriteColours(const SpriteRules &rules, SpriteWork &work, SpriteImage &image) {
    const FrameLayout &layout = image.layout;
    const SourceImage &source = *work.source;
    const unsigned most = coloursHeld(rules.format, rules.endCodes);
    ColourNumbering &numbering = work.numbering;
    const PaletteEntries &entries = work.entries;
    const uint16_t *word = work.word; // in locals: the numbering's byte stores could alias work
    const bool byEntry = work.byEntry;
    bool fits = true;
    bool seen[256] = {};
    unsigned unseen = 0; // the entries in use not met yet
    for (unsigned e = 0; e < 256; ++e)
        unseen += entries.uses[e] != 0;
    forEachFrameRow(layout, source.pixels->width, [&](uint32_t, uint32_t, size_t row) {
        if (byEntry) {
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
    if (byEntry)
        for (unsigned e = 0; e < 256; ++e)
            work.entryIndex[e] = entries.word[e] ? numbering.indexOf[entries.word[e] & 0x7FFF] : 0;
    return kSpriteMade;
}

// The frames that the alpha threshold emptied: none of their pixels is
// opaque, and some had an alpha above 0. A frame empty in the PNG is no
// surprise.
void findVanishedFrames(const SpriteRules &rules, const SpriteWork &work, SpriteImage &image) {
    if (!image.counts.partialAlpha)
        return;
    const FrameLayout &layout = image.layout;
    const SourceImage &source = *work.source;
    const uint16_t *word = work.word, *entryIndex = work.entryIndex;
    const bool byEntry = work.byEntry;
    std::vector<unsigned char> opaque(layout.frames()), cut(layout.frames());
    forEachFrameRow(layout, source.pixels->width, [&](uint32_t frame, uint32_t, size_t row) {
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

// The data: frame by frame, each row padded, each pixel its word or its
// index (0 for the transparent pixel, else the index given, the PNG's own
// or the colour's), packed.
bool packFrames(const SpriteRules &rules, SpriteWork &work, SpriteImage &image) {
    const ColourFormat format = rules.format;
    const FrameLayout &layout = image.layout;
    const size_t rowBytes = static_cast<size_t>(rowBytesOf(format, layout.width));
    if (format == kFormatRgb && layout.framesAcross == 1 && layout.width == layout.sourceWidth &&
        layout.frameBytes == rowBytes * layout.height) {
        image.data = std::move(work.words); // the words are the data as they stand
        return true;
    }
    image.data = allocateBuffer(static_cast<size_t>(layout.size));
    if (!image.data.data)
        return false;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, static_cast<size_t>(layout.size)); // the padding and the fill
    const uint32_t w = layout.sourceWidth;
    const Buffer indexRow = allocateBuffer(format == kFormatRgb ? 1 : w);
    if (!indexRow.data)
        return false;
    unsigned char *line = indexRow.bytes();
    const SourceImage &source = *work.source;
    // In locals: the rows' byte stores could alias work.
    const uint16_t *word = work.word, *entryIndex = work.entryIndex;
    const unsigned char *given = work.given.bytes(), *indexOf = work.numbering.indexOf;
    const bool byEntry = work.byEntry;
    forEachFrameRow(layout, source.pixels->width, [&](uint32_t frame, uint32_t y, size_t at) {
        unsigned char *row = data + size_t(frame) * layout.frameBytes + size_t(y) * rowBytes;
        if (format == kFormatRgb) {
            std::memcpy(row, word + at, size_t(w) * 2);
            return;
        }
        if (given) {
            std::memcpy(line, given + at, w);
        } else if (byEntry) {
            const unsigned char *own = source.indices + at;
            for (uint32_t x = 0; x < w; ++x)
                line[x] = static_cast<unsigned char>(entryIndex[own[x]]);
        } else {
            const uint16_t *from = word + at;
            for (uint32_t x = 0; x < w; ++x)
                line[x] = from[x] ? indexOf[from[x] & 0x7FFF] : 0;
        }
        packIndices(format, line, w, row);
    });
    return true;
}

} // namespace

SpriteResult makeSprite(const SourceImage &source, const SpriteRules &rules, SpriteImage &image) {
    SpriteResult result = spriteFits(source.pixels->width, source.pixels->height, rules, image);
    if (result != kSpriteMade)
        return result;
    image.palette.entries = paletteSizeOf(rules.format);
    SpriteWork work;
    work.source = &source;
    work.colourWork = needsColourWork(source, rules);
    if (!readSpriteWords(rules, work, image))
        return kSpriteNoMemory;
    if (work.colourWork && rules.colours.palette)
        result = mapToGivenPalette(rules, work, image);
    else if (work.colourWork && !reduceSpriteColours(rules, work, image))
        result = kSpriteNoMemory;
    if (result == kSpriteMade && rules.format != kFormatRgb && !work.ownIndices && !work.given.data)
        result = numberSpriteColours(rules, work, image);
    if (result != kSpriteMade)
        return result;
    findVanishedFrames(rules, work, image);
    return packFrames(rules, work, image) ? kSpriteMade : kSpriteNoMemory;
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
