// The companions, built for the target under test: quarvo-png on PNG
// fixtures that Pillow and ImageMagick make at test time (with the words
// they must give computed by the fixture script, not by the code under
// test), and quarvo-preview on what the tools write, its pictures read back
// by Pillow.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kProgress[] = "Converting File...Completed.\nWriting File...";

struct Case {
    std::string name;
    uint32_t width, height;
};

std::vector<uint16_t> wordsOf(const std::string &binary) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < binary.size(); i += 2)
        words.push_back(static_cast<uint16_t>((uint8_t(binary[i]) << 8) | uint8_t(binary[i + 1])));
    return words;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

class Companions : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }

    void SetUp() override {
        const TestSetup &t = target();
        if (t.pngExe.empty() || t.previewExe.empty())
            SKIP_FOR_MISSING_TOOL("quarvo-png and quarvo-preview were not built for this target");
        if (t.python.empty() || t.fixtures.empty())
            SKIP_FOR_MISSING_TOOL("no Python 3 with Pillow (python3-pil) for the PNG fixtures");
    }
    RunResult png(const std::vector<std::string> &args, const std::string &prefix = "") {
        RunResult r = runProgram(target().pngExe, dir.path, args, prefix);
        if (target().native()) {
            EXPECT_EQ(r.err, "") << "nothing goes to standard error";
        }
        return r;
    }
    RunResult preview(const std::vector<std::string> &args, const std::string &prefix = "") {
        RunResult r = runProgram(target().previewExe, dir.path, args, prefix);
        if (target().native()) {
            EXPECT_EQ(r.err, "") << "nothing goes to standard error";
        }
        return r;
    }
    RunResult fixtures(const std::vector<std::string> &args) {
        std::string command = "cd " + shellQuote(dir.path) + " && " + shellQuote(target().python) +
                              " " + shellQuote(target().fixtures);
        for (const std::string &arg : args)
            command += " " + shellQuote(arg);
        return runShell(command);
    }
    std::vector<Case> makeFixtures() {
        if (target().convert.empty())
            ADD_FAILURE() << "no ImageMagick convert for the fixtures";
        const RunResult made = fixtures({"make", ".", target().convert});
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        std::vector<Case> cases;
        for (const std::string &line : lines(readFile(path("cases.txt")))) {
            Case c;
            std::istringstream fields(line);
            fields >> c.name >> c.width >> c.height;
            cases.push_back(c);
        }
        return cases;
    }
    // A picture that Pillow decoded: its size and RGBA bytes.
    std::string decoded(const std::string &picture, uint32_t *width, uint32_t *height) {
        const RunResult r = fixtures({"rgba", picture, picture + ".rgba"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string all = readFile(path(picture + ".rgba"));
        const size_t newline = all.find('\n');
        std::istringstream(all.substr(0, newline)) >> *width >> *height;
        return all.substr(newline + 1);
    }
    bool fileLeft(const std::string &name) const { return fileExists(path(name)); }
};

// Every colour type and bit depth, alpha edges, palettes with and without
// tRNS, colour keys, interlacing: the binary image holds exactly the words
// the rules give, with Sprite TRUE and with anything else.
TEST_F(Companions, PngEveryColourTypeAndDepth) {
    const std::vector<Case> cases = makeFixtures();
    ASSERT_GE(cases.size(), 20u);
    for (const Case &c : cases) {
        for (const char *sprite : {"TRUE", "FALSE", "true"}) {
            const std::string mode = std::string(sprite) == "TRUE" ? "sprite" : "plain";
            const RunResult r = png({c.name + ".png", "out.bin", sprite, "BIN"});
            EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Completed.\n")) << c.name;
            EXPECT_EQ(r.status, 0) << c.name << " " << sprite;
            EXPECT_TRUE(readFile(path("out.bin")) == readFile(path(c.name + "." + mode + ".bin")))
                << c.name << " with Sprite " << sprite;
        }
    }
}

// A file with notes whose CRC does not match (a colour profile, text,
// gamma, physical size, a private chunk; before the palette, between PLTE
// and tRNS, after the image data) or with its image data in many IDAT
// chunks converts silently, with status 0, to the very bytes the clean file
// it was made from gives, as a binary image and as C (the comment line
// names the other file).
TEST_F(Companions, NotesWithBadCrcsArePassedOverSilently) {
    makeFixtures();
    const std::vector<std::string> variants = lines(readFile(path("variants.txt")));
    ASSERT_GE(variants.size(), 5u);
    for (const std::string &line : variants) {
        const std::string name = line.substr(0, line.find(' '));
        const std::string of = line.substr(line.find(' ') + 1);
        for (const char *sprite : {"TRUE", "FALSE"}) {
            const std::string label = name + " with Sprite " + sprite;
            for (const std::string &file : {name, of}) {
                RunResult r = png({file + ".png", file + ".bin", sprite, "BIN"});
                EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Completed.\n")) << label;
                EXPECT_EQ(r.status, 0) << label;
                r = png({file + ".png", file + ".c", sprite, "C", "Art"});
                EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Completed.\n")) << label;
                EXPECT_EQ(r.status, 0) << label;
            }
            EXPECT_TRUE(readFile(path(name + ".bin")) == readFile(path(of + ".bin"))) << label;
            const std::string noted = readFile(path(name + ".c")),
                              clean = readFile(path(of + ".c"));
            EXPECT_EQ(noted.substr(0, noted.find('\n')),
                      "// Source File: " + name + ".png" + (target().windows() ? "\r" : ""));
            EXPECT_TRUE(noted.substr(noted.find('\n')) == clean.substr(clean.find('\n'))) << label;
        }
    }
}

// The C array is quarvo's text for the same words, the comment naming the
// path as given.
TEST_F(Companions, PngAsCArray) {
    for (const Case &c : makeFixtures()) {
        if (c.name != "rgba8" && c.name != "palette8_trns" && c.name != "big_rgba8")
            continue;
        runShell("mkdir -p " + shellQuote(path("art")));
        runShell("cp " + shellQuote(path(c.name + ".png")) + " " + shellQuote(path("art/")));
        const RunResult r = png({"./art/" + c.name + ".png", "out.c", "TRUE", "C", "Hero"});
        EXPECT_EQ(r.status, 0) << c.name;
        const std::vector<uint16_t> words = wordsOf(readFile(path(c.name + ".sprite.bin")));
        EXPECT_EQ(readFile(path("out.c")),
                  withEol(cArrayText("./art/" + c.name + ".png", "Hero", words)))
            << c.name;
    }
}

// An RGB PNG gives what ImageMagick's raw export followed by quarvo gives,
// byte for byte, as a binary image and as C (apart from the comment line,
// which names another file).
TEST_F(Companions, RgbPngEqualsConvertThenQuarvo) {
    if (target().convert.empty())
        SKIP_FOR_MISSING_TOOL("ImageMagick's convert is missing");
    makeFixtures();
    const RunResult made = runShell(
        "cd " + shellQuote(dir.path) + " && " + shellQuote(target().python) +
        " -c 'from PIL import Image; import random; random.seed(5); "
        "im = Image.new(\"RGB\", (97, 61)); "
        "im.putdata([tuple(random.choice((0, 3, 7, 8, 100, 255)) if random.random() < 0.3 else "
        "random.randrange(256) for _ in range(3)) for _ in range(97 * 61)]); "
        "im.save(\"photo.png\")'");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::string name : {"rgb8", "photo"}) {
        const RunResult raw = runShell("cd " + shellQuote(dir.path) + " && " + target().convert +
                                       " " + name + ".png -depth 8 rgb:" + name + ".raw");
        ASSERT_EQ(raw.status, 0) << raw.err;
        for (const char *sprite : {"TRUE", "FALSE"}) {
            ASSERT_EQ(png({name + ".png", "png.bin", sprite, "BIN"}).status, 0);
            ASSERT_EQ(runQuarvo(dir.path, {name + ".raw", "raw.bin", sprite, "BIN"}).status, 0);
            EXPECT_TRUE(readFile(path("png.bin")) == readFile(path("raw.bin"))) << name << sprite;
            ASSERT_EQ(png({name + ".png", "png.c", sprite, "C", "Pic"}).status, 0);
            ASSERT_EQ(runQuarvo(dir.path, {name + ".raw", "raw.c", sprite, "C", "Pic"}).status, 0);
            std::string fromPng = readFile(path("png.c")), fromRaw = readFile(path("raw.c"));
            EXPECT_EQ(fromPng.substr(0, fromPng.find('\n')),
                      "// Source File: " + name + ".png" + (target().windows() ? "\r" : ""));
            EXPECT_TRUE(fromPng.substr(fromPng.find('\n')) == fromRaw.substr(fromRaw.find('\n')))
                << name << " " << sprite;
        }
    }
}

