#include "convert/cells.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// The bytes of one 8 x 8 cell: 4 bits, 8 bits or a word a pixel.
uint32_t cellBytesOf(ColourFormat format) {
    return format == kFormat4Bit ? 32 : format == kFormat8Bit ? 64 : 128;
}

// The pages of a plane across and down.
void pagesOf(PlaneSize plane, uint32_t &across, uint32_t &down) {
    across = plane == kPlane1x1 ? 1 : 2;
    down = plane == kPlane2x2 ? 2 : 1;
}

// A map entry as the layout found it: the stored character, its flips.
struct Entry {
    uint32_t character;
    unsigned char h, v;
};

// The characters stored, each as its Saturn words row by row (0x0000 for
// a transparent pixel), found again by a hash of those words: a repeat is
// one look-up, never a search through every character stored.
struct Store {
    uint32_t side = 8;       // pixels across and down
    std::vector<uint16_t> words;
    std::vector<uint32_t> originX, originY; // where each was first met, in characters
    std::unordered_multimap<uint64_t, uint32_t> byHash;

    uint32_t count() const { return static_cast<uint32_t>(originX.size()); }
    const uint16_t *at(uint32_t k) const { return words.data() + size_t(k) * side * side; }
};

uint64_t hashOf(const uint16_t *block, size_t count) {
    uint64_t h = 0xCBF29CE484222325ull; // FNV-1a, a word at a time
    for (size_t i = 0; i < count; ++i) {
        h ^= block[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// The stored character equal to block, or -1.
int64_t find(const Store &store, const uint16_t *block) {
    const size_t n = size_t(store.side) * store.side;
    const auto range = store.byHash.equal_range(hashOf(block, n));
    for (auto it = range.first; it != range.second; ++it)
        if (std::memcmp(store.at(it->second), block, n * 2) == 0)
            return it->second;
    return -1;
}

uint32_t add(Store &store, const uint16_t *block, uint32_t x, uint32_t y) {
    const size_t n = size_t(store.side) * store.side;
    const uint32_t k = store.count();
    store.words.insert(store.words.end(), block, block + n);
    store.originX.push_back(x);
    store.originY.push_back(y);
    store.byHash.emplace(hashOf(block, n), k);
    return k;
}

// block mirrored horizontally and/or vertically into out: a flip mirrors
// the whole character, its cells changing places too.
void mirror(const uint16_t *block, uint32_t side, bool h, bool v, uint16_t *out) {
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            out[y * side + x] = block[(v ? side - 1 - y : y) * side + (h ? side - 1 - x : x)];
}

// Calls visit(pixel) for every pixel of a character in the order the data
// holds them: cells upper-left, upper-right, lower-left, lower-right, each
// row by row; pixel is its place in the character's rows.
template <typename Visit> void forEachWritten(uint32_t cells, Visit visit) {
    const uint32_t side = 8 * cells;
    for (uint32_t cy = 0; cy < cells; ++cy)
        for (uint32_t cx = 0; cx < cells; ++cx)
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                    visit((cy * 8 + y) * side + cx * 8 + x);
}

// A palette of 16 for 4bit characters: its colours, found by a bitset.
struct SmallPalette {
    std::vector<uint64_t> has = std::vector<uint64_t>(32768 / 64);
    std::vector<uint16_t> colours;
    bool holds(unsigned c) const { return (has[c >> 6] >> (c & 63)) & 1; }
    void take(unsigned c) {
        if (!holds(c)) {
            has[c >> 6] |= uint64_t(1) << (c & 63);
            colours.push_back(static_cast<uint16_t>(c));
        }
    }
};

// Gives each 4bit character a palette of 15 colours or fewer, in as few
// palettes as a greedy method manages: the largest colour sets first, each
// into the first palette that holds all its colours, else into the first
// that it joins without passing 15, else into a new one.
std::vector<SmallPalette> assignPalettes(const std::vector<std::vector<uint16_t>> &sets,
                                         std::vector<unsigned> &paletteOf) {
    std::vector<uint32_t> order;
    for (uint32_t k = 1; k < sets.size(); ++k)
        order.push_back(k);
    std::stable_sort(order.begin(), order.end(),
                     [&sets](uint32_t a, uint32_t b) { return sets[a].size() > sets[b].size(); });
    std::vector<SmallPalette> palettes;
    for (uint32_t k : order) {
        const std::vector<uint16_t> &set = sets[k];
        size_t chosen = palettes.size();
        for (size_t p = 0; p < palettes.size() && chosen == palettes.size(); ++p) {
            bool all = true;
            for (uint16_t c : set)
                all = all && palettes[p].holds(c);
            if (all)
                chosen = p;
        }
        for (size_t p = 0; p < palettes.size() && chosen == palettes.size(); ++p) {
            size_t added = 0;
            for (uint16_t c : set)
                added += !palettes[p].holds(c);
            if (palettes[p].colours.size() + added <= 15)
                chosen = p;
        }
        if (chosen == palettes.size())
            palettes.emplace_back();
        for (uint16_t c : set)
            palettes[chosen].take(c);
        paletteOf[k] = static_cast<unsigned>(chosen);
    }
    if (palettes.empty())
        palettes.emplace_back();
    return palettes;
}

} // namespace

uint32_t windowCharacters(const CellRules &rules) {
    if (rules.words == 2)
        return 32768;
    if (rules.cells == 1)
        return rules.aux ? 4096 : 1024;
    return rules.aux ? 16384 : 4096;
}

namespace {

// The bits of a character's number that 1-word data takes from the
// pattern name control register: every character's must be the same.
uint32_t windowOf(const CellRules &rules, uint32_t n) {
    if (rules.cells == 1)
        return rules.aux ? n >> 12 : n >> 10;
    return (rules.aux ? n >> 14 : n >> 12) << 2 | (n & 3);
}

// The supplement (the register's bits 4-0) that number n needs.
unsigned supplementOf(const CellRules &rules, uint32_t n) {
    if (rules.cells == 1)
        return rules.aux ? (n >> 12 & 7) << 2 : n >> 10 & 31;
    return rules.aux ? (n >> 14 & 1) << 4 | (n & 3) : (n >> 12 & 7) << 2 | (n & 3);
}

// One entry's words: 2 words (flips, palette number; character number), or
// 1 (palette bits, flips in auxiliary mode 0, the number's field).
void encodeEntry(const CellRules &rules, uint32_t n, unsigned palette, bool h, bool v,
                 uint16_t *out) {
    if (rules.words == 2) {
        out[0] = static_cast<uint16_t>(v << 15 | h << 14 | (palette & 0x7F));
        out[1] = static_cast<uint16_t>(n & 0x7FFF);
        return;
    }
    unsigned top = 0; // bits 15-12
    if (rules.format == kFormat4Bit)
        top = palette & 15;
    else if (rules.format == kFormat8Bit)
        top = palette >> 4 & 7; // the 256-colour bank, bit 15 zero
    const unsigned field = rules.cells == 1 ? n : n >> 2;
    if (rules.aux == 0)
        out[0] = static_cast<uint16_t>(top << 12 | v << 11 | h << 10 | (field & 0x3FF));
    else
        out[0] = static_cast<uint16_t>(top << 12 | (field & 0xFFF));
}

} // namespace

CellResult makeCells(const SourceImage &source, const CellRules &rules, CellImage &image) {
    // 4bit characters take up to 15 colours each from many palettes, so an
    // image of more colours than one palette holds may need no reduction:
    // without --colours it is reduced (to one palette of 15) only when it
    // cannot be made as it is.
    if (rules.format == kFormat4Bit && rules.colours.reduce && !rules.colours.palette &&
        !rules.colours.colours) {
        CellRules plain = rules;
        plain.colours.reduce = false;
        const CellResult result = makeCells(source, plain, image);
        if (result != kCellsCharacterColours && result != kCellsTooManyPalettes &&
            result != kCellsPaletteNumbers && result != kCellsPaletteHighBits) {
            image.rules = rules;
            return result;
        }
        CellRules reduced = rules;
        reduced.colours.colours = coloursHeld(kFormat4Bit, false);
        const CellResult made = makeCells(source, reduced, image);
        image.rules = rules;
        return made;
    }
    image = CellImage();
    image.rules = rules;
    const PixelImage &pixels = *source.pixels;
    const ColourFormat format = rules.format;
    const uint32_t side = 8 * rules.cells;
    const bool flips = rules.flips && !(rules.words == 1 && rules.aux == 1);
    image.imageWidth = pixels.width;
    image.imageHeight = pixels.height;
    image.mapWidth = (pixels.width + side - 1) / side;
    image.mapHeight = (pixels.height + side - 1) / side;
    image.width = image.mapWidth * side;
    image.height = image.mapHeight * side;
    image.covered = image.mapWidth * image.mapHeight;
    image.characterBytes = cellBytesOf(format) * rules.cells * rules.cells;

    // Every pixel's word (0x0000 when transparent); for a palette image by
    // its entry.
    const uint32_t count = pixels.count();
    const bool paletteImage = source.isPaletteImage();
    PaletteEntries entries;
    Buffer wordBuffer;
    if (paletteImage) {
        readPaletteEntries(source, rules.transparency, entries, image.counts);
        wordBuffer = allocateBuffer(size_t(count) * 2);
        if (!wordBuffer.data)
            return kCellsNoMemory;
        for (uint32_t i = 0; i < count; ++i)
            wordBuffer.words()[i] = entries.word[source.indices[i]];
    } else if (!sourceWords(source, rules.transparency, wordBuffer, image.counts)) {
        return kCellsNoMemory;
    }
    uint16_t *words = wordBuffer.words();

    // Colours reduced to one palette, or mapped to the palettes given, each
    // character on its own: the words replaced by the colours they became,
    // before repeats are looked for. A palette PNG's own indices are then
    // no more.
    const ColourRules &colourRules = rules.colours;
    const BlockGrid grid = {pixels.width, pixels.height, side, side};
    const bool given = colourRules.palette && format != kFormatRgb;
    std::vector<GivenMap> givenMaps;
    std::vector<unsigned> blockPalette;
    bool colourWork = given;
    if (format != kFormatRgb && colourRules.reduce && !given) {
        const unsigned held = coloursHeld(format, false);
        const unsigned most = colourRules.colours ? std::min(colourRules.colours, held) : held;
        if (!reduceWords(source, words, grid, most, colourRules.dither, image.report))
            return kCellsNoMemory;
        colourWork = image.report.reduced;
        if (colourWork)
            image.verdict.choice = kReducedColours;
    }
    if (given) {
        const unsigned size = paletteSizeOf(format);
        const size_t count = (colourRules.palette->entries() + size - 1) / size;
        givenMaps.resize(count);
        for (size_t p = 0; p < count; ++p)
            if (!prepareGivenMap(*colourRules.palette, static_cast<unsigned>(p * size), size, givenMaps[p]))
                return kCellsNoMemory;
        blockPalette.assign(size_t(image.mapWidth) * image.mapHeight, 0);
        std::vector<unsigned char> indices(size_t(side) * side);
        for (uint32_t cy = 0; cy < image.mapHeight; ++cy)
            for (uint32_t cx = 0; cx < image.mapWidth; ++cx) {
                // The first palette that holds the character's colours; with
                // --reduce, else the one nearest them.
                const uint32_t x0 = cx * side, y0 = cy * side;
                size_t chosen = count, nearest = 0;
                uint64_t best = UINT64_MAX;
                for (size_t p = 0; p < count && chosen == count; ++p) {
                    uint64_t error = UINT64_MAX;
                    if (blockFits(source, words, grid, x0, y0, givenMaps[p],
                                  colourRules.reduce ? &error : nullptr))
                        chosen = p;
                    else if (error < best) {
                        best = error;
                        nearest = p;
                    }
                }
                if (chosen == count)
                    chosen = nearest; // maps its colours, or says which one is missing
                GivenMap &map = givenMaps[chosen];
                switch (mapBlockToGiven(source, words, grid, x0, y0, map, colourRules.reduce,
                                        colourRules.dither, indices.data(), side, image.report)) {
                case kGivenMapped:
                    break;
                case kGivenMissing:
                    return kCellsColourMissing;
                case kGivenNoMemory:
                    return kCellsNoMemory;
                }
                blockPalette[size_t(cy) * image.mapWidth + cx] = static_cast<unsigned>(chosen);
                for (uint32_t y = 0; y < side && y0 + y < pixels.height; ++y)
                    for (uint32_t x = 0; x < side && x0 + x < pixels.width; ++x) {
                        uint16_t &w = words[size_t(y0 + y) * pixels.width + x0 + x];
                        if (w)
                            w = static_cast<uint16_t>(
                                colourRules.palette->colours[map.first + indices[y * side + x]] | 0x8000);
                    }
            }
        image.verdict.choice = kGivenPalette;
    }

    // The characters, in the order in which they first appear in the map,
    // row by row; character 0 all transparent.
    Store store;
    store.side = side;
    const size_t n = size_t(side) * side;
    std::vector<uint16_t> block(n), flipped(n);
    add(store, block.data(), 0, 0);
    std::vector<Entry> entryOf(size_t(image.mapWidth) * image.mapHeight);
    for (uint32_t cy = 0; cy < image.mapHeight; ++cy)
        for (uint32_t cx = 0; cx < image.mapWidth; ++cx) {
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    const uint32_t px = cx * side + x, py = cy * side + y;
                    block[y * side + x] =
                        px < pixels.width && py < pixels.height ? words[size_t(py) * pixels.width + px] : 0;
                }
            Entry &entry = entryOf[size_t(cy) * image.mapWidth + cx];
            entry = {0, 0, 0};
            if (!rules.dedup) {
                entry.character = add(store, block.data(), cx, cy);
                continue;
            }
            int64_t k = find(store, block.data());
            if (k >= 0) {
                entry.character = static_cast<uint32_t>(k);
                image.exactRepeats += k != 0;
                continue;
            }
            static const unsigned char kFlips[3][2] = {{1, 0}, {0, 1}, {1, 1}};
            for (unsigned f = 0; flips && f < 3 && k < 0; ++f) {
                mirror(block.data(), side, kFlips[f][0], kFlips[f][1], flipped.data());
                k = find(store, flipped.data());
                if (k >= 0)
                    entry = {static_cast<uint32_t>(k), kFlips[f][0], kFlips[f][1]};
            }
            if (k >= 0) {
                ++image.mirroredRepeats;
                continue;
            }
            entry.character = add(store, block.data(), cx, cy);
        }
    image.characters = store.count();

    // The colours in the order the characters as written first show them,
    // character 1 first.
    std::vector<uint32_t> firstSeen(32768, UINT32_MAX);
    uint32_t seen = 0;
    for (uint32_t k = 1; k < image.characters; ++k) {
        const uint16_t *c = store.at(k);
        forEachWritten(rules.cells, [&](uint32_t p) {
            if (c[p] && firstSeen[c[p] & 0x7FFF] == UINT32_MAX)
                firstSeen[c[p] & 0x7FFF] = seen++;
        });
    }
    image.colours = seen;

    // Each character's palette and each pixel's index: the PNG's own where
    // they can be kept, else made anew.
    std::vector<unsigned> paletteOf(image.characters, 0);
    std::vector<unsigned char> indexOf; // for a palette made anew: colour -> index in its palette
    std::vector<std::vector<unsigned char>> indexIn; // 4bit: per palette
    bool ownIndices = false;
    if (given) {
        // The palettes as given, entry for entry; each character's that of
        // the block where it was first met.
        image.palettes = static_cast<unsigned>(givenMaps.size());
        image.palette.assign(colourRules.palette->words.begin(), colourRules.palette->words.end());
        image.palette.resize(size_t(image.palettes) * paletteSizeOf(format), 0);
        for (unsigned p = 0; p < image.palettes; ++p)
            image.palette[size_t(p) * paletteSizeOf(format)] = 0;
        for (uint32_t k = 1; k < image.characters; ++k)
            paletteOf[k] = blockPalette[size_t(store.originY[k]) * image.mapWidth + store.originX[k]];
        indexIn.assign(image.palettes, std::vector<unsigned char>(32768, 0));
        for (unsigned p = 0; p < image.palettes; ++p)
            for (unsigned c = 0; c < 32768; ++c)
                if (givenMaps[p].exact[c] != 0xFFFF)
                    indexIn[p][c] = static_cast<unsigned char>(givenMaps[p].exact[c]);
        if (format == kFormat8Bit)
            indexOf = indexIn[0];
        image.palettesNeeded = image.palettes;
        if (format == kFormat4Bit && rules.paletteBase + image.palettes > 128)
            return kCellsPaletteNumbers;
        if (format == kFormat4Bit && rules.words == 1 &&
            rules.paletteBase >> 4 != (rules.paletteBase + image.palettes - 1) >> 4)
            return kCellsPaletteHighBits;
    } else if (format == kFormat8Bit) {
        image.palettes = 1;
        image.palette.assign(256, 0);
        Palette kept;
        if (paletteImage && !colourWork && keepOwnIndices(entries, 256, 0, image.verdict, kept) >= 0) {
            ownIndices = true;
            std::copy(kept.words, kept.words + 256, image.palette.begin());
        } else {
            if (image.verdict.choice == kNoPalette || (colourWork && image.verdict.choice != kReducedColours))
                image.verdict.choice = colourWork ? kReducedColours : kNotAPaletteImage;
            if (seen > 255)
                return kCellsTooManyColours;
            indexOf.assign(32768, 0);
            for (unsigned c = 0; c < 32768; ++c)
                if (firstSeen[c] != UINT32_MAX) {
                    indexOf[c] = static_cast<unsigned char>(firstSeen[c] + 1);
                    image.palette[firstSeen[c] + 1] = static_cast<uint16_t>(c | 0x8000);
                }
        }
    } else if (format == kFormat4Bit) {
        // A palette PNG whose characters each use one row of 16 entries,
        // entry 16p no opaque colour, keeps its rows as palettes.
        unsigned lastRow = 0;
        bool rows = paletteImage && !colourWork;
        int opaqueFirst = -1; // an entry 16p that is opaque, which no row may have
        for (uint32_t k = 1; rows && k < image.characters; ++k) {
            int row = -1;
            for (uint32_t y = 0; rows && y < side; ++y)
                for (uint32_t x = 0; rows && x < side; ++x) {
                    const uint32_t px = store.originX[k] * side + x, py = store.originY[k] * side + y;
                    if (px >= pixels.width || py >= pixels.height)
                        continue;
                    const unsigned e = source.indices[size_t(py) * pixels.width + px];
                    if (!entries.word[e])
                        continue;
                    if (e % 16 == 0)
                        opaqueFirst = static_cast<int>(e);
                    if (e % 16 == 0 || (row >= 0 && unsigned(row) != e / 16))
                        rows = false;
                    row = static_cast<int>(e / 16);
                }
            if (row >= 0) {
                paletteOf[k] = static_cast<unsigned>(row);
                lastRow = std::max(lastRow, static_cast<unsigned>(row));
            }
        }
        for (unsigned r = 0; rows && r <= lastRow; ++r)
            if (entries.word[16 * r]) {
                rows = false;
                opaqueFirst = static_cast<int>(16 * r);
            }
        if (rows) {
            ownIndices = true;
            image.verdict.choice = kOwnIndices;
            image.palettes = lastRow + 1;
            image.palette.assign(size_t(image.palettes) * 16, 0);
            for (unsigned e = 0; e < 16 * image.palettes && e < 256; ++e)
                image.palette[e] = e % 16 ? entries.word[e] : 0;
        } else {
            if (!colourWork) {
                image.verdict.choice = !paletteImage ? kNotAPaletteImage : opaqueFirst >= 0 ? kOpaqueRowEntry : kMixedRows;
                image.verdict.index = opaqueFirst >= 0 ? unsigned(opaqueFirst) : 0;
            }
            std::vector<std::vector<uint16_t>> sets(image.characters);
            std::vector<uint64_t> has(32768 / 64); // cleared again after each character
            for (uint32_t k = 1; k < image.characters; ++k) {
                const uint16_t *c = store.at(k);
                for (size_t p = 0; p < n; ++p) {
                    const unsigned colour = c[p] & 0x7FFF;
                    if (c[p] && !((has[colour >> 6] >> (colour & 63)) & 1)) {
                        has[colour >> 6] |= uint64_t(1) << (colour & 63);
                        sets[k].push_back(static_cast<uint16_t>(colour));
                    }
                }
                for (uint16_t colour : sets[k])
                    has[colour >> 6] = 0;
                image.mostColours = std::max(image.mostColours, static_cast<unsigned>(sets[k].size()));
            }
            if (image.mostColours > 15)
                return kCellsCharacterColours;
            std::vector<SmallPalette> palettes = assignPalettes(sets, paletteOf);
            image.palettes = static_cast<unsigned>(palettes.size());
            image.palettesNeeded = image.palettes;
            if (image.palettes > rules.maxPalettes)
                return kCellsTooManyPalettes;
            image.palette.assign(size_t(image.palettes) * 16, 0);
            indexIn.assign(image.palettes, std::vector<unsigned char>());
            for (unsigned p = 0; p < image.palettes; ++p) {
                std::vector<uint16_t> &colours = palettes[p].colours;
                std::sort(colours.begin(), colours.end(), [&firstSeen](uint16_t a, uint16_t b) {
                    return firstSeen[a] < firstSeen[b];
                });
                indexIn[p].assign(32768, 0);
                for (size_t i = 0; i < colours.size(); ++i) {
                    indexIn[p][colours[i]] = static_cast<unsigned char>(i + 1);
                    image.palette[p * 16 + i + 1] = static_cast<uint16_t>(colours[i] | 0x8000);
                }
            }
        }
        image.palettesNeeded = image.palettes;
        if (image.palettes > rules.maxPalettes)
            return kCellsTooManyPalettes;
        if (rules.paletteBase + image.palettes > 128)
            return kCellsPaletteNumbers;
        if (rules.words == 1 && rules.paletteBase >> 4 != (rules.paletteBase + image.palettes - 1) >> 4)
            return kCellsPaletteHighBits;
    } else {
        image.verdict.choice = kNoPalette;
    }

    // Where the characters go in VRAM, and the window of 1-word data.
    image.vramEnd = uint64_t(rules.charBase) + uint64_t(image.characters) * image.characterBytes;
    if (image.vramEnd > kVdp2MemoryBytes)
        return kCellsPastVram;
    const uint32_t unitsEach = image.characterBytes / 0x20;
    const uint32_t firstNumber = rules.charBase / 0x20;
    const uint32_t lastNumber = firstNumber + (image.characters - 1) * unitsEach;
    if (rules.words == 1 && windowOf(rules, firstNumber) != windowOf(rules, lastNumber))
        return kCellsPastWindow;

    // The plane size: the one asked for, or the smallest whose planes, at
    // most 2 x 2 of them, hold the image.
    const uint32_t pageChars = 64 / rules.cells;
    uint32_t across = 1, down = 1, columns = 0, rowsOfPlanes = 0;
    bool fits = false;
    for (PlaneSize plane : {kPlane1x1, kPlane2x1, kPlane2x2}) {
        if (rules.plane != kPlaneAuto && plane != rules.plane)
            continue;
        pagesOf(plane, across, down);
        columns = (image.mapWidth + across * pageChars - 1) / (across * pageChars);
        rowsOfPlanes = (image.mapHeight + down * pageChars - 1) / (down * pageChars);
        if (columns <= 2 && rowsOfPlanes <= 2) {
            image.plane = plane;
            fits = true;
            break;
        }
    }
    if (!fits)
        return kCellsTooLarge;
    image.planes = (rowsOfPlanes - 1) * 2 + columns;
    image.pageBytes = pageChars * pageChars * 2 * rules.words;
    image.planeBytes = image.pageBytes * across * down;

    // The character data: character 0, then the others, each as written.
    image.data = allocateBuffer(size_t(image.characters) * image.characterBytes);
    if (!image.data.data)
        return kCellsNoMemory;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, size_t(image.characters) * image.characterBytes);
    for (uint32_t k = 1; k < image.characters; ++k) {
        const uint16_t *c = store.at(k);
        unsigned char *out = data + size_t(k) * image.characterBytes;
        uint32_t written = 0;
        forEachWritten(rules.cells, [&](uint32_t p) {
            const uint16_t w = c[p];
            unsigned index = 0;
            if (format == kFormatRgb) {
                std::memcpy(out + 2 * written, &w, 2);
                ++written;
                return;
            }
            if (w && ownIndices) {
                const uint32_t px = store.originX[k] * side + p % side, py = store.originY[k] * side + p / side;
                const unsigned e = source.indices[size_t(py) * pixels.width + px];
                index = format == kFormat4Bit ? e % 16 : e;
            } else if (w) {
                index = format == kFormat8Bit ? indexOf[w & 0x7FFF] : indexIn[paletteOf[k]][w & 0x7FFF];
            }
            if (format == kFormat8Bit)
                out[written] = static_cast<unsigned char>(index);
            else if (written % 2 == 0)
                out[written / 2] = static_cast<unsigned char>(index << 4);
            else
                out[written / 2] = static_cast<unsigned char>(out[written / 2] | index);
            ++written;
        });
    }

    // The map: planes A B / C D up to the last the image needs, each
    // plane's pages top-left, top-right, bottom-left, bottom-right, each
    // page's entries row by row; entries outside the image character 0 with
    // the first palette's number.
    const uint32_t perPlane = across * down * pageChars * pageChars;
    image.map.assign(size_t(image.planes) * perPlane * rules.words, 0);
    unsigned supplement = 0;
    auto paletteNumber = [&](uint32_t k) -> unsigned {
        if (format == kFormat4Bit)
            return rules.paletteBase + paletteOf[k];
        return format == kFormat8Bit ? rules.paletteBase << 4 : 0;
    };
    uint16_t *entryWords = image.map.data();
    for (uint32_t plane = 0; plane < image.planes; ++plane) {
        const uint32_t ox = (plane % 2) * across * pageChars, oy = (plane / 2) * down * pageChars;
        for (uint32_t page = 0; page < across * down; ++page) {
            const uint32_t qx = ox + (page % across) * pageChars, qy = oy + (page / across) * pageChars;
            for (uint32_t at = 0; at < pageChars * pageChars; ++at, entryWords += rules.words) {
                const uint32_t cx = qx + at % pageChars, cy = qy + at / pageChars;
                Entry entry = {0, 0, 0};
                if (cx < image.mapWidth && cy < image.mapHeight)
                    entry = entryOf[size_t(cy) * image.mapWidth + cx];
                const uint32_t number = firstNumber + entry.character * unitsEach;
                encodeEntry(rules, number, paletteNumber(entry.character), entry.h, entry.v, entryWords);
                supplement = supplementOf(rules, number);
            }
        }
    }
    if (rules.words == 1) {
        const unsigned paletteSupplement = format == kFormat4Bit ? rules.paletteBase >> 4 & 7 : 0;
        image.pncn = 0x8000 | rules.aux << 14 | paletteSupplement << 5 | supplement;
    }
    return kCellsMade;
}

