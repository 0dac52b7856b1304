// The output forms: the tables, the writers' bytes against texts and bytes
// worked out here by hand, the hexadecimal formatter in each of its forms.
#include "output/c_format.h"
#include "output/c_text.h"
#include "output/c_text_forms.h"
#include "output/background_writer.h"
#include "output/classic_writers.h"
#include "output/sprite_writer.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// A form's files written and put in place, as a run does: the outcome, and
// the path it names (the plan's, which goes with the call).
template <typename Data> struct Written {
    Outcome outcome;
    std::string path;
};
template <typename Data>
Written<Data> writeWhole(const OutputForm<Data> &form, const Data &data, const std::string &path,
                         const char *inputPath, const char *name, bool palettised = false,
                         bool header = false) {
    FormJob job;
    job.inputPath = inputPath;
    job.name = name;
    const std::vector<PlannedFile> plan = planForm(form, path, palettised, header);
    OutputSet set;
    Written<Data> written;
    written.outcome = writeForm(form, data, job, plan, set);
    if (written.outcome.ok())
        written.outcome = placeOutputs(set);
    written.path = written.outcome.path ? written.outcome.path : "";
    return written;
}

const OutputForm<ConvertedImage> &classic(const char *keyword) {
    return *findOutputForm(kClassicForms, kClassicFormCount, keyword);
}

const OutputForm<SpriteImage> &spriteForm(const char *keyword) {
    return *findOutputForm(kSpriteForms, kSpriteFormCount, keyword);
}

// --- The tables ------------------------------------------------------------------

// The classic Type argument picks a row of the table: exactly "BIN" the
// binary image, every other text the C array; the row of a keyword is found
// whole and case-sensitively.
TEST(OutputForms, TheClassicTypePicksItsRow) {
    EXPECT_STREQ(classicOutputForm("BIN").keyword, "BIN");
    for (const char *type : {"C", "bin", "BINARY", "", "c", " BIN"})
        EXPECT_STREQ(classicOutputForm(type).keyword, "C") << "'" << type << "'";
    EXPECT_FALSE(classicOutputForm("BIN").cNames);
    EXPECT_TRUE(classicOutputForm("C").cNames);
    EXPECT_EQ(findOutputForm(kClassicForms, kClassicFormCount, "bin"), nullptr);
    EXPECT_EQ(findOutputForm(kSpriteForms, kSpriteFormCount, "BIN"), nullptr);
}

// The files a row plans: each name made from the main output's, text or
// binary, the header first, the palette only for palettised data, the
// header only when asked for.
TEST(OutputForms, RowsPlanTheirFiles) {
    struct Case {
        const char *keyword;
        bool palettised, header;
        std::vector<std::string> files; // path, then "t" or "b"
    } cases[] = {
        {"bin", false, false, {"art/hero.bin b"}},
        {"bin", true, false, {"art/hero.bin b", "art/hero.pal b"}},
        {"bin", true, true, {"art/hero.h t", "art/hero.bin b", "art/hero.pal b"}},
        {"bin", false, true, {"art/hero.h t", "art/hero.bin b"}},
        {"c", true, false, {"art/hero.bin t"}},
        {"c", true, true, {"art/hero.h t", "art/hero.bin t"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> files;
        for (const PlannedFile &f : planForm(spriteForm(c.keyword), "art/hero.bin", c.palettised, c.header))
            files.push_back(f.path + (f.text ? " t" : " b"));
        EXPECT_EQ(files, c.files) << c.keyword << " " << c.palettised << c.header;
    }
    // A dot in a folder's name is no extension; a name without one gets it.
    const std::vector<PlannedFile> plan = planForm(spriteForm("bin"), "v1.2/hero", true, true);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].path, "v1.2/hero.h");
    EXPECT_EQ(plan[2].path, "v1.2/hero.pal");
    EXPECT_EQ(planForm(classic("C"), "out.c", true, true).size(), 1u);
}

// --- Words high byte first ------------------------------------------------------

