// The C array output of the built executable: the text byte for byte, with
// the target's line ends, and the text compiled as real C.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// What quarvo prints up to the point where the output is written. It ends without a line break
// because "Completed." follows on the same line when the writing succeeds.
const char kProgress[] = "Converting File...Completed.\nWriting File...";

// An input whose words, with sprite mode off, are the given words (each with
// bit 15 set): the low three bits of every component are noise the
// conversion must drop.
std::string inputFor(const std::vector<uint16_t> &words) {
    std::string bytes;
    // A fixed seed, so every run tests the same bytes.
    uint32_t noise = 12345;
    for (uint16_t w : words) {
        // Shifts 0, 5 and 10 take red, green and blue, the order of the bytes in a raw file. For
        // 0x801F the red byte is 0xF8 plus noise of 0 to 7, and the other two are noise alone.
        for (int shift : {0, 5, 10}) {
            noise = noise * 1103515245u + 12345u;
            bytes += static_cast<char>((((w >> shift) & 31) << 3) | ((noise >> 16) & 7));
        }
    }
    return bytes;
}

std::vector<uint16_t> someWords(size_t count) {
    std::vector<uint16_t> words;
    // Also a fixed seed. A word of 0x8000 would turn into 0x0000 in sprite mode, so
    // CompilesAndHoldsTheWords relies on this sequence giving none among the words it uses.
    uint32_t state = 99;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 15 bits for the colour, and bit 15 is then set as in every opaque word.
        words.push_back(static_cast<uint16_t>(0x8000 | (state >> 17)));
    }
    if (count > 1)
        words[1] = 0xFFFF;
    return words;
}

// The text has plain "\n" line ends; callers pass it through withEol to get those of the target.
std::string expectedC(const std::string &inputPath, const std::string &name,
                      const std::vector<uint16_t> &words) {
    return cArrayText(inputPath, name, words);
}

// Each test works in a temporary folder of its own, and run starts quarvo there, so the bare file
// names in the arguments mean files in that folder. The error stream is checked here, for native
// targets only; status and output are left to the test.
class QuarvoC : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }
    RunResult run(const std::vector<std::string> &args) {
        RunResult result = runQuarvo(dir.path, args);
        if (target().native()) {
            EXPECT_EQ(result.err, "");
        }
        return result;
    }
};

TEST_F(QuarvoC, WorkedExampleWithTheHostsLineEnds) {
    // Ten words, two of them transparent black pixels in sprite mode.
    std::string input = inputFor({0x801F, 0x83E0, 0xFC00, 0xFFFF});
    // The length is given because the bytes begin with zeros, at which a plain C string would end.
    // The pixels (0,0,0) and (7,7,7) both reduce to colour 0 and become 0x0000.
    input += std::string("\x00\x00\x00\x07\x07\x07", 6);
    input += inputFor({0x8421, 0xC631, 0x83FF, 0xFC1F});
    writeFile(path("logo.raw"), input);
    const RunResult r = run({"logo.raw", "logo.c", "TRUE", "C", "Logo"});
    EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Completed.\n"));
    EXPECT_EQ(r.status, 0);
    const std::string text = readFile(path("logo.c"));
    // The eighth value keeps its separator, so the first value line ends in a comma and a space;
    // the tenth has none.
    EXPECT_EQ(text, withEol("// Source File: logo.raw\n\nunsigned short Logo[]\t=\n{\n\t0x801F, "
                            "0x83E0, 0xFC00, 0xFFFF, 0x0000, 0x0000, 0x8421, 0xC631, \n\t0x83FF, "
                            "0xFC1F\n};\n\nunsigned long\tLogoSize\t= 10;\n"));
    // The text has nine line ends, and each is one byte longer on Windows: 167 + 9 = 176.
    EXPECT_EQ(text.size(), target().windows() ? 176u : 167u);
}

