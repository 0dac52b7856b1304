/*
 * Fits 16-bit pixel words to a limited set of colours, either chosen here from a histogram or
 * taken from a palette the caller gives. An image is worked through in blocks, which are views
 * into the caller's words and cut at the right and bottom edges. For a given palette,
 * prepareGivenMap has to fill a GivenMap before mapBlockToGiven or blockFits can look colours up
 * in it. Colour errors add up in the caller's report from block to block, so one report can cover
 * a whole image.
 */
#include "convert/colours.h"

#include <algorithm>
#include <cstring>

namespace {

// The block at (x0, y0) as reduce.h takes it: its words and, where the
// image has them, its 8-bit pixels, which a dither works from.
PixelBlock blockAt(const SourceImage &source, const uint16_t *words, const BlockGrid &grid, uint32_t x0,
                   uint32_t y0) {
    PixelBlock block;
    // x0 and y0 must lie inside the image, as the unsigned subtraction would wrap. With a width of
    // 20 and blocks of 8, the block at x0 = 16 is min(8, 4) = 4 wide.
    block.width = std::min(grid.blockWidth, grid.width - x0);
    block.height = std::min(grid.blockHeight, grid.height - y0);
    block.words = words + size_t(y0) * grid.width + x0;
    block.wordStride = grid.width;
    if (source.pixels && source.pixels->storage.data) {
        const unsigned channels = source.pixels->channels;
        // The offset that finds the word also finds the pixel, so the source's pixels must have
        // the grid's width.
        block.pixels = source.pixels->pixels() + (size_t(y0) * grid.width + x0) * channels;
        block.pixelStride = size_t(grid.width) * channels;
        block.channels = channels;
    }
    return block;
}

// Colours chosen for a palette, entry 0 the transparent one before them,
// made ready for mapping pixels to them.
struct ChosenPalette {
    uint16_t entries[kMostPaletteEntries + 1] = {};
    MapPalette palette;
    PaletteMap map;
};

// count may be at most kMostPaletteEntries, since the colours go in behind entry 0. The palette
// points into chosen's own array, so chosen must not be copied or moved while the palette is in
// use.
bool prepareChosen(const uint16_t *colours, unsigned count, ChosenPalette &chosen) {
    std::copy(colours, colours + count, chosen.entries + 1);
    chosen.palette.words = chosen.entries;
    chosen.palette.entries = count + 1;
    return preparePaletteMap(chosen.palette, chosen.map) == kMapped;
}

} // namespace

bool reduceWords(const SourceImage &source, uint16_t *words, const BlockGrid &grid, unsigned most,
                 Dither dither, ColourReport &report) {
    std::vector<uint32_t> histogram(kSaturnColours, 0);
    addWordsToHistogram(words, size_t(grid.width) * grid.height, histogram.data());
    report.before = histogramColours(histogram.data());
    if (report.before <= most)
        return true;
    uint16_t chosen[kMostPaletteEntries];
    unsigned count = 0;
    if (reduceColours(histogram.data(), most, chosen, count) != kReduced)
        return false;
    std::vector<ChosenPalette> made(1); // a few KiB: not on the stack
    ChosenPalette &reduced = made[0];
    if (!prepareChosen(chosen, count, reduced))
        return false;
    const uint16_t *entries = reduced.entries;
    // Sized for a full block and used again for each one; a cut block fills only the start of each
    // row, the stride staying blockWidth.
    std::vector<unsigned char> indices(size_t(grid.blockWidth) * grid.blockHeight);
    for (uint32_t y0 = 0; y0 < grid.height; y0 += grid.blockHeight)
        for (uint32_t x0 = 0; x0 < grid.width; x0 += grid.blockWidth) {
            const PixelBlock block = blockAt(source, words, grid, x0, y0);
            // A failure here leaves the blocks before this one already rewritten, so after false
            // the words are not the original image.
            if (mapBlock(reduced.map, block, dither, indices.data(), grid.blockWidth) != kMapped)
                return false;
            // The block looks into words itself, so its errors must be counted before the loop
            // below overwrites the colours they are measured from.
            addColourErrors(block, indices.data(), grid.blockWidth, reduced.palette, report.errors);
            for (uint32_t y = 0; y < block.height; ++y) {
                uint16_t *row = words + size_t(y0 + y) * grid.width + x0;
                for (uint32_t x = 0; x < block.width; ++x)
                    if (row[x])
                        row[x] = static_cast<uint16_t>(entries[indices[size_t(y) * grid.blockWidth + x]] | 0x8000);
            }
        }
    report.reduced = true;
    return true;
}

bool prepareGivenMap(const GivenPalette &palette, unsigned first, unsigned count, GivenMap &map) {
    map.first = first;
    map.count = count;
    map.exact.assign(kSaturnColours, 0xFFFF);
    map.usable = false;
    for (unsigned e = count; e-- > 0;) // the lowest entry of a colour wins
        if (palette.usable[first + e]) {
            // The index is relative to first: with first = 16, entry 18 is stored as 2.
            map.exact[palette.colours[first + e] & 0x7FFF] = static_cast<uint16_t>(e);
            map.usable = true;
        }
    // These point into the given palette's vectors, which must outlive the map and not be resized
    // meanwhile.
    map.entries.words = palette.colours.data() + first;
    map.entries.usable = palette.usable.data() + first;
    map.entries.entries = count;
    // With no usable entry the nearest map stays unprepared, so usable must be checked before
    // nearest is used.
    return !map.usable || preparePaletteMap(map.entries, map.nearest) == kMapped;
}

