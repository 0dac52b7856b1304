// Unit tests of reading back what the tools wrote (readSaturnImage): a
// binary image's words high byte first, and the C array line for line as
// the classic programs write it. The texts are written out here by hand,
// not made by the writer, so that a writer and a reader that drift apart
// together still fail.
#include "preview/saturn_image.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SaturnImageResult read(const std::string &text, SavedImage &image) {
    return readSaturnImage(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                           image);
}

std::vector<uint16_t> wordsOf(const SavedImage &image) {
    return std::vector<uint16_t>(image.words, image.words + image.count);
}

// Nine values: a full line of eight and one more, in the shape `quarvo`
// writes for 27 bytes of pixels.
const char kNine[] = "// Source File: logo.raw\n"
                     "\n"
                     "unsigned short Logo[]\t=\n"
                     "{\n"
                     "\t0x801F, 0x83E0, 0xFC00, 0x0000, 0xFFFF, 0x8421, 0xA94A, 0xD6B5, \n"
                     "\t0x7C00\n"
                     "};\n"
                     "\n"
                     "unsigned long\tLogoSize\t= 9;\n";

const std::vector<uint16_t> kNineWords = {0x801F, 0x83E0, 0xFC00, 0x0000, 0xFFFF,
                                          0x8421, 0xA94A, 0xD6B5, 0x7C00};

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

TEST(ReadSaturnImage, BinaryImageIsWordsHighByteFirst) {
    const std::string bytes("\x80\x1F\xFC\x00\x00\x00\x7F\xFF", 8);
    SavedImage image;
    ASSERT_EQ(read(bytes, image), kSaturnImageRead);
    EXPECT_FALSE(image.fromC);
    EXPECT_EQ(wordsOf(image), (std::vector<uint16_t>{0x801F, 0xFC00, 0x0000, 0x7FFF}));
}

TEST(ReadSaturnImage, BinaryImageOfAnOddSizeIsRefused) {
    SavedImage image;
    EXPECT_EQ(read(std::string("\x80\x1F\xFC", 3), image), kSaturnImageOddSize);
    EXPECT_EQ(image.count, 0u);
}

// The same array read from each of the forms a host or an editor saves.
TEST(ReadSaturnImage, CArrayInEveryFormItIsSavedIn) {
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"line ends \\n", kNine},
        {"line ends \\r\\n (Windows)", withLineEnds(kNine, "\r\n")},
        {"a byte-order mark before it", "\xEF\xBB\xBF" + std::string(kNine)},
        {"lower-case digits", replaced(kNine, "0xA94A, 0xD6B5", "0xa94a, 0xd6b5")},
    };
    for (const auto &c : cases) {
        SavedImage image;
        ASSERT_EQ(read(c.text, image), kSaturnImageRead) << c.what << ": line " << image.badLine;
        EXPECT_TRUE(image.fromC) << c.what;
        EXPECT_EQ(wordsOf(image), kNineWords) << c.what;
    }
}

TEST(ReadSaturnImage, CArrayOfEightValuesAndOfNone) {
    // Eight values end the first line without a separator; an image of one
    // or two bytes has no words and an empty line between the braces.
    const std::string eight = "// Source File: a.raw\n\nunsigned short A[]\t=\n{\n"
                              "\t0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008\n"
                              "};\n\nunsigned long\tASize\t= 8;\n";
    SavedImage image;
    ASSERT_EQ(read(eight, image), kSaturnImageRead) << "line " << image.badLine;
    EXPECT_EQ(wordsOf(image), (std::vector<uint16_t>{0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006,
                                                     0x8007, 0x8008}));

    const std::string none = "// Source File: b.raw\n\nunsigned short B[]\t=\n{\n\t\n};\n\n"
                             "unsigned long\tBSize\t= 0;\n";
    SavedImage empty;
    ASSERT_EQ(read(none, empty), kSaturnImageRead) << "line " << empty.badLine;
    EXPECT_EQ(empty.count, 0u);
}

// Text that is not the array as the tools write it is refused, with the
// first line that is not as it should be, and no words kept.
TEST(ReadSaturnImage, TextThatIsNotTheArrayNamesItsLine) {
    const struct {
        const char *what;
        std::string text;
        unsigned line;
    } cases[] = {
        {"no comment", replaced(kNine, "// Source File: logo.raw\n", "// logo.raw\n"), 1},
        {"no empty line after the comment", replaced(kNine, "raw\n\n", "raw\n"), 2},
        {"another type", replaced(kNine, "unsigned short", "short"), 3},
        {"a space for the tab before =", replaced(kNine, "[]\t=", "[] ="), 3},
        {"the brace on the declaration's line", replaced(kNine, "=\n{\n", "= {\n"), 3},
        {"a space for the tab before the values", replaced(kNine, "{\n\t0x801F", "{\n 0x801F"), 5},
        {"a value of three digits", replaced(kNine, "0x83E0", "0x3E0"), 5},
        {"a comma without its space", replaced(kNine, "0x83E0, 0xFC00", "0x83E0,0xFC00"), 5},
        {"nine values on the first line", replaced(kNine, "0xD6B5, \n\t0x7C00", "0xD6B5, 0x7C00"),
         5},
        {"a separator after the last value", replaced(kNine, "0x7C00\n", "0x7C00, \n"), 6},
        {"no empty line after the brace", replaced(kNine, "};\n\n", "};\n"), 8},
        {"the size of another name", replaced(kNine, "LogoSize", "LogSize"), 9},
        {"a size that is not the count", replaced(kNine, "= 9;", "= 8;"), 9},
        {"a size past 32 bits", replaced(kNine, "= 9;", "= 4294967305;"), 9},
        {"something after the size", std::string(kNine) + "\n", 10},
        {"no line end after the size", replaced(kNine, "= 9;\n", "= 9;"), 9},
    };
    for (const auto &c : cases) {
        SavedImage image;
        EXPECT_EQ(read(c.text, image), kSaturnImageNotArray) << c.what;
        EXPECT_EQ(image.badLine, c.line) << c.what;
        EXPECT_TRUE(image.fromC) << c.what;
        EXPECT_EQ(image.words, nullptr) << c.what;
        EXPECT_EQ(image.count, 0u) << c.what;
    }
}
