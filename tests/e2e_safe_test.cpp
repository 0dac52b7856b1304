// Nothing lost, nothing hangs: the built executable against killed and
// failed writes, symbolic links, permission bits, devices, inputs that are
// not regular files, concurrent runs, and names outside ASCII.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const char kProgress[] = "Converting File...Completed.\nWriting File...";

std::string pixels(size_t count, unsigned seed) {
    std::string bytes(3 * count, '\0');
    uint32_t state = seed;
    for (char &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

class Safe : public testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string &name) const { return dir / name; }
    RunResult run(const std::vector<std::string> &args, const std::string &prefix = "") {
        return runQuarvo(dir.path, args, prefix);
    }
    // The tool's temporary files left in the folder.
    std::vector<std::string> strays() const { return temporaryOutputs(dir.path); }
    void removeStrays() const {
        for (const std::string &name : strays())
            std::remove(path(name).c_str());
    }
};

// A run killed at any moment of a large write leaves the old output or the
// whole new one, never a part, and at most one stray temporary file.
TEST_F(Safe, KilledWriteLeavesOldOrNewFile) {
    if (target().windows())
        GTEST_SKIP() << "a Windows process under Wine is not killed by a POSIX signal alone";
    writeFile(path("in.raw"), pixels(3000000, 7)); // 9 MB in, about 25 MB of C text
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    const std::string whole = readFile(path("new.c"));
    const std::string old = "// the old output\n";
    int keptOld = 0;
    for (const char *delay : {"0", "0.005", "0.02", "0.05", "0.1", "0.2", "0.4", "0.8"}) {
        writeFile(path("out.c"), old);
        const RunResult r = runShell("cd " + shellQuote(dir.path) + " && { " +
                                     quarvoCommand({"in.raw", "out.c", "TRUE", "C", "Big"}) +
                                     " >/dev/null & pid=$!; sleep " + delay +
                                     "; kill -KILL $pid 2>/dev/null; " + "wait $pid; true; }");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string now = readFile(path("out.c"));
        EXPECT_TRUE(now == old || now == whole)
            << "killed after " << delay << " s: a file of " << now.size() << " bytes";
        keptOld += now == old;
        EXPECT_LE(strays().size(), 1u) << "killed after " << delay << " s";
        removeStrays();
    }
    EXPECT_GT(keptOld, 0) << "no kill came before the end of the write";
}

// Stopped by SIGTERM or SIGINT, the tool removes its temporary file.
TEST_F(Safe, StoppedRunRemovesItsTemporaryFile) {
    if (target().windows())
        GTEST_SKIP() << "POSIX signals";
    writeFile(path("in.raw"), pixels(3000000, 8));
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    const std::string whole = readFile(path("new.c"));
    for (const char *signal : {"TERM", "INT", "HUP"}) {
        for (const char *delay : {"0.02", "0.1", "0.3"}) {
            writeFile(path("out.c"), "old");
            // A job started with & by a shell ignores SIGINT; a subshell
            // that resets it lets the signal through as from a terminal.
            const RunResult r = runShell("cd " + shellQuote(dir.path) + " && { (trap - INT; exec " +
                                         quarvoCommand({"in.raw", "out.c", "TRUE", "C", "Big"}) +
                                         " >/dev/null) & pid=$!; sleep " + delay + "; kill -" +
                                         signal + " $pid 2>/dev/null; wait $pid; true; }");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string now = readFile(path("out.c"));
            EXPECT_TRUE(now == "old" || now == whole) << signal << " after " << delay;
            EXPECT_TRUE(strays().empty()) << signal << " after " << delay << " s left "
                                          << (strays().empty() ? "" : strays()[0]);
            removeStrays();
        }
    }
}

