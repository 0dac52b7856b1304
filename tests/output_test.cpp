#include "output/c_format.h"
#include "output/output.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

ConvertedImage imageOf(const std::vector<uint16_t> &words) {
    ConvertedImage image;
    image.storage = allocateBuffer(words.size() * 2);
    image.words = image.storage.words();
    image.count = static_cast<uint32_t>(words.size());
    std::memcpy(image.words, words.data(), words.size() * 2);
    return image;
}

// A writer's files, put in place: what a run does after a good write.
Outcome placed(Outcome written, OutputSet &outputs) {
    return written.ok() ? placeOutputs(outputs) : written;
}

TEST(SwapToBigEndian, LeavesEveryWordHighByteFirstInMemory) {
    std::vector<uint16_t> words = {0x801F, 0x83E0, 0x0000, 0x800A, 0x8080, 0xFFFF, 0x0A0D};
    for (uint32_t i = 0; i < 1001; ++i) // long enough for the vector loop, with a tail
        words.push_back(static_cast<uint16_t>(i * 40503u));
    const std::vector<uint16_t> values = words;
    swapToBigEndian(static_cast<uint32_t>(words.size()), words.data());
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(words.data());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(bytes[2 * i], values[i] >> 8) << "word " << i;
        EXPECT_EQ(bytes[2 * i + 1], values[i] & 0xFF) << "word " << i;
    }
}

TEST(SwapToBigEndian, CountZeroTouchesNothing) {
    swapToBigEndian(0, nullptr);
    std::vector<uint16_t> guard(64);
    for (size_t i = 0; i < guard.size(); ++i)
        guard[i] = static_cast<uint16_t>(0x1234 + 0x0101 * i);
    const std::vector<uint16_t> before = guard;
    swapToBigEndian(0, guard.data());
    EXPECT_EQ(guard, before);
}

// Exactly count words are swapped: none past the end, whatever the count
// does to the vector loop and its tail.
TEST(SwapToBigEndian, SwapsExactlyCountWords) {
    for (uint32_t count : {1u, 2u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 1000u}) {
        std::vector<uint16_t> words(count + 40);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(0x0102 + 0x0203 * i);
        const std::vector<uint16_t> before = words;
        swapToBigEndian(count, words.data());
        for (size_t i = 0; i < words.size(); ++i) {
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&words[i]);
            if (i < count) {
                EXPECT_EQ(bytes[0], before[i] >> 8) << "count " << count << ", word " << i;
                EXPECT_EQ(bytes[1], before[i] & 0xFF) << "count " << count << ", word " << i;
            } else {
                EXPECT_EQ(words[i], before[i]) << "count " << count << ", word " << i << " changed";
            }
        }
    }
}

TEST(WriteBinaryImage, WritesTheSwappedWordsAndNothingElse) {
    TempDir dir;
    ConvertedImage image = imageOf({0x801F, 0x83E0, 0x0000});
    OutputSet outputs;
    ASSERT_TRUE(placed(writeBinaryImage(image, (dir / "out.bin").c_str(), outputs), outputs).ok());
    EXPECT_EQ(readFile(dir / "out.bin"), std::string("\x80\x1F\x83\xE0\x00\x00", 6));
}

std::string writeC(std::vector<uint16_t> words, const char *inputPath, const char *name) {
    TempDir dir;
    const ConvertedImage image = imageOf(words);
    OutputSet outputs;
    EXPECT_TRUE(
        placed(writeCArray(image, (dir / "out.c").c_str(), inputPath, name, outputs), outputs).ok());
    return readFile(dir / "out.c");
}

TEST(WriteCArray, WorkedExample) {
    const std::string text =
        writeC({0x801F, 0x83E0, 0xFC00, 0xFFFF, 0x0000, 0x0000, 0x8421, 0xC631, 0x83FF, 0xFC1F},
               "logo.raw", "Logo");
    EXPECT_EQ(text, "// Source File: logo.raw\n\nunsigned short Logo[]\t=\n{\n\t0x801F, 0x83E0, "
                    "0xFC00, 0xFFFF, 0x0000, 0x0000, 0x8421, 0xC631, \n\t0x83FF, 0xFC1F\n};\n\n"
                    "unsigned long\tLogoSize\t= 10;\n");
    EXPECT_EQ(text.size(), 167u);
}

// Names and paths are written as given, whatever they hold; only a line
// break in the path is escaped, so the comment keeps to its line.
TEST(WriteCArray, NamesAndPathsAsGiven) {
    struct Case {
        const char *path, *name, *comment, *declaration, *size;
    } cases[] = {
        {"art/sprites/hero.raw", "Hero", "// Source File: art/sprites/hero.raw\n",
         "unsigned short Hero[]\t=\n", "unsigned long\tHeroSize\t= 1;\n"},
        {"a.raw", "my-logo", "// Source File: a.raw\n", "unsigned short my-logo[]\t=\n",
         "unsigned long\tmy-logoSize\t= 1;\n"},
        {"a.raw", "my logo", "// Source File: a.raw\n", "unsigned short my logo[]\t=\n",
         "unsigned long\tmy logoSize\t= 1;\n"},
        {"a.raw", "", "// Source File: a.raw\n", "unsigned short []\t=\n",
         "unsigned long\tSize\t= 1;\n"},
        {"C:\\art\\%s 100%.raw", "A", "// Source File: C:\\art\\%s 100%.raw\n",
         "unsigned short A[]\t=\n", "unsigned long\tASize\t= 1;\n"},
        {"one\ntwo\r\nthree.raw", "A", "// Source File: one\\ntwo\\r\\nthree.raw\n",
         "unsigned short A[]\t=\n", "unsigned long\tASize\t= 1;\n"},
        {"\n", "A", "// Source File: \\n\n", "unsigned short A[]\t=\n",
         "unsigned long\tASize\t= 1;\n"},
    };
    for (const Case &c : cases) {
        const std::string expected =
            std::string(c.comment) + "\n" + c.declaration + "{\n\t0x8000\n};\n\n" + c.size;
        EXPECT_EQ(writeC({0x8000}, c.path, c.name), expected) << "path " << c.path;
    }
}