// PNG to words to picture: read back by Pillow, every pixel is its word's
// colour expanded to 8 bits, transparent exactly where the word is 0x0000,
// at scale 1 and 3, from the binary image and from the C array alike.
TEST_F(Companions, RoundTripThroughThePreview) {
    for (const Case &c : makeFixtures()) {
        if (c.name != "rgba8" && c.name != "palette2_trns" && c.name != "rgb8" &&
            c.name != "big_rgba8" && c.name != "grey8_key")
            continue;
        const std::string expectedBin = c.name + ".sprite.bin";
        ASSERT_EQ(fixtures({"expand", expectedBin, "expected.rgba"}).status, 0);
        const std::string expected = readFile(path("expected.rgba"));
        uint32_t transparent = 0;
        for (uint16_t w : wordsOf(readFile(path(expectedBin))))
            transparent += w == 0;
        ASSERT_EQ(png({c.name + ".png", "hero.bin", "TRUE", "BIN"}).status, 0);
        ASSERT_EQ(png({c.name + ".png", "hero.c", "TRUE", "C", "Hero"}).status, 0);
        for (const std::string from : {"hero.bin", "hero.c"}) {
            for (uint32_t scale : {1u, 3u}) {
                std::vector<std::string> args = {from, std::to_string(c.width), "hero.png"};
                if (scale > 1)
                    args.push_back(std::to_string(scale));
                const RunResult r = preview(args);
                const std::string label =
                    c.name + " from " + from + " at scale " + std::to_string(scale);
                EXPECT_EQ(r.out,
                          withEol("hero.png: " + std::to_string(c.width) + " x " +
                                  std::to_string(c.height) + " pixels, " +
                                  std::to_string(transparent) + " of them transparent, drawn " +
                                  std::to_string(c.width * scale) + " x " +
                                  std::to_string(c.height * scale) + ".\n"))
                    << label;
                EXPECT_EQ(r.status, 0) << label;
                uint32_t width = 0, height = 0;
                const std::string picture = decoded("hero.png", &width, &height);
                ASSERT_EQ(width, c.width * scale) << label;
                ASSERT_EQ(height, c.height * scale) << label;
                std::string scaled;
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t x = 0; x < width; ++x)
                        scaled += expected.substr(4 * ((y / scale) * c.width + x / scale), 4);
                EXPECT_TRUE(picture == scaled) << label;
            }
        }
    }
}

