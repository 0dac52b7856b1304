// The PNG decoder on its own: the palette and indices of palette images,
// the pixels beside them, and what each damaged file is found to be. The
// files are made at test time by tests/png_fixtures.py with Pillow, which
// also reads back what each file holds: the indices and palettes expected
// here come from Pillow and from the fixtures' own chunks, never from the
// code under test. The fixture script and the tools it runs are named by
// QUARVO_PYTHON, QUARVO_FIXTURES and QUARVO_CONVERT, in the environment or
// in the file QUARVO_TEST_CONFIG names (see tests/CMakeLists.txt).
#include "read/png_decode.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A setting from the environment, else from the file that
// QUARVO_TEST_CONFIG names (lines of NAME=VALUE), else empty.
std::string setting(const char *name) {
    if (const char *value = std::getenv(name))
        return value;
    const char *config = std::getenv("QUARVO_TEST_CONFIG");
    if (!config)
        return "";
    const std::string prefix = std::string(name) + "=";
    std::ifstream in(config);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

bool everyToolRequired() { return setting("QUARVO_REQUIRE_ALL") == "1"; }

#define SKIP_WITHOUT(tool, why)                                                                    \
    do {                                                                                           \
        if (setting(tool).empty()) {                                                               \
            if (everyToolRequired())                                                               \
                FAIL() << "required tool missing: " << why;                                        \
            GTEST_SKIP() << why;                                                                   \
        }                                                                                          \
    } while (0)

struct PaletteCase {
    std::string name;
    uint32_t width = 0, height = 0;
    unsigned entries = 0;
};

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<PaletteCase> paletteCases(const std::string &list) {
    std::vector<PaletteCase> cases;
    for (const std::string &line : linesOf(readFile(list))) {
        PaletteCase c;
        std::istringstream(line) >> c.name >> c.width >> c.height >> c.entries;
        cases.push_back(c);
    }
    return cases;
}

std::string bytesOf(const Buffer &buffer, size_t size) {
    return buffer.data ? std::string(reinterpret_cast<const char *>(buffer.bytes()), size)
                       : std::string();
}

std::string pixelBytes(const PngImage &png) {
    return bytesOf(png.pixels.storage, size_t(png.pixels.count()) * png.pixels.channels);
}

PngResult decodeFile(const std::string &path, bool alpha, bool paletteIndices, PngImage &png) {
    const std::string bytes = readFile(path);
    PngRequest request;
    request.alpha = alpha;
    request.paletteIndices = paletteIndices;
    return decodePng(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), request,
                     png);
}

class PngDecoder : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }

    void SetUp() override {
        SKIP_WITHOUT("QUARVO_PYTHON", "no Python 3 with Pillow (python3-pil) for the PNG fixtures");
        SKIP_WITHOUT("QUARVO_FIXTURES", "the fixture script is not named (QUARVO_FIXTURES)");
    }
    void makeFixtures(const std::vector<std::string> &args) {
        std::string command = "cd " + shellQuote(dir.path) + " && " +
                              shellQuote(setting("QUARVO_PYTHON")) + " " +
                              shellQuote(setting("QUARVO_FIXTURES"));
        for (const std::string &arg : args)
            command += " " + shellQuote(arg);
        const RunResult made = runShell(command);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
};

