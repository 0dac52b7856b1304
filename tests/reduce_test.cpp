// Unit tests of the colour reduction (convert/reduce) and of the palette
// files' readers (convert/palette_file). Expected values come from the
// tests' own arithmetic: Oklab in double precision from Ottosson's
// published matrices, nearest entries by searching every entry, a uniform
// palette as the reference for the error.
#include "read/palette_file.h"
#include "convert/reduce.h"

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Repeating the top three bits in the low ones makes the ends meet: 0 gives 0 and 31 gives 248 | 7
// = 255, where a plain shift would stop at 248. In between, 15 gives 120 | 3 = 123.
unsigned expand(unsigned c) { return (c << 3) | (c >> 2); }
// Red is in bits 0 to 4, green in 5 to 9 and blue in 10 to 14, so 0x0C41 is red 1, green 2, blue
// 3. Each mask drops bit 15, so these take a bare colour or a whole word.
unsigned red(unsigned c) { return c & 31; }
unsigned green(unsigned c) { return (c >> 5) & 31; }
unsigned blue(unsigned c) { return (c >> 10) & 31; }
// Bit 15 marks an opaque pixel. It keeps black, 0x8000, apart from the transparent word 0x0000.
uint16_t word(unsigned c) { return static_cast<uint16_t>(c | 0x8000); }

// White has L = 1 here. The module's integers are 4096 times as large, so every comparison with
// them needs that factor.
struct Lab {
    double L, a, b;
};

