// Nothing lost, nothing hangs: the built executable against killed and
// failed writes, symbolic links, permission bits, devices, inputs that are
// not regular files, concurrent runs, and names outside ASCII.
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// The ways a run writes its temporary file: natively and under qemu without
// a name until it is placed (Linux), or with one from the start (forced for
// the tests; the only way on Windows).
struct TemporaryMode {
    const char *label;
    const char *prefix; // put before the command
};
std::vector<TemporaryMode> temporaryModes() {
    if (target().windows())
        return {{"named", ""}};
    return {{"unnamed", ""}, {"named", "QUARVO_TEST_NAMED_TEMPORARIES=1 "}};
}

// The big output these tests catch a run writing: 9 MB in, about 25 MB of
// C text, so that the write lasts a while.
const std::vector<std::string> kBigRun = {"in.raw", "out.c", "TRUE", "C", "Big"};

void putOldOutput(const std::string &dir) { writeFile(dir + "/out.c", "old"); }

// A run killed outright (SIGKILL, which nobody can catch) leaves the old
// output or the whole new one, never a part. Killed in the middle of its
// write (caught there, stopped, and killed before it goes on), it leaves
// the old file and, named, its temporary file, with bytes in it: a stray
// that the next run that writes the same output removes.
TEST_F(Safe, KilledWriteLeavesOldOrNewFile) {
    if (target().windows())
        GTEST_SKIP() << "a Windows process under Wine is not killed by a POSIX signal alone";
    writeFile(path("in.raw"), pixels(3000000, 7));
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    const std::string whole = readFile(path("new.c"));
    for (const TemporaryMode &mode : temporaryModes()) {
        SCOPED_TRACE(mode.label);
        StoppedRun stopped;
        ASSERT_EQ(catchInItsWrite(dir.path, mode.prefix + quarvoCommand(kBigRun), "out.c", putOldOutput, stopped),
                  "");
        kill(stopped.pid, SIGKILL);
        EXPECT_EQ(continueAndWait(stopped), 128 + SIGKILL);
        EXPECT_EQ(readFile(path("out.c")), "old");
        const std::vector<std::string> left = strays();
        ASSERT_EQ(left.size(), std::string(mode.label) == "named" ? 1u : 0u);
        for (const std::string &name : left)
            EXPECT_FALSE(readFile(path(name)).empty()) << name;
        // The strays belong to no running process: the next run removes them.
        ASSERT_EQ(run(kBigRun).status, 0);
        EXPECT_TRUE(readFile(path("out.c")) == whole);
        EXPECT_TRUE(strays().empty()) << "the next run left " << (left.empty() ? "" : left[0]);
    }
}

// Killed in its placement (held by strace as it enters a call of it), a run
// leaves the old output with the whole new file beside it under its
// temporary name, a stray the next run removes; killed as it ends, the new
// file in place and nothing else.
TEST_F(Safe, KilledPlacementLeavesOldOrNewFile) {
    if (!target().native())
        GTEST_SKIP() << "the host's strace holds the host's process";
    if (runShell("command -v strace && command -v pgrep").status != 0)
        SKIP_FOR_MISSING_TOOL("strace and pgrep (to hold a run in its placement and kill it)");
    writeFile(path("in.raw"), pixels(1000, 22));
    ASSERT_EQ(run({"in.raw", "new.bin", "TRUE", "BIN"}).status, 0);
    const std::string whole = readFile(path("new.bin"));
    const struct {
        const char *call; // killed as it enters it
        bool placed;      // the new file is in place
    } cases[] = {{"rename", false}, {"exit_group", true}};
    for (const TemporaryMode &mode : temporaryModes()) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(mode.label) + ", killed in " + c.call);
            writeFile(path("w.bin"), "old");
            // Until strace has written that the call began (it holds the run
            // there for a minute); then the run, strace's child, is killed:
            // the kill waits while strace holds it, and the system never
            // makes a call whose caller is being killed; then strace is
            // killed, which lets go of the run, and the run is waited for
            // until it is dead (gone, or a zombie). (LeakSanitizer cannot
            // look at a traced process.)
            const std::string call = c.call;
            const RunResult r = runShell(
                "cd " + shellQuote(dir.path) + " && rm -f trace.log && { " + mode.prefix +
                "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -o trace.log -e trace=" +
                call + " -e inject=" + call + ":delay_enter=60000000 " +
                quarvoCommand({"in.raw", "w.bin", "TRUE", "BIN"}) +
                " >run.log 2>&1 & tracer=$!; until grep -q '^" + call +
                "(' trace.log 2>/dev/null; do sleep 0.001; done; pid=$(pgrep -P $tracer); kill -KILL $pid; "
                "kill -KILL $tracer; wait $tracer; "
                "while s=$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null) && [ \"$s\" != Z ]; do sleep 0.001; done; "
                "echo dead; }");
            EXPECT_EQ(r.out, "dead\n") << readFile(path("trace.log"));
            std::remove(path("trace.log").c_str());
            std::remove(path("run.log").c_str());
            EXPECT_TRUE(readFile(path("w.bin")) == (c.placed ? whole : "old"));
            const std::vector<std::string> left = strays();
            ASSERT_EQ(left.size(), c.placed ? 0u : 1u);
            if (left.empty())
                continue;
            EXPECT_TRUE(readFile(path(left[0])) == whole) << left[0];
            ASSERT_EQ(run({"in.raw", "w.bin", "TRUE", "BIN"}).status, 0);
            EXPECT_TRUE(readFile(path("w.bin")) == whole);
            EXPECT_TRUE(strays().empty()) << "the next run left " << left[0];
        }
    }
}