// Every word high byte first, exactly count of them, whatever the count does
// to the blocks and the vector loop; the words themselves are never changed.
TEST(WriteBigEndianWords, HighByteFirstAndTheInputUnchanged) {
    TempDir dir;
    for (size_t count : {size_t(0), size_t(1), size_t(15), size_t(17), size_t(2047), size_t(2048),
                         size_t(2049), size_t(256 << 10), size_t((256 << 10) + 33)}) {
        std::vector<uint16_t> words(count);
        for (size_t i = 0; i < count; ++i)
            words[i] = static_cast<uint16_t>(i * 40503u + 7);
        const std::vector<uint16_t> before = words;
        const std::string path = dir / "words.bin";
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(writeBigEndianWords(f, words.data(), count)) << count;
        std::fclose(f);
        EXPECT_EQ(words, before) << count << ": the words were changed";
        std::string expected;
        for (uint16_t w : before) {
            expected += static_cast<char>(w >> 8);
            expected += static_cast<char>(w & 0xFF);
        }
        EXPECT_TRUE(readFile(path) == expected) << count << " words";
    }
}

// Past 512 Ki words the words go out through a block on the heap, 256 Ki
// words a write: just past that (two whole blocks and one word), three
// blocks and a tail of 7, five and a half blocks and 3. Each word's bytes
// high byte first, in order, none lost or repeated at a block's seam; the
// words unchanged.
TEST(WriteBigEndianWords, LargeCountsThroughTheHeapBlock) {
    TempDir dir;
    for (size_t count : {(size_t(512) << 10) + 1, (size_t(3) << 18) + 7, (size_t(5) << 18) + (size_t(1) << 17) + 3}) {
        std::vector<uint16_t> words(count);
        for (size_t i = 0; i < count; ++i) // no two neighbouring blocks alike
            words[i] = static_cast<uint16_t>(i * 40503u + (i >> 18) * 977u + 7);
        const std::vector<uint16_t> before = words;
        const std::string path = dir / "large.bin";
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(writeBigEndianWords(f, words.data(), count)) << count;
        std::fclose(f);
        EXPECT_TRUE(words == before) << count << ": the words were changed";
        const std::string got = readFile(path);
        ASSERT_EQ(got.size(), 2 * count) << count;
        size_t wrong = count;
        for (size_t i = 0; i < count && wrong == count; ++i)
            if (static_cast<unsigned char>(got[2 * i]) != before[i] >> 8 ||
                static_cast<unsigned char>(got[2 * i + 1]) != (before[i] & 0xFF))
                wrong = i;
        EXPECT_EQ(wrong, count) << count << " words: the first wrong word";
    }
}

// The words and nothing else, high byte first; the image's own words are
// put in that order where they are (no copy), so on a little-endian host
// 0x801F reads as 0x1F80 afterwards.
TEST(WriteBinaryImage, TheWordsAndNothingElse) {
    TempDir dir;
    const ConvertedImage image = imageOf({0x801F, 0x83E0, 0x0000, 0x800A});
    ASSERT_TRUE(writeWhole(classic("BIN"), image, dir / "out.bin", "in.raw", nullptr).outcome.ok());
    EXPECT_EQ(readFile(dir / "out.bin"), std::string("\x80\x1F\x83\xE0\x00\x00\x80\x0A", 8));
    uint16_t host = 1;
    unsigned char first;
    std::memcpy(&first, &host, 1);
    EXPECT_EQ(image.words[0], first ? 0x1F80 : 0x801F) << "the words in file order, in place";
}

// In place, for every count the vector loop and its remainder meet: each
// word's bytes in memory high byte first afterwards; 0 words touch nothing.
TEST(SwapToBigEndian, EachWordHighByteFirstInPlace) {
    swapToBigEndian(0, nullptr);
    for (uint32_t count : {1u, 15u, 16u, 17u, 33u, 1000u}) {
        std::vector<uint16_t> words(count);
        for (uint32_t i = 0; i < count; ++i)
            words[i] = static_cast<uint16_t>(i * 40503u + 7);
        const std::vector<uint16_t> before = words;
        swapToBigEndian(count, words.data());
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char bytes[2];
            std::memcpy(bytes, &words[i], 2);
            ASSERT_EQ(bytes[0], before[i] >> 8) << count << " words, word " << i;
            ASSERT_EQ(bytes[1], before[i] & 0xFF) << count << " words, word " << i;
        }
    }
}

