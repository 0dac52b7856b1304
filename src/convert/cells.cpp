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

// The first character's number: its VRAM address in units of 0x20 bytes.
uint32_t firstNumberOf(const CellRules &rules) { return rules.charBase / 0x20; }

// --- What the size alone decides ----------------------------------------------------------

// The plane size: the one asked for, or the smallest whose planes, at most
// 2 x 2 of them, hold the map; then the planes the map takes and their
// bytes. A map of rows: at most 65,535 characters each way.
CellResult chooseLayout(const CellRules &rules, CellMap &map) {
    map.layout = rules.layout;
    if (rules.layout == kMapRows)
        return map.mapWidth <= kMostRowsMapSide && map.mapHeight <= kMostRowsMapSide ? kCellsMade
                                                                                     : kCellsTooLarge;
    const uint32_t pageChars = 64 / rules.cells;
    for (PlaneSize plane : {kPlane1x1, kPlane2x1, kPlane2x2}) {
        if (rules.plane != kPlaneAuto && plane != rules.plane)
            continue;
        uint32_t across, down;
        pagesOf(plane, across, down);
        // At least one plane, even of an empty image: its count is never 0 - 1.
        const uint32_t columns =
            std::max<uint32_t>(1, (map.mapWidth + across * pageChars - 1) / (across * pageChars));
        const uint32_t rowsOfPlanes =
            std::max<uint32_t>(1, (map.mapHeight + down * pageChars - 1) / (down * pageChars));
        if (columns <= 2 && rowsOfPlanes <= 2) {
            map.plane = plane;
            map.planes = (rowsOfPlanes - 1) * 2 + columns;
            map.pageBytes = pageChars * pageChars * 2 * rules.words;
            map.planeBytes = map.pageBytes * across * down;
            return kCellsMade;
        }
    }
    return kCellsTooLarge;
}

// A map of width x height pixels: its characters across and down, the last
// ones filled out with transparent dots (counted without a sum that could
// pass 32 bits), and its layout; once that holds it, its padded size and the
// places it covers.
CellResult fitMap(uint32_t width, uint32_t height, const CellRules &rules, CellMap &map) {
    const uint32_t side = 8 * rules.cells;
    map.imageWidth = width;
    map.imageHeight = height;
    map.mapWidth = width / side + (width % side != 0);
    map.mapHeight = height / side + (height % side != 0);
    const CellResult layout = chooseLayout(rules, map);
    if (layout != kCellsMade)
        return layout;
    // 2 x 2 planes hold at most 256 x 256 characters, rows 65,535 x 65,535:
    // the products below stay within 32 bits.
    map.width = map.mapWidth * side;
    map.height = map.mapHeight * side;
    map.covered = map.mapWidth * map.mapHeight;
    return kCellsMade;
}

// Where image.characters go in VRAM from --char-base: they must end within
// VDP2's 512 KiB, and 1-word data reaches them only when all their numbers
// share the bits the register supplies (one window). Both the size alone
// (--no-dedup) and the characters once stored come here.
CellResult characterLimits(const CellRules &rules, CellImage &image) {
    image.vramEnd = uint64_t(rules.charBase) + uint64_t(image.characters) * image.characterBytes;
    if (image.vramEnd > kVdp2MemoryBytes)
        return kCellsPastVram;
    const uint32_t firstNumber = firstNumberOf(rules);
    const uint32_t lastNumber =
        firstNumber + (image.characters - 1) * (image.characterBytes / 0x20);
    if (rules.words == 1 && windowOf(rules, firstNumber) != windowOf(rules, lastNumber))
        return kCellsPastWindow;
    return kCellsMade;
}

} // namespace

CellResult cellSetFits(const std::vector<CellMapSource> &maps, const CellRules &rules, CellImage &image) {
    image = CellImage();
    image.rules = rules;
    image.characterBytes = cellBytesOf(rules.format) * rules.cells * rules.cells;
    image.maps.resize(maps.size());
    uint64_t places = 0;
    for (size_t m = 0; m < maps.size(); ++m) {
        CellMap &map = image.maps[m];
        map.name = maps[m].name;
        map.originX = maps[m].originX;
        map.originY = maps[m].originY;
        map.placed = maps[m].placed;
        const CellResult fits = fitMap(maps[m].imageWidth, maps[m].imageHeight, rules, map);
        if (fits != kCellsMade) {
            image.tooLargeMap = m;
            return fits;
        }
        places += map.covered;
    }
    if (rules.dedup)
        return kCellsMade; // the characters are known once stored
    // Every place of the maps a character of its own, after character 0.
    if (places + 1 > UINT32_MAX) {
        image.characters = UINT32_MAX;
        image.vramEnd = uint64_t(rules.charBase) + (places + 1) * image.characterBytes;
        return kCellsPastVram;
    }
    image.characters = static_cast<uint32_t>(places + 1);
    return characterLimits(rules, image);
}

CellResult cellsFit(uint32_t width, uint32_t height, const CellRules &rules, CellImage &image) {
    std::vector<CellMapSource> maps(1);
    maps[0].imageWidth = width;
    maps[0].imageHeight = height;
    return cellSetFits(maps, rules, image);
}