// Word counts around the eight-a-line boundaries, each with 0, 1 and 2
// leftover bytes in the input.
TEST_F(QuarvoC, ValueLinesForEveryCount) {
    // 8, 16 and 24 fill their last line exactly, while their neighbours fall one short or start a
    // new line. 333 words make 41 full lines and one of five.
    for (size_t count : {0, 1, 7, 8, 9, 16, 17, 24, 25, 333}) {
        const std::vector<uint16_t> words = someWords(count);
        for (const std::string leftover : {"", "\xAB", "\xCD\xEF"}) {
            // A count of 0 with one or two leftover bytes does run: the file is not empty but
            // holds no pixel, and the array comes out without values.
            if (count == 0 && leftover.empty())
                continue; // an empty input is refused
            writeFile(path("in.raw"), inputFor(words) + leftover);
            const RunResult r = run({"in.raw", "out.c", "FALSE", "C", "Img"});
            const std::string label =
                std::to_string(count) + " words, " + std::to_string(leftover.size()) + " leftover";
            EXPECT_EQ(r.status, 0) << label;
            EXPECT_EQ(readFile(path("out.c")), withEol(expectedC("in.raw", "Img", words))) << label;
        }
    }
}

TEST_F(QuarvoC, NamesAndPathsAreWrittenAsGiven) {
    runShell("mkdir -p " + shellQuote(path("art/sprites")));
    writeFile(path("art/sprites/hero.raw"), inputFor({0x8001, 0x8002}));
    // Neither the path nor the name may be tidied: "./" and ".." stay, and names that are no C
    // identifiers are written all the same. "100%s%d" would come out changed if a name were ever
    // used as a format string.
    struct Case {
        std::string input, name;
    } cases[] = {
        {"art/sprites/hero.raw", "Hero"},    {"./art/sprites/../sprites/hero.raw", "Hero"},
        {"art/sprites/hero.raw", "my-hero"}, {"art/sprites/hero.raw", "my hero"},
        {"art/sprites/hero.raw", ""},        {"art/sprites/hero.raw", "100%s%d"},
    };
    for (const Case &c : cases) {
        const RunResult r = run({c.input, "out.c", "TRUE", "C", c.name});
        EXPECT_EQ(r.status, 0) << c.input << " " << c.name;
        EXPECT_EQ(readFile(path("out.c")), withEol(expectedC(c.input, c.name, {0x8001, 0x8002})))
            << c.input << " '" << c.name << "'";
    }
}

// A line break in the input path must not escape the comment.
TEST_F(QuarvoC, LineBreakInInputPathStaysInTheComment) {
    if (target().windows())
        GTEST_SKIP() << "Windows file names cannot hold line breaks";
    const std::string name = "two\nlines\r.raw";
    writeFile(path(name), inputFor({0x8001}));
    const RunResult r = run({name, "out.c", "TRUE", "C", "A"});
    EXPECT_EQ(r.status, 0);
    const std::string text = readFile(path("out.c"));
    // Both breaks must appear as a backslash and a letter. A raw line feed would end the comment
    // after "two" and leave the rest of the path standing as code.
    EXPECT_EQ(text.substr(0, text.find('\n')), "// Source File: two\\nlines\\r.raw");
}

TEST_F(QuarvoC, ReplacesInputAndLongerFiles) {
    const std::vector<uint16_t> words = someWords(20);
    writeFile(path("in.raw"), inputFor(words));
    // Input and output are one file, so the pixels must be read before the text takes their place.
    RunResult r = run({"in.raw", "in.raw", "FALSE", "C", "Self"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path("in.raw")), withEol(expectedC("in.raw", "Self", words)));

    // The first run left C text in in.raw, so the pixels are written again.
    writeFile(path("in.raw"), inputFor(words));
    // Far longer than the new text: any of the old content left behind it would show in the
    // comparison.
    writeFile(path("out.c"), std::string(100000, 'x'));
    r = run({"in.raw", "out.c", "FALSE", "C", "A"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path("out.c")), withEol(expectedC("in.raw", "A", words)));
}