// --- The hexadecimal formatter ----------------------------------------------------

// The text a layout gives, formatted value by value with printf here: the
// expectation of every form of the formatter.
std::string hexText(const HexLayout &layout, const std::vector<unsigned> &values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        char value[8];
        std::snprintf(value, sizeof value, layout.digits == 4 ? "0x%04X" : "0x%02X", values[i]);
        text += value;
        if (i + 1 == values.size())
            break;
        if ((i + 1) % layout.perLine == 0) {
            text += std::string(", ").substr(0, 2 - layout.trim);
            text += layout.lineBreak;
        } else {
            text += ", ";
        }
    }
    return text;
}

std::string formatted(HexForm form, const HexLayout &layout, const std::vector<unsigned> &values,
                      bool words, size_t room, bool *served) {
    std::vector<uint16_t> w(values.begin(), values.end());
    std::vector<unsigned char> b(values.begin(), values.end());
    TempDir dir;
    const std::string path = dir / "text";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::vector<char> buffer(room);
    WriteContext context = writeContextFor(f);
    context.buffer = buffer.data();
    context.room = room;
    *served = putHexValuesWith(form, context, layout, words ? w.data() : nullptr,
                               words ? nullptr : b.data(), values.size());
    flushText(context);
    std::fclose(f);
    return readFile(path);
}

// Each form this machine runs, for every layout, against the text worked
// out value by value: line breaks, separators and the last line, across the
// buffer's refills.
TEST(HexValues, EveryFormGivesTheLayoutsText) {
    struct Layout {
        const char *name;
        HexLayout layout;
        bool words;
    } layouts[] = {
        {"classic words", kClassicWordLines, true},
        {"sprite words", kSpriteWordLines, true},
        {"sprite bytes", kSpriteByteLines, false},
    };
    for (const Layout &l : layouts) {
        for (size_t count : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(16), size_t(17),
                             size_t(100), size_t(5003)}) {
            std::vector<unsigned> values(count);
            for (size_t i = 0; i < count; ++i)
                values[i] = static_cast<unsigned>((i * 40503u + 11) & (l.words ? 0xFFFF : 0xFF));
            const std::string expected = hexText(l.layout, values);
            for (HexForm form : {kPortableHex, kSsse3Hex}) {
                for (size_t room : {size_t(128), size_t(4096)}) {
                    bool served = false;
                    const std::string text = formatted(form, l.layout, values, l.words, room, &served);
                    if (!served)
                        continue; // this machine or layout has no such form
                    EXPECT_EQ(text, expected)
                        << l.name << ", " << count << " values, form " << form << ", room " << room;
                }
            }
        }
    }
    bool served = false;
    formatted(kPortableHex, kSpriteByteLines, {1, 2, 3}, false, 128, &served);
    EXPECT_TRUE(served) << "the portable form serves every layout";
}

// --- The classic C array -------------------------------------------------------------