namespace {

// --- The work on the pixels ------------------------------------------------------------------

// What the steps of makeCells hand on to each other; the rules are the
// image's (image.rules).
struct CellWork {
    const SourceImage *source = nullptr; // the picture the characters are cut from
    const CellSetSource *set = nullptr;
    uint32_t side = 8;           // a character's pixels across and down
    uint32_t across = 0, down = 0; // the picture's places
    // Every pixel's word, 0x0000 when transparent; for a palette PNG its
    // entries' words and uses too.
    bool paletteImage = false;
    PaletteEntries entries;
    Buffer wordBuffer;
    uint16_t *words = nullptr;
    // Palettes given (each character's the palette chosen for the place it
    // was first met), or colours reduced: either way the words are the
    // colours the pixels became, and a palette PNG's own indices are no
    // more (colourWork).
    bool given = false, colourWork = false;
    std::vector<GivenMap> givenMaps;
    std::vector<unsigned> blockPalette; // by place of the map
    // The characters, each stored once, and each place's entry.
    Store store;
    std::vector<Entry> entryOf;
    // Each Saturn colour's place in the order the characters as written
    // first show it (UINT32_MAX: never).
    std::vector<uint32_t> firstSeen;
    // Each character's palette, and each colour's index: 8bit in the one
    // palette, 4bit in each palette; or the PNG's own indices.
    std::vector<unsigned> paletteOf;
    std::vector<unsigned char> indexOf;
    std::vector<std::vector<unsigned char>> indexIn;
    bool ownIndices = false;
};

// Every pixel's word (0x0000 when transparent); for a palette PNG by its
// entry.
bool readWords(CellWork &work, CellImage &image) {
    const SourceImage &source = *work.source;
    work.paletteImage = source.isPaletteImage();
    if (work.paletteImage) {
        readPaletteEntries(source, image.rules.transparency, work.entries, image.counts);
        // The indices are in memory: a size_t counts them.
        const size_t count = static_cast<size_t>(source.pixels->count());
        work.wordBuffer = allocateItems(count, 2);
        if (!work.wordBuffer.data)
            return false;
        uint16_t *words = work.wordBuffer.words();
        for (size_t i = 0; i < count; ++i)
            words[i] = work.entries.word[source.indices[i]];
    } else if (!sourceWords(source, image.rules.transparency, work.wordBuffer, image.counts)) {
        return false;
    }
    work.words = work.wordBuffer.words();
    return true;
}

// Blocks of one character each: each dithered on its own.
BlockGrid characterGrid(const CellWork &work) {
    const PixelImage &pixels = *work.source->pixels;
    return {pixels.width, pixels.height, work.side, work.side};
}

// The colours reduced to one palette (of at most --colours), the whole
// image's colours chosen together and each character dithered on its own.
bool reduceCellColours(CellWork &work, CellImage &image) {
    const ColourRules &colourRules = image.rules.colours;
    const unsigned held = coloursHeld(image.rules.format, false);
    const unsigned most = colourRules.colours ? std::min(colourRules.colours, held) : held;
    if (!reduceWords(*work.source, work.words, characterGrid(work), most, colourRules.dither,
                     image.report))
        return false;
    work.colourWork = image.report.reduced;
    if (work.colourWork)
        image.verdict.choice = kReducedColours;
    return true;
}

// Of the palettes given, the one the block of a character at (x0, y0)
// takes: the first that holds its colours; with --reduce, else the one
// nearest them (without it, the first, whose mapping says which colour it
// lacks).
size_t chooseGivenPalette(CellWork &work, const BlockGrid &grid, uint32_t x0, uint32_t y0,
                          bool reduce) {
    const size_t count = work.givenMaps.size();
    size_t nearest = 0;
    uint64_t best = UINT64_MAX;
    for (size_t p = 0; p < count; ++p) {
        uint64_t error = UINT64_MAX;
        if (blockFits(*work.source, work.words, grid, x0, y0, work.givenMaps[p],
                      reduce ? &error : nullptr))
            return p;
        if (error < best) {
            best = error;
            nearest = p;
        }
    }
    return nearest;
}

// The pixels mapped to the palettes given (of 16 entries each for 4bit, or
// one of 256), character by character: each takes one palette
// (blockPalette) and its pixels' words become the colours of the entries
// they were given.
CellResult mapToGivenPalettes(CellWork &work, CellImage &image) {
    const CellRules &rules = image.rules;
    const ColourRules &colourRules = rules.colours;
    const GivenPalette &given = *colourRules.palette;
    const PixelImage &pixels = *work.source->pixels;
    const uint32_t side = work.side;
    const BlockGrid grid = characterGrid(work);
    const unsigned size = paletteSizeOf(rules.format);
    const size_t count = (given.entries() + size - 1) / size;
    work.givenMaps.resize(count);
    for (size_t p = 0; p < count; ++p)
        if (!prepareGivenMap(given, static_cast<unsigned>(p * size), size, work.givenMaps[p]))
            return kCellsNoMemory;
    work.blockPalette.assign(size_t(work.across) * work.down, 0);
    std::vector<unsigned char> indices(size_t(side) * side);
    for (uint32_t cy = 0; cy < work.down; ++cy)
        for (uint32_t cx = 0; cx < work.across; ++cx) {
            const uint32_t x0 = cx * side, y0 = cy * side;
            const size_t chosen = chooseGivenPalette(work, grid, x0, y0, colourRules.reduce);
            GivenMap &map = work.givenMaps[chosen];
            switch (mapBlockToGiven(*work.source, work.words, grid, x0, y0, map, colourRules.reduce,
                                    colourRules.dither, indices.data(), side, image.report)) {
            case kGivenMapped:
                break;
            case kGivenMissing:
                return kCellsColourMissing;
            case kGivenNoMemory:
                return kCellsNoMemory;
            }
            work.blockPalette[size_t(cy) * work.across + cx] = static_cast<unsigned>(chosen);
            for (uint32_t y = 0; y < side && y0 + y < pixels.height; ++y)
                for (uint32_t x = 0; x < side && x0 + x < pixels.width; ++x) {
                    uint16_t &w = work.words[size_t(y0 + y) * pixels.width + x0 + x];
                    if (w)
                        w = static_cast<uint16_t>(given.colours[map.first + indices[y * side + x]] |
                                                  0x8000);
                }
        }
    image.verdict.choice = kGivenPalette;
    return kCellsMade;
}

// Colours reduced to one palette, or mapped to the palettes given, each
// character on its own: the words replaced by the colours they became,
// before repeats are looked for, so that two characters that became the
// same are stored once.
CellResult workColours(CellWork &work, CellImage &image) {
    const CellRules &rules = image.rules;
    work.given = rules.colours.palette && rules.format != kFormatRgb;
    work.colourWork = work.given;
    if (work.given)
        return mapToGivenPalettes(work, image);
    if (rules.format != kFormatRgb && rules.colours.reduce && !reduceCellColours(work, image))
        return kCellsNoMemory;
    return kCellsMade;
}

// Character (cx, cy)'s words into block, row by row: what lies past the
// image's edge transparent.
void cutCharacter(const CellWork &work, uint32_t cx, uint32_t cy, uint16_t *block) {
    const PixelImage &pixels = *work.source->pixels;
    const uint32_t side = work.side;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t px = cx * side + x, py = cy * side + y;
            block[y * side + x] = px < pixels.width && py < pixels.height
                                      ? work.words[size_t(py) * pixels.width + px]
                                      : 0;
        }
}