// PNGs that must be refused: each gets one message after "Converting
// File...", status 1, and no output file.
TEST_F(Companions, BadPngsAreRefused) {
    ASSERT_EQ(fixtures({"bad", "."}).status, 0);
    for (const std::string &line : lines(readFile(path("bad.txt")))) {
        const std::string name = line.substr(0, line.find('\t'));
        const std::string words = line.substr(line.find('\t') + 1);
        const RunResult r = png({name, "out.bin", "TRUE", "BIN"});
        EXPECT_EQ(r.out.rfind("Converting File..." + name, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(words), std::string::npos) << name << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 1), ".") << name;
        EXPECT_EQ(lines(r.out).size(), 2u) << name << ": one message, then its full stop";
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_FALSE(fileLeft("out.bin")) << name;
    }
    // An empty file, a folder, a FIFO (never waited on), a missing file.
    writeFile(path("empty.png"), "");
    runShell("mkdir " + shellQuote(path("folder.png")));
    struct Refusal {
        std::string input, out;
        bool posixOnly;
    } refusals[] = {
        {"empty.png", "empty.png is not a valid file\n.", false},
        {"folder.png", "Unable to open folder.png\n", false},
        {"missing.png", "Unable to open missing.png\n", false},
        {"fifo.png", "fifo.png is not a valid file\n.", true},
    };
    for (const Refusal &refusal : refusals) {
        if (refusal.posixOnly && target().windows())
            continue;
        if (refusal.input == "fifo.png")
            runShell("mkfifo " + shellQuote(path("fifo.png")));
        const RunResult r = png({refusal.input, "out.bin", "TRUE", "BIN"}, "timeout 20");
        EXPECT_EQ(r.out, withEol(refusal.out)) << refusal.input;
        EXPECT_EQ(r.status, 1) << refusal.input;
        EXPECT_FALSE(fileLeft("out.bin")) << refusal.input;
    }
}

// A PNG cut short at any length, or with any one byte changed, is refused:
// every chunk's CRC is checked, and nothing is written.
TEST_F(Companions, TruncatedAndCorruptedPngs) {
    makeFixtures();
    const std::string good = readFile(path("palette2_trns.png"));
    // Every offset natively; every seventh under an emulator, where each run
    // costs more.
    const size_t step = target().native() ? 1 : 7;
    int tried = 0;
    for (size_t length = 0; length < good.size(); length += step) {
        writeFile(path("cut.png"), good.substr(0, length));
        const RunResult r = png({"cut.png", "out.bin", "TRUE", "BIN"});
        EXPECT_EQ(r.status, 1) << "cut to " << length << " bytes: " << r.out;
        EXPECT_FALSE(fileLeft("out.bin")) << "cut to " << length;
        ++tried;
    }
    for (size_t at = 0; at < good.size(); at += step) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        writeFile(path("bad.png"), bad);
        const RunResult r = png({"bad.png", "out.bin", "TRUE", "BIN"});
        EXPECT_EQ(r.status, 1) << "byte " << at << " changed: " << r.out;
        EXPECT_FALSE(fileLeft("out.bin")) << "byte " << at;
        ++tried;
    }
    EXPECT_GT(tried, 20);
}

