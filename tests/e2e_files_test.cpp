// What the programs do with the names they are given: an output that is the
// input, links that lead nowhere or to a folder, and C arrays that an
// editor has saved with a byte-order mark or Windows line ends.
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kProgress[] = "Converting File...Completed.\nWriting File...";

class Files : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }
    bool companions() const { return !target().pngExe.empty() && !target().previewExe.empty(); }
    RunResult png(const std::vector<std::string> &args) {
        return runProgram(target().pngExe, dir.path, args);
    }
    RunResult preview(const std::vector<std::string> &args) {
        return runProgram(target().previewExe, dir.path, args);
    }
    // A 4 x 2 picture: its binary image, the C array, and a PNG drawn from it.
    void makeImages() {
        writeFile(path("in.raw"), std::string("\xF8\x00\x00\x00\xF8\x00\x00\x00\xF8\xFF\xFF\xFF"
                                              "\x00\x00\x00\x10\x20\x30\x08\x08\x08\x80\x80\x80",
                                              24));
        ASSERT_EQ(runQuarvo(dir.path, {"in.raw", "pic.bin", "TRUE", "BIN"}).status, 0);
        ASSERT_EQ(runQuarvo(dir.path, {"in.raw", "pic.c", "TRUE", "C", "Pic"}).status, 0);
        if (companions()) {
            ASSERT_EQ(preview({"pic.bin", "4", "pic.png"}).status, 0);
        }
    }
};

// A PNG is never what its conversion should replace: quarvo-png and
// quarvo-preview refuse an output that is their input, by any name (the
// same spelling, another one, a hard or a symbolic link), before anything
// is converted, and write nothing. quarvo converts a raw file in place, as
// its format allows.
TEST_F(Files, OutputThatIsTheInputIsRefusedForPictures) {
    if (!companions())
        SKIP_FOR_MISSING_TOOL("quarvo-png and quarvo-preview were not built for this target");
    makeImages();
    const std::string picture = readFile(path("pic.png"));
    const std::string words = readFile(path("pic.bin"));
    if (!target().windows()) {
        runShell("cd " + shellQuote(dir.path) + " && ln pic.png hard.png && ln -s pic.png soft.png" +
                 " && ln pic.bin hard.bin && ln -s pic.bin soft.bin");
    }
    for (const std::string out : {"pic.png", "./pic.png", "hard.png", "soft.png"}) {
        if (target().windows() && (out == "hard.png" || out == "soft.png"))
            continue;
        for (const std::vector<std::string> &tail :
             {std::vector<std::string>{"BIN"}, {"C", "Pic"}}) {
            std::vector<std::string> args = {"pic.png", out, "TRUE"};
            args.insert(args.end(), tail.begin(), tail.end());
            const RunResult r = png(args);
            EXPECT_EQ(r.out, withEol(out + " is the input file: the output would replace it\n."))
                << out;
            EXPECT_EQ(r.status, 1) << out;
            EXPECT_TRUE(readFile(path("pic.png")) == picture) << out;
        }
    }
    for (const std::string out : {"pic.bin", "hard.bin", "soft.bin"}) {
        if (target().windows() && out != "pic.bin")
            continue;
        const RunResult r = preview({"pic.bin", "4", out});
        EXPECT_EQ(r.out, withEol(out + " is the input file: the output would replace it\n."))
            << out;
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_TRUE(readFile(path("pic.bin")) == words) << out;
    }
    // Another file of the same content is no such thing.
    writeFile(path("copy.png"), picture);
    EXPECT_EQ(png({"pic.png", "copy.png", "TRUE", "BIN"}).status, 0);

    const RunResult inPlace = runQuarvo(dir.path, {"pic.bin", "pic.bin", "FALSE", "BIN"});
    EXPECT_EQ(inPlace.out, withEol(std::string(kProgress) + "Completed.\n"));
    EXPECT_EQ(readFile(path("pic.bin")).size(), words.size() / 3 * 2);
}

// A C array that an editor saved with a UTF-8 byte-order mark, or with
// Windows line ends, is still the C array, drawn as from the binary image.
TEST_F(Files, PreviewReadsEditedCArrays) {
    if (!companions())
        SKIP_FOR_MISSING_TOOL("quarvo-png and quarvo-preview were not built for this target");
    makeImages();
    const std::string text = readFile(path("pic.c"));
    std::string lf;
    for (char c : text)
        if (c != '\r')
            lf += c;
    const std::string crlf = withLineEnds(lf, "\r\n");
    writeFile(path("bom.c"), "\xEF\xBB\xBF" + text);
    writeFile(path("crlf.c"), crlf);
    writeFile(path("bom-crlf.c"), "\xEF\xBB\xBF" + crlf);
    const std::string expected = readFile(path("pic.png"));
    for (const std::string input : {"bom.c", "crlf.c", "bom-crlf.c"}) {
        const RunResult r = preview({input, "4", input + ".png"});
        EXPECT_EQ(r.out, withEol(input + ".png: 4 x 2 pixels, 1 of them transparent, drawn 4 x 2.\n"))
            << input;
        EXPECT_EQ(r.status, 0) << input;
        EXPECT_TRUE(readFile(path(input + ".png")) == expected) << input;
    }
    // A mark before something else is no C array: these three bytes are
    // taken for a binary image.
    writeFile(path("marked.bin"), "\xEF\xBB\xBF");
    EXPECT_EQ(preview({"marked.bin", "1", "m.png"}).out,
              withEol("marked.bin is not a binary Saturn image: it has an odd number of bytes (3)\n."));
}

// Links that cannot be followed to a file: a chain longer than the system
// follows, a loop, a link to a folder. As an input "Unable to open"; as an
// output "Unable to create", and nothing is made or changed.
TEST_F(Files, LinksThatLeadToNoFile) {
    if (target().windows())
        GTEST_SKIP() << "POSIX symbolic links";
    makeImages();
    std::string chain = "cd " + shellQuote(dir.path) + " && ln -s pic.bin link0";
    for (int i = 1; i <= 45; ++i)
        chain += " && ln -s link" + std::to_string(i - 1) + " link" + std::to_string(i);
    ASSERT_EQ(runShell(chain + " && ln -s loop-b loop-a && ln -s loop-a loop-b" +
                       " && mkdir folder && ln -s folder to-folder")
                  .status,
              0);
    // Within the limit, the chain leads to the file.
    RunResult r = runQuarvo(dir.path, {"link30", "out.bin", "FALSE", "BIN"});
    EXPECT_EQ(r.status, 0);
    for (const std::string name : {"link45", "loop-a"}) {
        r = runQuarvo(dir.path, {name, "out.bin", "FALSE", "BIN"});
        EXPECT_EQ(r.out, withEol("Unable to open " + name + "\n")) << name;
        EXPECT_EQ(r.status, 1) << name;
    }
    const std::string words = readFile(path("pic.bin"));
    for (const std::string name : {"link45", "loop-a", "to-folder", "folder"}) {
        r = runQuarvo(dir.path, {"in.raw", name, "TRUE", "BIN"});
        EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to create " + name + "\n."))
            << name;
        EXPECT_EQ(r.status, 1) << name;
    }
    EXPECT_TRUE(readFile(path("pic.bin")) == words);
    EXPECT_EQ(runShell("cd " + shellQuote(dir.path) + " && ls -A folder").out, "");
    EXPECT_TRUE(temporaryOutputs(dir.path).empty());
}

} // namespace
