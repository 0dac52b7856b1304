#include "io/output_file.h"
#include "io/console.h"
#include "io/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void failCreate(const char *path) { sayPath("Unable to create ", path, "\n."); }

char *copyOf(const std::string &text) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Six letters or digits that make a temporary name unlikely to be taken;
// O_EXCL makes sure it is not.
std::string randomSuffix() {
    static uint64_t state = 0;
    if (state == 0) {
        state = static_cast<uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^
                reinterpret_cast<uintptr_t>(&state) ^ static_cast<uint64_t>(std::clock());
#if defined(_WIN32)
        state ^= static_cast<uint64_t>(GetCurrentProcessId()) << 32;
#else
        state ^= static_cast<uint64_t>(getpid()) << 32;
#endif
    }
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13; // xorshift64
        state ^= state >> 7;
        state ^= state << 17;
        suffix += letters[state % 62];
    }
    return suffix;
}

// Where the name of a file starts in a path.
size_t nameStart(const std::string &path) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? 2 : 0; // "C:name"
#else
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return 0;
#endif
    return slash + 1;
}

// ".NAME.quarvo-" beside target; a very long name is shortened, so that the
// temporary name still fits the system's limit of 255 bytes.
std::string temporaryPrefix(const std::string &target) {
    const size_t start = nameStart(target);
    std::string name = target.substr(start);
    if (name.size() > 200)
        name.resize(200);
    return target.substr(0, start) + "." + name + ".quarvo-";
}

// What an output path names, and so how it is written.
enum TargetKind {
    kNewFile,      // nothing yet: a temporary file, renamed into place
    kRegularFile,  // a writable regular file: the same, keeping its permission bits
    kReadOnlyFile, // refused, as opening it for writing would be
    kInPlace,      // a device, a FIFO, a link that cannot be followed: written in place
};

struct Target {
    TargetKind kind;
    std::string path;     // the file to replace: the path, its links followed
    unsigned permissions; // kRegularFile: its permission bits
};

} // namespace

#if defined(_WIN32)

namespace {

std::FILE *streamOf(int fd, const char *mode) { return _fdopen(fd, mode); }
void closeDescriptor(int fd) { _close(fd); }

// A disk file that exists or a name that is free; anything else (a device
// such as NUL, a folder, a link) is written in place.
Target findTarget(const char *path) {
    Target target = {kInPlace, path, 0};
    wchar_t *name = widePath(path);
    if (!name)
        return target;
    HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    std::free(name);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            target.kind = kNewFile;
        return target;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        target.kind =
            info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? kReadOnlyFile : kRegularFile;
    CloseHandle(h);
    return target;
}

// Creates name, which must not exist yet; -1 with errno set when it cannot.
int openExclusive(const std::string &name, bool textMode, const Target &) {
    wchar_t *wide = widePath(name.c_str());
    if (!wide) {
        errno = ENOMEM;
        return -1;
    }
    const int fd = _wopen(
        wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT | (textMode ? _O_TEXT : _O_BINARY),
        _S_IREAD | _S_IWRITE);
    const int error = errno;
    std::free(wide);
    errno = error;
    return fd;
}

bool removableInPlace(std::FILE *, const char *, const Target &target) {
    return target.kind == kNewFile || target.kind == kRegularFile;
}

// Windows refuses to replace a file that another process holds open at that
// moment (another run replacing it too, a virus scanner, an editor): such a
// refusal passes, so the replace is tried again for up to a second.
bool replaceFile(const char *temporary, const char *target) {
    wchar_t *from = widePath(temporary);
    wchar_t *to = widePath(target);
    bool moved = false;
    for (int attempt = 0; from && to && attempt < 100; ++attempt) {
        moved = MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);
        const DWORD error = moved ? 0 : GetLastError();
        if (moved || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            break;
        Sleep(10);
    }
    std::free(from);
    std::free(to);
    return moved;
}

// No signal handler removes a temporary file on Windows.
struct SignalHold {};
void holdSignals(SignalHold &) {}
void releaseSignals(const SignalHold &) {}
void registerTemporary(const char *) {}
void forgetTemporary() {}

} // namespace

void removeTemporaryOutputOnSignals() {}

#else // POSIX

namespace {

std::FILE *streamOf(int fd, const char *mode) { return fdopen(fd, mode); }
void closeDescriptor(int fd) { close(fd); }

std::string folderOf(const std::string &path) {
    const size_t start = nameStart(path);
    if (start == 0)
        return ".";
    return start == 1 ? "/" : path.substr(0, start - 1);
}

// Follows symbolic links from path to the file they end at, which may not
// exist yet. False when the chain cannot be followed.
bool followLinks(const char *path, std::string &target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0)
            return errno == ENOENT; // a name to create
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string link(static_cast<size_t>(info.st_size) + 256, '\0');
        const ssize_t length = readlink(target.c_str(), &link[0], link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size())
            return false;
        link.resize(static_cast<size_t>(length));
        target = link[0] == '/' ? link : folderOf(target) + "/" + link;
    }
    return false;
}