// A declared size far beyond what the file can hold is refused before any
// memory is taken for it: the same message under a tight memory limit.
TEST_F(Companions, AbsurdSizesAreRefusedBeforeAllocating) {
    if (!target().native() || target().sanitized)
        GTEST_SKIP() << "an address space limit needs a plain native build";
    ASSERT_EQ(fixtures({"bad", "."}).status, 0);
    for (const std::string name : {"huge.png", "too_many_pixels.png", "bomb.png"}) {
        const RunResult free = png({name, "out.bin", "TRUE", "BIN"});
        const RunResult limited = png({name, "out.bin", "TRUE", "BIN"}, "ulimit -v 60000;");
        EXPECT_EQ(limited.out, free.out) << name;
        EXPECT_EQ(limited.out.find("memory"), std::string::npos) << name << ": " << limited.out;
        EXPECT_EQ(limited.status, 1) << name;
    }
}

// A whole image that needs more memory than the run may have (4000 x 4000,
// 46 KB of PNG, 64 MB inflated, under a 60 MB address space limit) is told
// by the decoder's own record of its allocations, not taken for damage:
// "Not enough memory", status 1, nothing written; the same file converts
// without the limit.
TEST_F(Companions, AnImageBeyondTheMemoryAtHandSaysSo) {
    if (!target().native() || target().sanitized)
        GTEST_SKIP() << "an address space limit needs a plain native build";
    const RunResult made =
        runShell("cd " + shellQuote(dir.path) + " && " + shellQuote(target().python) +
                 " -c 'from PIL import Image; "
                 "Image.new(\"RGB\", (4000, 4000), (8, 16, 24)).save(\"big.png\")'");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char *sprite : {"TRUE", "FALSE"}) {
        RunResult r = png({"big.png", "out.bin", sprite, "BIN"}, "ulimit -v 60000;");
        EXPECT_EQ(r.out, "Converting File...Not enough memory to convert big.png\n.") << sprite;
        EXPECT_EQ(r.status, 1) << sprite;
        EXPECT_FALSE(fileLeft("out.bin")) << sprite;
        r = png({"big.png", "out.bin", sprite, "BIN"});
        EXPECT_EQ(r.status, 0) << sprite << ": " << r.out;
        EXPECT_EQ(readFile(path("out.bin")).size(), 2u * 4000 * 4000) << sprite;
        runShell("rm -f " + shellQuote(path("out.bin")));
    }
}

