#include "convert/convert.h"
#include "convert/loops.h"
#include "io/buffer.h"

#include "output/classic_writers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

std::vector<uint16_t> convert(std::vector<unsigned char> bytes, bool spriteMode) {
    RawImage raw = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    ConvertedImage image = convertPixels(raw, spriteMode);
    return std::vector<uint16_t>(image.words, image.words + image.count);
}

struct Pixel {
    unsigned char r, g, b;
    uint16_t plain;  // sprite mode off
    uint16_t sprite; // sprite mode on
};

const Pixel kPixels[] = {
    {0xF8, 0x00, 0x00, 0x801F, 0x801F}, {0x00, 0xF8, 0x00, 0x83E0, 0x83E0},
    {0x00, 0x00, 0xF8, 0xFC00, 0xFC00}, {0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF},
    {0x80, 0x80, 0x80, 0xC210, 0xC210}, {0x10, 0x20, 0x30, 0x9882, 0x9882},
    {0x08, 0x08, 0x08, 0x8421, 0x8421}, {0x08, 0x00, 0x00, 0x8001, 0x8001},
    {0x00, 0x00, 0x08, 0x8400, 0x8400}, {0x07, 0x07, 0x07, 0x8000, 0x0000},
    {0x00, 0x00, 0x00, 0x8000, 0x0000}, {0x00, 0x08, 0x00, 0x8020, 0x8020},
    {0x07, 0x00, 0x07, 0x8000, 0x0000}, {0xF7, 0x00, 0x00, 0x801E, 0x801E},
};

TEST(ConvertPixels, WorkedTableInOneImageBothModes) {
    std::vector<unsigned char> bytes;
    for (const Pixel &p : kPixels)
        bytes.insert(bytes.end(), {p.r, p.g, p.b});
    for (bool sprite : {false, true}) {
        const std::vector<uint16_t> words = convert(bytes, sprite);
        ASSERT_EQ(words.size(), std::size(kPixels));
        for (size_t i = 0; i < words.size(); ++i) {
            const Pixel &p = kPixels[i];
            EXPECT_EQ(words[i], sprite ? p.sprite : p.plain)
                << "pixel " << i << " (" << int(p.r) << "," << int(p.g) << "," << int(p.b)
                << ") sprite " << sprite;
        }
    }
}

// Every component is cut to five bits by dropping its low three: eight byte
// values a step, 32 steps, each in its own bit field.
TEST(ConvertPixels, FiveBitStepsOfEachComponent) {
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<unsigned char> bytes(256 * 3, 0);
        for (int v = 0; v < 256; ++v)
            bytes[3 * v + channel] = static_cast<unsigned char>(v);
        const std::vector<uint16_t> words = convert(bytes, false);
        ASSERT_EQ(words.size(), 256u);
        std::set<uint16_t> steps;
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(words[v], 0x8000 | ((v / 8) << (5 * channel)))
                << "channel " << channel << " byte " << v;
            steps.insert(words[v]);
        }
        EXPECT_EQ(steps.size(), 32u);
    }
}