// A signal that was ignored when the run began (SIGHUP under nohup) stays
// ignored: sent while the run writes, it changes nothing, and the run ends
// well with its new file in place.
TEST_F(Safe, SignalIgnoredUnderNohupStaysIgnored) {
    if (target().windows())
        GTEST_SKIP() << "POSIX signals";
    writeFile(path("in.raw"), pixels(3000000, 23));
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    const std::string whole = readFile(path("new.c"));
    for (const TemporaryMode &mode : temporaryModes()) {
        SCOPED_TRACE(mode.label);
        StoppedRun stopped;
        ASSERT_EQ(catchInItsWrite(dir.path, std::string(mode.prefix) + "nohup " + quarvoCommand(kBigRun), "out.c",
                                  putOldOutput, stopped),
                  "");
        kill(stopped.pid, SIGHUP);
        EXPECT_EQ(continueAndWait(stopped), 0);
        EXPECT_TRUE(readFile(path("out.c")) == whole);
        EXPECT_TRUE(strays().empty());
    }
}

// A temporary file of a run that is still going (here: stopped for a
// moment) is not taken for a stray: another run beside it leaves it alone,
// and the first run then ends well.
TEST_F(Safe, TemporaryFileOfALiveRunIsKept) {
    if (target().windows())
        GTEST_SKIP() << "POSIX signals";
    writeFile(path("in.raw"), pixels(3000000, 5));
    writeFile(path("small.raw"), pixels(10, 5));
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    for (const TemporaryMode &mode : temporaryModes()) {
        SCOPED_TRACE(mode.label);
        StoppedRun stopped;
        ASSERT_EQ(catchInItsWrite(dir.path, mode.prefix + quarvoCommand(kBigRun), "out.c",
                                  putOldOutput, stopped),
                  "");
        const size_t before = strays().size();
        EXPECT_EQ(before, std::string(mode.label) == "named" ? 1u : 0u);
        // The second run must not wait for the first: it is bounded, so that
        // a fault shows as a failure, not as a suite that hangs.
        const RunResult second =
            runShell("cd " + shellQuote(dir.path) + " && " + mode.prefix + "timeout 60 " +
                     quarvoCommand({"small.raw", "out.c", "TRUE", "C", "Small"}));
        EXPECT_EQ(second.status, 0) << second.out;
        EXPECT_EQ(strays().size(), before) << "the live run's temporary file was taken";
        EXPECT_EQ(continueAndWait(stopped), 0);
        EXPECT_TRUE(readFile(path("out.c")) == readFile(path("new.c")));
        EXPECT_TRUE(strays().empty());
    }
}