// Oklab in double precision, from the 8-bit sRGB colour.
Lab referenceOklab(unsigned r8, unsigned g8, unsigned b8) {
    // Undoes the sRGB curve. The straight piece near black serves 8-bit values up to 10 (10 / 255
    // is about 0.039), the power the rest.
    auto lin = [](unsigned v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double r = lin(r8), g = lin(g8), b = lin(b8);
    // The weights of each of these three rows add up to 1, so white gives l = m = s = 1 and every
    // grey gives three equal values. The cube root comes after the mixing and before the second
    // matrix; the other order would be another colour space.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Lab referenceSaturn(unsigned c) {
    return referenceOklab(expand(red(c)), expand(green(c)), expand(blue(c)));
}

double referenceDistance(unsigned x, unsigned y) {
    const Lab p = referenceSaturn(x), q = referenceSaturn(y);
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

// An image as Saturn words (0x0000 transparent) with its 8-bit pixels.
struct TestImage {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> words;
    std::vector<unsigned char> rgb; // three bytes a pixel
    // A width or height of 0 means the whole image's, not what is left after x0 or y0, so a block
    // with an offset must give its size. The strides stay those of the image, in words for one and
    // bytes for the other: block(16, 0, 16, 16) of a 32-wide image starts at word 16 and byte 48,
    // with strides 32 and 96. The block only points into the vectors, which must outlive it and
    // not grow.
    PixelBlock block(uint32_t x0 = 0, uint32_t y0 = 0, uint32_t w = 0, uint32_t h = 0) const {
        PixelBlock b;
        b.words = words.data() + size_t(y0) * width + x0;
        b.wordStride = width;
        b.pixels = rgb.data() + (size_t(y0) * width + x0) * 3;
        b.pixelStride = size_t(width) * 3;
        b.channels = 3;
        b.width = w ? w : width;
        b.height = h ? h : height;
        return b;
    }
};

// Pixels of the given colours (kSaturnColours: transparent), drawn on the grid.
TestImage imageOf(uint32_t width, uint32_t height, const std::vector<unsigned> &colours) {
    // kSaturnColours can stand for transparent because colour indices all lie below it. Each
    // opaque pixel's bytes are its colour widened by expand(), so bytes and word describe exactly
    // the same colour; tests that want them to differ change rgb afterwards. The caller gives
    // width x height colours, which is not checked here.
    TestImage im;
    im.width = width;
    im.height = height;
    for (unsigned c : colours) {
        const bool clear = c == kSaturnColours;
        im.words.push_back(clear ? 0 : word(c));
        im.rgb.push_back(static_cast<unsigned char>(clear ? 0 : expand(red(c))));
        im.rgb.push_back(static_cast<unsigned char>(clear ? 0 : expand(green(c))));
        im.rgb.push_back(static_cast<unsigned char>(clear ? 0 : expand(blue(c))));
    }
    return im;
}

std::vector<uint32_t> histogramOf(const TestImage &im) {
    std::vector<uint32_t> h(kSaturnColours);
    addWordsToHistogram(im.words.data(), im.words.size(), h.data());
    return h;
}

// Returns colours without bit 15, cut to the number chosen. The check is an EXPECT because a fatal
// ASSERT can't be used in a function that returns a value.
std::vector<uint16_t> reduce(const std::vector<uint32_t> &histogram, unsigned most) {
    std::vector<uint16_t> palette(256);
    unsigned chosen = 0;
    EXPECT_EQ(reduceColours(histogram.data(), most, palette.data(), chosen), kReduced);
    palette.resize(chosen);
    return palette;
}

// The palette as quarvo-art holds it: entry 0 the transparent one, then the
// colours.
std::vector<uint16_t> withTransparentEntry(const std::vector<uint16_t> &colours) {
    // Colour i of the reduction becomes entry i + 1, so 255 colours fill all 256 entries. Bit 15
    // is set so that an entry can be compared with an image's word as a whole.
    std::vector<uint16_t> p{0};
    for (uint16_t c : colours)
        p.push_back(word(c));
    return p;
}

std::vector<unsigned char> mapImage(const TestImage &im, const std::vector<uint16_t> &palette,
                                    Dither dither, const std::vector<unsigned char> &usable = {}) {
    // Maps the whole image as one block. MapPalette only points at the caller's vectors. An empty
    // usable list is passed as a null pointer, which the tests take to mean that every entry but 0
    // may be given.
    MapPalette entries;
    entries.words = palette.data();
    entries.usable = usable.empty() ? nullptr : usable.data();
    entries.entries = static_cast<unsigned>(palette.size());
    // One map serves every call, so preparing it has to replace all that an earlier palette left
    // in it.
    static PaletteMap map;
    EXPECT_EQ(preparePaletteMap(entries, map), kMapped);
    // Filled with a value no small palette can give, so that a pixel mapBlock leaves out shows up
    // as a wrong index instead of passing for the transparent 0.
    std::vector<unsigned char> indices(im.words.size(), 0xEE);
    EXPECT_EQ(mapBlock(map, im.block(), dither, indices.data(), im.width), kMapped);
    return indices;
}

// Random colours: n distinct ones, or clustered around a few centres.
std::vector<unsigned> distinctColours(std::mt19937 &random, unsigned n) {
    // Shuffling all the colours and keeping the first n gives distinct ones without a search for
    // repeats. n must not exceed kSaturnColours, or resize() would add zeros. The order
    // std::shuffle gives may differ between standard libraries, so tests must not count on
    // particular colours.
    std::vector<unsigned> all(kSaturnColours);
    for (unsigned c = 0; c < kSaturnColours; ++c)
        all[c] = c;
    std::shuffle(all.begin(), all.end(), random);
    all.resize(n);
    return all;
}

TEST(Oklab, EverySaturnColourWithinTwoUnitsOfTheDoublePrecisionValue) {
    double worst = 0;
    for (unsigned c = 0; c < kSaturnColours; ++c) {
        const Oklab got = saturnOklab(c);
        const Lab want = referenceSaturn(c);
        // The module's values are integers in units of 1/4096, so the reference is scaled up
        // before the comparison, and worst keeps the largest gap over all three components.
        worst = std::max({worst, std::fabs(got.L - 4096 * want.L), std::fabs(got.a - 4096 * want.a),
                          std::fabs(got.b - 4096 * want.b)});
        // The route through 8-bit components must give the same integers, not just close ones, or
        // a pixel drawn exactly on the grid would seem to have an error against its own colour.
        const Oklab same = rgbOklab(expand(red(c)), expand(green(c)), expand(blue(c)));
        ASSERT_TRUE(same.L == got.L && same.a == got.a && same.b == got.b) << c;
    }
    EXPECT_LE(worst, 2.0);
    EXPECT_EQ(saturnOklab(0x7FFF).L, 4096);
    EXPECT_EQ(saturnOklab(0).L, 0);
    // Exact zeros matter because the palette order tells a grey by a and b both being 0. Here g =
    // 16, for one, makes 0x4210.
    for (unsigned g = 0; g < 32; ++g) { // every grey exactly without colour
        const Oklab grey = saturnOklab(g | g << 5 | g << 10);
        EXPECT_EQ(grey.a, 0) << g;
        EXPECT_EQ(grey.b, 0) << g;
    }
    EXPECT_EQ(saturnOklab(0x801F).L, saturnOklab(0x001F).L); // bit 15 ignored
}

TEST(Oklab, DistancesAndHundredths) {
    // The distance is squared. Black and white differ in L alone, by 4096 units, so nothing but
    // 4096 x 4096 is left.
    EXPECT_EQ(oklabDistance2(saturnOklab(0), saturnOklab(0x7FFF)), 4096u * 4096u);
    EXPECT_EQ(oklabHundredths(4096), 10000u); // 1.0 is delta E 100, 10000 hundredths
    EXPECT_EQ(oklabHundredths(41), 100u);     // 0.01 rounded: 41 units are 1.001
    EXPECT_EQ(oklabHundredths(0), 0u);
}

TEST(Histogram, CountsOpaqueColoursOnly) {
    // Only the word 0x0000 is transparent: 0x001F has bit 15 clear and still counts, together with
    // 0x801F. Of the seven words two are skipped and five counted, in three colours.
    const uint16_t words[] = {0, 0x8000, 0x0000, 0x801F, 0x001F, 0xFFFF, 0x8000};
    std::vector<uint32_t> h(kSaturnColours);
    addWordsToHistogram(words, std::size(words), h.data());
    EXPECT_EQ(h[0], 2u);    // black (0x8000) twice; 0x0000 is the transparent pixel
    EXPECT_EQ(h[0x1F], 2u); // bit 15 ignored
    EXPECT_EQ(h[0x7FFF], 1u);
    EXPECT_EQ(histogramColours(h.data()), 3u);
    // The first addition takes h[0] from 2 to 0xFFFFFFF2, which still fits; the second would wrap
    // round. h[1] starts from 0 and reaches the limit in the second addition too.
    std::vector<uint32_t> full(kSaturnColours, 0xFFFFFFF0u);
    addHistogram(full.data(), h.data());
    EXPECT_EQ(h[0], 0xFFFFFFF2u);
    addHistogram(full.data(), h.data());
    EXPECT_EQ(h[0], 0xFFFFFFFFu); // saturates
    EXPECT_EQ(h[1], 0xFFFFFFFFu);
}

// An image of no more colours than the palette holds keeps every one.
TEST(Reduce, NoMoreColoursThanRoomKeepsExactlyThem) {
    // Takes palettes of several sizes, each with as many colours as there is room for, one fewer,
    // and a single one.
    std::mt19937 random(11);
    for (unsigned most : {1u, 14u, 15u, 254u, 255u}) {
        for (unsigned colours : {most, most - 1, 1u}) {
            // With room for one colour, most - 1 is 0, and the random() % colours below would
            // divide by zero.
            if (!colours)
                continue;
            const std::vector<unsigned> set = distinctColours(random, colours);
            std::vector<unsigned> pixels;
            for (unsigned i = 0; i < 3000; ++i)
                pixels.push_back(i % 7 == 0 ? kSaturnColours : set[random() % colours]);
            const TestImage im = imageOf(60, 50, pixels);
            const std::vector<uint32_t> h = histogramOf(im);
            const std::vector<uint16_t> palette = reduce(h, most);
            std::vector<uint16_t> want;
            // The expected palette is read from the histogram and not from set, since a colour of
            // the set may by chance never be drawn. Going upwards also states the order: the
            // reduction gives its colours in ascending value.
            for (unsigned c = 0; c < kSaturnColours; ++c)
                if (h[c])
                    want.push_back(static_cast<uint16_t>(c));
            EXPECT_EQ(palette, want) << most << " " << colours;
            // And the pixels drawn with it are the image.
            const std::vector<uint16_t> entries = withTransparentEntry(palette);
            // Diffusion is included because a pixel that meets its exact colour leaves no error to
            // pass on, so it must draw the same image as no dither.
            for (Dither d : {kDitherNone, kDitherDiffusion}) {
                const std::vector<unsigned char> idx = mapImage(im, entries, d);
                for (size_t i = 0; i < idx.size(); ++i)
                    ASSERT_EQ(idx[i] ? entries[idx[i]] : 0, im.words[i]) << i << " dither " << d;
            }
        }
    }
    // An image without opaque pixels is no failure: reduce() still expects kReduced, with no
    // colours chosen.
    EXPECT_TRUE(reduce(std::vector<uint32_t>(kSaturnColours), 15).empty());
}

// A given palette that holds every colour maps every pixel to an entry of
// exactly its colour (the first of two such), never to entry 0 or to an
// unusable entry.
TEST(Map, PaletteHoldingEveryColourMapsExactly) {
    std::mt19937 random(5);
    std::vector<unsigned> set = distinctColours(random, 200);
    std::vector<uint16_t> palette{0x8000}; // entry 0: black, but the transparent index
    for (unsigned c : set)
        palette.push_back(word(c));
    palette.push_back(word(set[3])); // entry 201: a second entry of one colour
    palette.push_back(word(0));      // entry 202: black, usable
    std::vector<unsigned> pixels;
    // Transparent is tested first, so pixel 117, a multiple of both 9 and 13, is transparent and
    // not black. The black pixels are there to show that entry 0, which is black too, is passed
    // over.
    for (unsigned i = 0; i < 4000; ++i)
        pixels.push_back(i % 9 == 0    ? kSaturnColours
                         : i % 13 == 0 ? 0
                                       : set[random() % set.size()]);
    const TestImage im = imageOf(80, 50, pixels);
    const std::vector<unsigned char> idx = mapImage(im, palette, kDitherNone);
    for (size_t i = 0; i < idx.size(); ++i) {
        if (!im.words[i]) {
            EXPECT_EQ(idx[i], 0) << i;
            continue;
        }
        ASSERT_NE(idx[i], 0) << i;
        ASSERT_EQ(palette[idx[i]] & 0x7FFF, im.words[i] & 0x7FFF) << i;
        // The colour set[3] is in entries 4 and 201, and its pixels must take 4. Black is left out
        // of this check, as its entry 202 lies above the limit.
        if (im.words[i] & 0x7FFF) { // (black's only usable entry is 202)
            ASSERT_LT(idx[i], 201) << "the first entry of a colour given twice";
        }
    }
    // A colour the palette lacks goes to the first of two entries of its
    // nearest colour.
    const std::vector<uint16_t> twins{0, word(0x7FFF), word(0x0010), word(0x0010)};
    // Red 17 and red 15 both lie one step from the red 16 of entries 2 and 3, so neither is an
    // exact match, and the lower index must win here as well.
    const std::vector<unsigned char> near =
        mapImage(imageOf(2, 1, {0x0011, 0x000F}), twins, kDitherNone);
    EXPECT_EQ(near, (std::vector<unsigned char>{2, 2}));
    // With entry 4 (set[3]'s first) unusable, its pixels take its twin, 201.
    std::vector<unsigned char> usable(palette.size(), 1);
    usable[4] = 0;
    const std::vector<unsigned char> twin = mapImage(im, palette, kDitherNone, usable);
    // Testing the word itself keeps transparent pixels out should set[3] be black: their low 15
    // bits are 0 as well.
    for (size_t i = 0; i < twin.size(); ++i)
        if ((im.words[i] & 0x7FFF) == set[3] && im.words[i]) {
            ASSERT_EQ(twin[i], 201) << i;
        }
}

// The nearest usable entry, by searching every one (the lowest index of
// equals), in the module's own measure.
unsigned nearestByScan(unsigned colour, const std::vector<uint16_t> &palette,
                       const std::vector<unsigned char> &usable) {
    // Starts at entry 1, since 0 is kept for transparent pixels, and the strict comparison keeps
    // the lowest index of equals. Using the module's integer distance matters: in double precision
    // two entries that tie in integers could come out in the other order. Gives 0 if no entry is
    // usable.
    unsigned best = 0;
    uint32_t bestD = UINT32_MAX;
    for (unsigned e = 1; e < palette.size(); ++e) {
        if (!usable.empty() && !usable[e])
            continue;
        const uint32_t d = oklabDistance2(saturnOklab(colour), saturnOklab(palette[e]));
        if (d < bestD) {
            bestD = d;
            best = e;
        }
    }
    return best;
}

// The mean error of a palette over an image's opaque pixels, in Oklab
// (double precision), each pixel to its nearest colour (by the same measure).
double meanError(const TestImage &im, const std::vector<uint16_t> &colours) {
    // Each colour's smallest distance is worked out once and kept, with -1 for not yet known,
    // which no distance can be. The image needs at least one opaque pixel, or the division at the
    // end is 0 / 0.
    double total = 0;
    size_t n = 0;
    std::vector<double> cache(kSaturnColours, -1);
    for (uint16_t w : im.words) {
        if (!w)
            continue;
        const unsigned c = w & 0x7FFF;
        if (cache[c] < 0) {
            double best = 1e9;
            for (uint16_t p : colours)
                best = std::min(best, referenceDistance(c, p & 0x7FFF));
            cache[c] = best;
        }
        total += cache[c];
        ++n;
    }
    return total / double(n);
}

// A uniform palette of at most most colours: levels spread evenly over
// each component, as many as fit (a x b x c <= most).
std::vector<uint16_t> uniformPalette(unsigned most) {
    unsigned best[3] = {1, 1, 1};
    for (unsigned r = 1; r <= 32; ++r)
        for (unsigned g = 1; g <= 32; ++g)
            for (unsigned b = 1; b <= 32; ++b)
                if (r * g * b <= most && r * g * b > best[0] * best[1] * best[2])
                    best[0] = r, best[1] = g, best[2] = b;
    // Rounded division puts the first level at 0 and the last at 31: of three levels the middle
    // one is (31 + 1) / 2 = 16. A single level has no span to divide by and takes 15.
    auto level = [](unsigned i, unsigned n) {
        return n == 1 ? 15 : (31 * i + (n - 1) / 2) / (n - 1);
    };
    std::vector<uint16_t> p;
    for (unsigned r = 0; r < best[0]; ++r)
        for (unsigned g = 0; g < best[1]; ++g)
            for (unsigned b = 0; b < best[2]; ++b)
                p.push_back(static_cast<uint16_t>(level(r, best[0]) | level(g, best[1]) << 5 |
                                                  level(b, best[2]) << 10));
    return p;
}

// One image and one palette size to try. The seed is part of the case, so each image can be made
// again without the ones before it.
struct ReductionCase {
    const char *what;
    unsigned most;
    unsigned seed;
    bool clustered; // colours around a few centres, as art has them; else all over the grid
    double margin;  // the error at most this times the uniform palette's
};

const ReductionCase kReductions[] = {
    {"noise, 255", 255, 1, false, 1.0}, {"noise, 254", 254, 2, false, 1.0},
    {"noise, 15", 15, 3, false, 1.0},   {"noise, 14", 14, 4, false, 1.0},
    {"noise, 1", 1, 5, false, 1.0},     {"clusters, 255", 255, 6, true, 0.5},
    {"clusters, 15", 15, 7, true, 0.6}, {"clusters, 3", 3, 8, true, 0.8},
};

TEST(Reduce, AtMostNDistinctColoursEachPixelNearestErrorBelowAUniformPalette) {
    for (const ReductionCase &k : kReductions) {
        SCOPED_TRACE(k.what);
        std::mt19937 random(k.seed);
        std::vector<unsigned> pixels;
        unsigned centres[6][3];
        for (auto &c : centres)
            for (unsigned &v : c)
                v = random() % 32;
        for (unsigned i = 0; i < 128 * 96; ++i) {
            if (random() % 10 == 0) {
                pixels.push_back(kSaturnColours);
                continue;
            }
            if (!k.clustered) {
                pixels.push_back(random() % kSaturnColours);
                continue;
            }
            const unsigned *c = centres[random() % 6];
            // Each component lies within 3 of its centre. The sum is made in int so that it can go
            // below zero before the clamp: a centre of 1 with a draw of 0 gives -2, which becomes
            // 0, where unsigned arithmetic would wrap to a huge value.
            unsigned v[3];
            for (int j = 0; j < 3; ++j)
                v[j] = unsigned(std::clamp(int(c[j]) + int(random() % 7) - 3, 0, 31));
            pixels.push_back(v[0] | v[1] << 5 | v[2] << 10);
        }
        const TestImage im = imageOf(128, 96, pixels);
        const std::vector<uint32_t> h = histogramOf(im);
        // Makes sure that the case really needs a reduction; with fewer colours the palette would
        // simply be the image's own.
        ASSERT_GT(histogramColours(h.data()), k.most);
        const std::vector<uint16_t> palette = reduce(h, k.most);
        ASSERT_LE(palette.size(), k.most);
        ASSERT_GE(palette.size(), std::min<size_t>(k.most, 1));
        // A set drops repeats, so an equal size means that no entry is spent on a colour already
        // there.
        EXPECT_EQ(std::set<uint16_t>(palette.begin(), palette.end()).size(), palette.size());
        for (uint16_t c : palette)
            EXPECT_LT(c, kSaturnColours);
        const std::vector<uint16_t> entries = withTransparentEntry(palette);
        const std::vector<unsigned char> idx = mapImage(im, entries, kDitherNone);
        for (size_t i = 0; i < idx.size(); ++i) {
            if (!im.words[i]) {
                ASSERT_EQ(idx[i], 0);
                continue;
            }
            // Compares indices, not just colours, which also holds the map to the lowest index
            // among entries equally near.
            ASSERT_EQ(idx[i], nearestByScan(im.words[i] & 0x7FFF, entries, {})) << i;
        }
        // Both errors are measured in double precision over the same pixels, so rounding in the
        // module's own distances can't favour its palette.
        const double ours = meanError(im, palette), uniform = meanError(im, uniformPalette(k.most));
        EXPECT_LE(ours, k.margin * uniform) << "ours " << ours << ", uniform " << uniform;
    }
}

// A few colours too many, each of one stray pixel: those are what goes, and
// every colour of many pixels is kept exactly.
TEST(Reduce, AFewStrayColoursGoNotTheColoursOfManyPixels) {
    std::mt19937 random(21);
    for (unsigned most : {15u, 255u}) {
        // A fifth more colours than there is room for, and one: 19 for 15, with 4 strays, and 307
        // for 255, with 52.
        const std::vector<unsigned> set = distinctColours(random, most + most / 5 + 1);
        std::vector<unsigned> pixels;
        // The first most colours get 20 to 26 pixels each and the rest a single one, so it is
        // clear by count which should go.
        for (unsigned i = 0; i < set.size(); ++i)
            for (unsigned k = 0; k < (i < most ? 20 + i % 7 : 1); ++k)
                pixels.push_back(set[i]);
        const TestImage im = imageOf(unsigned(pixels.size()), 1, pixels);
        const std::vector<uint16_t> palette = reduce(histogramOf(im), most);
        // The palette has room for only most colours, so finding all of these in it also shows
        // that no stray took an entry.
        for (unsigned i = 0; i < most; ++i)
            EXPECT_TRUE(std::count(palette.begin(), palette.end(), set[i]))
                << most << " " << set[i];
    }
}

TEST(Reduce, SameHistogramSameBytesWhateverTheRounds) {
    std::mt19937 random(31);
    std::vector<uint32_t> h(kSaturnColours);
    // 6000 draws over the whole grid leave far more than 255 colours in use, so every palette
    // below has to be filled.
    for (unsigned i = 0; i < 6000; ++i)
        h[random() % kSaturnColours] += 1 + random() % 50;
    for (unsigned most : {15u, 255u}) {
        // The second call comes straight after the first, so anything the reduction kept between
        // calls would show as a difference.
        const std::vector<uint16_t> first = reduce(h, most), second = reduce(h, most);
        EXPECT_EQ(first, second);
        // Few or many rounds may lead to other colours, but the palette must be full and in
        // ascending order each time, even with none.
        for (unsigned rounds : {0u, 1u, 30u}) {
            std::vector<uint16_t> p(256);
            unsigned chosen = 0;
            ASSERT_EQ(reduceColoursWithRounds(h.data(), most, rounds, p.data(), chosen), kReduced);
            EXPECT_EQ(chosen, most) << rounds;
            EXPECT_TRUE(std::is_sorted(p.begin(), p.begin() + chosen));
        }
    }
}

TEST(OrderPalette, ByLightnessThenHueWhateverTheOrderGiven) {
    std::mt19937 random(41);
    std::vector<uint16_t> colours(256);
    const std::vector<unsigned> set = distinctColours(random, 256);
    std::copy(set.begin(), set.end(), colours.begin());
    // These three may repeat colours already in the set. That does no harm: equal words are
    // interchangeable, so the order remains fully determined.
    colours[0] = 0x7FFF; // white, black and a grey beside colours
    colours[1] = 0;
    colours[2] = 0x4210;
    std::vector<uint16_t> first = colours;
    orderPalette(first.data(), 256);
    for (unsigned i = 1; i < 256; ++i)
        ASSERT_LE(saturnOklab(first[i - 1]).L, saturnOklab(first[i]).L) << i;
    EXPECT_EQ(first.front(), 0);
    EXPECT_EQ(first.back(), 0x7FFF);
    // Each round hands over the same words in a new order. If the comparison left two different
    // colours undecided, their places would depend on that order and the result would change.
    for (int shuffle = 0; shuffle < 5; ++shuffle) {
        std::shuffle(colours.begin(), colours.end(), random);
        std::vector<uint16_t> again = colours;
        orderPalette(again.data(), 256);
        EXPECT_EQ(again, first);
    }
    // Colours of one lightness: by hue, the angle from the positive a axis
    // counterclockwise, then by value.
    std::vector<std::vector<uint16_t>> byL(4097);
    // Sorts every colour into a list by its lightness, 0 to 4096 inclusive, hence 4097 lists.
    for (unsigned c = 0; c < kSaturnColours; ++c)
        byL[saturnOklab(c).L].push_back(static_cast<uint16_t>(c));
    unsigned groups = 0;
    for (std::vector<uint16_t> &group : byL) {
        if (group.size() < 4)
            continue;
        ++groups;
        std::shuffle(group.begin(), group.end(), random);
        orderPalette(group.data(), unsigned(group.size()));
        // atan2 gives angles from -pi to pi, so negative ones are moved up a full turn: straight
        // down, -pi / 2, becomes 3 pi / 2. Greys have no angle and get -1, below every real one.
        auto hue = [](uint16_t c) {
            const Oklab o = saturnOklab(c);
            if (o.a == 0 && o.b == 0)
                return -1.0; // a grey first
            const double h = std::atan2(double(o.b), double(o.a));
            return h < 0 ? h + 2 * M_PI : h;
        };
        for (size_t i = 1; i < group.size(); ++i)
            ASSERT_TRUE(hue(group[i - 1]) < hue(group[i]) ||
                        (hue(group[i - 1]) == hue(group[i]) && group[i - 1] < group[i]))
                << group[i - 1] << " " << group[i];
    }
    // Guards the loop above, which would pass without checking anything if hardly any lightness
    // were shared.
    EXPECT_GT(groups, 100u);
}

// Diffusion keeps its error within the block: what a block draws does not
// depend on the pixels beside it, and ordered dither's pattern starts at the
// block's corner.
TEST(Map, DitherStaysWithinTheBlock) {
    std::mt19937 random(51);
    // Two blocks of 16 x 16 side by side: mid-greys and colours between the
    // palette's few entries, so that both dithers have work to do.
    const std::vector<uint16_t> palette{
        0, word(0), word(0x7FFF), word(0x001F), word(0x03E0), word(0x7C00)};
    TestImage im;
    im.width = 32;
    im.height = 16;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Levels 8 to 23 stay clear of black and white. The right half's red runs the other
            // way, as 31 - v, so the two halves don't look alike.
            const unsigned v = 8 + (random() % 16);
            const bool clear = random() % 11 == 0;
            const unsigned c = (x < 16 ? v : 31 - v) | v << 5 | (x * y % 32) << 10;
            im.words.push_back(clear ? 0 : word(c));
            // The noise puts the bytes of opaque pixels off the Saturn grid, so they hold detail
            // that the words lack. A transparent pixel keeps its colour's bytes, so only its word
            // tells that it is transparent.
            for (unsigned k : {red(c), green(c), blue(c)})
                im.rgb.push_back(
                    static_cast<unsigned char>(expand(k) + (clear ? 0 : random() % 8)));
        }
    // The same right half beside a different left half.
    TestImage other = im;
    // The right half stays as copied from im. Any error carried over the border from these quite
    // different pixels would change what it draws.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            other.words[y * 32 + x] = word(random() % kSaturnColours);
            for (int k = 0; k < 3; ++k)
                other.rgb[(y * 32 + x) * 3 + k] = static_cast<unsigned char>(random());
        }
    // The right half alone, as an image of its own.
    TestImage alone;
    // The same 256 pixels with a stride of 16 and at x = 0, which shows whether the result depends
    // on where the block lies in its image.
    alone.width = alone.height = 16;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 16; x < 32; ++x) {
            alone.words.push_back(im.words[y * 32 + x]);
            for (int k = 0; k < 3; ++k)
                alone.rgb.push_back(im.rgb[(y * 32 + x) * 3 + k]);
        }
    MapPalette entries;
    entries.words = palette.data();
    entries.entries = unsigned(palette.size());
    static PaletteMap map;
    ASSERT_EQ(preparePaletteMap(entries, map), kMapped);
    for (Dither d : {kDitherOrdered, kDitherDiffusion}) {
        std::vector<unsigned char> a(32 * 16), b(32 * 16), own(16 * 16), none(32 * 16);
        for (const TestImage *t : {&im, &other}) {
            // The left block is mapped first and then the right one, with the same map, so error
            // left over from the end of one call would also reach the next. Both write into one
            // 32-wide array, the right block from column 16.
            std::vector<unsigned char> &out = t == &im ? a : b;
            ASSERT_EQ(mapBlock(map, t->block(0, 0, 16, 16), d, out.data(), 32), kMapped);
            ASSERT_EQ(mapBlock(map, t->block(16, 0, 16, 16), d, out.data() + 16, 32), kMapped);
        }
        ASSERT_EQ(mapBlock(map, alone.block(), d, own.data(), 16), kMapped);
        ASSERT_EQ(mapBlock(map, im.block(), kDitherNone, none.data(), 32), kMapped);
        unsigned differs = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                // Places in a, b and none count along rows of 32 and those in own along rows of
                // 16, so pixel (0, 1) of the block is at 48 in the first three and at 16 in the
                // last.
                const size_t at = y * 32 + 16 + x;
                ASSERT_EQ(a[at], b[at]) << "dither " << d << " at " << x << "," << y;
                ASSERT_EQ(a[at], own[y * 16 + x]) << "dither " << d << " at " << x << "," << y;
                if (!im.words[at]) {
                    ASSERT_EQ(a[at], 0);
                }
                differs += a[at] != none[at];
            }
        // More than 16 of the 256 pixels must differ from the undithered result, or the equalities
        // above would prove nothing about dither.
        EXPECT_GT(differs, 16u) << "dither " << d << " changed nothing";
    }
}