// The generated file is real C: compiled strictly with a small main that
// prints the array and its size, it gives back the words.
TEST_F(QuarvoC, CompilesAndHoldsTheWords) {
    if (target().compiler.empty())
        SKIP_FOR_MISSING_TOOL("no C compiler found (QUARVO_CC is empty)");
    // The extern declarations repeat the types the generated file must use, and linking shows that
    // both names are visible from another source file. The size is printed first, then one word a
    // line.
    writeFile(path("main.c"), "#include <stdio.h>\n"
                              "extern unsigned short Pic[];\n"
                              "extern unsigned long PicSize;\n"
                              "int main(void) {\n"
                              "    unsigned long i;\n"
                              "    printf(\"%lu\\n\", PicSize);\n"
                              "    for (i = 0; i < PicSize; ++i)\n"
                              "        printf(\"%04X\\n\", (unsigned)Pic[i]);\n"
                              "    return 0;\n"
                              "}\n");
    for (size_t count : {1, 8, 9, 5000}) {
        std::vector<uint16_t> words = someWords(count);
        std::string input = inputFor(words);
        if (count > 2) { // a transparent pixel too
            // Byte 6 starts the third pixel, hence words[2]. Its components 1, 2 and 3 are all
            // below 8, so sprite mode makes it 0x0000.
            input.replace(6, 3, std::string("\x01\x02\x03", 3));
            words[2] = 0x0000;
        }
        writeFile(path("in.raw"), input);
        ASSERT_EQ(run({"in.raw", "pic.c", "TRUE", "C", "Pic"}).status, 0);
        // The compiler's messages are joined to the output so that a failure shows them. With
        // -Werror a mere warning fails too, and then pic is not run.
        const RunResult cc =
            runShell("cd " + shellQuote(dir.path) + " && " + target().compiler +
                     " -std=c99 -Wall -Wextra -pedantic -Werror pic.c main.c -o pic 2>&1 && ./pic");
        std::ostringstream expected;
        expected << count << "\n";
        for (uint16_t w : words) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X\n", w);
            expected << hex;
        }
        EXPECT_EQ(cc.status, 0) << cc.out;
        EXPECT_EQ(cc.out, expected.str()) << count << " words";
    }
}

// The Saturn's view: the SH compiler in big-endian mode lays the array out
// exactly as the binary image, and the size variable holds the word count.
TEST_F(QuarvoC, SaturnCompilerSeesTheBinaryImage) {
    const TestSetup &t = target();
    if (t.shCompiler.empty() || t.shObjcopy.empty())
        SKIP_FOR_MISSING_TOOL("sh4-linux-gnu-gcc or sh4-linux-gnu-objcopy not found");
    for (size_t count : {1, 8, 3000}) {
        const std::string label = std::to_string(count) + " words";
        std::string input = inputFor(someWords(count));
        if (count > 2) // a transparent pixel too
            input.replace(6, 3, std::string("\x01\x02\x03", 3));
        writeFile(path("in.raw"), input);
        ASSERT_EQ(run({"in.raw", "pic.bin", "TRUE", "BIN"}).status, 0) << label;
        ASSERT_EQ(run({"in.raw", "pic.c", "TRUE", "C", "Pic"}).status, 0) << label;
        // -mb selects big-endian code. -fdata-sections gives each variable a section of its own,
        // from which objcopy can extract the array and the size separately as bare bytes.
        const RunResult sh = runShell(
            "cd " + shellQuote(dir.path) + " && " + t.shCompiler +
            " -mb -std=c99 -Wall -Wextra -pedantic -Werror -fdata-sections -c pic.c -o pic.o && " +
            t.shObjcopy + " -O binary -j .data.Pic pic.o array.bin && " + t.shObjcopy +
            " -O binary -j .data.PicSize pic.o size.bin 2>&1");
        ASSERT_EQ(sh.status, 0) << label << ": " << sh.out << sh.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both binary files.
        EXPECT_TRUE(readFile(path("array.bin")) == readFile(path("pic.bin"))) << label;
        const std::string size = readFile(path("size.bin"));
        ASSERT_EQ(size.size(), 4u) << label; // unsigned long on the SH: 32 bits, big-endian
        // Each char goes through uint8_t first, as a signed one would spread its sign over the
        // higher bytes. 3000 is stored as 00 00 0B B8, and B8 is such a byte.
        const uint32_t held = (uint32_t(uint8_t(size[0])) << 24) |
                              (uint32_t(uint8_t(size[1])) << 16) |
                              (uint32_t(uint8_t(size[2])) << 8) | uint8_t(size[3]);
        EXPECT_EQ(held, count) << label;
    }
}

} // namespace