// Stopped by any signal that ends a process and can be caught, the tool
// removes its temporary file first, and the old output stays.
TEST_F(Safe, StoppedRunRemovesItsTemporaryFile) {
    if (target().windows())
        GTEST_SKIP() << "POSIX signals";
    writeFile(path("in.raw"), pixels(3000000, 8));
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    const std::string whole = readFile(path("new.c"));
    const struct {
        const char *name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"INT", SIGINT},       {"HUP", SIGHUP},   {"QUIT", SIGQUIT},
                   {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},     {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
                   {"XCPU", SIGXCPU}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"SYS", SIGSYS},
                   {"RTMIN", SIGRTMIN}};
    int wholeNewFiles = 0; // where the mask cannot be read: stops that landed in the placement
    for (const TemporaryMode &mode : temporaryModes()) {
        for (const auto &sig : signals) {
            // qemu's user mode keeps the host's first real-time signals for
            // its own threads and gives the guest others under other
            // numbers: the host's SIGRTMIN never reaches the guest's handler.
            if (sig.number == SIGRTMIN && !target().native())
                continue;
            SCOPED_TRACE(std::string(mode.label) + ", SIG" + sig.name);
            StoppedRun stopped;
            ASSERT_EQ(catchInItsWrite(dir.path, mode.prefix + quarvoCommand(kBigRun), "out.c",
                                      putOldOutput, stopped),
                      "");
            kill(stopped.pid, sig.number);
            EXPECT_EQ(continueAndWait(stopped), 128 + sig.number) << "ended by that signal";
            const std::string now = readFile(path("out.c"));
            if (!stopped.maskKnown && now == whole)
                ++wholeNewFiles; // stopped inside the held placement: the tool was right
            else
                EXPECT_TRUE(now == "old") << "a file of " << now.size() << " bytes";
            EXPECT_TRUE(strays().empty()) << "left " << (strays().empty() ? "" : strays()[0]);
            removeStrays();
        }
    }
    if (wholeNewFiles)
        std::printf("stops in the placement (whole new file accepted): %d\n", wholeNewFiles);
}

// An output that another writer renames a new file over while the run looks
// at it (held by strace between its look at the name and at the links it
// follows) is looked at again, not refused: a concurrent build is no reason
// to fail.
TEST_F(Safe, OutputReplacedWhileItIsLookedAt) {
    if (!target().native())
        GTEST_SKIP() << "the host's strace holds the host's process";
    if (runShell("command -v strace").status != 0)
        SKIP_FOR_MISSING_TOOL("strace (to hold the run between two looks at its output)");
    writeFile(path("in.raw"), pixels(100, 21));
    ASSERT_EQ(run({"in.raw", "new.bin", "TRUE", "BIN"}).status, 0);
    // The second look at w.bin (the link check) waits 1.5 s in strace; once
    // strace has written that it began, w.bin is replaced. (LeakSanitizer
    // cannot look at a traced process: a sanitized build would fail at its
    // end for that alone.)
    const RunResult r = runShell(
        "cd " + shellQuote(dir.path) + " && printf old > w.bin && printf other > other.bin && "
        "{ ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -o trace.log -P w.bin -e trace=%%stat -e inject=%%stat:delay_enter=1500000:when=2 " +
        quarvoCommand({"in.raw", "w.bin", "TRUE", "BIN"}) +
        " > run.log 2>&1 & pid=$!; "
        "until [ \"$(grep -c w.bin trace.log 2>/dev/null || echo 0)\" -ge 2 ]; do sleep 0.001; done; "
        "mv other.bin w.bin; wait $pid; echo $?; }");
    EXPECT_EQ(r.out, "0\n") << readFile(path("run.log"));
    EXPECT_TRUE(readFile(path("w.bin")) == readFile(path("new.bin")));
    EXPECT_TRUE(strays().empty());
}

// On Windows, Ctrl-C (which Wine makes of a SIGINT) removes the temporary
// file and ends the run with status 1, so that a build stops.
TEST_F(Safe, CtrlCRemovesTheTemporaryFileOnWindows) {
    if (!target().windows())
        GTEST_SKIP() << "the console control handler of the Windows build";
    writeFile(path("in.raw"), pixels(3000000, 14));
    ASSERT_EQ(run({"in.raw", "new.c", "TRUE", "C", "Big"}).status, 0);
    const std::string whole = readFile(path("new.c"));
    StoppedRun stopped;
    ASSERT_EQ(catchInItsWrite(dir.path, quarvoCommand(kBigRun), "out.c", putOldOutput, stopped),
              "");
    kill(stopped.pid, SIGINT);
    EXPECT_EQ(continueAndWait(stopped), 1);
    const std::string now = readFile(path("out.c"));
    if (now == whole)
        std::printf("a stop in the placement: whole new file accepted\n");
    else
        EXPECT_TRUE(now == "old") << "a file of " << now.size() << " bytes";
    // The handler deletes the temporary file while the run still holds it
    // open (for deletion once closed); the name goes when the ended
    // process's handles are closed, which Wine's server does after the
    // process is gone: looked for again until then, up to 30 s.
    const auto ended = std::chrono::steady_clock::now();
    int looks = 0;
    while (!strays().empty() && std::chrono::steady_clock::now() < ended + std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++looks;
    }
    if (looks)
        std::printf("the temporary file's name went %lld ms after the run ended\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - ended)
                                               .count()));
    EXPECT_TRUE(strays().empty());
}

