#include "support.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The settings of the suite: the file named by QUARVO_E2E_CONFIG (lines of
// NAME=VALUE, written by tests/CMakeLists.txt for each build under test),
// then the environment, which wins.
std::map<std::string, std::string> loadSettings() {
    std::map<std::string, std::string> settings;
    if (const char *file = std::getenv("QUARVO_E2E_CONFIG")) {
        std::ifstream in(file);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + file);
        std::string line;
        while (std::getline(in, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                settings[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return settings;
}

std::string env(const char *name, const char *fallback) {
    static const std::map<std::string, std::string> settings = loadSettings();
    if (const char *value = std::getenv(name))
        return value;
    const auto found = settings.find(name);
    return found != settings.end() ? found->second : fallback;
}

} // namespace

const TestSetup &target() {
    static const TestSetup t = [] {
        TestSetup made;
        made.exe = env("QUARVO_EXE", "");
        made.pngExe = env("QUARVO_PNG_EXE", "");
        made.previewExe = env("QUARVO_PREVIEW_EXE", "");
        made.python = env("QUARVO_PYTHON", "");
        made.convert = env("QUARVO_CONVERT", "");
        made.fixtures = env("QUARVO_FIXTURES", "");
        made.launcher = env("QUARVO_LAUNCHER", "");
        made.eol = env("QUARVO_EOL", "lf") == std::string("crlf") ? "\r\n" : "\n";
        made.compiler = env("QUARVO_CC", "");
        made.shCompiler = env("QUARVO_SH_CC", "");
        made.shObjcopy = env("QUARVO_SH_OBJCOPY", "");
        made.requireAll = env("QUARVO_REQUIRE_ALL", "0") == std::string("1");
        made.sanitized = env("QUARVO_SANITIZED", "0") == std::string("1");
        if (made.exe.empty())
            throw std::runtime_error(
                "QUARVO_EXE is not set: run the suite through ctest, or set QUARVO_E2E_CONFIG");
        return made;
    }();
    return t;
}

TempDir::TempDir() {
    std::string tmpl = env("TMPDIR", "/tmp") + "/quarvo-test-XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() { runShell("rm -rf " + shellQuote(path)); }

std::string shellQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

RunResult runShell(const std::string &command) {
    RunResult result{"", "", -1};
    std::string errName = env("TMPDIR", "/tmp") + "/quarvo-stderr-XXXXXX";
    const int errFd = mkstemp(&errName[0]);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    close(errFd);
    const std::string full = "{ " + command + "; } 2>" + shellQuote(errName) + " </dev/null";
    std::FILE *pipe = popen(full.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = readFile(errName);
    std::remove(errName.c_str());
    return result;
}

std::string programCommand(const std::string &exe, const std::vector<std::string> &args) {
    const TestSetup &t = target();
    std::string command;
    if (!t.launcher.empty())
        command += t.launcher + " ";
    command += shellQuote(exe);
    for (const std::string &arg : args)
        command += " " + shellQuote(arg);
    return command;
}

std::string quarvoCommand(const std::vector<std::string> &args) {
    return programCommand(target().exe, args);
}

RunResult runProgram(const std::string &exe, const std::string &dir,
                     const std::vector<std::string> &args, const std::string &prefix) {
    const std::string command = "cd " + shellQuote(dir) + " && " + prefix + " " + programCommand(exe, args);
    RunResult result = runShell(command);
    // A Wine client that lost its server ("wine client error: ...
    // Connection reset by peer") never ran the program: the launcher
    // failed, not the run. Started again, up to three times.
    for (int again = 0; again < 3 && result.err.find("wine client error") != std::string::npos; ++again)
        result = runShell(command);
    return result;
}

RunResult runQuarvo(const std::string &dir, const std::vector<std::string> &args,
                    const std::string &prefix) {
    return runProgram(target().exe, dir, args, prefix);
}

std::string asOrdinaryUser() {
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

bool fileExists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> temporaryOutputs(const std::string &folder) {
    std::vector<std::string> found;
    if (DIR *listing = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(listing))
            if (std::strstr(entry->d_name, ".quarvo-"))
                found.push_back(entry->d_name);
        closedir(listing);
    }
    return found;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string withLineEnds(const std::string &text, const std::string &eol) {
    if (eol == "\n")
        return text;
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += eol;
        else
            converted += c;
    }
    return converted;
}

std::string withEol(const std::string &text) { return withLineEnds(text, target().eol); }

std::string usageText() {
    return withEol(
        "Quarvo (v0.25) Saturn Image converter by the Quarvo developers.\n\n"
        "    Usage: Quarvo Filein.Raw Fileout.bin Sprite Type [Array Name]\n"
        "        Filein.Raw is the name of a raw 24 bit image.\n"
        "        Fileout.Bin is the name of Saturn image to save.\n"
        "        Sprite is TRUE or FALSE. This is used to make 0 bytes transparent.\n"
        "        Type is BIN or C. BIN produces a binary file, C produces a C array.\n"
        "        [Array Name] is the name of the C array. Only needed for C array files.\n");
}

std::string cArrayText(const std::string &inputPath, const std::string &name,
                       const std::vector<uint16_t> &words) {
    std::string text =
        "// Source File: " + inputPath + "\n\nunsigned short " + name + "[]\t=\n{\n\t";
    for (size_t i = 0; i < words.size(); ++i) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%04X", words[i]);
        text += value;
        if (i + 1 < words.size()) {
            text += ", ";
            if ((i + 1) % 8 == 0)
                text += "\n\t";
        }
    }
    return text + "\n};\n\nunsigned long\t" + name + "Size\t= " + std::to_string(words.size()) +
           ";\n";
}

namespace {

// Whether the run has its temporary file for output in dir, with bytes in
// it: a named one, or one without a name that it holds open in that folder
// (Linux shows it in /proc as "DIR/#INODE (deleted)").
bool hasTemporary(int pid, const std::string &dir, const std::string &output) {
    const std::string named = "." + output + ".quarvo-";
    struct stat info;
    for (const std::string &name : temporaryOutputs(dir))
        if (name.compare(0, named.size(), named) == 0 && stat((dir + "/" + name).c_str(), &info) == 0 &&
            info.st_size > 0)
            return true;
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real))
        return false;
    const std::string unnamed = std::string(real) + "/#";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR *listing = opendir(fds.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            char link[PATH_MAX];
            const ssize_t length =
                readlink((fds + "/" + entry->d_name).c_str(), link, sizeof link - 1);
            if (length <= 0)
                continue;
            const std::string to(link, static_cast<size_t>(length));
            if (to.compare(0, unnamed.size(), unnamed) == 0 && to.size() > 10 &&
                to.compare(to.size() - 10, 10, " (deleted)") == 0 &&
                stat((fds + "/" + entry->d_name).c_str(), &info) == 0 && info.st_size > 0)
                found = true;
        }
        closedir(listing);
    }
    return found;
}

// Whether the process holds a lock (flock) on the folder: the tool locks its
// output's folder while it makes a named temporary file or puts its files
// in place. /proc/locks gives the holder's process id and the inode, also
// of a process under qemu, whose locks are the emulator's own.
bool holdsFolderLock(int pid, const std::string &dir) {
    struct stat folder;
    if (stat(dir.c_str(), &folder) != 0)
        return false;
    std::istringstream locks(readFile("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, holder, file;
        fields >> number >> kind;
        if (kind == "->")
            fields >> kind; // a waiter
        fields >> advisory >> mode >> holder >> file;
        const size_t inode = file.rfind(':');
        if (kind == "FLOCK" && holder == std::to_string(pid) && inode != std::string::npos &&
            file.substr(inode + 1) == std::to_string(folder.st_ino))
            return true;
    }
    return false;
}

// The process's state letter from /proc/PID/stat; 0 when it is gone.
char stateOf(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether SIGTERM, one of the signals the tool holds while it makes or
// places a file, is blocked in the process.
bool endingSignalsHeld(int pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
}

void pauseBriefly() {
    const timespec step = {0, 200000}; // a fifth of a millisecond between looks
    nanosleep(&step, nullptr);
}

int shellStatus(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

void letGo(int pid) {
    kill(pid, SIGCONT);
    int raw;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string catchInItsWrite(const std::string &dir, const std::string &command,
                            const std::string &output, void (*prepare)(const std::string &),
                            StoppedRun &run) {
    const std::string shell = "cd " + shellQuote(dir) +
                              " && exec env --default-signal=INT,QUIT " + command +
                              " >/dev/null 2>&1 </dev/null";
    run.maskKnown = target().native();
    int endedFirst = 0, wrongMoments = 0;
    for (run.attempts = 1; run.attempts <= 20; ++run.attempts) {
        prepare(dir);
        const pid_t pid = fork();
        if (pid < 0)
            return "fork failed";
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // Until its temporary file is there, or it has ended.
        bool seen = false;
        int raw;
        while (!seen && waitpid(pid, &raw, WNOHANG) == 0) {
            if (hasTemporary(pid, dir, output))
                seen = true;
            else
                pauseBriefly();
        }
        if (!seen) {
            ++endedFirst; // a fast machine, or a small output
            continue;
        }
        // Stopped while it made its file or puts it in place (the folder
        // locked, or natively the ending signals held: an emulated run
        // stays longer there, and a loaded machine may stop it there every
        // time), it is let go on a little and stopped again, as long as
        // its temporary file is there.
        for (int look = 0; look < 500; ++look) {
            kill(pid, SIGSTOP);
            // SIGSTOP takes effect when the kernel next runs the process:
            // wait until it has, then look at what the run was doing.
            char state;
            while ((state = stateOf(pid)) != 'T' && state != 'Z' && state != 0)
                pauseBriefly();
            if (state != 'T' || !hasTemporary(pid, dir, output))
                break;
            const bool held = (run.maskKnown && endingSignalsHeld(pid)) || holdsFolderLock(pid, dir);
            if (!held) {
                run.pid = pid;
                return "";
            }
            ++wrongMoments;
            kill(pid, SIGCONT);
            pauseBriefly();
        }
        letGo(pid); // it ended, or was never stopped in its write: again
    }
    run.pid = -1;
    return "never caught in its write in 20 starts (" + std::to_string(endedFirst) +
           " ended before their temporary file was seen, " + std::to_string(wrongMoments) +
           " stops while a run made or placed its file)";
}

int continueAndWait(StoppedRun &run) {
    kill(run.pid, SIGCONT);
    int raw = 0;
    while (waitpid(run.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    run.pid = -1;
    return shellStatus(raw);
}
