// The built executable, run on real files in a temporary folder: its
// standard output byte for byte, its exit status and the files it leaves.
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <vector>

namespace {

const char kProgress[] = "Converting File...Completed.\nWriting File...";

// Pixels with their words in both modes, and the binary image they make.
const std::string kPixels("\xF8\x00\x00"
                          "\x00\xF8\x00"
                          "\x00\x00\xF8"
                          "\xFF\xFF\xFF"
                          "\x07\x07\x07"
                          "\x00\x00\x00"
                          "\x08\x08\x08"
                          "\x10\x20\x30"
                          "\x50\x40\x18",
                          27);
const std::string kPlainImage("\x80\x1F\x83\xE0\xFC\x00\xFF\xFF\x80\x00\x80\x00\x84\x21\x98\x82"
                              "\x8D\x0A",
                              18);
const std::string kSpriteImage("\x80\x1F\x83\xE0\xFC\x00\xFF\xFF\x00\x00\x00\x00\x84\x21\x98\x82"
                               "\x8D\x0A",
                               18);

std::string progressThen(const std::string &tail) { return withEol(kProgress + tail); }

class Quarvo : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }
    RunResult run(const std::vector<std::string> &args, const std::string &prefix = "") {
        RunResult result = runQuarvo(dir.path, args, prefix);
        if (target().native()) {
            EXPECT_EQ(result.err, "") << "nothing goes to standard error";
        }
        return result;
    }
};

TEST_F(Quarvo, BareCommandShowsUsageAndSucceeds) {
    const RunResult r = run({});
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.status, 0);
}

TEST_F(Quarvo, TooFewArgumentsShowUsageAndFail) {
    writeFile(path("in.raw"), kPixels);
    const std::vector<std::vector<std::string>> cases = {
        {"in.raw"}, {"in.raw", "out.bin"}, {"in.raw", "out.bin", "TRUE"}};
    for (const auto &args : cases) {
        const RunResult r = run(args);
        EXPECT_EQ(r.out, usageText()) << args.size() << " arguments";
        EXPECT_EQ(r.status, 1) << args.size() << " arguments";
        EXPECT_FALSE(fileExists(path("out.bin"))) << args.size() << " arguments";
    }
}

// Only the exact keyword "TRUE" selects sprite mode; only the exact "BIN"
// selects the binary image. Arguments after those needed change nothing.
TEST_F(Quarvo, BinaryImageForEverySpriteArgument) {
    writeFile(path("in.raw"), kPixels);
    struct Case {
        std::vector<std::string> args;
        const std::string &image;
    } cases[] = {
        {{"in.raw", "out.bin", "TRUE", "BIN"}, kSpriteImage},
        {{"in.raw", "out.bin", "FALSE", "BIN"}, kPlainImage},
        {{"in.raw", "out.bin", "true", "BIN"}, kPlainImage},
        {{"in.raw", "out.bin", "True", "BIN"}, kPlainImage},
        {{"in.raw", "out.bin", "TRUE ", "BIN"}, kPlainImage},
        {{"in.raw", "out.bin", "TRU", "BIN"}, kPlainImage},
        {{"in.raw", "out.bin", "", "BIN"}, kPlainImage},
        {{"in.raw", "out.bin", "TRUE", "BIN", "Name"}, kSpriteImage},
        {{"in.raw", "out.bin", "TRUE", "BIN", "Name", "extra", "more"}, kSpriteImage},
    };
    for (const Case &c : cases) {
        std::remove(path("out.bin").c_str());
        const RunResult r = run(c.args);
        const std::string label = "sprite '" + c.args[2] + "', " + std::to_string(c.args.size());
        EXPECT_EQ(r.out, progressThen("Completed.\n")) << label;
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(readFile(path("out.bin")), c.image) << label;
    }
}