// A path or name longer than the writer's buffer still arrives whole.
TEST(WriteCArray, VeryLongNameAndPath) {
    const std::string path(100000, 'p'), name(70000, 'n');
    const std::string text = writeC({0x1234, 0xABCD}, path.c_str(), name.c_str());
    EXPECT_EQ(text, "// Source File: " + path + "\n\nunsigned short " + name +
                        "[]\t=\n{\n\t0x1234, 0xABCD\n};\n\nunsigned long\t" + name +
                        "Size\t= 2;\n");
}

// Every word value in each of a value's four places, in texts of several
// blocks: a short text (blocks of 128 KiB) and one over 1 MiB (blocks of
// 1 MiB), with last lines of four and of six values.
TEST(WriteCArray, EveryValueInTextsOfSeveralBlocks) {
    for (size_t count : {size_t(65536 + 4), size_t(3 * 65536 + 6)}) {
        std::vector<uint16_t> words(count);
        for (size_t i = 0; i < count; ++i) // an odd factor: all 65536 values in every run of them
            words[i] = static_cast<uint16_t>(i * 40503u);
        EXPECT_EQ(writeC(words, "all.raw", "All"), cArrayText("all.raw", "All", words))
            << count << " words";
    }
}

// Each call has its own text buffer: two threads writing at once each get
// their own words, whole.
TEST(WriteCArray, TwoThreadsAtOnce) {
    TempDir dir;
    std::vector<uint16_t> a(300000), b(300000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint16_t>(0x8000 | (i * 7));
        b[i] = static_cast<uint16_t>(0x8000 | (i * 13 + 5));
    }
    for (int round = 0; round < 3; ++round) {
        bool okA = false, okB = false;
        std::thread first([&] {
            const ConvertedImage image = imageOf(a);
            OutputSet outputs;
            okA = placed(writeCArray(image, (dir / "a.c").c_str(), "a.raw", "A", outputs), outputs)
                      .ok();
        });
        std::thread second([&] {
            const ConvertedImage image = imageOf(b);
            OutputSet outputs;
            okB = placed(writeCArray(image, (dir / "b.c").c_str(), "b.raw", "B", outputs), outputs)
                      .ok();
        });
        first.join();
        second.join();
        EXPECT_TRUE(okA && okB);
        EXPECT_TRUE(readFile(dir / "a.c") == cArrayText("a.raw", "A", a)) << "round " << round;
        EXPECT_TRUE(readFile(dir / "b.c") == cArrayText("b.raw", "B", b)) << "round " << round;
    }
}

TEST(WriteCArray, MissingFolderIsReported) {
    TempDir dir;
    const ConvertedImage image = imageOf({0x8000});
    const std::string path = dir / "no/out.c";
    OutputSet outputs;
    const Outcome outcome = writeCArray(image, path.c_str(), "a.raw", "A", outputs);
    EXPECT_EQ(outcome.status, kCannotCreate);
    EXPECT_EQ(std::string(outcome.path), path);
    EXPECT_FALSE(fileExists(path));
}

// The text buffer is as large as the text, between one line and a block
// (128 KiB for a text of up to 1 MiB, 1 MiB for a longer one), whatever the
// count: sizes are reckoned in 64 bits, so counts whose text passes 4 GiB (a
// 1.43 GB raw input has 477,218,579 pixels) cannot wrap into a tiny buffer
// on a 32-bit host.
TEST(WriteCArray, TextBufferSizeNeverWraps) {
    const size_t block = size_t(1) << 20;
    const size_t smallBlock = size_t(128) << 10;
    struct Case {
        uint64_t count;
        size_t path, name, expected;
    } cases[] = {
        {0, 0, 0, 128},
        {1, 6, 4, 9 + 12 + 8 + 128},
        {1000, 10, 5, 9000 + 20 + 10 + 128},
        {14549, 0, 0, 9 * 14549 + 128},   // just below the small block
        {14550, 0, 0, smallBlock},        // 9 x count + 128 reaches it
        {71680, 9, 5, smallBlock},        // a 320 x 224 asset
        {116494, 0, 0, smallBlock},       // the text's bound is exactly 1 MiB
        {116495, 0, 0, block},            // 9 x count passes a block
        {116508, 0, 0, block},
        {477218579, 8, 3, block},
        {UINT32_MAX / 9 + 1, 0, 0, block},     // 9 x count wraps 32 bits
        {UINT32_MAX, 100000, 70000, block},
        {uint64_t(UINT32_MAX) * 3, 0, 0, block},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cTextBufferSize(c.count, c.path, c.name), c.expected) << c.count;
    // Never less than a whole line of eight values with its separators.
    EXPECT_GE(cTextBufferSize(0, 0, 0), kCValuesPerLine * 8 + 2);
}

} // namespace