// A flat colour halfway between two entries comes out as both, about
// half and half, with either dither, and as one of them without.
TEST(Map, DitherMixesTwoEntriesForAColourBetween) {
    const std::vector<uint16_t> palette{0, word(0), word(0x7FFF)};
    std::vector<unsigned> pixels(32 * 32, 0x3DEF); // grey level 15 of 31
    TestImage im = imageOf(32, 32, pixels);
    for (unsigned char &v : im.rgb)
        v = 118; // the 8-bit grey that is half the light of white... near enough to half the level
    for (Dither d : {kDitherNone, kDitherOrdered, kDitherDiffusion}) {
        const std::vector<unsigned char> idx = mapImage(im, palette, d);
        // Entry 2 is white. Of 1024 pixels, more than 256 and fewer than 768 must be white with
        // dither; without it all pixels are alike and must share one entry, whichever it is.
        const size_t white = size_t(std::count(idx.begin(), idx.end(), 2));
        if (d == kDitherNone)
            EXPECT_TRUE(white == 0 || white == idx.size());
        else
            EXPECT_TRUE(white > idx.size() / 4 && white < idx.size() * 3 / 4) << d << " " << white;
    }
}

TEST(Map, NoUsableEntryIsRefused) {
    const uint16_t words[] = {0, 0x801F};
    // Entry 0 is marked usable and entry 1 is not. The mark on entry 0 must not count, as that
    // index belongs to transparent pixels.
    const unsigned char usable[] = {1, 0};
    MapPalette entries;
    entries.words = words;
    entries.usable = usable;
    entries.entries = 2;
    PaletteMap map;
    EXPECT_EQ(preparePaletteMap(entries, map), kMapNoUsableEntry);
    entries.entries = 1; // entry 0 alone is never given
    EXPECT_EQ(preparePaletteMap(entries, map), kMapNoUsableEntry);
}