// Every palette depth, rows that end inside a byte, palettes shorter than
// the depth allows, entries that share a colour and are both used, unused
// black entries, tRNS over some entries, each also interlaced: the
// palette, with tRNS's alpha, and each pixel's own index come out exactly
// as the file holds them, and the pixels are the entries' colours.
TEST_F(PngDecoder, PaletteAndIndicesAsTheFileHoldsThem) {
    makeFixtures({"palettes", "."});
    const std::vector<PaletteCase> cases = paletteCases(path("palettes.txt"));
    ASSERT_GE(cases.size(), 10u);
    for (const PaletteCase &c : cases) {
        const std::string indices = readFile(path(c.name + ".indices"));
        const std::string palette = readFile(path(c.name + ".palette")); // RGBA entries
        ASSERT_EQ(indices.size(), size_t(c.width) * c.height) << c.name;
        ASSERT_EQ(palette.size(), 4u * c.entries) << c.name;
        const std::string file = readFile(path(c.name + ".png"));
        const bool hasTrns = file.find("tRNS") != std::string::npos;
        for (bool alpha : {false, true}) {
            const std::string label = c.name + (alpha ? " with alpha" : " without alpha");
            PngImage png;
            ASSERT_EQ(decodeFile(path(c.name + ".png"), alpha, true, png), kPngDecoded)
                << label << ": " << pngFaultText(png);
            EXPECT_EQ(png.width, c.width) << label;
            EXPECT_EQ(png.height, c.height) << label;
            EXPECT_EQ(png.colourType, 3u) << label;
            EXPECT_EQ(png.bitDepth, unsigned(uint8_t(file[24]))) << label;
            EXPECT_EQ(png.hasAlpha, hasTrns) << label;
            EXPECT_EQ(png.paletteEntries, c.entries) << label;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(png.palette), 4 * c.entries),
                      palette)
                << label;
            for (unsigned i = c.entries; i < 256; ++i)
                for (unsigned k = 0; k < 4; ++k)
                    EXPECT_EQ(png.palette[i][k], 0) << label << ": entry " << i << " past the end";
            EXPECT_TRUE(bytesOf(png.indices, indices.size()) == indices) << label;

            // The pixels: each index's entry, with its alpha when asked for
            // and the image has any.
            const unsigned channels = alpha && hasTrns ? 4 : 3;
            ASSERT_EQ(png.pixels.channels, channels) << label;
            ASSERT_EQ(png.pixels.width, c.width) << label;
            ASSERT_EQ(png.pixels.height, c.height) << label;
            std::string expected;
            for (unsigned char index : indices)
                expected += palette.substr(4 * index, channels);
            EXPECT_TRUE(pixelBytes(png) == expected) << label;
        }
    }
}

// The palette and indices only when asked for; the pixels are the same
// either way, for every fixture of every colour type; an image that has no
// palette has none to give.
TEST_F(PngDecoder, IndicesOnlyWhenAskedForAndOnlyForPaletteImages) {
    SKIP_WITHOUT("QUARVO_CONVERT", "ImageMagick's convert is missing");
    makeFixtures({"make", ".", setting("QUARVO_CONVERT")});
    makeFixtures({"palettes", "."});
    std::vector<std::string> names;
    for (const std::string &line : linesOf(readFile(path("cases.txt"))))
        names.push_back(line.substr(0, line.find(' ')));
    for (const PaletteCase &c : paletteCases(path("palettes.txt")))
        names.push_back(c.name);
    ASSERT_GE(names.size(), 30u);
    int paletteImages = 0;
    for (const std::string &name : names) {
        const std::string file = readFile(path(name + ".png"));
        const bool isPalette = uint8_t(file[25]) == 3; // IHDR's colour type
        paletteImages += isPalette;
        for (bool alpha : {false, true}) {
            const std::string label = name + (alpha ? " with alpha" : " without alpha");
            PngImage plain, indexed;
            ASSERT_EQ(decodeFile(path(name + ".png"), alpha, false, plain), kPngDecoded)
                << label << ": " << pngFaultText(plain);
            ASSERT_EQ(decodeFile(path(name + ".png"), alpha, true, indexed), kPngDecoded)
                << label << ": " << pngFaultText(indexed);
            EXPECT_EQ(plain.paletteEntries, 0u) << label;
            EXPECT_EQ(plain.indices.data, nullptr) << label;
            EXPECT_EQ(indexed.pixels.channels, plain.pixels.channels) << label;
            EXPECT_TRUE(pixelBytes(indexed) == pixelBytes(plain)) << label;
            if (isPalette) {
                EXPECT_GT(indexed.paletteEntries, 0u) << label;
                ASSERT_NE(indexed.indices.data, nullptr) << label;
                const size_t count = size_t(indexed.width) * indexed.height;
                for (size_t i = 0; i < count; ++i)
                    ASSERT_LT(indexed.indices.bytes()[i], indexed.paletteEntries)
                        << label << ": pixel " << i;
            } else {
                EXPECT_EQ(indexed.paletteEntries, 0u) << label;
                EXPECT_EQ(indexed.indices.data, nullptr) << label;
            }
        }
    }
    EXPECT_GE(paletteImages, 10);
}