uint16_t cellsPixelWord(const CellImage &image, uint32_t x, uint32_t y) {
    const CellRules &rules = image.rules;
    const uint32_t side = 8 * rules.cells, pageChars = 64 / rules.cells;
    uint32_t across, down;
    pagesOf(image.plane, across, down);
    // The entry of the character at (x, y): its plane, page, place.
    const uint32_t cx = x / side, cy = y / side;
    const uint32_t planeWidth = across * pageChars, planeHeight = down * pageChars;
    const uint32_t plane = (cy / planeHeight) * 2 + cx / planeWidth;
    const uint32_t px = cx % planeWidth, py = cy % planeHeight;
    const uint32_t page = (py / pageChars) * across + px / pageChars;
    const size_t at = (size_t(plane) * across * down + page) * pageChars * pageChars +
                      size_t(py % pageChars) * pageChars + px % pageChars;
    const uint16_t *w = image.map.data() + at * rules.words;
    // The entry's fields, and the character's number from them and the
    // register's supplement.
    bool h = false, v = false;
    unsigned palette = 0;
    uint32_t number;
    if (rules.words == 2) {
        v = w[0] >> 15 & 1;
        h = w[0] >> 14 & 1;
        palette = w[0] & 0x7F;
        number = w[1] & 0x7FFF;
    } else {
        const unsigned sup = image.pncn & 31, top = w[0] >> 12 & 15;
        if (rules.format == kFormat4Bit)
            palette = top | (image.pncn >> 5 & 7) << 4;
        else if (rules.format == kFormat8Bit)
            palette = (top & 7) << 4;
        if (rules.aux == 0) {
            v = w[0] >> 11 & 1;
            h = w[0] >> 10 & 1;
        }
        const uint32_t field = w[0] & (rules.aux ? 0xFFF : 0x3FF);
        if (rules.cells == 1)
            number = rules.aux ? field + ((sup >> 2 & 7) << 12) : field + (sup << 10);
        else
            number = rules.aux ? (field << 2) + (sup & 3) + ((sup >> 4 & 1) << 14)
                               : (field << 2) + (sup & 3) + ((sup >> 2 & 7) << 12);
    }
    const uint32_t k = (number - rules.charBase / 0x20) / (image.characterBytes / 0x20);
    uint32_t lx = x % side, ly = y % side;
    if (h)
        lx = side - 1 - lx;
    if (v)
        ly = side - 1 - ly;
    const uint32_t cellBytes = image.characterBytes / (rules.cells * rules.cells);
    const unsigned char *cell =
        image.data.bytes() + size_t(k) * image.characterBytes + ((ly / 8) * rules.cells + lx / 8) * cellBytes;
    const uint32_t dx = lx % 8, dy = ly % 8;
    switch (rules.format) {
    case kFormatRgb: {
        uint16_t word;
        std::memcpy(&word, cell + (dy * 8 + dx) * 2, 2);
        return word & 0x8000 ? word : 0;
    }
    case kFormat8Bit: {
        const unsigned index = cell[dy * 8 + dx];
        return index ? image.palette[index] : 0;
    }
    case kFormat4Bit:
        break;
    }
    const unsigned byte = cell[dy * 4 + dx / 2];
    const unsigned index = dx % 2 ? byte & 15 : byte >> 4;
    return index ? image.palette[(palette - rules.paletteBase) * 16 + index] : 0;
}