TEST(ColourErrors, CountsAndMeanAndLargest) {
    // Pixels: 3 of colour A (in the palette), 1 of B (not), 2 transparent.
    const unsigned A = 0x001F, B = 0x001C, C = 0x7C00;
    const std::vector<uint16_t> palette{0, word(A), word(C)};
    // B differs from A by three steps of red, so it goes to A's entry 1. C is in the palette but
    // drawn by no pixel, so it must not be counted among the colours after.
    const TestImage im = imageOf(6, 1, {A, kSaturnColours, A, B, A, kSaturnColours});
    const std::vector<unsigned char> idx = mapImage(im, palette, kDitherNone);
    EXPECT_EQ(idx, (std::vector<unsigned char>{1, 0, 1, 1, 1, 0}));
    MapPalette entries;
    entries.words = palette.data();
    entries.entries = 3;
    static ColourErrors errors;
    // The object is static and addColourErrors adds to it, so it is cleared before use.
    errors = ColourErrors();
    addColourErrors(im.block(), idx.data(), 6, entries, errors);
    const ColourErrorSummary s = summariseColourErrors(errors);
    EXPECT_EQ(s.coloursBefore, 2u);
    EXPECT_EQ(s.coloursAfter, 1u);
    const double d = referenceDistance(A, B) * 10000; // in hundredths of delta E x 100
    // Two units of 1/4096 are 2 x 10000 / 4096, about 4.9 hundredths, hence the 5.
    EXPECT_NEAR(s.largestHundredths, d, 5.0);         // two units of 1/4096
    // The mean is over the four opaque pixels, three without error and one with d; the two
    // transparent ones don't count in the divisor.
    EXPECT_NEAR(s.meanHundredths, d / 4, 2.0);
}