enum Repeat { kNoRepeat, kExactRepeat, kMirroredRepeat };

// Whether block repeats a character stored, exactly or (where the entries
// have flip bits) mirrored horizontally, vertically or both, tried in that
// order; entry names the character and the flips.
Repeat findRepeat(const Store &store, const uint16_t *block, bool flips, uint16_t *flipped,
                  Entry &entry) {
    int64_t k = find(store, block);
    if (k >= 0) {
        entry = {static_cast<uint32_t>(k), 0, 0};
        return kExactRepeat;
    }
    static const unsigned char kFlips[3][2] = {{1, 0}, {0, 1}, {1, 1}};
    for (unsigned f = 0; flips && f < 3; ++f) {
        mirror(block, store.side, kFlips[f][0], kFlips[f][1], flipped);
        k = find(store, flipped);
        if (k >= 0) {
            entry = {static_cast<uint32_t>(k), kFlips[f][0], kFlips[f][1]};
            return kMirroredRepeat;
        }
    }
    return kNoRepeat;
}

// The character of place (cx, cy) of the picture: stored once, or found
// again, exactly or mirrored where the entries have flip bits; with
// --no-dedup every place has one of its own.
void storePlace(CellWork &work, CellImage &image, uint32_t cx, uint32_t cy, bool flips, uint16_t *block,
                uint16_t *flipped) {
    cutCharacter(work, cx, cy, block);
    Entry &entry = work.entryOf[size_t(cy) * work.across + cx];
    if (!image.rules.dedup) {
        entry.character = add(work.store, block, cx, cy);
        return;
    }
    switch (findRepeat(work.store, block, flips, flipped, entry)) {
    case kExactRepeat:
        image.exactRepeats += entry.character != 0;
        break;
    case kMirroredRepeat:
        ++image.mirroredRepeats;
        break;
    case kNoRepeat:
        entry.character = add(work.store, block, cx, cy);
        break;
    }
}