Target findTarget(const char *path) {
    Target target = {kInPlace, path, 0};
    const size_t length = std::strlen(path);
    if (length == 0 || path[length - 1] == '/' || !followLinks(path, target.path))
        return target;
    struct stat info;
    if (stat(target.path.c_str(), &info) != 0) {
        target.kind = kNewFile;
    } else if (S_ISREG(info.st_mode)) {
        // A file that may not be written stays as it is, as it would if it
        // were opened for writing.
        target.kind = access(target.path.c_str(), W_OK) == 0 ? kRegularFile : kReadOnlyFile;
        target.permissions = info.st_mode & 0777;
    }
    return target;
}

// Creates name, which must not exist yet, with the permission bits a new
// file gets (0666 less the umask), or those of the file it is to replace;
// -1 with errno set when it cannot.
int openExclusive(const std::string &name, bool, const Target &target) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && target.kind == kRegularFile)
        fchmod(fd, target.permissions);
    return fd;
}

// Written in place: only a regular file that this run opened may be deleted
// on failure; never a device such as /dev/full, and never what a symbolic
// link points at.
bool removableInPlace(std::FILE *stream, const char *path, const Target &) {
    struct stat opened, named;
    return fstat(fileno(stream), &opened) == 0 && S_ISREG(opened.st_mode) &&
           lstat(path, &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

bool replaceFile(const char *temporary, const char *target) {
    return std::rename(temporary, target) == 0;
}

// The temporary file of the output being written, for the signal handler.
volatile sig_atomic_t handlersInstalled = 0;
const char *volatile pendingTemporary = nullptr;

void registerTemporary(const char *temporary) {
    if (handlersInstalled)
        pendingTemporary = temporary;
}

void forgetTemporary() { pendingTemporary = nullptr; }

// While the temporary file is made and registered, or put in place and
// forgotten, the signals that would remove it wait: the handler then never
// misses a file this run made, nor meets a name that is no longer its own.
struct SignalHold {
    sigset_t old;
};

void holdSignals(SignalHold &hold) {
    if (!handlersInstalled)
        return;
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &hold.old);
}

void releaseSignals(const SignalHold &hold) {
    if (handlersInstalled)
        sigprocmask(SIG_SETMASK, &hold.old, nullptr);
}

void onSignal(int signal) {
    const char *temporary = pendingTemporary;
    if (temporary)
        unlink(temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void removeTemporaryOutputOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current;
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(signal, onSignal);
    }
    handlersInstalled = 1;
}

#endif

namespace {

// Creates a new temporary file beside target, its name in name; -1 when no
// file can be made there.
int createTemporary(const Target &target, bool textMode, std::string &name) {
    const std::string prefix = temporaryPrefix(target.path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + randomSuffix();
        const int fd = openExclusive(name, textMode, target);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Takes a new temporary file, open as fd, into out as its stream. False,
// with everything undone and the failure printed, when that cannot be.
bool adoptTemporary(OutputFile &out, int fd, const char *mode, const std::string &temporary,
                    const std::string &target) {
    out.stream = streamOf(fd, mode);
    out.temporary = copyOf(temporary);
    out.target = copyOf(target);
    if (out.stream && out.temporary && out.target)
        return true;
    if (out.stream)
        std::fclose(out.stream);
    else
        closeDescriptor(fd);
    removeFile(temporary.c_str());
    std::free(out.temporary);
    std::free(out.target);
    out = {nullptr, out.path, nullptr, nullptr, false};
    failCreate(out.path);
    return false;
}

} // namespace

OutputFile openOutput(const char *path, bool textMode) {
    OutputFile out = {nullptr, path, nullptr, nullptr, false};
    const char *mode = textMode ? "w" : "wb";
    const Target target = findTarget(path);
    if (target.kind == kReadOnlyFile) {
        failCreate(path);
        return out;
    }
    if (target.kind == kNewFile || target.kind == kRegularFile) {
        std::string temporary;
        SignalHold hold;
        holdSignals(hold);
        const int fd = createTemporary(target, textMode, temporary);
        if (fd >= 0 && adoptTemporary(out, fd, mode, temporary, target.path))
            registerTemporary(out.temporary);
        releaseSignals(hold);
        if (fd >= 0)
            return out;
        // No temporary file can be made here: written in place.
    }
    out.stream = openFile(path, mode);
    if (!out.stream) {
        failCreate(path);
        return out;
    }
    out.removable = removableInPlace(out.stream, path, target);
    return out;
}

bool commitOutput(OutputFile &out, bool written) {
    bool ok = written && std::fflush(out.stream) == 0 && !std::ferror(out.stream);
    ok = std::fclose(out.stream) == 0 && ok;
    out.stream = nullptr;
    if (out.temporary) {
        SignalHold hold;
        holdSignals(hold);
        if (ok)
            ok = replaceFile(out.temporary, out.target);
        if (!ok)
            removeFile(out.temporary);
        forgetTemporary();
        releaseSignals(hold);
        std::free(out.temporary);
        std::free(out.target);
        out.temporary = out.target = nullptr;
    } else if (!ok && out.removable) {
        removeFile(out.path);
    }
    if (!ok)
        sayPath("Unable to write ", out.path, "\n.");
    return ok;
}