// --- The dithers against plain models of the published methods ----------------
//
// What mapBlock's dithers must give is worked out here apart from its code:
// by hand for a 4 x 2 block, and by plain models of Floyd and Steinberg's
// error diffusion and of Bayer's ordered dither for 8 x 8 blocks. The
// models keep the conventions reduce.h states: a dithered colour goes to
// the nearest 5-bit level of each component (level c stands for the 8-bit
// (c << 3) | (c >> 2); the lower level on a tie), then to the usable entry
// nearest that Saturn colour in Oklab (the lowest index on a tie); a
// component is clamped to 0..255 first, and the error passed on is the
// clamped value's; the error carried to a pixel is added rounded to the
// nearest 8-bit level, halves up. The models measure Oklab in double
// precision; a case where two entries are nearly as near (within what the
// fixed point may differ by) would not pin anything, and is refused.

// The nearest 5-bit level of an 8-bit value, by trying every level.
unsigned nearestLevel(int v) {
    unsigned best = 0;
    for (unsigned c = 1; c < 32; ++c)
        if (std::abs(int(expand(c)) - v) < std::abs(int(expand(best)) - v))
            best = c;
    return best;
}

// The usable entry nearest a Saturn colour, by trying every one; margin
// is lowered to the gap between it and the nearest entry of another colour.
unsigned modelNearest(unsigned colour, const std::vector<uint16_t> &palette,
                      const std::vector<unsigned char> &usable, double &margin) {
    unsigned best = 0;
    double bestD = 1e9;
    for (unsigned e = 1; e < palette.size(); ++e)
        if (usable.empty() || usable[e]) {
            const double d = referenceDistance(colour, palette[e] & 0x7FFF);
            if (d < bestD) {
                bestD = d;
                best = e;
            }
        }
    for (unsigned e = 1; e < palette.size(); ++e)
        if ((usable.empty() || usable[e]) && (palette[e] & 0x7FFF) != (palette[best] & 0x7FFF))
            margin = std::min(margin, referenceDistance(colour, palette[e] & 0x7FFF) - bestD);
    return best;
}

unsigned levelsColour(const int *rgb) {
    return nearestLevel(rgb[0]) | nearestLevel(rgb[1]) << 5 | nearestLevel(rgb[2]) << 10;
}

int entryComponent(uint16_t entry, int k) {
    const unsigned c = entry & 0x7FFF;
    return int(expand(k == 0 ? red(c) : k == 1 ? green(c) : blue(c)));
}

// A pixel's 8-bit components as the dithers start from them: its own when
// the block has them, else those its Saturn colour stands for.
void modelSource(const TestImage &im, bool ownPixels, size_t i, int *rgb) {
    for (int k = 0; k < 3; ++k)
        rgb[k] = ownPixels ? im.rgb[i * 3 + k] : entryComponent(im.words[i], k);
}

// Floyd and Steinberg (1976), serpentine: rows alternately left to right and
// right to left; each pixel's error (its value less its entry's) shared
// 7/16 to the next pixel of its row, 3/16, 5/16 and 1/16 to the pixels below
// it behind, under and ahead of it; what would leave the block is lost, and
// a transparent pixel neither takes error nor passes any on. The shares are
// sixteenths, exact in double precision.
std::vector<unsigned char> modelDiffusion(const TestImage &im, bool ownPixels,
                                          const std::vector<uint16_t> &palette,
                                          const std::vector<unsigned char> &usable, double &margin) {
    const int w = int(im.width), h = int(im.height);
    std::vector<double> carried(size_t(w) * h * 3, 0.0);
    std::vector<unsigned char> out(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const bool leftToRight = y % 2 == 0;
        const int ahead = leftToRight ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            const int x = leftToRight ? i : w - 1 - i;
            const size_t at = size_t(y) * w + x;
            if (!im.words[at])
                continue;
            int rgb[3], want[3];
            modelSource(im, ownPixels, at, rgb);
            for (int k = 0; k < 3; ++k)
                want[k] = std::clamp(rgb[k] + int(std::floor(carried[at * 3 + k] + 0.5)), 0, 255);
            const unsigned e = modelNearest(levelsColour(want), palette, usable, margin);
            out[at] = static_cast<unsigned char>(e);
            const struct {
                int dx, dy;
                double share;
            } shares[] = {{ahead, 0, 7 / 16.0}, {-ahead, 1, 3 / 16.0}, {0, 1, 5 / 16.0}, {ahead, 1, 1 / 16.0}};
            for (const auto &s : shares) {
                const int tx = x + s.dx, ty = y + s.dy;
                if (tx < 0 || tx >= w || ty >= h)
                    continue;
                for (int k = 0; k < 3; ++k)
                    carried[(size_t(ty) * w + tx) * 3 + k] +=
                        s.share * (want[k] - entryComponent(palette[e], k));
            }
        }
    }
    return out;
}

// Bayer's matrix of side 8 from its recursive definition, M(2n) = (4M(n),
// 4M(n) + 2; 4M(n) + 3, 4M(n) + 1), M(1) = (0).
std::vector<std::vector<int>> bayerMatrix(int side) {
    std::vector<std::vector<int>> m{{0}};
    for (int n = 1; n < side; n *= 2) {
        std::vector<std::vector<int>> next(2 * n, std::vector<int>(2 * n));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                next[y][x] = 4 * m[y][x];
                next[y][x + n] = 4 * m[y][x] + 2;
                next[y + n][x] = 4 * m[y][x] + 3;
                next[y + n][x + n] = 4 * m[y][x] + 1;
            }
        m = next;
    }
    return m;
}

// Ordered dither: each component of a pixel moved by the same amount, the
// threshold (t + 1/2) / 64 - 1/2 of the matrix's place (its top left at the
// block's top left pixel) times the amplitude of the entry nearest the
// pixel's own colour, rounded down; the amplitude is that entry's distance
// in 8-bit RGB (in whole levels, rounded down) to the nearest usable entry
// of another colour, over sqrt(3) (what each component moves along the
// grey axis to cover it), rounded down, at most 64. An amplitude less
// than 0.05 above a whole level is refused as a case: with 1 / sqrt(3)
// rounded down to a few digits it may fall below that level.
std::vector<unsigned char> modelOrdered(const TestImage &im, bool ownPixels,
                                        const std::vector<uint16_t> &palette,
                                        const std::vector<unsigned char> &usable, double &margin) {
    const std::vector<std::vector<int>> bayer = bayerMatrix(8);
    std::vector<int> amplitude(palette.size(), 0);
    for (unsigned e = 1; e < palette.size(); ++e) {
        double nearest = 1e9;
        for (unsigned j = 1; j < palette.size(); ++j)
            if ((usable.empty() || usable[j]) && (palette[j] & 0x7FFF) != (palette[e] & 0x7FFF)) {
                double d2 = 0;
                for (int k = 0; k < 3; ++k)
                    d2 += std::pow(entryComponent(palette[e], k) - entryComponent(palette[j], k), 2);
                nearest = std::min(nearest, std::sqrt(d2));
            }
        const double a = std::floor(nearest) / std::sqrt(3.0);
        if (a < 64 && a - std::floor(a) < 0.05)
            margin = -1; // refused, as above
        amplitude[e] = a > 64 ? 64 : int(a);
    }
    std::vector<unsigned char> out(im.words.size(), 0);
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) {
            const size_t at = size_t(y) * im.width + x;
            if (!im.words[at])
                continue;
            const unsigned own = modelNearest(im.words[at] & 0x7FFF, palette, usable, margin);
            const double threshold = (bayer[y % 8][x % 8] + 0.5) / 64 - 0.5;
            const int offset = int(std::floor(threshold * amplitude[own]));
            int rgb[3], want[3];
            modelSource(im, ownPixels, at, rgb);
            for (int k = 0; k < 3; ++k)
                want[k] = std::clamp(rgb[k] + offset, 0, 255);
            out[at] = static_cast<unsigned char>(modelNearest(levelsColour(want), palette, usable, margin));
        }
    return out;
}