// The characters, in the order in which they first appear: each map's
// rectangle of the picture in turn, row by row (a set's images one after
// another), or where the maps name their places the whole picture row by
// row (a level's tiles, laid out in the order the layers first show them);
// character 0 all transparent, which every blank place shows.
void storeCharacters(CellWork &work, CellImage &image) {
    const CellRules &rules = image.rules;
    // Auxiliary mode 1 has no flip bits.
    const bool flips = rules.flips && !(rules.words == 1 && rules.aux == 1);
    Store &store = work.store;
    store.side = work.side;
    const size_t n = size_t(work.side) * work.side;
    std::vector<uint16_t> block(n), flipped(n);
    add(store, block.data(), 0, 0);
    work.entryOf.assign(size_t(work.across) * work.down, Entry{0, 0, 0});
    bool named = false;
    for (const CellMapSource &map : work.set->maps)
        named = named || !map.places.empty() || !map.tiles.empty();
    if (named) {
        for (uint32_t cy = 0; cy < work.down; ++cy)
            for (uint32_t cx = 0; cx < work.across; ++cx)
                storePlace(work, image, cx, cy, flips, block.data(), flipped.data());
    } else {
        for (const CellMapSource &map : work.set->maps)
            for (uint32_t cy = 0; cy < map.mapHeight; ++cy)
                for (uint32_t cx = 0; cx < map.mapWidth; ++cx)
                    storePlace(work, image, cx, map.firstRow + cy, flips, block.data(), flipped.data());
    }
    image.characters = store.count();
}

// The colours in the order the characters as written first show them,
// character 1 first: the order in which every palette made here numbers
// its colours.
void numberColours(CellWork &work, CellImage &image) {
    work.firstSeen.assign(kSaturnColours, UINT32_MAX);
    uint32_t seen = 0;
    for (uint32_t k = 1; k < image.characters; ++k) {
        const uint16_t *c = work.store.at(k);
        forEachWritten(image.rules.cells, [&](uint32_t p) {
            if (c[p] && work.firstSeen[c[p] & 0x7FFF] == UINT32_MAX)
                work.firstSeen[c[p] & 0x7FFF] = seen++;
        });
    }
    image.colours = seen;
}

// 4bit: the palettes' numbers, from --palette-base, stay within 127, and
// with 1-word data within one group of 16 (bits 6-4 of the number come
// from the register, one value for every entry).
CellResult paletteNumbersFit(const CellRules &rules, unsigned palettes) {
    if (rules.paletteBase + palettes > 128)
        return kCellsPaletteNumbers;
    if (rules.words == 1 && rules.paletteBase >> 4 != (rules.paletteBase + palettes - 1) >> 4)
        return kCellsPaletteHighBits;
    return kCellsMade;
}

// The palettes as given, entry for entry (entry 0 of each the transparent
// 0x0000); each character's that of the place where it was first met.
CellResult givenPalettes(CellWork &work, CellImage &image) {
    const CellRules &rules = image.rules;
    const GivenPalette &given = *rules.colours.palette;
    const unsigned size = paletteSizeOf(rules.format);
    image.palettes = static_cast<unsigned>(work.givenMaps.size());
    image.palette.assign(given.words.begin(), given.words.end());
    image.palette.resize(size_t(image.palettes) * size, 0);
    for (unsigned p = 0; p < image.palettes; ++p)
        image.palette[size_t(p) * size] = 0;
    for (uint32_t k = 1; k < image.characters; ++k)
        work.paletteOf[k] = work.blockPalette[size_t(work.store.originY[k]) * work.across +
                                              work.store.originX[k]];
    work.indexIn.assign(image.palettes, std::vector<unsigned char>(kSaturnColours, 0));
    for (unsigned p = 0; p < image.palettes; ++p)
        for (unsigned c = 0; c < kSaturnColours; ++c)
            if (work.givenMaps[p].exact[c] != 0xFFFF)
                work.indexIn[p][c] = static_cast<unsigned char>(work.givenMaps[p].exact[c]);
    if (rules.format == kFormat8Bit)
        work.indexOf = work.indexIn[0];
    image.palettesNeeded = image.palettes;
    return rules.format == kFormat4Bit ? paletteNumbersFit(rules, image.palettes) : kCellsMade;
}

// 8bit: one palette of 256, the PNG's own where its indices can be kept,
// else its colours numbered as the characters first show them.
CellResult eightBitPalette(CellWork &work, CellImage &image) {
    image.palettes = 1;
    image.palette.assign(256, 0);
    Palette kept;
    if (work.paletteImage && !work.colourWork &&
        keepOwnIndices(work.entries, 256, 0, image.verdict, kept) >= 0) {
        work.ownIndices = true;
        std::copy(kept.words, kept.words + 256, image.palette.begin());
        return kCellsMade;
    }
    if (image.verdict.choice == kNoPalette) // not reduced, and no verdict on the PNG's indices
        image.verdict.choice = kNotAPaletteImage;
    if (image.colours > 255)
        return kCellsTooManyColours;
    work.indexOf.assign(kSaturnColours, 0);
    for (unsigned c = 0; c < kSaturnColours; ++c)
        if (work.firstSeen[c] != UINT32_MAX) {
            work.indexOf[c] = static_cast<unsigned char>(work.firstSeen[c] + 1);
            image.palette[work.firstSeen[c] + 1] = static_cast<uint16_t>(c | 0x8000);
        }
    return kCellsMade;
}