// Over every 24-bit colour, in every form of the conversion loop this
// machine runs: sprite mode clears bit 15 exactly for the pixels whose
// reduced colour is 0, and otherwise changes nothing.
TEST(ConvertPixels, SpriteRuleOverEveryColourInEveryLoop) {
    const uint32_t count = 1u << 24;
    std::vector<unsigned char> bytes(3 * static_cast<size_t>(count));
    for (uint32_t c = 0; c < count; ++c) {
        bytes[3 * c] = static_cast<unsigned char>(c >> 16);
        bytes[3 * c + 1] = static_cast<unsigned char>(c >> 8);
        bytes[3 * c + 2] = static_cast<unsigned char>(c);
    }
    // A word no conversion gives (bit 15 clear, colour not 0): each form
    // starts from buffers full of it, so that a form that writes too little
    // cannot pass on the words of the form before it.
    const uint16_t sentinel = 0x5A5A;
    std::vector<uint16_t> plain(count), sprite(count);
    for (ConvertLoop loop : {kPortableLoop, kSsse3Loop, kAvx2Loop}) {
        std::fill(plain.begin(), plain.end(), sentinel);
        std::fill(sprite.begin(), sprite.end(), sentinel);
        // Odd offsets and lengths, so that no vector loop ends on a boundary.
        const uint32_t skip = loop == kPortableLoop ? 0 : 7;
        if (!convertPixelRunWith(loop, bytes.data() + 3 * skip, count - skip, false,
                                 plain.data() + skip)) {
            std::printf("conversion loop %d: not on this build or processor\n", int(loop));
            continue;
        }
        convertPixelRunWith(loop, bytes.data() + 3 * skip, count - skip, true,
                            sprite.data() + skip);
        uint32_t transparent = 0, failures = 0;
        for (uint32_t c = 0; c < skip; ++c)
            EXPECT_TRUE(plain[c] == sentinel && sprite[c] == sentinel)
                << "loop " << loop << " wrote before its first word";
        for (uint32_t c = skip; c < count && failures < 10; ++c) {
            const bool black = bytes[3 * c] < 8 && bytes[3 * c + 1] < 8 && bytes[3 * c + 2] < 8;
            const uint16_t expected =
                static_cast<uint16_t>(0x8000 | ((bytes[3 * c + 2] >> 3) << 10) |
                                      ((bytes[3 * c + 1] >> 3) << 5) | (bytes[3 * c] >> 3));
            if (plain[c] != expected || sprite[c] != (black ? 0 : expected)) {
                ADD_FAILURE() << "loop " << loop << ", colour " << std::hex << c << ": " << plain[c]
                              << " / " << sprite[c];
                ++failures;
            }
            transparent += sprite[c] == 0;
        }
        EXPECT_EQ(transparent, 8u * 8u * 8u - (skip ? 7u : 0u)) << "loop " << loop;
    }
}

// Written over its own pixels, as quarvo converts a raw file in its input's
// buffer, every form gives the words it gives into a buffer of their own:
// no step may store over pixels it has not read yet. Counts around every
// vector width and block, from odd offsets.
TEST(ConvertPixels, InPlaceGivesTheSameWordsInEveryLoop) {
    std::vector<unsigned char> pixels(3 * 1000 + 16);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 37 + (i >> 3) * 11);
    for (ConvertLoop loop : {kPortableLoop, kSsse3Loop, kAvx2Loop}) {
        for (uint32_t count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 129u, 1000u}) {
            for (bool spriteMode : {false, true}) {
                std::vector<uint16_t> apart(count);
                if (!convertPixelRunWith(loop, pixels.data(), count, spriteMode, apart.data()))
                    break; // not on this build or processor
                // A buffer of its own, aligned as the tool's are, to be
                // written over.
                Buffer buffer = allocateBuffer(3 * count);
                ASSERT_NE(buffer.data, nullptr);
                std::memcpy(buffer.data, pixels.data(), 3 * count);
                convertPixelRunWith(loop, buffer.bytes(), count, spriteMode, buffer.words());
                EXPECT_EQ(std::vector<uint16_t>(buffer.words(), buffer.words() + count), apart)
                    << "loop " << loop << ", " << count << " pixels";
            }
        }
    }
    // And the whole image through convertPixelsInPlace.
    Buffer buffer = allocateBuffer(3 * 100 + 2);
    std::memcpy(buffer.data, pixels.data(), 3 * 100 + 2);
    const std::vector<uint16_t> expected =
        convert(std::vector<unsigned char>(pixels.begin(), pixels.begin() + 302), true);
    ConvertedImage image = convertPixelsInPlace(std::move(buffer), 302, true);
    ASSERT_EQ(image.count, 100u);
    EXPECT_EQ(std::vector<uint16_t>(image.words, image.words + image.count), expected);
}