GivenResult mapBlockToGiven(const SourceImage &source, const uint16_t *words, const BlockGrid &grid,
                            uint32_t x0, uint32_t y0, GivenMap &map, bool reduce, Dither dither,
                            unsigned char *indices, size_t indexStride, ColourReport &report) {
    const PixelBlock block = blockAt(source, words, grid, x0, y0);
    // With reduce but no usable entry, the exact lookup below runs instead and reports the first
    // opaque pixel as missing.
    if (reduce && map.usable) {
        if (mapBlock(map.nearest, block, dither, indices, indexStride) != kMapped)
            return kGivenNoMemory;
        addColourErrors(block, indices, indexStride, map.entries, report.errors);
        report.reduced = true;
        return kGivenMapped;
    }
    for (uint32_t y = 0; y < block.height; ++y)
        for (uint32_t x = 0; x < block.width; ++x) {
            const uint16_t w = block.words[size_t(y) * block.wordStride + x];
            unsigned index = 0;
            if (w) {
                index = map.exact[w & 0x7FFF];
                if (index == 0xFFFF) {
                    report.missing = true;
                    report.missingColour = static_cast<uint16_t>(w & 0x7FFF);
                    report.missingX = x0 + x;
                    report.missingY = y0 + y;
                    return kGivenMissing;
                }
            }
            // Indices are stored as bytes, so the map may span at most 256 entries.
            indices[y * indexStride + x] = static_cast<unsigned char>(index);
        }
    return kGivenMapped;
}

bool blockFits(const SourceImage &source, const uint16_t *words, const BlockGrid &grid, uint32_t x0,
               uint32_t y0, GivenMap &map, uint64_t *error) {
    const PixelBlock block = blockAt(source, words, grid, x0, y0);
    bool fits = true;
    for (uint32_t y = 0; y < block.height && fits; ++y)
        for (uint32_t x = 0; x < block.width && fits; ++x) {
            const uint16_t w = block.words[size_t(y) * block.wordStride + x];
            fits = !w || map.exact[w & 0x7FFF] != 0xFFFF;
        }
    if (fits || !error)
        return fits;
    *error = UINT64_MAX;
    // The error already holds the largest value, so this return and a failed mapping below both
    // rank the palette last.
    if (!map.usable)
        return false;
    std::vector<unsigned char> indices(size_t(block.width) * block.height);
    if (mapBlock(map.nearest, block, kDitherNone, indices.data(), block.width) != kMapped)
        return false;
    // Kept local, so that trying out a palette adds nothing to a report.
    ColourErrors errors;
    addColourErrors(block, indices.data(), block.width, map.entries, errors);
    *error = errors.total;
    return false;
}

bool makeSharedPalette(const uint32_t *histogram, unsigned most, uint16_t *colours, unsigned &count,
                       ColourErrors &errors) {
    if (reduceColours(histogram, most, colours, count) != kReduced)
        return false;
    orderPalette(colours, count);
    // Every colour of the images once, in a row, mapped as a pixel of it
    // would be; its error counted for each of its pixels.
    std::vector<uint16_t> met;
    // Bit 15 marks each colour as opaque; without it black, colour 0, would be taken for a
    // transparent pixel.
    for (unsigned c = 0; c < kSaturnColours; ++c)
        if (histogram[c])
            met.push_back(static_cast<uint16_t>(c | 0x8000));
    if (met.empty() || !count)
        return true;
    std::vector<ChosenPalette> made(1);
    ChosenPalette &chosen = made[0];
    if (!prepareChosen(colours, count, chosen))
        return false;
    const uint16_t *entries = chosen.entries;
    PixelBlock block;
    block.words = met.data();
    block.wordStride = met.size();
    block.width = static_cast<uint32_t>(met.size());
    block.height = 1;
    std::vector<unsigned char> indices(met.size());
    if (mapBlock(chosen.map, block, kDitherNone, indices.data(), indices.size()) != kMapped)
        return false;
    // Each entry of met stands for many pixels, so its error is weighted by the histogram: a
    // colour of 500 pixels at distance 3 adds 500 to pixels and 1500 to total, while largest takes
    // the plain 3.
    for (size_t i = 0; i < met.size(); ++i) {
        const unsigned colour = met[i] & 0x7FFF, entry = entries[indices[i]] & 0x7FFF;
        const uint32_t d = oklabDistance(saturnOklab(colour), saturnOklab(entry));
        errors.pixels += histogram[colour];
        errors.total += uint64_t(histogram[colour]) * d;
        errors.largest = std::max(errors.largest, d);
        // One bit for each colour, so repeats count once: colour 31 sets bit 7 of byte 3.
        errors.before[colour / 8] |= static_cast<unsigned char>(1 << colour % 8);
        errors.after[entry / 8] |= static_cast<unsigned char>(1 << entry % 8);
    }
    return true;
}