// 4bit, a palette PNG: whether its rows of 16 entries can be its palettes,
// each character's that of its row p: every character's opaque pixels use
// entries of one row (16p + 1 to 16p + 15); entry 16p, the row's
// transparent index, is transparent in every row up to the last used; and
// the transparent pixels use only entries 16p (of any row: each is index
// 0 of its row), as the one palette of the other layouts allows entry 0
// alone. Sets each character's row (paletteOf) and the last row; else says
// why not, the first fault of the characters, then of the rows, then of
// the transparent pixels (the lowest entry).
bool keepRows(CellWork &work, const CellImage &image, unsigned &lastRow, PaletteVerdict &why) {
    const SourceImage &source = *work.source;
    const PixelImage &pixels = *source.pixels;
    const uint32_t side = work.side;
    const uint16_t *word = work.entries.word;
    lastRow = 0;
    for (uint32_t k = 1; k < image.characters; ++k) {
        int row = -1;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t px = work.store.originX[k] * side + x,
                               py = work.store.originY[k] * side + y;
                if (px >= pixels.width || py >= pixels.height)
                    continue;
                const unsigned e = source.indices[size_t(py) * pixels.width + px];
                if (!word[e])
                    continue;
                if (e % 16 == 0) {
                    why = {kOpaqueRowEntry, e};
                    return false;
                }
                if (row >= 0 && unsigned(row) != e / 16) {
                    why = {kMixedRows, 0};
                    return false;
                }
                row = static_cast<int>(e / 16);
            }
        if (row >= 0) {
            work.paletteOf[k] = static_cast<unsigned>(row);
            lastRow = std::max(lastRow, static_cast<unsigned>(row));
        }
    }
    for (unsigned r = 0; r <= lastRow; ++r)
        if (word[16 * r]) {
            why = {kOpaqueRowEntry, 16 * r};
            return false;
        }
    for (unsigned e = 0; e < 256; ++e)
        if (work.entries.uses[e] && !word[e] && e % 16) {
            why = {kTransparentEntry, e};
            return false;
        }
    return true;
}