// A pixel whose index reaches past the end of its palette (the first entry
// past it, at every depth, interlaced too, the 256th entry at 8 bits) makes
// the file damaged, with or without indices or alpha asked for: no pixels,
// no indices.
TEST_F(PngDecoder, AnIndexPastThePaletteIsDamage) {
    makeFixtures({"palettes", "."});
    const std::vector<PaletteCase> cases = paletteCases(path("past.txt"));
    ASSERT_GE(cases.size(), 8u);
    for (const PaletteCase &c : cases) {
        for (bool alpha : {false, true}) {
            for (bool paletteIndices : {false, true}) {
                const std::string label =
                    c.name + (alpha ? ", alpha" : "") + (paletteIndices ? ", indices" : "");
                PngImage png;
                EXPECT_EQ(decodeFile(path(c.name + ".png"), alpha, paletteIndices, png),
                          kPngDamaged)
                    << label;
                EXPECT_EQ(png.fault, kPngIndexPastPalette) << label;
                EXPECT_EQ(pngFaultText(png), "a pixel's index is past the end of its palette") << label;
                EXPECT_EQ(png.pixels.pixels(), nullptr) << label;
                EXPECT_EQ(png.indices.data, nullptr) << label;
                EXPECT_EQ(png.paletteEntries, 0u) << label;
            }
        }
    }
}

// What each damaged file is found to be, by the decoder's own checks: the
// result that decides quarvo-png's status and message, and the phrase its
// message is made of (as listed with the file in bad.txt), and neither
// pixels nor indices left behind.
TEST_F(PngDecoder, DamagedFilesAreToldApartByTheDecodersOwnChecks) {
    makeFixtures({"bad", "."});
    const std::string damaged = "is a damaged PNG image: ";
    const std::string tooLarge = "is too large to convert: ";
    int told = 0;
    for (const std::string &line : linesOf(readFile(path("bad.txt")))) {
        const std::string name = line.substr(0, line.find('\t'));
        const std::string words = line.substr(line.find('\t') + 1);
        for (bool paletteIndices : {false, true}) {
            PngImage png;
            const PngResult result = decodeFile(path(name), true, paletteIndices, png);
            EXPECT_EQ(png.pixels.pixels(), nullptr) << name;
            EXPECT_EQ(png.indices.data, nullptr) << name;
            if (words == "not a PNG") {
                EXPECT_EQ(result, kPngNotPng) << name;
            } else if (words.rfind(damaged, 0) == 0) {
                EXPECT_EQ(result, kPngDamaged) << name << ": " << pngFaultText(png);
                const std::string why = words.substr(damaged.size());
                EXPECT_EQ(std::string(pngFaultText(png)).substr(0, why.size()), why) << name;
                ++told;
            } else if (words.rfind(tooLarge, 0) == 0) {
                EXPECT_EQ(result, kPngTooLarge) << name << ": " << pngFaultText(png);
                const std::string why = words.substr(words.find(" pixels, ") + 9);
                EXPECT_EQ(pngFaultText(png), why) << name;
                ++told;
            } else if (words == "too large") {
                EXPECT_EQ(result, kPngTooLarge) << name << ": " << pngFaultText(png);
            } else {
                EXPECT_EQ(result, kPngDamaged) << name << ": " << pngFaultText(png);
            }
        }
    }
    EXPECT_GE(told, 20);
}

} // namespace