// Any Type but the exact "BIN" selects the C array, which needs a name: with
// none the usage text follows the progress, and an existing file is kept.
TEST_F(Quarvo, OtherTypesWantAnArrayName) {
    writeFile(path("in.raw"), kPixels);
    for (const char *type : {"C", "c", "bin", "Bin", "BIN ", "BINARY", ""}) {
        writeFile(path("out"), "keep me");
        const RunResult r = run({"in.raw", "out", "TRUE", type});
        EXPECT_EQ(r.out, withEol(kProgress) + usageText()) << "type '" << type << "'";
        EXPECT_EQ(r.status, 1) << "type '" << type << "'";
        EXPECT_EQ(readFile(path("out")), "keep me") << "type '" << type << "'";

        const RunResult named = run({"in.raw", "out", "TRUE", type, "Name"});
        EXPECT_EQ(named.status, 0) << "type '" << type << "'";
        EXPECT_EQ(readFile(path("out")).rfind(withEol("// Source File: in.raw\n"), 0), 0u)
            << "type '" << type << "'";
    }
}

TEST_F(Quarvo, LeftoverBytesLeaveNoTrace) {
    for (const std::string leftover : {"", "\xFF", "\x01\x02"}) {
        writeFile(path("in.raw"), kPixels + leftover);
        const RunResult r = run({"in.raw", "out.bin", "FALSE", "BIN"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readFile(path("out.bin")), kPlainImage) << leftover.size() << " leftover";
    }
}

TEST_F(Quarvo, OneOrTwoBytesMakeAnEmptyImage) {
    for (const std::string input : {"\x01", "\x01\x02"}) {
        writeFile(path("in.raw"), input);
        writeFile(path("out.bin"), "old contents");
        const RunResult r = run({"in.raw", "out.bin", "TRUE", "BIN"});
        EXPECT_EQ(r.out, progressThen("Completed.\n"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(fileExists(path("out.bin")));
        EXPECT_EQ(readFile(path("out.bin")), "");
    }
}

TEST_F(Quarvo, ExistingLongerOutputIsReplacedExactly) {
    writeFile(path("in.raw"), kPixels);
    writeFile(path("out.bin"), std::string(10000, 'x'));
    EXPECT_EQ(run({"in.raw", "out.bin", "TRUE", "BIN"}).status, 0);
    EXPECT_EQ(readFile(path("out.bin")), kSpriteImage);
}

TEST_F(Quarvo, OutputMayReplaceTheInput) {
    writeFile(path("in.raw"), kPixels);
    const RunResult r = run({"in.raw", "in.raw", "TRUE", "BIN"});
    EXPECT_EQ(r.out, progressThen("Completed.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path("in.raw")), kSpriteImage);
}

// Paths are held whole, far past any fixed-size copy.
TEST_F(Quarvo, LongPaths) {
    const std::string name(200, 'n');
    writeFile(path(name + ".raw"), kPixels);
    RunResult r = run({name + ".raw", name + ".bin", "TRUE", "BIN"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path(name + ".bin")), kSpriteImage);

    r = run({name + "/missing.raw", "out.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out, withEol("Unable to open " + name + "/missing.raw\n"));
    r = run({name + ".raw", name + "/" + name + ".bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out, progressThen("Unable to create " + name + "/" + name + ".bin\n."));
    EXPECT_EQ(r.status, 1);

    // Past MAX_PATH on Windows too, where such names take the extended-length
    // form.
    std::string deep;
    for (int i = 0; i < 8; ++i) {
        deep += std::string(120, char('a' + i)) + "/";
        runShell("mkdir " + shellQuote(path(deep)));
    }
    writeFile(path(deep + "in.raw"), kPixels);
    r = run({deep + "in.raw", deep + "out.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path(deep + "out.bin")), kSpriteImage);
}

// The inputs that cannot be converted: one message, status 1, and an
// existing output file is left alone.
TEST_F(Quarvo, InputsThatCannotBeConverted) {
    writeFile(path("empty.raw"), "");
    runShell("mkdir " + shellQuote(path("folder.raw")));
    struct Case {
        std::string input, out;
        bool nativeOnly;
    } cases[] = {
        {"missing.raw", "Unable to open missing.raw\n", false},
        {"no/such/folder.raw", "Unable to open no/such/folder.raw\n", false},
        {"folder.raw", "Unable to open folder.raw\n", false},
        {"empty.raw", "empty.raw is not a valid file\n.", false},
        {"100%s%d%n.raw", "Unable to open 100%s%d%n.raw\n", false},
        {"/dev/zero", "/dev/zero is not a valid file\n.", true},
        {"/dev/null", "/dev/null is not a valid file\n.", true},
    };
    for (const Case &c : cases) {
        if (c.nativeOnly && target().windows())
            continue;
        writeFile(path("out.bin"), "keep me");
        const RunResult r = run({c.input, "out.bin", "TRUE", "BIN"});
        EXPECT_EQ(r.out, withEol(c.out)) << c.input;
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(readFile(path("out.bin")), "keep me") << c.input;
    }
}

// An input of 4 GiB or more does not fit the 32-bit size: refused before
// anything is allocated (the file is sparse, so it costs no disk).
TEST_F(Quarvo, InputTooLargeIsRefused) {
    const RunResult made = runShell("truncate -s 4G " + shellQuote(path("huge.raw")));
    ASSERT_EQ(made.status, 0) << made.err;
    writeFile(path("out.bin"), "keep me");
    const RunResult r = run({"huge.raw", "out.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out, withEol("huge.raw is not a valid file\n."));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("out.bin")), "keep me");
}

// Memory that cannot be had (a 3 GB input under a 1 GB address space
// limit): a message and status 1, not a crash.
TEST_F(Quarvo, OutOfMemoryIsAFailure) {
    if (!target().native() || target().sanitized)
        GTEST_SKIP() << "an address space limit needs a plain native build";
    const RunResult made = runShell("truncate -s 3G " + shellQuote(path("huge.raw")));
    ASSERT_EQ(made.status, 0) << made.err;
    writeFile(path("out.bin"), "keep me");
    const RunResult r = run({"huge.raw", "out.bin", "TRUE", "BIN"}, "ulimit -v 1000000;");
    EXPECT_EQ(r.out, "Converting File...Not enough memory to convert huge.raw\n.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("out.bin")), "keep me");
}

// The 32-bit Windows build is large address aware: an input of 1 GiB (1.7
// GiB with its words) converts, where 2 GiB of address space ran out near
// 550 MiB. The input is sparse and the output the NUL device, so it costs
// no disk.
TEST_F(Quarvo, WindowsBuildUsesTheLargeAddressSpace) {
    if (!target().windows())
        GTEST_SKIP() << "for the 32-bit Windows build";
    const RunResult made = runShell("truncate -s 1G " + shellQuote(path("big.raw")));
    ASSERT_EQ(made.status, 0) << made.err;
    const RunResult r = run({"big.raw", "NUL", "TRUE", "BIN"});
    EXPECT_EQ(r.out, progressThen("Completed.\n"));
    EXPECT_EQ(r.status, 0);
}

// A file that delivers fewer bytes than its size says (a sysfs file
// claims 4096): the short read is a failure, not an image of stale bytes.
TEST_F(Quarvo, ShortReadIsAFailure) {
    const std::string shrunk = "/sys/devices/system/cpu/online";
    if (target().windows() || !fileExists(shrunk))
        GTEST_SKIP() << "no " << shrunk << " here";
    writeFile(path("out.bin"), "keep me");
    const RunResult r = run({shrunk, "out.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out, "Converting File...Unable to read " + shrunk + "\n.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("out.bin")), "keep me");
}

// A pipe has no size to learn: the tool must not guess one.
TEST_F(Quarvo, InputFromAPipeIsRefused) {
    if (target().windows())
        GTEST_SKIP() << "no /dev/stdin on Windows";
    std::string command = "cd " + shellQuote(dir.path) + " && printf 'abcdef' | ";
    if (!target().launcher.empty())
        command += target().launcher + " ";
    command += shellQuote(target().exe) + " /dev/stdin out.bin TRUE BIN";
    const RunResult r = runShell(command);
    EXPECT_EQ(r.out, "/dev/stdin is not a valid file\n.");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fileExists(path("out.bin")));
}

TEST_F(Quarvo, OutputThatCannotBeCreated) {
    writeFile(path("in.raw"), kPixels);
    runShell("mkdir " + shellQuote(path("folder")));
    for (const std::string out : {"no/out.bin", "folder"}) {
        for (const std::vector<std::string> &tail :
             {std::vector<std::string>{"BIN"}, {"C", "Name"}}) {
            std::vector<std::string> args = {"in.raw", out, "TRUE"};
            args.insert(args.end(), tail.begin(), tail.end());
            const RunResult r = run(args);
            EXPECT_EQ(r.out, progressThen("Unable to create " + out + "\n.")) << out;
            EXPECT_EQ(r.status, 1) << out;
        }
    }
    EXPECT_FALSE(fileExists(path("no")));
}

// A write that fails is never reported as success, and a device is never
// deleted or replaced by a file.
TEST_F(Quarvo, FullDeviceIsAFailure) {
    if (target().windows())
        GTEST_SKIP() << "no /dev/full on Windows";
    writeFile(path("in.raw"), kPixels);
    for (const std::vector<std::string> &tail : {std::vector<std::string>{"BIN"}, {"C", "Name"}}) {
        std::vector<std::string> args = {"in.raw", "/dev/full", "TRUE"};
        args.insert(args.end(), tail.begin(), tail.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, progressThen("Unable to write /dev/full\n.")) << tail[0];
        EXPECT_EQ(r.status, 1) << tail[0];
        struct stat info;
        ASSERT_EQ(lstat("/dev/full", &info), 0) << tail[0];
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << tail[0] << ": /dev/full is no longer a device";
        EXPECT_EQ(info.st_rdev, makedev(1, 7)) << tail[0];
    }
}

// A write cut short by a file size limit: no "Completed.", status 1, and no
// truncated file left behind for a build to take as up to date.
TEST_F(Quarvo, ShortWriteLeavesNoPartialFile) {
    if (target().windows())
        GTEST_SKIP() << "no file size limit under Windows";
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += kPixels;
    writeFile(path("in.raw"), big);
    const std::string limit = "trap '' XFSZ; ulimit -f 4;"; // 4 KiB
    for (const std::vector<std::string> &tail : {std::vector<std::string>{"BIN"}, {"C", "Name"}}) {
        std::vector<std::string> args = {"in.raw", "out", "TRUE"};
        args.insert(args.end(), tail.begin(), tail.end());
        const RunResult r = run(args, limit);
        EXPECT_EQ(r.out, progressThen("Unable to write out\n.")) << tail[0];
        EXPECT_EQ(r.status, 1) << tail[0];
        EXPECT_FALSE(fileExists(path("out"))) << tail[0];

        // Through a symbolic link, the link stays a link and what it points
        // at keeps its content.
        writeFile(path("target"), "old");
        runShell("ln -s target " + shellQuote(path("link")));
        args[1] = "link";
        const RunResult linked = run(args, limit);
        EXPECT_EQ(linked.out, progressThen("Unable to write link\n.")) << tail[0];
        EXPECT_EQ(linked.status, 1) << tail[0];
        struct stat info;
        ASSERT_EQ(lstat(path("link").c_str(), &info), 0) << tail[0];
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << tail[0];
        EXPECT_EQ(readFile(path("target")), "old") << tail[0];
        std::remove(path("link").c_str());
    }
}

TEST_F(Quarvo, LargeImage) {
    // 8.6 MB of pixels in one run, checked against the small image repeated:
    // the whole file is read, converted and written.
    std::string input;
    std::string image;
    for (int i = 0; i < 320000; ++i) {
        input += kPixels;
        image += kSpriteImage;
    }
    writeFile(path("in.raw"), input);
    const RunResult r = run({"in.raw", "out.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(readFile(path("out.bin")) == image);
}

} // namespace