// 4bit: as few palettes of 15 colours as the greedy method manages
// (assignPalettes), each character's colours in one; in each palette the
// colours numbered in the order the characters first show them.
CellResult greedyPalettes(CellWork &work, CellImage &image) {
    std::vector<std::vector<uint16_t>> sets(image.characters);
    std::vector<uint64_t> has(kSaturnColours / 64); // cleared again after each character
    const size_t n = size_t(work.side) * work.side;
    for (uint32_t k = 1; k < image.characters; ++k) {
        const uint16_t *c = work.store.at(k);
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
    std::vector<SmallPalette> palettes = assignPalettes(sets, work.paletteOf);
    image.palettes = static_cast<unsigned>(palettes.size());
    image.palettesNeeded = image.palettes;
    if (image.palettes > image.rules.maxPalettes)
        return kCellsTooManyPalettes; // before the tables below are made for them
    image.palette.assign(size_t(image.palettes) * 16, 0);
    work.indexIn.assign(image.palettes, std::vector<unsigned char>());
    const std::vector<uint32_t> &firstSeen = work.firstSeen;
    for (unsigned p = 0; p < image.palettes; ++p) {
        std::vector<uint16_t> &colours = palettes[p].colours;
        std::sort(colours.begin(), colours.end(),
                  [&firstSeen](uint16_t a, uint16_t b) { return firstSeen[a] < firstSeen[b]; });
        work.indexIn[p].assign(kSaturnColours, 0);
        for (size_t i = 0; i < colours.size(); ++i) {
            work.indexIn[p][colours[i]] = static_cast<unsigned char>(i + 1);
            image.palette[p * 16 + i + 1] = static_cast<uint16_t>(colours[i] | 0x8000);
        }
    }
    return kCellsMade;
}

// 4bit: a palette PNG's rows of 16 where they can be kept, else palettes
// made of the colours; then their count and numbers.
CellResult fourBitPalettes(CellWork &work, CellImage &image) {
    unsigned lastRow = 0;
    PaletteVerdict why = {kNotAPaletteImage, 0};
    if (work.paletteImage && !work.colourWork && keepRows(work, image, lastRow, why)) {
        work.ownIndices = true;
        image.verdict.choice = kOwnIndices;
        image.palettes = lastRow + 1;
        image.palette.assign(size_t(image.palettes) * 16, 0);
        for (unsigned e = 0; e < 16 * image.palettes && e < 256; ++e)
            image.palette[e] = e % 16 ? work.entries.word[e] : 0;
    } else {
        if (!work.colourWork)
            image.verdict = why;
        const CellResult made = greedyPalettes(work, image);
        if (made != kCellsMade)
            return made;
    }
    image.palettesNeeded = image.palettes;
    if (image.palettes > image.rules.maxPalettes)
        return kCellsTooManyPalettes;
    return paletteNumbersFit(image.rules, image.palettes);
}

// Each character's palette and each pixel's index: the palettes given, the
// PNG's own where they can be kept, else made anew.
CellResult choosePalettes(CellWork &work, CellImage &image) {
    work.paletteOf.assign(image.characters, 0);
    if (work.given)
        return givenPalettes(work, image);
    switch (image.rules.format) {
    case kFormat8Bit:
        return eightBitPalette(work, image);
    case kFormat4Bit:
        return fourBitPalettes(work, image);
    case kFormatRgb:
        break;
    }
    image.verdict.choice = kNoPalette;
    return kCellsMade;
}

// The index pixel p of character k is written with: 0 for the transparent
// pixel; the PNG's own entry (4bit: its place in its row of 16) where its
// indices are kept; else its colour's in the character's palette.
unsigned indexOfPixel(const CellWork &work, ColourFormat format, uint32_t k, uint32_t p,
                      uint16_t w) {
    if (!w)
        return 0;
    if (work.ownIndices) {
        const SourceImage &source = *work.source;
        const uint32_t side = work.side;
        const uint32_t px = work.store.originX[k] * side + p % side,
                       py = work.store.originY[k] * side + p / side;
        const unsigned e = source.indices[size_t(py) * source.pixels->width + px];
        return format == kFormat4Bit ? e % 16 : e;
    }
    return format == kFormat8Bit ? work.indexOf[w & 0x7FFF]
                                 : work.indexIn[work.paletteOf[k]][w & 0x7FFF];
}

// The character data: character 0, then the others, each as written (cells
// upper-left, upper-right, lower-left, lower-right, each row by row).
bool writeCharacters(const CellWork &work, CellImage &image) {
    const ColourFormat format = image.rules.format;
    const size_t bytes = size_t(image.characters) * image.characterBytes;
    image.data = allocateBuffer(bytes);
    if (!image.data.data)
        return false;
    unsigned char *data = image.data.bytes();
    std::memset(data, 0, bytes);
    for (uint32_t k = 1; k < image.characters; ++k) {
        const uint16_t *c = work.store.at(k);
        unsigned char *out = data + size_t(k) * image.characterBytes;
        uint32_t written = 0;
        forEachWritten(image.rules.cells, [&](uint32_t p) {
            const uint16_t w = c[p];
            if (format == kFormatRgb) {
                std::memcpy(out + 2 * written, &w, 2);
                ++written;
                return;
            }
            const unsigned index = indexOfPixel(work, format, k, p, w);
            if (format == kFormat8Bit)
                out[written] = static_cast<unsigned char>(index);
            else if (written % 2 == 0)
                out[written / 2] = static_cast<unsigned char>(index << 4);
            else
                out[written / 2] = static_cast<unsigned char>(out[written / 2] | index);
            ++written;
        });
    }
    return true;
}

// The palette number character k's entries give: 4bit its palette's, from
// --palette-base; 8bit the bank's first; rgb none.
unsigned paletteNumberOf(const CellWork &work, const CellRules &rules, uint32_t k) {
    if (rules.format == kFormat4Bit)
        return rules.paletteBase + work.paletteOf[k];
    return rules.format == kFormat8Bit ? rules.paletteBase << 4 : 0;
}

// The entry place (cx, cy) of map m shows: the character of its place of
// the picture, with the map's own flips added to the character's.
Entry entryAt(const CellWork &work, const CellMapSource &source, uint32_t cx, uint32_t cy) {
    CellPlace place;
    if (!source.tiles.empty()) {
        // The place a map of places would name: the tile's character,
        // mirrored within the tile.
        const uint32_t across = source.tileAcross, down = source.tileDown;
        const uint32_t tile = source.tiles[size_t(cy / down) * (source.mapWidth / across) + cx / across];
        if (tile == 0)
            return Entry{0, 0, 0};
        place.h = (tile & kCellTileH) != 0;
        place.v = (tile & kCellTileV) != 0;
        const uint32_t c = cx % across, j = cy % down;
        place.place = ((tile & kCellTileNumber) - 1) * down * across + (place.v ? down - 1 - j : j) * across +
                      (place.h ? across - 1 - c : c);
    } else if (!source.places.empty()) {
        place = source.places[size_t(cy) * source.mapWidth + cx];
        if (place.place == kBlankPlace)
            return Entry{0, 0, 0};
    } else {
        return work.entryOf[size_t(source.firstRow + cy) * work.across + cx];
    }
    Entry entry = work.entryOf[place.place];
    if (entry.character == 0)
        return Entry{0, 0, 0};
    entry.h ^= place.h;
    entry.v ^= place.v;
    return entry;
}

// One map's pattern name data: for pages, planes A B / C D up to the last
// the map needs, each plane's pages top-left, top-right, bottom-left,
// bottom-right, each page's entries row by row, entries outside the map
// character 0 with the first palette's number; for rows, every entry row
// by row. Returns the supplement the register takes for its last entry.
unsigned writeMap(const CellWork &work, const CellRules &rules, const CellMapSource &source, CellMap &map,
                  uint32_t unitsEach) {
    const uint32_t firstNumber = firstNumberOf(rules);
    unsigned supplement = 0;
    auto put = [&](uint32_t cx, uint32_t cy, uint16_t *at) {
        Entry entry = {0, 0, 0};
        if (cx < map.mapWidth && cy < map.mapHeight)
            entry = entryAt(work, source, cx, cy);
        const uint32_t number = firstNumber + entry.character * unitsEach;
        encodeEntry(rules, number, paletteNumberOf(work, rules, entry.character), entry.h, entry.v, at);
        supplement = supplementOf(rules, number);
    };
    if (map.layout == kMapRows) {
        map.words.assign(size_t(map.mapWidth) * map.mapHeight * rules.words, 0);
        uint16_t *at = map.words.data();
        for (uint32_t cy = 0; cy < map.mapHeight; ++cy)
            for (uint32_t cx = 0; cx < map.mapWidth; ++cx, at += rules.words)
                put(cx, cy, at);
        return supplement;
    }
    const uint32_t pageChars = 64 / rules.cells;
    uint32_t across, down;
    pagesOf(map.plane, across, down);
    const uint32_t perPlane = across * down * pageChars * pageChars;
    map.words.assign(size_t(map.planes) * perPlane * rules.words, 0);
    uint16_t *at = map.words.data();
    for (uint32_t plane = 0; plane < map.planes; ++plane) {
        const uint32_t ox = (plane % 2) * across * pageChars, oy = (plane / 2) * down * pageChars;
        for (uint32_t page = 0; page < across * down; ++page) {
            const uint32_t qx = ox + (page % across) * pageChars, qy = oy + (page / across) * pageChars;
            for (uint32_t place = 0; place < pageChars * pageChars; ++place, at += rules.words)
                put(qx + place % pageChars, qy + place / pageChars, at);
        }
    }
    return supplement;
}

// Every map, then the register's value for 1-word data: the characters all
// share one window, so any entry's supplement is every entry's.
void writeMaps(const CellWork &work, CellImage &image) {
    const CellRules &rules = image.rules;
    unsigned supplement = 0;
    for (size_t m = 0; m < image.maps.size(); ++m)
        supplement = writeMap(work, rules, work.set->maps[m], image.maps[m], image.characterBytes / 0x20);
    // A level's tile table: rows of a tile's characters, whatever the maps'
    // layout.
    const CellMapSource &table = work.set->table;
    if (!table.places.empty()) {
        image.level = true;
        image.tileTable.layout = kMapRows;
        image.tileTable.mapWidth = table.mapWidth;
        image.tileTable.mapHeight = table.mapHeight;
        writeMap(work, rules, table, image.tileTable, image.characterBytes / 0x20);
    }
    if (rules.words == 1) {
        const unsigned paletteSupplement =
            rules.format == kFormat4Bit ? rules.paletteBase >> 4 & 7 : 0;
        image.pncn = 0x8000 | rules.aux << 14 | paletteSupplement << 5 | supplement;
    }
}

// The cells of a set by rules, step by step, each step's refusal the
// result.
CellResult buildCellSet(const CellSetSource &set, const CellRules &rules, CellImage &image) {
    CellResult result = cellSetFits(set.maps, rules, image);
    if (result != kCellsMade)
        return result;
    CellWork work;
    work.source = set.picture;
    work.set = &set;
    work.side = 8 * rules.cells;
    const PixelImage &pixels = *set.picture->pixels;
    work.across = pixels.width / work.side + (pixels.width % work.side != 0);
    work.down = pixels.height / work.side + (pixels.height % work.side != 0);
    if (!readWords(work, image))
        return kCellsNoMemory;
    if ((result = workColours(work, image)) != kCellsMade)
        return result;
    storeCharacters(work, image);
    numberColours(work, image);
    if ((result = choosePalettes(work, image)) != kCellsMade)
        return result;
    if ((result = characterLimits(rules, image)) != kCellsMade)
        return result;
    if (!writeCharacters(work, image))
        return kCellsNoMemory;
    writeMaps(work, image);
    return kCellsMade;
}

// The refusals that reducing a 4bit image's colours to one palette mends.
bool mendedByReduction(CellResult result) {
    return result == kCellsCharacterColours || result == kCellsTooManyPalettes ||
           result == kCellsPaletteNumbers || result == kCellsPaletteHighBits;
}

} // namespace