// A block of greys (r = g = b = v), its words those values' Saturn colours.
TestImage greyBlock(uint32_t width, uint32_t height, const std::vector<int> &values) {
    TestImage im;
    im.width = width;
    im.height = height;
    for (int v : values) {
        const unsigned c = unsigned(v) >> 3;
        im.words.push_back(word(c | c << 5 | c << 10));
        for (int k = 0; k < 3; ++k)
            im.rgb.push_back(static_cast<unsigned char>(v));
    }
    return im;
}

// Floyd-Steinberg by hand on a 4 x 2 block of greys, black (1) and white
// (2) the entries. For a grey, Oklab's L is the cube root of its linear
// light, so black is the nearer entry up to level 12 (8-bit 99, L 0.4997)
// and white from level 13 (107, L 0.528). Each pixel: its value and the
// error carried to it, the sum (rounded, clamped), the level, the entry,
// and the error q it passes on, where it goes:
//   row 0, left to right
//   (0,0)  60 +  0      ->  60, level  7 ( 57), black, q +60: (1,0) +26.25, (0,1) +18.75, (1,1) +3.75
//   (1,0) 250 + 26.25   -> 276, clamped 255, white, q 0 (not +21)
//   (2,0)  30 +  0      ->  30, level  4 ( 33), black, q +30: (3,0) +13.125, (1,1) +5.625, (2,1) +9.375,
//                                                              (3,1) +1.875
//   (3,0)  60 + 13.125  ->  73, level  9 ( 74), black, q +73: (2,1) +13.6875, (3,1) +22.8125
//   row 1, right to left
//   (3,1) 210 + 24.6875 -> 235, level 28 (231), white, q -20: (2,1) -8.75
//   (2,1)  90 + 14.3125 -> 104, level 13 (107), white, q -151: (1,1) -66.0625
//   (1,1) 150 - 56.6875 ->  93, level 11 ( 90), black, q +93: (0,1) +40.6875
//   (0,1) 150 + 59.4375 -> 209, level 25 (206), white
// Another weight, scan or clamp gives other entries here (each was tried).
TEST(Dither, DiffusionWorkedByHandOnFourByTwo) {
    const std::vector<uint16_t> palette{0, word(0), word(0x7FFF)};
    const TestImage im = greyBlock(4, 2, {60, 250, 30, 60, 150, 150, 90, 210});
    EXPECT_EQ(mapImage(im, palette, kDitherDiffusion),
              (std::vector<unsigned char>{1, 2, 1, 1, 2, 1, 2, 2}));
    double margin = 1e9;
    EXPECT_EQ(modelDiffusion(im, true, palette, {}, margin),
              (std::vector<unsigned char>{1, 2, 1, 1, 2, 1, 2, 2}))
        << "the model agrees with the hand";
}

// Ordered dither on a decision's edge: two grey entries, levels 7 and 14
// (8-bit 57 and 115); a grey is given the upper from level 11 (90) up, which
// the 8-bit values from 87 up go to (86 is as near level 10's 82). Their
// amplitude: 58 levels a component apart, 100.46 in RGB, 100 / sqrt(3) =
// 57.7, 57. Each pixel of a block is set so that its threshold's offset
// brings it to 87 exactly, or to 86: all of the first go up, all of the
// second down, at each of the 64 places of the matrix (an offset one level
// off anywhere is seen).
TEST(Dither, OrderedMovesEachPixelByItsThreshold) {
    const std::vector<uint16_t> palette{0, word(7 | 7 << 5 | 7 << 10), word(14 | 14 << 5 | 14 << 10)};
    const std::vector<std::vector<int>> bayer = bayerMatrix(8);
    for (int below : {0, 1}) {
        std::vector<int> values;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                values.push_back(87 - below - int(std::floor(((bayer[y][x] + 0.5) / 64 - 0.5) * 57)));
        const TestImage im = greyBlock(8, 8, values);
        double margin = 1e9;
        const std::vector<unsigned char> want(64, below ? 1 : 2);
        ASSERT_EQ(modelOrdered(im, true, palette, {}, margin), want) << "the model, on its own edge";
        EXPECT_EQ(mapImage(im, palette, kDitherOrdered), want) << (below ? "at 86" : "at 87");
    }
}

struct DitherCase {
    const char *what;
    std::vector<uint16_t> palette;
    std::vector<unsigned char> usable; // empty: every entry but 0
    unsigned seed;
    int low, high;     // the pixels' 8-bit components, from low to high
    bool ownPixels;    // the block's own 8-bit pixels; else its Saturn colours alone
    unsigned clearOne; // one pixel in this many transparent (0: none)
};

// Colours of 8-bit components from a 5-bit level each.
uint16_t rgbWord(unsigned r, unsigned g, unsigned b) { return word(r | g << 5 | b << 10); }

const DitherCase kDitherCases[] = {
    {"colours, black and white the entries", {0, word(0), word(0x7FFF)}, {}, 2, 0, 255, true, 0},
    {"greys and colours, four greys",
     {0, rgbWord(0, 0, 0), rgbWord(10, 10, 10), rgbWord(20, 20, 20), rgbWord(31, 31, 31),
      rgbWord(31, 0, 0), rgbWord(0, 31, 0), rgbWord(0, 0, 31)},
     {}, 10, 0, 255, true, 7},
    {"bright pixels, no white to take them: the clamp at 255",
     {0, rgbWord(6, 6, 6), rgbWord(22, 22, 22), rgbWord(24, 12, 4), rgbWord(4, 12, 24)},
     {}, 1, 150, 255, true, 0},
    {"dark pixels, no black: the clamp at 0",
     {0, rgbWord(12, 12, 12), rgbWord(29, 29, 29), rgbWord(20, 6, 9)}, {}, 51, 0, 110, true, 0},
    {"from the Saturn colours alone",
     {0, rgbWord(2, 3, 2), rgbWord(14, 16, 12), rgbWord(30, 29, 28), rgbWord(25, 8, 6),
      rgbWord(6, 20, 27)},
     {}, 263, 0, 255, false, 5},
    {"an unusable entry and a colour given twice",
     {0, rgbWord(31, 31, 31), rgbWord(0, 0, 0), rgbWord(16, 16, 16), rgbWord(16, 16, 16),
      rgbWord(28, 20, 4)},
     {1, 0, 1, 1, 1, 1}, 49, 0, 255, true, 9},
    // Greys 57 or 58 levels apart: amplitudes of 56 and 57, where the
    // threshold's half step shows (as it does not for 64).
    {"greys close together",
     {0, rgbWord(0, 0, 0), rgbWord(7, 7, 7), rgbWord(14, 14, 14), rgbWord(21, 21, 21), rgbWord(28, 28, 28)},
     {}, 72, 0, 100, true, 0},
};

TestImage randomBlock(const DitherCase &k, uint32_t width, uint32_t height) {
    std::mt19937 random(k.seed);
    TestImage im;
    im.width = width;
    im.height = height;
    for (uint32_t i = 0; i < width * height; ++i) {
        unsigned char rgb[3];
        for (unsigned char &v : rgb)
            v = static_cast<unsigned char>(k.low + int(random() % unsigned(k.high - k.low + 1)));
        const bool clear = k.clearOne && random() % k.clearOne == 0;
        im.words.push_back(clear ? 0 : rgbWord(rgb[0] >> 3, rgb[1] >> 3, rgb[2] >> 3));
        im.rgb.insert(im.rgb.end(), rgb, rgb + 3);
    }
    return im;
}