std::string writeC(const std::vector<uint16_t> &words, const char *inputPath, const char *name) {
    TempDir dir;
    const ConvertedImage image = imageOf(words);
    EXPECT_TRUE(writeWhole(classic("C"), image, dir / "out.c", inputPath, name).outcome.ok());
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
            okA = writeWhole(classic("C"), image, dir / "a.c", "a.raw", "A").outcome.ok();
        });
        std::thread second([&] {
            const ConvertedImage image = imageOf(b);
            okB = writeWhole(classic("C"), image, dir / "b.c", "b.raw", "B").outcome.ok();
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
    const Written<ConvertedImage> written = writeWhole(classic("C"), image, path, "a.raw", "A");
    EXPECT_EQ(written.outcome.status, kCannotCreate);
    EXPECT_EQ(written.path, path);
    EXPECT_FALSE(fileExists(path));
}

// The text buffer holds a small text whole, and is never less than a line
// nor more than a block: each size checked against the length of the text
// itself (made here value by value), and counts whose text would pass
// 4 GiB (a 1.43 GB raw input has 477,218,579 pixels), reckoned in 32 bits,
// must not wrap into a tiny buffer.
TEST(WriteCArray, TextBufferHoldsTheTextAndNeverWraps) {
    const size_t smallBlock = size_t(128) << 10, block = size_t(1) << 20;
    for (uint32_t count : {0u, 1u, 9u, 1000u, 14000u}) {
        const std::vector<uint16_t> words(count, 0x8421);
        const size_t text = cArrayText("in.raw", "Name", words).size();
        const size_t size = cTextBufferSize(count, 6, 4);
        EXPECT_GE(size, text) << count << ": a small text whole";
        EXPECT_GE(size, size_t(128)) << count << ": at least a line";
        EXPECT_LE(size, smallBlock) << count;
    }
    EXPECT_EQ(cTextBufferSize(71680, 9, 5), smallBlock) << "a 320 x 224 asset";
    for (uint64_t count : {uint64_t(300000), uint64_t(477218579), uint64_t(UINT32_MAX / 9 + 1),
                           uint64_t(UINT32_MAX), uint64_t(UINT32_MAX) * 3})
        EXPECT_EQ(cTextBufferSize(count, 100000, 70000), block) << count;
}

// --- The sprite forms ------------------------------------------------------------------

// A 4-bit sprite of two frames of 8 x 1 and a 16-bit one of 8 x 1, made by
// hand as makeSprite would make them.
SpriteImage fourBitSprite() {
    SpriteImage s;
    s.format = kFormat4Bit;
    s.layout.sourceWidth = 5;
    s.layout.width = 8;
    s.layout.height = 1;
    s.layout.framesAcross = 2;
    s.layout.framesDown = 1;
    s.layout.frameBytes = 8;
    s.layout.size = 16;
    s.data = allocateBuffer(16);
    const unsigned char bytes[16] = {0x12, 0x30, 0x00, 0x00, 0, 0, 0, 0,
                                     0x03, 0x21, 0x00, 0x00, 0, 0, 0, 0};
    std::memcpy(s.data.data, bytes, 16);
    s.palette.entries = 16;
    s.palette.words[1] = 0x801F;
    s.palette.words[2] = 0x83E0;
    s.palette.words[3] = 0xFC00;
    return s;
}

SpriteImage wordSprite() {
    SpriteImage s;
    s.format = kFormatRgb;
    s.endCodes = false;
    s.layout.sourceWidth = s.layout.width = 8;
    s.layout.height = 1;
    s.layout.framesAcross = s.layout.framesDown = 1;
    s.layout.frameBytes = 16;
    s.layout.size = 16;
    s.data = allocateBuffer(16);
    const uint16_t words[8] = {0x801F, 0x0000, 0xFFFF, 0x8000, 0x83E0, 0xFC00, 0x0000, 0x8421};
    std::memcpy(s.data.data, words, 16);
    return s;
}

std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// The binary files: the data as it stands (words high byte first), the
// palette's sixteen words high byte first, and the header's numbers.
TEST(SpriteForms, BinaryFiles) {
    TempDir dir;
    const SpriteImage four = fourBitSprite();
    ASSERT_TRUE(writeWhole(spriteForm("bin"), four, dir / "hero.bin", "hero.png", "hero", true, true)
                    .outcome.ok());
    EXPECT_EQ(readFile(dir / "hero.bin"),
              bytesOf({0x12, 0x30, 0, 0, 0, 0, 0, 0, 0x03, 0x21, 0, 0, 0, 0, 0, 0}));
    std::string palette = bytesOf({0, 0, 0x80, 0x1F, 0x83, 0xE0, 0xFC, 0x00});
    palette += std::string(24, '\0');
    EXPECT_EQ(readFile(dir / "hero.pal"), palette);
    EXPECT_EQ(readFile(dir / "hero.h"),
              "/* Sprite data made by quarvo-art from hero.png */\n"
              "\n"
              "#ifndef QUARVO_ART_HERO_H\n"
              "#define QUARVO_ART_HERO_H\n"
              "\n"
              "#define HERO_WIDTH 8\n"
              "#define HERO_SOURCE_WIDTH 5\n"
              "#define HERO_HEIGHT 1\n"
              "#define HERO_FRAMES 2\n"
              "#define HERO_FRAME_BYTES 8\n"
              "#define HERO_PALETTE_ENTRIES 16\n"
              "#define HERO_VDP1_MODE 1\n"
              "#define HERO_VDP1_PMOD 0x0008\n"
              "#define HERO_VDP1_SIZE 0x0101\n"
              "\n"
              "#endif\n");

    const SpriteImage rgb = wordSprite();
    ASSERT_TRUE(writeWhole(spriteForm("bin"), rgb, dir / "w.bin", "w.png", "w").outcome.ok());
    EXPECT_EQ(readFile(dir / "w.bin"), bytesOf({0x80, 0x1F, 0, 0, 0xFF, 0xFF, 0x80, 0, 0x83, 0xE0,
                                                0xFC, 0, 0, 0, 0x84, 0x21}));
    EXPECT_FALSE(fileExists(dir / "w.pal"));
    EXPECT_FALSE(fileExists(dir / "w.h"));
    uint16_t first;
    std::memcpy(&first, rgb.data.data, 2);
    EXPECT_EQ(first, 0x801F) << "the sprite's words were changed";
}

// The C file and its header, byte for byte: the comment, the #include, the
// arrays (a tab before each line, ", " between values, a comma ending each
// line but the last), the sizes; the C header's declarations; the mode word
// with ECD for data drawn with end codes off.
TEST(SpriteForms, CFileAndHeader) {
    TempDir dir;
    const SpriteImage four = fourBitSprite();
    ASSERT_TRUE(writeWhole(spriteForm("c"), four, dir / "hero.c", "art/hero.png", "hero", true, true)
                    .outcome.ok());
    EXPECT_EQ(readFile(dir / "hero.c"),
              "/* Source File: art/hero.png */\n"
              "\n"
              "#include \"hero.h\"\n"
              "\n"
              "const unsigned char hero[] =\n"
              "{\n"
              "\t0x12, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x21, 0x00, 0x00, 0x00, "
              "0x00, 0x00, 0x00\n"
              "};\n"
              "\n"
              "const unsigned long heroSize = 16;\n"
              "\n"
              "const unsigned short heroPalette[] =\n"
              "{\n"
              "\t0x0000, 0x801F, 0x83E0, 0xFC00, 0x0000, 0x0000, 0x0000, 0x0000,\n"
              "\t0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000\n"
              "};\n"
              "\n"
              "const unsigned long heroPaletteSize = 16;\n");
    const std::string header = readFile(dir / "hero.h");
    EXPECT_NE(header.find("#define HERO_VDP1_SIZE 0x0101\n"
                          "\n"
                          "#ifdef __cplusplus\n"
                          "extern \"C\" {\n"
                          "#endif\n"
                          "\n"
                          "extern const unsigned char hero[];\n"
                          "extern const unsigned long heroSize;\n"
                          "extern const unsigned short heroPalette[];\n"
                          "extern const unsigned long heroPaletteSize;\n"
                          "\n"
                          "#ifdef __cplusplus\n"
                          "}\n"
                          "#endif\n"
                          "\n"
                          "#endif\n"),
              std::string::npos)
        << header;

    // Without a header the C file declares its arrays itself; words eight a
    // line; ECD in the mode word of data drawn with end codes off.
    const SpriteImage rgb = wordSprite();
    ASSERT_TRUE(writeWhole(spriteForm("c"), rgb, dir / "w.c", "w.png", "w").outcome.ok());
    EXPECT_EQ(readFile(dir / "w.c"),
              "/* Source File: w.png */\n"
              "\n"
              "#ifdef __cplusplus\n"
              "extern \"C\" {\n"
              "#endif\n"
              "\n"
              "extern const unsigned short w[];\n"
              "extern const unsigned long wSize;\n"
              "\n"
              "#ifdef __cplusplus\n"
              "}\n"
              "#endif\n"
              "\n"
              "const unsigned short w[] =\n"
              "{\n"
              "\t0x801F, 0x0000, 0xFFFF, 0x8000, 0x83E0, 0xFC00, 0x0000, 0x8421\n"
              "};\n"
              "\n"
              "const unsigned long wSize = 8;\n");
    ASSERT_TRUE(writeWhole(spriteForm("bin"), rgb, dir / "w.bin", "w.png", "w", false, true)
                    .outcome.ok());
    EXPECT_NE(readFile(dir / "w.h").find("#define W_VDP1_PMOD 0x00A8\n"), std::string::npos);
}

// A header whose comment holds "*/", "/*" and line breaks keeps them inside
// the comment; a name that begins with _ and holds a run of underscores
// gives a guard without a doubled underscore.
TEST(SpriteForms, CommentsAndGuards) {
    TempDir dir;
    const SpriteImage rgb = wordSprite();
    ASSERT_TRUE(writeWhole(spriteForm("bin"), rgb, dir / "g.bin", "a*/b/*c\nd\re.png", "_2nd__boss_",
                           false, true)
                    .outcome.ok());
    const std::string header = readFile(dir / "g.h");
    EXPECT_EQ(header.substr(0, header.find('\n') + 1),
              "/* Sprite data made by quarvo-art from a*\\/b/\\*c\\nd\\re.png */\n");
    EXPECT_NE(header.find("#ifndef QUARVO_ART_2ND_BOSS_H\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define _2ND__BOSS__WIDTH 8\n"), std::string::npos) << header;
}

} // namespace

