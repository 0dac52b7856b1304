// Prints a digest of everything the colour reduction makes (palettes, their
// order, the indices of each dither, the error summaries, every Saturn
// colour's Oklab) from inputs generated here, so that the builds for other
// hosts (i686 Windows under Wine, big-endian s390x under qemu) can be shown
// to give the same bytes as the native one: tests/CMakeLists.txt compares
// their digests. Values go into the digest as numbers, low byte first,
// whatever the host's byte order.
#include "convert/reduce.h"
#include <cstdio>
#include <cstring>
#include <vector>
// A fixed linear congruential sequence: the same numbers on every host.
static uint32_t state = 12345;
static uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}
static uint64_t digest = 1469598103934665603ull;
static void byte(unsigned v) {
    digest ^= v & 255;
    digest *= 1099511628211ull;
}
static void eat32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        byte(v >> (8 * i));
}
int main() {
    for (int image = 0; image < 6; ++image) {
        const uint32_t w = 96, h = 64;
        std::vector<uint16_t> words(w * h);
        std::vector<unsigned char> rgb(w * h * 3);
        unsigned spread = image < 3 ? 32768 : 700 + image * 300;
        unsigned base = next() % 32768;
        for (uint32_t i = 0; i < w * h; ++i) {
            unsigned c = (base + next() % spread) % 32768;
            words[i] = (next() % 13 == 0) ? 0 : uint16_t(c | 0x8000);
            rgb[3 * i] = (unsigned char)(((c & 31) << 3) | (next() & 7));
            rgb[3 * i + 1] = (unsigned char)((((c >> 5) & 31) << 3) | (next() & 7));
            rgb[3 * i + 2] = (unsigned char)((((c >> 10) & 31) << 3) | (next() & 7));
        }
        static uint32_t hist[kSaturnColours];
        std::memset(hist, 0, sizeof hist);
        addWordsToHistogram(words.data(), words.size(), hist);
        for (unsigned most : {15u, 255u}) {
            uint16_t pal[257] = {};
            unsigned chosen = 0;
            reduceColours(hist, most, pal + 1, chosen);
            for (unsigned i = 0; i < 257; ++i)
                eat32(pal[i]);
            uint16_t ordered[256];
            std::memcpy(ordered, pal + 1, chosen * 2);
            orderPalette(ordered, chosen);
            for (unsigned i = 0; i < chosen; ++i)
                eat32(ordered[i]);
            MapPalette e;
            e.words = pal;
            e.entries = chosen + 1;
            static PaletteMap map;
            preparePaletteMap(e, map);
            PixelBlock b;
            b.words = words.data();
            b.wordStride = w;
            b.pixels = rgb.data();
            b.pixelStride = w * 3;
            b.channels = 3;
            b.width = w;
            b.height = h;
            std::vector<unsigned char> idx(w * h);
            for (Dither d : {kDitherNone, kDitherOrdered, kDitherDiffusion}) {
                mapBlock(map, b, d, idx.data(), w);
                for (unsigned char v : idx)
                    byte(v);
                static ColourErrors err;
                err = ColourErrors();
                addColourErrors(b, idx.data(), w, e, err);
                ColourErrorSummary s = summariseColourErrors(err);
                eat32(s.coloursBefore);
                eat32(s.coloursAfter);
                eat32(s.meanHundredths);
                eat32(s.largestHundredths);
            }
        }
    }
    for (unsigned c = 0; c < kSaturnColours; ++c) {
        Oklab o = saturnOklab(c);
        eat32(uint32_t(o.L));
        eat32(uint32_t(o.a));
        eat32(uint32_t(o.b));
    }
    std::printf("digest %016llx\n", (unsigned long long)digest);
}