// Every case's 8 x 8 block, each dither, as the models give it; the same
// block at an offset in a larger image (the matrix and the scan start at
// the block's top left; the strides of words and pixels are the image's);
// and its pixels with a fourth channel, alpha.
TEST(Dither, EightByEightBlocksAsThePublishedMethodsGive) {
    for (const DitherCase &k : kDitherCases) {
        SCOPED_TRACE(k.what);
        const TestImage im = randomBlock(k, 8, 8);
        TestImage wide = randomBlock(k, 19, 13); // the block at (5, 3) of it
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const size_t from = size_t(y) * 8 + x, to = size_t(y + 3) * 19 + x + 5;
                wide.words[to] = im.words[from];
                std::copy(&im.rgb[from * 3], &im.rgb[from * 3 + 3], &wide.rgb[to * 3]);
            }
        for (Dither d : {kDitherOrdered, kDitherDiffusion}) {
            SCOPED_TRACE(d == kDitherOrdered ? "ordered" : "diffusion");
            double margin = 1e9;
            const std::vector<unsigned char> want =
                d == kDitherOrdered ? modelOrdered(im, k.ownPixels, k.palette, k.usable, margin)
                                    : modelDiffusion(im, k.ownPixels, k.palette, k.usable, margin);
            // (Each coordinate within 2 units of 1/4096: two distances compared
            // may differ from the model's by 0.0034 at most.)
            ASSERT_GT(margin, 0.005) << "a near tie: the case pins nothing";
            MapPalette entries;
            entries.words = k.palette.data();
            entries.usable = k.usable.empty() ? nullptr : k.usable.data();
            entries.entries = unsigned(k.palette.size());
            static PaletteMap map;
            ASSERT_EQ(preparePaletteMap(entries, map), kMapped);
            PixelBlock block = im.block();
            if (!k.ownPixels)
                block.pixels = nullptr;
            std::vector<unsigned char> got(64, 0xEE);
            ASSERT_EQ(mapBlock(map, block, d, got.data(), 8), kMapped);
            EXPECT_EQ(got, want);
            PixelBlock inside = wide.block(5, 3, 8, 8);
            if (!k.ownPixels)
                inside.pixels = nullptr;
            std::vector<unsigned char> there(13 * 24, 0xEE); // a stride of its own, 24
            ASSERT_EQ(mapBlock(map, inside, d, there.data() + 24 * 2 + 3, 24), kMapped);
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                    ASSERT_EQ(there[24 * (y + 2) + x + 3], want[y * 8 + x]) << "at an offset, " << x << "," << y;
            EXPECT_EQ(std::count(there.begin(), there.end(), 0xEE), 13 * 24 - 64) << "only the block written";
            if (!k.ownPixels)
                continue;
            // The same pixels with alpha beside each (four channels, as an
            // RGBA PNG gives them): the same entries.
            std::vector<unsigned char> rgba;
            for (size_t i = 0; i < 64; ++i) {
                rgba.insert(rgba.end(), &im.rgb[i * 3], &im.rgb[i * 3 + 3]);
                rgba.push_back(static_cast<unsigned char>(im.words[i] ? 128 + i : i));
            }
            PixelBlock four = im.block();
            four.pixels = rgba.data();
            four.pixelStride = 8 * 4;
            four.channels = 4;
            std::vector<unsigned char> withAlpha(64, 0xEE);
            ASSERT_EQ(mapBlock(map, four, d, withAlpha.data(), 8), kMapped);
            EXPECT_EQ(withAlpha, want) << "four channels";
        }
    }
}

// -v's mean error is the mean over the pixels rounded to the nearest
// hundredth, halves up, as is the largest; the colours counted are the
// Saturn colours met, whatever bit of a byte of the record each is.
TEST(ColourErrors, SummaryRoundsToTheNearestHundredthAndCountsEveryColour) {
    struct Case {
        uint64_t pixels, total;
        uint32_t largest;
    };
    // 128 units are 312.5 hundredths exactly: 313; 1 unit is 2.44; 2^40
    // pixels of 1 unit each, 2.44 each, with room in 64 bits.
    const Case cases[] = {{1, 128, 128}, {1, 1, 1}, {3, 41, 40}, {7, 20487, 4097}, {2, 1, 0},
                          {uint64_t(1) << 40, uint64_t(1) << 40, 2}, {4, 4 * 2048 + 2, 2047}};
    for (const Case &c : cases) {
        static ColourErrors errors;
        errors = ColourErrors();
        errors.pixels = c.pixels;
        errors.total = c.total;
        errors.largest = c.largest;
        const ColourErrorSummary s = summariseColourErrors(errors);
        const double mean = double(c.total) * 10000 / 4096 / double(c.pixels);
        EXPECT_EQ(s.meanHundredths, uint32_t(std::floor(mean + 0.5))) << c.pixels << " " << c.total;
        EXPECT_EQ(s.largestHundredths, uint32_t(std::floor(c.largest * 10000 / 4096.0 + 0.5)))
            << c.largest;
    }
    static ColourErrors errors;
    errors = ColourErrors();
    const unsigned colours[] = {0, 7, 8, 15, 0x7FF8, 0x7FFF, 12345};
    for (unsigned c : colours) {
        errors.before[c / 8] = static_cast<unsigned char>(errors.before[c / 8] | 1 << c % 8);
        if (c % 2)
            errors.after[c / 8] = static_cast<unsigned char>(errors.after[c / 8] | 1 << c % 8);
    }
    const ColourErrorSummary s = summariseColourErrors(errors);
    EXPECT_EQ(s.coloursBefore, 7u);
    EXPECT_EQ(s.coloursAfter, 4u);
    EXPECT_EQ(s.meanHundredths, 0u) << "no pixels, no mean";
}

// --- Palette files ------------------------------------------------------------

PaletteFileResult readFileBytes(const std::string &bytes, PaletteFile &palette) {
    // Sends the bytes through a real file and back, so zero bytes and CR LF have to survive both
    // ways. The text read back is gone once this returns, so the palette can't rely on pointers
    // into it.
    TempDir dir;
    writeFile(dir / "palette", bytes);
    const std::string back = readFile(dir / "palette");
    return readPaletteFile(reinterpret_cast<const unsigned char *>(back.data()), back.size(),
                           palette);
}

struct GoodFile {
    const char *what;
    std::string bytes;
    PaletteFileKind kind;
    std::vector<uint16_t> colours;
};

TEST(PaletteFile, EachKindRead) {
    const uint16_t rgb1 = 0x0C41, rgb2 = 0x7FFF; // (8,16,24) -> 1|2<<5|3<<10; white
    const GoodFile files[] = {
        {"Saturn words as quarvo-art writes them",
         std::string("\x00\x00\x84\x21\xFF\xFF\x7C\x00", 8),
         kPaletteSaturn,
         {0, 0x0421, 0x7FFF, 0x7C00}},
        {"GIMP, fields, comments, names, blank lines",
         "GIMP Palette\nName: Test\nColumns: 4\n#\n# a comment\n  8  16  24\tDark\n\n255 255 255 "
         "White snow\n",
         kPaletteGimp,
         {rgb1, rgb2}},
        {"GIMP with CR LF, a byte order mark, no final line end",
         "\xEF\xBB\xBFGIMP Palette \r\nName: x\r\n8 16 24\r\n255 255 255",
         kPaletteGimp,
         {rgb1, rgb2}},
        {"GIMP with CR alone", "GIMP Palette\r8 16 24\r255 255 255\r", kPaletteGimp, {rgb1, rgb2}},
        {"JASC with CR LF",
         "JASC-PAL\r\n0100\r\n2\r\n8 16 24\r\n255 255 255\r\n",
         kPaletteJasc,
         {rgb1, rgb2}},
        {"JASC with blank lines after",
         "JASC-PAL\n0100\n1\n7 15 23\n\n  \n",
         kPaletteJasc,
         {0x0820}},
        // Bytes from 128 up are UTF-8's, text; DEL (127) is not (below).
        {"GIMP with names in UTF-8",
         "GIMP Palette\nName: Caf\xC3\xA9\n8 16 24 cr\xC3\xA8me\n255 255 255 \xFF\n",
         kPaletteGimp,
         {rgb1, rgb2}},
    };
    for (const GoodFile &f : files) {
        SCOPED_TRACE(f.what);
        static PaletteFile palette;
        ASSERT_EQ(readFileBytes(f.bytes, palette), kPaletteFileRead);
        EXPECT_EQ(palette.kind, f.kind);
        ASSERT_EQ(palette.entries, f.colours.size());
        EXPECT_EQ(std::vector<uint16_t>(palette.colours, palette.colours + palette.entries),
                  f.colours);
        EXPECT_EQ(palette.line, 0u);
    }
}