// --- The VDP2 forms --------------------------------------------------------------------

namespace {

// A 4-bit cell screen of 16 x 8 pixels made by hand as makeCells would
// make it: character 0 blank, character 1 of two colours, a map of two
// 1-word entries (the second mirrored), two palettes.
CellImage fourBitCells() {
    CellImage c;
    c.rules.format = kFormat4Bit;
    c.rules.charBase = 0x4000;
    c.rules.paletteBase = 3;
    c.maps.resize(1);
    CellMap &m = c.maps[0];
    m.imageWidth = 13;
    m.imageHeight = 8;
    m.width = 16;
    m.height = 8;
    m.mapWidth = 2;
    m.mapHeight = 1;
    c.characters = 2;
    c.characterBytes = 32;
    c.data = allocateBuffer(64);
    std::memset(c.data.data, 0, 64);
    c.data.bytes()[32] = 0x12;
    c.data.bytes()[63] = 0x21;
    m.words = {0x3201, 0x3601};
    m.pageBytes = 8192;
    m.planes = 1;
    m.planeBytes = 8192;
    m.plane = kPlane1x1;
    c.pncn = 0x8000;
    c.palette = std::vector<uint16_t>(32, 0);
    c.palette[1] = 0x801F;
    c.palette[18] = 0xFC00;
    c.palettes = 2;
    return c;
}

// A 16-bit bitmap of 512 x 256 holding a 2 x 1 image, made by hand.
BitmapImage wordBitmap() {
    BitmapImage b;
    b.rules.format = kFormatRgb;
    b.imageWidth = 2;
    b.imageHeight = 1;
    b.width = 512;
    b.height = 256;
    b.size = kBitmap512x256;
    b.data = allocateBuffer(b.bytes());
    std::memset(b.data.data, 0, b.bytes());
    const uint16_t words[2] = {0x801F, 0xFFFF};
    std::memcpy(b.data.data, words, 4);
    return b;
}

const OutputForm<CellImage> &cellForm(const char *keyword) {
    return *findOutputForm(kCellForms, kCellFormCount, keyword);
}

const OutputForm<BitmapImage> &bitmapForm(const char *keyword) {
    return *findOutputForm(kBitmapForms, kBitmapFormCount, keyword);
}

// Each planned file's extension (or "" for the main output), what it is
// called and whether it is text.
std::vector<std::string> filesPlanned(const std::vector<PlannedFile> &plan) {
    std::vector<std::string> files;
    for (const PlannedFile &f : plan)
        files.push_back((f.main ? std::string() : f.extension()) + " " + f.what + (f.text ? " t" : " b"));
    return files;
}

} // namespace