// The companions' command lines: usage texts, statuses, exact keywords, the
// missing array name.
TEST_F(Companions, CommandLines) {
    RunResult r = png({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(withEol("Quarvo-PNG (v0.25) Saturn Image converter"), 0), 0u) << r.out;
    const std::string pngUsage = r.out;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"a.png"}, {"a.png", "b"}, {"a.png", "b", "TRUE"}}) {
        r = png(args);
        EXPECT_EQ(r.out, pngUsage);
        EXPECT_EQ(r.status, 1);
    }
    r = preview({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(withEol("Quarvo-Preview (v0.25)"), 0), 0u) << r.out;
    const std::string previewUsage = r.out;
    r = preview({"a.bin", "16"});
    EXPECT_EQ(r.out, previewUsage);
    EXPECT_EQ(r.status, 1);
    // Both usage texts fit an 80-column console.
    for (const std::string &usage : {pngUsage, previewUsage}) {
        size_t start = 0;
        for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
            const size_t length = end - start - (end > start && usage[end - 1] == '\r' ? 1 : 0);
            EXPECT_LE(length, 79u) << usage.substr(start, end - start);
        }
    }

    makeFixtures();
    writeFile(path("out.c"), "keep me");
    r = png({"rgba8.png", "out.c", "TRUE", "C"});
    EXPECT_EQ(r.out, withEol(kProgress) + pngUsage);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("out.c")), "keep me");
    // Type "bin" is not "BIN": a C array.
    r = png({"rgba8.png", "out.c", "TRUE", "bin", "Pic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path("out.c")).rfind("// Source File: rgba8.png", 0), 0u);
}

// What the preview refuses: one message, status 1, no picture.
TEST_F(Companions, PreviewRefusals) {
    makeFixtures();
    ASSERT_EQ(png({"rgba8.png", "img.bin", "TRUE", "BIN"}).status, 0); // 16 x 7
    ASSERT_EQ(png({"rgba8.png", "img.c", "TRUE", "C", "Img"}).status, 0);
    writeFile(path("one.raw"), "\x01");
    ASSERT_EQ(runQuarvo(dir.path, {"one.raw", "empty.c", "TRUE", "C", "E"}).status, 0);
    writeFile(path("empty.bin"), "");
    writeFile(path("odd.bin"), std::string("\x80\x1F\x80", 3));
    writeFile(path("other.c"), "int main(void) { return 0; }\n");
    std::string reflowed = readFile(path("img.c"));
    reflowed.replace(reflowed.find("0x"), 8, ""); // seven values on the first line
    writeFile(path("reflowed.c"), reflowed);
    std::string miscounted = readFile(path("img.c"));
    miscounted.replace(miscounted.find("= 112;"), 6, "= 111;");
    writeFile(path("miscounted.c"), miscounted);
    struct Refusal {
        std::vector<std::string> args;
        std::string out;
    } refusals[] = {
        {{"img.bin", "0", "p.png"},
         "0 is not a width: give the pixels a row as a positive number\n."},
        {{"img.bin", "abc", "p.png"},
         "abc is not a width: give the pixels a row as a positive number\n."},
        {{"img.bin", "-16", "p.png"},
         "-16 is not a width: give the pixels a row as a positive number\n."},
        {{"img.bin", "16x", "p.png"},
         "16x is not a width: give the pixels a row as a positive number\n."},
        {{"img.bin", "", "p.png"},
         " is not a width: give the pixels a row as a positive number\n."},
        {{"img.bin", "16", "p.png", "0"}, "0 is not a scale: give a number from 1 to 16\n."},
        {{"img.bin", "16", "p.png", "17"}, "17 is not a scale: give a number from 1 to 16\n."},
        {{"img.bin", "16", "p.png", "2x"}, "2x is not a scale: give a number from 1 to 16\n."},
        {{"img.bin", "15", "p.png"},
         "img.bin holds 112 pixels, which is not a multiple of the width 15\n."},
        {{"img.c", "10", "p.png"},
         "img.c holds 112 pixels, which is not a multiple of the width 10\n."},
        {{"empty.c", "1", "p.png"}, "empty.c holds no pixels\n."},
        {{"empty.bin", "1", "p.png"}, "empty.bin is not a valid file\n."},
        {{"missing.bin", "1", "p.png"}, "Unable to open missing.bin\n"},
        {{"odd.bin", "1", "p.png"},
         "odd.bin is not a binary Saturn image: it has an odd number of bytes (3)\n."},
        {{"other.c", "1", "p.png"}, "other.c is not a C array as quarvo writes it (line 1)\n."},
        {{"reflowed.c", "16", "p.png"},
         "reflowed.c is not a C array as quarvo writes it (line 5)\n."},
        {{"miscounted.c", "16", "p.png"},
         "miscounted.c is not a C array as quarvo writes it (line 21)\n."},
        {{"img.bin", "16", "no/p.png"}, "Unable to create no/p.png\n."},
    };
    for (const Refusal &refusal : refusals) {
        const RunResult r = preview(refusal.args);
        EXPECT_EQ(r.out, withEol(refusal.out)) << refusal.args[0] << " " << refusal.args[1];
        EXPECT_EQ(r.status, 1) << refusal.args[0] << " " << refusal.args[1];
        EXPECT_FALSE(fileLeft("p.png"));
    }
}

// The companions write as safely as quarvo: a failed write keeps the old
// file.
TEST_F(Companions, FailedWritesKeepTheOldFile) {
    if (target().windows())
        GTEST_SKIP() << "no file size limit under Windows";
    makeFixtures();
    const std::string limit = "trap '' XFSZ; ulimit -f 8;"; // 8 KiB
    writeFile(path("old.bin"), "old");
    RunResult r = png({"big_rgba8.png", "old.bin", "TRUE", "BIN"}, limit);
    EXPECT_EQ(r.out, std::string(kProgress) + "Unable to write old.bin\n.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("old.bin")), "old");
    ASSERT_EQ(png({"big_rgba8.png", "big.c", "TRUE", "C", "Big"}).status, 0);
    writeFile(path("old.png"), "old");
    r = preview({"big.c", "123", "old.png", "16"}, limit);
    EXPECT_EQ(r.out, "Unable to write old.png\n.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("old.png")), "old");
}

} // namespace