TEST(PaletteFile, PngIsLeftToTheDecoderAndItsEntriesMadeAPalette) {
    static PaletteFile palette;
    EXPECT_EQ(readFileBytes(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), palette),
              kPaletteFileIsPng);
    EXPECT_EQ(palette.kind, kPalettePng);
    // The signature alone is a PNG cut short, for the decoder to say so.
    EXPECT_EQ(readFileBytes(std::string("\x89PNG\r\n\x1A\n", 8), palette), kPaletteFileIsPng);
    const unsigned char entries[3][4] = {{255, 0, 255, 0}, {8, 16, 24, 255}, {255, 255, 255, 128}};
    paletteFromPngEntries(entries, 3, palette);
    EXPECT_EQ(palette.entries, 3u);
    EXPECT_EQ(palette.colours[0], 0);
    EXPECT_EQ(palette.transparent[0], 1);
    EXPECT_EQ(palette.colours[1], 0x0C41);
    EXPECT_EQ(palette.transparent[1], 0);
    EXPECT_EQ(palette.colours[2], 0x7FFF);
    EXPECT_EQ(palette.transparent[2], 0);
}

// A palette PNG's entry is transparent below alpha 128, as a pixel is:
// 127 transparent, 128 opaque, at either end of the palette.
TEST(PaletteFile, PngEntriesTransparentBelowAlpha128) {
    const unsigned char alphas[] = {127, 128, 0, 255, 1, 254, 126, 129, 127};
    unsigned char entries[9][4];
    for (unsigned e = 0; e < 9; ++e) {
        entries[e][0] = static_cast<unsigned char>(8 * e);
        entries[e][1] = 200;
        entries[e][2] = 16;
        entries[e][3] = alphas[e];
    }
    static PaletteFile palette;
    paletteFromPngEntries(entries, 9, palette);
    ASSERT_EQ(palette.entries, 9u);
    for (unsigned e = 0; e < 9; ++e) {
        const bool clear = alphas[e] < 128;
        EXPECT_EQ(palette.transparent[e], clear ? 1 : 0) << "alpha " << unsigned(alphas[e]);
        EXPECT_EQ(palette.colours[e], clear ? 0u : e | (200u >> 3) << 5 | (16u >> 3) << 10)
            << "alpha " << unsigned(alphas[e]);
    }
}

// A text palette past the entries kept: every line counted, the first
// kMostPaletteFileEntries kept, nothing written past them.
TEST(PaletteFile, LargeTextPaletteCountedWhole) {
    std::string text = "GIMP Palette\n";
    for (unsigned i = 0; i < kMostPaletteFileEntries + 3; ++i)
        text += std::to_string(8 * (i % 32)) + " " + std::to_string(8 * (i / 32 % 32)) + " 255\n";
    static PaletteFile palette;
    ASSERT_EQ(readFileBytes(text, palette), kPaletteFileRead);
    EXPECT_EQ(palette.entries, kMostPaletteFileEntries + 3);
    const unsigned last = kMostPaletteFileEntries - 1;
    EXPECT_EQ(palette.colours[last], (last % 32) | (last / 32 % 32) << 5 | 31u << 10);
    EXPECT_EQ(std::count(palette.transparent, palette.transparent + 256, 0), 256) << "nothing past the colours";
}

TEST(PaletteFile, LargeSaturnPaletteCountedWhole) {
    std::string bytes;
    // Word i holds the colour i with bit 15 set, high byte first, so each colour read back tells
    // which word of the file it came from.
    for (unsigned i = 0; i < 5000; ++i) {
        bytes.push_back(char(0x80 | (i >> 8 & 0x7F)));
        bytes.push_back(char(i & 0xFF));
    }
    static PaletteFile palette;
    ASSERT_EQ(readFileBytes(bytes, palette), kPaletteFileRead);
    // The number of entries is that of the file, even where it is more than the array of colours
    // can hold; the array's last place has the colour of the same number, so what is kept is the
    // start of the file, in order.
    EXPECT_EQ(palette.entries, 5000u);
    EXPECT_EQ(palette.colours[kMostPaletteFileEntries - 1], kMostPaletteFileEntries - 1);
}

struct BadFile {
    const char *what;
    std::string bytes;
    PaletteFileResult result;
    // Counted from 1, with blank lines and comments included; 0 when the error belongs to the file
    // as a whole.
    uint32_t line;
};

TEST(PaletteFile, ErrorsSayWhatAndWhere) {
    const BadFile files[] = {
        {"empty", "", kPaletteFileEmpty, 0},
        {"an odd number of bytes", std::string("\x80\x00\x80", 3), kPaletteFileOddSize, 0},
        // Text of another kind is no palette of Saturn words (their entry 0
        // is 0x0000), even of an even length.
        {"other text", "FF0000\n00FF00\n", kPaletteFileOtherText, 0},
        {"a GIMP header misspelt", "Gimp Palette\n1 2 3\n", kPaletteFileOtherText, 0},
        {"GIMP, no colours", "GIMP Palette\nName: none\n# nothing\n", kPaletteFileNoColours, 0},
        {"GIMP, a component above 255", "GIMP Palette\n1 2 3\n1 256 3\n", kPaletteFileBadColour, 3},
        {"GIMP, two numbers", "GIMP Palette\nName: x\n\n10 20\n", kPaletteFileBadColour, 4},
        {"GIMP, a letter in a number", "GIMP Palette\n1 2x 3\n", kPaletteFileBadColour, 2},
        {"GIMP, a field after the colours", "GIMP Palette\n1 2 3\nName: late\n",
         kPaletteFileBadColour, 3},
        {"GIMP, text after the header", "GIMP Palette v2\n1 2 3\n", kPaletteFileBadHeader, 1},
        {"GIMP, a control byte", std::string("GIMP Palette\r\n1 2 3\r\n4 5\x00 6\r\n", 27),
         kPaletteFileNotText, 3},
        {"JASC, another version", "JASC-PAL\n0200\n1\n1 2 3\n", kPaletteFileJascVersion, 2},
        {"JASC, no version", "JASC-PAL\n", kPaletteFileJascVersion, 2},
        {"JASC, a count of 0", "JASC-PAL\n0100\n0\n", kPaletteFileJascCount, 3},
        {"JASC, a count of 65536", "JASC-PAL\n0100\n65536\n", kPaletteFileJascCount, 3},
        {"JASC, no count", "JASC-PAL\r\n0100\r\n", kPaletteFileJascCount, 3},
        {"JASC, fewer colours", "JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n", kPaletteFileJascShort, 6},
        {"JASC, more colours", "JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n", kPaletteFileJascLong, 5},
        {"JASC, a name after a colour", "JASC-PAL\n0100\n1\n1 2 3 red\n", kPaletteFileBadColour, 4},
        // DEL and the control bytes below the space, but the tab, are no text,
        // wherever they stand; a control byte is told as one, not as a bad colour.
        {"GIMP, a DEL byte in a name", "GIMP Palette\n1 2 3\n4 5 6 x\x7F\n", kPaletteFileNotText, 3},
        {"GIMP, a DEL byte in a comment", "GIMP Palette\n# \x7F\n1 2 3\n", kPaletteFileNotText, 2},
        {"GIMP, a DEL byte after the header", "GIMP Palette\x7F\n1 2 3\n", kPaletteFileNotText, 1},
        {"JASC, a DEL byte after a colour", "JASC-PAL\n0100\n1\n1 2 3\x7F\n", kPaletteFileNotText, 4},
        {"GIMP, a unit separator (31)", "GIMP Palette\n1 2 3 x\x1F\n", kPaletteFileNotText, 2},
        {"JASC, a control byte on a line after the colours", "JASC-PAL\n0100\n1\n1 2 3\n\x01\n",
         kPaletteFileNotText, 5},
        // Text is text whatever its length and with tabs in it: never Saturn words.
        {"other text with a tab", "FF0000\t00FF00\n", kPaletteFileOtherText, 0},
        {"other text of an odd length", "FF0000\n", kPaletteFileOtherText, 0},
    };
    std::set<std::string> phrases;
    std::set<PaletteFileResult> results;
    for (const BadFile &f : files) {
        SCOPED_TRACE(f.what);
        static PaletteFile palette;
        EXPECT_EQ(readFileBytes(f.bytes, palette), f.result);
        EXPECT_EQ(palette.line, f.line);
        phrases.insert(paletteFileProblem(f.result));
        results.insert(f.result);
    }
    EXPECT_EQ(phrases.size(), results.size()) << "each error its own phrase";
}

} // namespace