CellResult makeCellSet(const CellSetSource &set, const CellRules &rules, CellImage &image) {
    // 4bit characters take up to 15 colours each from many palettes, so an
    // image of more colours than one palette holds may need no reduction:
    // without --colours it is reduced (to one palette of 15) only when it
    // cannot be made as it is.
    if (rules.format != kFormat4Bit || !rules.colours.reduce || rules.colours.palette ||
        rules.colours.colours)
        return buildCellSet(set, rules, image);
    CellRules plain = rules;
    plain.colours.reduce = false;
    CellResult result = buildCellSet(set, plain, image);
    if (mendedByReduction(result)) {
        CellRules reduced = rules;
        reduced.colours.colours = coloursHeld(kFormat4Bit, false);
        result = buildCellSet(set, reduced, image);
    }
    image.rules = rules;
    return result;
}

CellResult makeCells(const SourceImage &source, const CellRules &rules, CellImage &image) {
    CellSetSource set;
    set.picture = &source;
    set.maps.resize(1);
    set.maps[0].imageWidth = source.pixels->width;
    set.maps[0].imageHeight = source.pixels->height;
    // Its own places, all of them: the rectangle from row 0.
    const uint32_t side = 8 * rules.cells;
    set.maps[0].mapWidth = source.pixels->width / side + (source.pixels->width % side != 0);
    set.maps[0].mapHeight = source.pixels->height / side + (source.pixels->height % side != 0);
    return makeCellSet(set, rules, image);
}

