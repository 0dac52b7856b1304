// Helpers for the end-to-end tests: a temporary folder, files in it, and
// runs of the executable under test.
#ifndef QUARVO_TEST_SUPPORT_H
#define QUARVO_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

// How to run the executable under test, from the environment (see
// tests/CMakeLists.txt).
struct TestSetup {
    std::string exe;
    std::string pngExe, previewExe; // the companions of that build, may be empty
    std::string python;             // a Python 3 with Pillow, for the PNG fixtures; may be empty
    std::string convert;            // ImageMagick's convert; may be empty
    std::string fixtures;           // tests/png_fixtures.py
    std::string launcher;
    std::string eol;                   // "\n" or "\r\n"
    std::string compiler;              // may be empty
    std::string shCompiler, shObjcopy; // may be empty
    bool requireAll;                   // a missing tool fails the test instead of skipping it
    bool sanitized;                    // the executable runs under AddressSanitizer
    bool windows() const { return eol == "\r\n"; }
    bool native() const { return launcher.empty(); }
};
const TestSetup &target();

// Skips the test for want of a tool, or fails it where every tool is
// required (in CI).
#define SKIP_FOR_MISSING_TOOL(why)                                                                 \
    do {                                                                                           \
        if (target().requireAll)                                                                   \
            FAIL() << "required tool missing: " << why;                                            \
        GTEST_SKIP() << why;                                                                       \
    } while (0)

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

struct RunResult {
    std::string out; // standard output, byte for byte
    std::string err; // standard error
    int status;      // exit status, or -1 when the process did not exit normally
};

// Runs the executable under test in folder dir with args. prefix is shell
// text put before the command (a "ulimit", say).
RunResult runQuarvo(const std::string &dir, const std::vector<std::string> &args,
                    const std::string &prefix = "");

// The same for another executable of the build under test (a companion).
RunResult runProgram(const std::string &exe, const std::string &dir,
                     const std::vector<std::string> &args, const std::string &prefix = "");
std::string programCommand(const std::string &exe, const std::vector<std::string> &args);

// The shell text that runs the executable under test with args (launcher
// included), for tests that need more than runQuarvo: a run in the
// background, a pipe.
std::string quarvoCommand(const std::vector<std::string> &args);

// Shell text to put before a command so that it runs as an ordinary user
// (setpriv to "nobody" when the tests run as root, where permission bits
// would not stop anything), or empty when the tests already run as one.
std::string asOrdinaryUser();

std::string shellQuote(const std::string &text);
RunResult runShell(const std::string &command);

bool fileExists(const std::string &path);

// The tools' temporary output files (".NAME.quarvo-XXXXXX") in folder.
std::vector<std::string> temporaryOutputs(const std::string &folder);
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// text with every "\n" written as eol, or as the target's line end.
std::string withLineEnds(const std::string &text, const std::string &eol);
std::string withEol(const std::string &text);

// The C array text the format's rules give for words, each value formatted
// on its own, with "\n" line ends.
std::string cArrayText(const std::string &inputPath, const std::string &name,
                       const std::vector<uint16_t> &words);

// A run started in the background and stopped (SIGSTOP) while it writes its
// output, caught by catchInItsWrite.
struct StoppedRun {
    int pid = -1;
    // Whether the ending signals were seen not to be held when it stopped:
    // false where the mask cannot be read (under an emulator the process is
    // the emulator), so that the stop may have landed while the run put its
    // files in place.
    bool maskKnown = false;
    int attempts = 0; // the starts it took
};

// Starts "exec env --default-signal=INT,QUIT COMMAND >/dev/null" in dir
// (SIGINT and SIGQUIT let through as from a terminal) and stops it while it
// writes output, the name of a file in dir: its temporary file (named, or
// natively an unnamed one it holds open there) has bytes in it, the process is
// stopped (state T in /proc), and natively the ending signals are not held
// (it is not making a file or putting one in place). A run stopped at the
// wrong moment is let go on a little and stopped again while its temporary
// file is there; one that ends first is started again, up to 20 times,
// prepare() called before each start; then it fails with "never caught".
// Returns the empty string, or why it failed.
std::string catchInItsWrite(const std::string &dir, const std::string &command,
                            const std::string &output, void (*prepare)(const std::string &),
                            StoppedRun &run);

// Continues a stopped run and waits for it to end: its status as a shell
// gives it (128 + the signal that ended it).
int continueAndWait(StoppedRun &run);

// The target's usage text.
std::string usageText();

#endif