// A file size limit is a write error, not a signal that kills: in every
// program it ends with "Unable to write", status 1, the old output whole and
// no stray.
TEST_F(Safe, FileSizeLimitIsAWriteError) {
    if (target().windows())
        GTEST_SKIP() << "no file size limit under Windows";
    writeFile(path("in.raw"), pixels(200000, 6)); // 600 KB in, 400 KB out
    ASSERT_EQ(run({"in.raw", "noise.bin", "FALSE", "BIN"}).status, 0);
    struct Case {
        std::string exe;
        std::vector<std::string> args;
        std::string out;
    };
    std::vector<Case> cases = {
        {target().exe, {"in.raw", "out", "TRUE", "BIN"}, kProgress},
        {target().exe, {"in.raw", "out", "TRUE", "C", "Pic"}, kProgress},
    };
    if (!target().previewExe.empty()) {
        // A picture of noise does not compress: about 1.5 MB.
        ASSERT_EQ(runProgram(target().previewExe, dir.path, {"noise.bin", "400", "noise.png"}).status,
                  0);
        cases.push_back({target().previewExe, {"noise.bin", "400", "out"}, ""});
        cases.push_back({target().pngExe, {"noise.png", "out", "TRUE", "BIN"}, kProgress});
        cases.push_back({target().pngExe, {"noise.png", "out", "TRUE", "C", "Pic"}, kProgress});
    }
    for (const Case &c : cases) {
        writeFile(path("out"), "old");
        const RunResult r = runProgram(c.exe, dir.path, c.args, "ulimit -f 100;"); // 100 KiB
        EXPECT_EQ(r.out, withEol(c.out + "Unable to write out\n.")) << c.exe;
        EXPECT_EQ(r.status, 1) << c.exe;
        EXPECT_EQ(readFile(path("out")), "old") << c.exe;
        EXPECT_TRUE(strays().empty()) << c.exe;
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

namespace {

// A folder on a tiny file system of its own (a tmpfs, mounted as root), to
// run out of room in: of inodes, so that no temporary file can be made, or of
// space, so that a write fails.
class SmallDisk : public testing::Test {
  protected:
    TempDir dir;
    std::string mount;
    bool mounted = false;

    void mountTmpfs(const std::string &options) {
        if (geteuid() != 0)
            SKIP_FOR_MISSING_TOOL("root, to mount a small tmpfs");
        mount = dir / "fs";
        ASSERT_EQ(runShell("mkdir " + shellQuote(mount)).status, 0);
        const RunResult r =
            runShell("mount -t tmpfs -o " + options + " quarvo-test " + shellQuote(mount));
        if (r.status != 0)
            SKIP_FOR_MISSING_TOOL("mounting a tmpfs: " + r.err);
        mounted = true;
    }
    // Takes every inode that is left.
    void useUpInodes() {
        runShell("cd " + shellQuote(mount) + " && i=0; while : > fill$i; do i=$((i+1)); done");
        ASSERT_NE(runShell("cd " + shellQuote(mount) + " && : > one-more").status, 0);
    }
    void TearDown() override {
        if (mounted)
            runShell("umount " + shellQuote(mount) + " || umount -l " + shellQuote(mount));
    }
    std::string at(const std::string &name) const { return mount + "/" + name; }
};

// With no inode left, no temporary file can be made: the output is refused
// and the old file, or the input converted in place, stays whole. Never a
// write in place that a failure would cut short or delete.
TEST_F(SmallDisk, NoInodeForATemporaryFile) {
    mountTmpfs("size=8m,nr_inodes=64");
    const std::string input = pixels(1000, 11);
    writeFile(at("in.raw"), input);
    writeFile(at("out.bin"), "old");
    struct Case {
        std::string exe;
        std::vector<std::string> args;
        std::string keep; // the file that must stay as it was
    };
    std::vector<Case> cases = {
        {target().exe, {"in.raw", "out.bin", "TRUE", "BIN"}, "out.bin"},
        {target().exe, {"in.raw", "out.bin", "TRUE", "C", "Arr"}, "out.bin"},
        {target().exe, {"in.raw", "in.raw", "TRUE", "C", "Arr"}, "in.raw"},
        {target().exe, {"in.raw", "in.raw", "FALSE", "BIN"}, "in.raw"},
    };
    if (!target().pngExe.empty()) {
        ASSERT_EQ(runQuarvo(mount, {"in.raw", "pic.bin", "TRUE", "BIN"}).status, 0);
        ASSERT_EQ(runProgram(target().previewExe, mount, {"pic.bin", "40", "pic.png"}).status, 0);
        cases.push_back({target().pngExe, {"pic.png", "out.bin", "TRUE", "BIN"}, "out.bin"});
        cases.push_back({target().previewExe, {"pic.bin", "40", "out.bin"}, "out.bin"});
    }
    useUpInodes();
    for (const Case &c : cases) {
        const std::string before = readFile(at(c.keep));
        const RunResult r = runProgram(c.exe, mount, c.args);
        const std::string progress = c.exe == target().previewExe ? "" : kProgress;
        EXPECT_EQ(r.out, withEol(progress + "Unable to create " + c.args[c.exe == target().previewExe ? 2 : 1] +
                                 "\n."))
            << c.exe << " " << c.args[1];
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(readFile(at(c.keep)) == before) << c.keep << " changed";
        EXPECT_TRUE(temporaryOutputs(mount).empty());
    }
}

// A disk that fills up during the write: "Unable to write", status 1, the old
// output whole and no stray.
TEST_F(SmallDisk, DiskFullDuringTheWrite) {
    mountTmpfs("size=256k,nr_inodes=64");
    writeFile(dir / "in.raw", pixels(200000, 12)); // 400 KB of words, 1.8 MB of text
    for (const std::vector<std::string> &tail : {std::vector<std::string>{"BIN"}, {"C", "Pic"}}) {
        writeFile(at("out"), "old");
        std::vector<std::string> args = {"../in.raw", "out", "TRUE"};
        args.insert(args.end(), tail.begin(), tail.end());
        const RunResult r = runQuarvo(mount, args);
        EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to write out\n.")) << tail[0];
        EXPECT_EQ(r.status, 1) << tail[0];
        EXPECT_EQ(readFile(at("out")), "old") << tail[0];
        EXPECT_TRUE(temporaryOutputs(mount).empty()) << tail[0];
    }
}

// An output whose temporary name would pass the system's limit on a path
// (PATH_MAX) is refused, and the old file stays.
TEST_F(SmallDisk, PathTooLongForATemporaryFile) {
    if (target().windows())
        GTEST_SKIP() << "Windows paths take the extended-length form instead";
    writeFile(dir / "in.raw", pixels(10, 13));
    // A path of 4,090 bytes, relative to the folder the tool runs in: the
    // temporary name beside it needs ten more (".NAME.quarvo-0").
    std::string folder;
    while (folder.size() + 201 < 4096 - 6) {
        folder += std::string(200, char('a' + folder.size() / 201)) + "/";
        ASSERT_EQ(runShell("cd " + shellQuote(dir.path) + " && mkdir " + folder).status, 0);
    }
    const std::string out = folder + std::string(4096 - 6 - folder.size(), 'o');
    const std::string inFolder = "cd " + shellQuote(dir.path) + " && ";
    ASSERT_EQ(runShell(inFolder + "printf old > " + out).status, 0);
    const RunResult r = runQuarvo(dir.path, {"in.raw", out, "TRUE", "BIN"});
    EXPECT_EQ(r.out, withEol(std::string(kProgress) + "Unable to create " + out + "\n."));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(runShell(inFolder + "cat " + out).out, "old");
    EXPECT_EQ(runShell(inFolder + "ls -A " + folder).out, std::string(4096 - 6 - folder.size(), 'o') + "\n");
}

} // namespace
