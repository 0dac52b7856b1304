#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    return runShell("cd " + shellQuote(dir) + " && " + prefix + " " + programCommand(exe, args));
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

std::string withEol(const std::string &text) {
    const std::string &eol = target().eol;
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