TEST(ConvertPixels, LeftoverBytesAreIgnored) {
    const std::vector<unsigned char> pixels = {0xF8, 0x00, 0x00, 0x00, 0xF8, 0x00};
    const std::vector<uint16_t> expected = {0x801F, 0x83E0};
    for (std::vector<unsigned char> leftover :
         {std::vector<unsigned char>{}, {0x00}, {0xFF}, {0xFF, 0xFF}, {0x12, 0x34}}) {
        std::vector<unsigned char> bytes = pixels;
        bytes.insert(bytes.end(), leftover.begin(), leftover.end());
        EXPECT_EQ(convert(bytes, false), expected) << leftover.size() << " leftover bytes";
    }
}

// One or two bytes hold no pixel: no word, no byte read (the bytes sit in a
// buffer of exactly their size, so that AddressSanitizer sees a read past
// it), and the writers then write their empty forms.
TEST(ConvertPixels, OneOrTwoBytesGiveNoWords) {
    TempDir dir;
    for (uint32_t size : {1u, 2u}) {
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
        std::memset(bytes.get(), 0xFF, size);
        RawImage raw = {bytes.get(), size};
        ConvertedImage image = convertPixels(raw, true);
        EXPECT_EQ(image.count, 0u) << size << " bytes";
        EXPECT_EQ(image.words, nullptr) << size << " bytes";

        for (const char *type : {"BIN", "C"}) {
            const OutputForm<ConvertedImage> &form = classicOutputForm(type);
            const std::string path = dir / (std::string("empty.") + type);
            const std::vector<PlannedFile> plan = planForm(form, path, false, false);
            FormJob job;
            job.inputPath = "in.raw";
            job.name = "E";
            OutputSet set;
            ASSERT_TRUE(writeForm(form, image, job, plan, set).ok());
            ASSERT_TRUE(placeOutputs(set).ok());
        }
        EXPECT_EQ(readFile(dir / "empty.BIN"), "") << size << " bytes";
        EXPECT_EQ(readFile(dir / "empty.C"), "// Source File: in.raw\n\nunsigned short E[]\t=\n"
                                             "{\n\t\n};\n\nunsigned long\tESize\t= 0;\n")
            << size << " bytes";
    }
}

// With an alpha channel, in sprite mode: alpha below 128 is the transparent
// pixel, anything else opaque, black included; without sprite mode alpha
// plays no part.
TEST(ConvertPixelImage, AlphaDecidesTransparency) {
    struct Case {
        unsigned char r, g, b, a;
        uint16_t plain, sprite;
    } cases[] = {
        {0xF8, 0x00, 0x00, 255, 0x801F, 0x801F}, {0x00, 0x00, 0x00, 255, 0x8000, 0x8000},
        {0x05, 0x05, 0x05, 255, 0x8000, 0x8000}, {0xFF, 0x00, 0xFF, 0, 0xFC1F, 0x0000},
        {0x10, 0x20, 0x30, 127, 0x9882, 0x0000}, {0x10, 0x20, 0x30, 128, 0x9882, 0x9882},
        {0x00, 0x00, 0x00, 0, 0x8000, 0x0000},   {0xFF, 0xFF, 0xFF, 1, 0xFFFF, 0x0000},
    };
    PixelImage rgba;
    rgba.storage = allocateBuffer(4 * std::size(cases));
    rgba.width = static_cast<uint32_t>(std::size(cases)) / 2;
    rgba.height = 2;
    rgba.channels = 4;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const unsigned char pixel[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(rgba.storage.bytes() + 4 * i, pixel, 4);
    }
    for (bool sprite : {false, true}) {
        const ConvertedImage image = convertPixelImage(rgba, sprite);
        ASSERT_EQ(image.count, std::size(cases));
        EXPECT_EQ(image.width, rgba.width);
        EXPECT_EQ(image.height, 2u);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(image.words[i], sprite ? cases[i].sprite : cases[i].plain)
                << "pixel " << i << " sprite " << sprite;
    }
}

} // namespace