// The rows of the cell and bitmap tables: the header first, the map always
// with cells, the palette only for palettised data, one C file and its
// header in the C form; each file named as the messages name it.
TEST(VdpForms, RowsPlanTheirFiles) {
    EXPECT_EQ(filesPlanned(planForm(cellForm("bin"), "lv.bin", true, true)),
              (std::vector<std::string>{".h its header t", " the data b", ".map its map b", ".pal its palette b"}));
    EXPECT_EQ(filesPlanned(planForm(cellForm("bin"), "lv.bin", false, false)),
              (std::vector<std::string>{" the data b", ".map its map b"}));
    EXPECT_EQ(filesPlanned(planForm(cellForm("c"), "lv.c", true, true)),
              (std::vector<std::string>{".h its header t", " the data t"}));
    EXPECT_EQ(filesPlanned(planForm(bitmapForm("bin"), "bg.bin", true, false)),
              (std::vector<std::string>{" the data b", ".pal its palette b"}));
    EXPECT_EQ(filesPlanned(planForm(bitmapForm("c"), "bg.c", false, true)),
              (std::vector<std::string>{".h its header t", " the data t"}));
    EXPECT_EQ(findOutputForm(kCellForms, kCellFormCount, "C"), nullptr);
}

// Cells' binary files: the characters as they stand, the map and the
// palettes high byte first, and the header's numbers and register fields.
TEST(VdpForms, CellBinaryFiles) {
    TempDir dir;
    const CellImage cells = fourBitCells();
    ASSERT_TRUE(writeWhole(cellForm("bin"), cells, dir / "lv.bin", "lv.png", "lv", true, true).outcome.ok());
    std::string data(64, '\0');
    data[32] = 0x12;
    data[63] = 0x21;
    EXPECT_EQ(readFile(dir / "lv.bin"), data);
    EXPECT_EQ(readFile(dir / "lv.map"), bytesOf({0x32, 0x01, 0x36, 0x01}));
    std::string palette(64, '\0');
    palette[2] = '\x80', palette[3] = '\x1F', palette[36] = '\xFC';
    EXPECT_EQ(readFile(dir / "lv.pal"), palette);
    EXPECT_EQ(readFile(dir / "lv.h"),
              "/* VDP2 cells made by quarvo-art from lv.png */\n"
              "\n"
              "#ifndef QUARVO_ART_LV_H\n"
              "#define QUARVO_ART_LV_H\n"
              "\n"
              "#define LV_WIDTH 16\n"
              "#define LV_HEIGHT 8\n"
              "#define LV_MAP_WIDTH 2\n"
              "#define LV_MAP_HEIGHT 1\n"
              "#define LV_CHARACTERS 2\n"
              "#define LV_CHARACTER_BYTES 32\n"
              "#define LV_PAGE_BYTES 8192\n"
              "#define LV_PLANES 1\n"
              "#define LV_PLANE_BYTES 8192\n"
              "#define LV_MAP_BYTES 8192\n"
              "#define LV_PALETTES 2\n"
              "#define LV_PALETTE_ENTRIES 32\n"
              "#define LV_CHAR_BASE 0x4000\n"
              "#define LV_PALETTE_BASE 3\n"
              "#define LV_VDP2_CHCN 0\n"
              "#define LV_VDP2_CHSZ 0\n"
              "#define LV_VDP2_PLSZ 0\n"
              "#define LV_VDP2_PNCN 0x8000\n"
              "\n"
              "#endif\n");
}