namespace {

// The place of map's entry for the character at (cx, cy): for pages its
// plane, page and place; for rows its row and column.
size_t entryPlace(const CellRules &rules, const CellMap &map, uint32_t cx, uint32_t cy) {
    if (map.layout == kMapRows)
        return size_t(cy) * map.mapWidth + cx;
    const uint32_t pageChars = 64 / rules.cells;
    uint32_t across, down;
    pagesOf(map.plane, across, down);
    const uint32_t planeWidth = across * pageChars, planeHeight = down * pageChars;
    const uint32_t plane = (cy / planeHeight) * 2 + cx / planeWidth;
    const uint32_t px = cx % planeWidth, py = cy % planeHeight;
    const uint32_t page = (py / pageChars) * across + px / pageChars;
    return (size_t(plane) * across * down + page) * pageChars * pageChars +
           size_t(py % pageChars) * pageChars + px % pageChars;
}

} // namespace

uint16_t cellsPixelWord(const CellImage &image, const CellMap &map, uint32_t x, uint32_t y) {
    const CellRules &rules = image.rules;
    const uint32_t side = 8 * rules.cells;
    const uint16_t *w = map.words.data() + entryPlace(rules, map, x / side, y / side) * rules.words;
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

SourceImage StackedImages::source() const {
    SourceImage source;
    source.pixels = &pixels;
    source.paletteEntries = paletteEntries;
    source.palette = paletteEntries ? palette : nullptr;
    source.indices = paletteEntries ? indices.bytes() : nullptr;
    return source;
}

namespace {

// Whether every image is a palette PNG of the same entries, entry 0 of
// them transparent (as the stack's filling uses it): then the indices can
// be stacked and kept.
bool onePalette(const SourceImage *const *images, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SourceImage &image = *images[i];
        if (!image.isPaletteImage() || image.paletteEntries != images[0]->paletteEntries ||
            std::memcmp(image.palette, images[0]->palette, size_t(image.paletteEntries) * 4) != 0)
            return false;
    }
    return images[0]->palette[0][3] == 0;
}

} // namespace

bool stackImages(const SourceImage *const *images, size_t count, const CellRules &rules,
                 StackedImages &stack, std::vector<CellMapSource> &maps) {
    const uint32_t side = 8 * rules.cells;
    maps.assign(count, CellMapSource());
    uint64_t width = 0, rows = 0;
    for (size_t i = 0; i < count; ++i) {
        const PixelImage &pixels = *images[i]->pixels;
        CellMapSource &map = maps[i];
        map.imageWidth = pixels.width;
        map.imageHeight = pixels.height;
        map.mapWidth = pixels.width / side + (pixels.width % side != 0);
        map.mapHeight = pixels.height / side + (pixels.height % side != 0);
        map.firstRow = static_cast<uint32_t>(std::min<uint64_t>(rows, UINT32_MAX));
        rows += map.mapHeight;
        width = std::max<uint64_t>(width, uint64_t(map.mapWidth) * side);
    }
    if (rows * side > UINT32_MAX)
        return false;
    stack = StackedImages();
    stack.pixels.width = static_cast<uint32_t>(width);
    stack.pixels.height = static_cast<uint32_t>(rows * side);
    const bool indexed = count > 0 && onePalette(images, count);
    stack.pixels.channels = 4;
    stack.pixels.storage = allocateItems(stack.pixels.count(), 4);
    if (!stack.pixels.storage.data)
        return false;
    std::memset(stack.pixels.storage.data, 0, stack.pixels.storage.size);
    if (indexed) {
        stack.paletteEntries = images[0]->paletteEntries;
        std::memcpy(stack.palette, images[0]->palette, sizeof stack.palette);
        stack.indices = allocateItems(stack.pixels.count(), 1);
        if (!stack.indices.data)
            return false;
        std::memset(stack.indices.data, 0, stack.indices.size);
    }
    unsigned char *to = stack.pixels.storage.bytes();
    for (size_t i = 0; i < count; ++i) {
        const PixelImage &pixels = *images[i]->pixels;
        const size_t top = size_t(maps[i].firstRow) * side;
        for (uint32_t y = 0; y < pixels.height; ++y) {
            const unsigned char *from = pixels.pixels() + size_t(y) * pixels.width * pixels.channels;
            unsigned char *row = to + ((top + y) * stack.pixels.width) * 4;
            for (uint32_t x = 0; x < pixels.width; ++x, from += pixels.channels) {
                std::memcpy(row + 4 * size_t(x), from, 3);
                row[4 * size_t(x) + 3] = pixels.channels == 4 ? from[3] : 255;
            }
            if (indexed)
                std::memcpy(stack.indices.bytes() + (top + y) * stack.pixels.width,
                            images[i]->indices + size_t(y) * pixels.width, pixels.width);
        }
    }
    return true;
}