// A write that fails (here: a file size limit) leaves the old output as it
// was, byte for byte, even when the output is the input.
TEST_F(Safe, FailedWriteKeepsTheOldFile) {
    if (target().windows())
        GTEST_SKIP() << "no file size limit under Windows";
    const std::string input = pixels(200000, 9);              // 600 KB
    const std::string limit = "trap '' XFSZ; ulimit -f 100;"; // 100 KiB
    for (const std::vector<std::string> &tail : {std::vector<std::string>{"BIN"}, {"C", "Pic"}}) {
        writeFile(path("keep.raw"), input);
        std::vector<std::string> args = {"keep.raw", "keep.raw", "TRUE"};
        args.insert(args.end(), tail.begin(), tail.end());
        const RunResult r = run(args, limit);
        EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to write keep.raw\n."))
            << tail[0];
        EXPECT_EQ(r.status, 1) << tail[0];
        EXPECT_TRUE(readFile(path("keep.raw")) == input) << tail[0] << ": the input changed";
        EXPECT_TRUE(strays().empty()) << tail[0];

        // An older output that this run did not make stays too.
        writeFile(path("older.bin"), "older output");
        args[1] = "older.bin";
        EXPECT_EQ(run(args, limit).status, 1) << tail[0];
        EXPECT_EQ(readFile(path("older.bin")), "older output") << tail[0];

        // And through a symbolic link, the file it points at.
        writeFile(path("target.bin"), "target's old content");
        runShell("ln -sf target.bin " + shellQuote(path("link.bin")));
        args[1] = "link.bin";
        EXPECT_EQ(run(args, limit).status, 1) << tail[0];
        EXPECT_EQ(readFile(path("target.bin")), "target's old content") << tail[0];
        struct stat info;
        ASSERT_EQ(lstat(path("link.bin").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << tail[0];
        EXPECT_TRUE(strays().empty()) << tail[0];
    }
}

// A good write through a symbolic link replaces the file it points at; the
// link stays a link. An existing output keeps its permission bits; a new one
// gets those of any new file.
TEST_F(Safe, LinksAndPermissionBits) {
    if (target().windows())
        GTEST_SKIP() << "POSIX links and permission bits";
    writeFile(path("in.raw"), pixels(10, 1));
    runShell("mkdir " + shellQuote(path("art")));
    writeFile(path("art/real.bin"), "old");
    runShell("ln -s art/real.bin " + shellQuote(path("link.bin")));
    ASSERT_EQ(run({"in.raw", "link.bin", "TRUE", "BIN"}).status, 0);
    EXPECT_EQ(readFile(path("art/real.bin")).size(), 20u);
    struct stat info;
    ASSERT_EQ(lstat(path("link.bin").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        writeFile(path("out.c"), "old");
        chmod(path("out.c").c_str(), mode);
        const RunResult r = run({"in.raw", "out.c", "TRUE", "C", "A"});
        if (mode == 0444 && geteuid() != 0) {
            // A read-only file is not written, as when it is opened.
            EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to create out.c\n."));
            EXPECT_EQ(readFile(path("out.c")), "old");
        } else {
            EXPECT_EQ(r.status, 0) << std::oct << mode;
        }
        ASSERT_EQ(stat(path("out.c").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    }
    const RunResult fresh = run({"in.raw", "fresh.bin", "TRUE", "BIN"}, "umask 027;");
    ASSERT_EQ(fresh.status, 0);
    ASSERT_EQ(stat(path("fresh.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// As an ordinary user: a read-only output is refused and kept; in a folder
// where no new file may be made, even a writable output is refused and kept
// whole, since it could only be cut short and written in place (a partial
// file there could not be removed, and runs at once would mix).
TEST_F(Safe, FoldersAndFilesThatMayNotBeWritten) {
    if (target().windows())
        GTEST_SKIP() << "POSIX permission bits";
    const std::string user = asOrdinaryUser();
    chmod(dir.path.c_str(), 0777);
    if (runShell("cd " + shellQuote(dir.path) + " && " + user + "test -x " +
                 shellQuote(target().exe) + " && " + user + "test -w .")
            .status != 0)
        GTEST_SKIP() << "an ordinary user cannot reach the executable or the temporary folder";
    writeFile(path("in.raw"), pixels(10, 2));
    chmod(path("in.raw").c_str(), 0644);
    writeFile(path("ro.bin"), "read-only");
    chmod(path("ro.bin").c_str(), 0444);
    RunResult r = run({"in.raw", "ro.bin", "TRUE", "BIN"}, user);
    EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to create ro.bin\n."));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("ro.bin")), "read-only");

    runShell("mkdir " + shellQuote(path("locked")));
    writeFile(path("locked/out.bin"), "old");
    chmod(path("locked/out.bin").c_str(), 0666);
    chmod(path("locked").c_str(), 0555);
    r = run({"in.raw", "locked/out.bin", "TRUE", "BIN"}, user);
    EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to create locked/out.bin\n."));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(path("locked/out.bin")), "old");
    r = run({"in.raw", "locked/new.bin", "TRUE", "BIN"}, user);
    EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to create locked/new.bin\n."));
    EXPECT_EQ(r.status, 1);
    chmod(path("locked").c_str(), 0755);
}

// Devices are written in place, never replaced by a file.
TEST_F(Safe, DevicesAsOutput) {
    if (target().windows())
        GTEST_SKIP() << "no /dev on Windows";
    writeFile(path("in.raw"), std::string("\xF8\x00\x00\x00\x00\x00", 6));
    RunResult r = run({"in.raw", "/dev/null", "TRUE", "BIN"});
    EXPECT_EQ(r.out, std::string(kProgress) + "Completed.\n");
    EXPECT_EQ(r.status, 0);
    struct stat info;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));

    // To standard output, the image comes between the messages.
    r = runShell("cd " + shellQuote(dir.path) + " && " +
                 quarvoCommand({"in.raw", "/dev/stdout", "TRUE", "BIN"}) + " | cat");
    EXPECT_EQ(r.out, std::string(kProgress) + std::string("\x80\x1F\x00\x00", 4) + "Completed.\n");
    EXPECT_EQ(r.status, 0);
}

// What is not a regular file is refused at once, never waited on.
TEST_F(Safe, InputsThatAreNotFilesNeverBlock) {
    if (target().windows())
        GTEST_SKIP() << "no FIFOs or sockets under Windows";
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path("sock").size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path("sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    for (const std::string input : {"fifo", "sock", "/dev/zero", "/dev/tty"}) {
        if (input == "/dev/tty" && !fileExists(input))
            continue;
        const RunResult r = run({input, "out.bin", "TRUE", "BIN"}, "timeout 20");
        EXPECT_EQ(r.out, input + " is not a valid file\n.") << input;
        EXPECT_EQ(r.status, 1) << input << (r.status == 124 ? ": it waited" : "");
        EXPECT_FALSE(fileExists(path("out.bin"))) << input;
    }
    close(sock);
}

// Two runs writing the same output at once: both succeed, and the file is
// one of the two whole images, never a mix.
TEST_F(Safe, ConcurrentRunsLeaveOneWholeFile) {
    writeFile(path("a.raw"), pixels(600000, 3));
    writeFile(path("b.raw"), pixels(600000, 4));
    ASSERT_EQ(run({"a.raw", "a.bin", "FALSE", "BIN"}).status, 0);
    ASSERT_EQ(run({"b.raw", "b.bin", "FALSE", "BIN"}).status, 0);
    const std::string a = readFile(path("a.bin")), b = readFile(path("b.bin"));
    for (int round = 0; round < 4; ++round) {
        const RunResult r =
            runShell("cd " + shellQuote(dir.path) + " && { " +
                     quarvoCommand({"a.raw", "out.bin", "FALSE", "BIN"}) + " >a.log & pa=$!; " +
                     quarvoCommand({"b.raw", "out.bin", "FALSE", "BIN"}) + " >b.log & pb=$!; " +
                     "wait $pa; sa=$?; wait $pb; sb=$?; echo $sa $sb; }");
        EXPECT_EQ(r.out, "0 0\n") << "round " << round;
        const std::string now = readFile(path("out.bin"));
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        EXPECT_TRUE(strays().empty());
    }
}

// Names outside ASCII work for input and output, in the messages and in the
// C comment, which holds them in UTF-8.
TEST_F(Safe, NamesOutsideAscii) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC"; // 日本
    const std::string accented = "\xC3\xA9";                 // é
    writeFile(path(japanese + ".raw"), std::string("\xF8\x00\x00\x00\x00\x00", 6));
    RunResult r = run({japanese + ".raw", japanese + ".bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Completed.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path(japanese + ".bin")), std::string("\x80\x1F\x00\x00", 4));

    writeFile(path(accented + ".raw"), std::string("\x00\xF8\x00", 3));
    r = run({accented + ".raw", accented + ".c", "TRUE", "C", "Pic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path(accented + ".c")),
              withEol("// Source File: " + accented +
                      ".raw\n\nunsigned short Pic[]\t=\n{\n\t0x83E0\n};\n\n"
                      "unsigned long\tPicSize\t= 1;\n"));

    r = run({japanese + "-missing.raw", "out.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out, withEol("Unable to open " + japanese + "-missing.raw\n"));
    r = run({japanese + ".raw", japanese + "/x.bin", "TRUE", "BIN"});
    EXPECT_EQ(r.out,
              withEol(std::string(kProgress) + "Unable to create " + japanese + "/x.bin\n."));
    EXPECT_TRUE(strays().empty());
}

} // namespace