// Cells' C form: one file with the characters, the map and the palettes as
// arrays (sixteen bytes or eight words a line) after the header's
// #include, and the header with the declarations; the palette file the
// cells were made with named in the header.
TEST(VdpForms, CellCFileAndHeader) {
    TempDir dir;
    const CellImage cells = fourBitCells();
    FormJob job;
    job.inputPath = "lv.png";
    job.name = "lv";
    job.paletteFile = "game.pal";
    const std::vector<PlannedFile> plan = planForm(cellForm("c"), dir / "lv.c", true, true);
    OutputSet set;
    ASSERT_TRUE(writeForm(cellForm("c"), cells, job, plan, set).ok());
    ASSERT_TRUE(placeOutputs(set).ok());
    const std::string c = readFile(dir / "lv.c");
    EXPECT_EQ(c.substr(0, c.find("const unsigned short lvMap")),
              "/* Source File: lv.png */\n"
              "\n"
              "#include \"lv.h\"\n"
              "\n"
              "const unsigned char lv[] =\n"
              "{\n"
              "\t0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
              "\t0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
              "\t0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
              "\t0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21\n"
              "};\n"
              "\n"
              "const unsigned long lvSize = 64;\n"
              "\n");
    EXPECT_NE(c.find("const unsigned short lvMap[] =\n{\n\t0x3201, 0x3601\n};\n\n"
                     "const unsigned long lvMapSize = 2;\n\n"
                     "const unsigned short lvPalette[] =\n{\n"
                     "\t0x0000, 0x801F, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,\n"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("const unsigned long lvPaletteSize = 32;\n"), std::string::npos) << c;
    const std::string h = readFile(dir / "lv.h");
    EXPECT_EQ(h.substr(0, h.find("#ifndef")),
              "/* VDP2 cells made by quarvo-art from lv.png */\n/* with the palettes of game.pal */\n\n");
    EXPECT_NE(h.find("#define LV_VDP2_PNCN 0x8000\n"
                     "\n"
                     "#ifdef __cplusplus\n"
                     "extern \"C\" {\n"
                     "#endif\n"
                     "\n"
                     "extern const unsigned char lv[];\n"
                     "extern const unsigned long lvSize;\n"
                     "extern const unsigned short lvMap[];\n"
                     "extern const unsigned long lvMapSize;\n"
                     "extern const unsigned short lvPalette[];\n"
                     "extern const unsigned long lvPaletteSize;\n"
                     "\n"
                     "#ifdef __cplusplus\n"
                     "}\n"
                     "#endif\n"
                     "\n"
                     "#endif\n"),
              std::string::npos)
        << h;
}

// A 16-bit bitmap: its words high byte first, no palette and no map; the
// header's sizes and BMSZ; the C file's words eight a line and no palette
// array.
TEST(VdpForms, BitmapFiles) {
    TempDir dir;
    const BitmapImage bitmap = wordBitmap();
    ASSERT_TRUE(writeWhole(bitmapForm("bin"), bitmap, dir / "bg.bin", "bg.png", "bg", false, true).outcome.ok());
    const std::string data = readFile(dir / "bg.bin");
    ASSERT_EQ(data.size(), 512u * 256 * 2);
    EXPECT_EQ(data.substr(0, 6), bytesOf({0x80, 0x1F, 0xFF, 0xFF, 0, 0}));
    EXPECT_FALSE(fileExists(dir / "bg.pal"));
    EXPECT_EQ(readFile(dir / "bg.h"),
              "/* VDP2 bitmap made by quarvo-art from bg.png */\n"
              "\n"
              "#ifndef QUARVO_ART_BG_H\n"
              "#define QUARVO_ART_BG_H\n"
              "\n"
              "#define BG_WIDTH 2\n"
              "#define BG_HEIGHT 1\n"
              "#define BG_BITMAP_WIDTH 512\n"
              "#define BG_BITMAP_HEIGHT 256\n"
              "#define BG_PALETTE_ENTRIES 0\n"
              "#define BG_PALETTE_BASE 0\n"
              "#define BG_VDP2_CHCN 3\n"
              "#define BG_VDP2_BMSZ 0\n"
              "\n"
              "#endif\n");
    ASSERT_TRUE(writeWhole(bitmapForm("c"), bitmap, dir / "bg.c", "bg.png", "bg").outcome.ok());
    const std::string c = readFile(dir / "bg.c");
    EXPECT_NE(c.find("extern const unsigned short bg[];\nextern const unsigned long bgSize;\n\n#ifdef"),
              std::string::npos)
        << c.substr(0, 400);
    EXPECT_NE(c.find("const unsigned short bg[] =\n{\n\t0x801F, 0xFFFF, 0x0000, 0x0000,"), std::string::npos);
    EXPECT_NE(c.find("const unsigned long bgSize = 131072;\n"), std::string::npos);
    EXPECT_EQ(c.find("Palette"), std::string::npos);
    EXPECT_EQ(c.find("Map"), std::string::npos);
}
