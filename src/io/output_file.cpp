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

#if defined(_WIN32)
std::FILE *streamOf(int fd, const char *mode) { return _fdopen(fd, mode); }
void closeDescriptor(int fd) { _close(fd); }
#else
std::FILE *streamOf(int fd, const char *mode) { return fdopen(fd, mode); }
void closeDescriptor(int fd) { close(fd); }
#endif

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

#if defined(_WIN32)

namespace {

// The output is a disk file that exists (writable in *existing is set) or a
// name that is free; anything else (a device such as NUL, a folder, a link)
// is written in place.
enum TargetKind { kNewFile, kDiskFile, kReadOnlyFile, kOther };

TargetKind kindOf(const wchar_t *name) {
    HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? kNewFile : kOther;
    }
    TargetKind kind = kOther;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        kind = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? kReadOnlyFile : kDiskFile;
    CloseHandle(h);
    return kind;
}

} // namespace

OutputFile openOutput(const char *path, bool textMode) {
    OutputFile out = {nullptr, path, nullptr, nullptr, false};
    const char *mode = textMode ? "w" : "wb";
    wchar_t *name = widePath(path);
    const TargetKind kind = name ? kindOf(name) : kOther;
    std::free(name);
    if (kind == kReadOnlyFile) {
        failCreate(path);
        return out;
    }
    if (kind == kNewFile || kind == kDiskFile) {
        const std::string prefix = temporaryPrefix(path);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temporary = prefix + randomSuffix();
            wchar_t *wide = widePath(temporary.c_str());
            if (!wide)
                break;
            const int fd = _wopen(wide,
                                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT |
                                      (textMode ? _O_TEXT : _O_BINARY),
                                  _S_IREAD | _S_IWRITE);
            const int error = errno;
            std::free(wide);
            if (fd < 0) {
                if (error == EEXIST)
                    continue;
                break; // no temporary file here: written in place
            }
            adoptTemporary(out, fd, mode, temporary, path);
            return out;
        }
    }
    out.stream = openFile(path, mode);
    if (!out.stream) {
        failCreate(path);
        return out;
    }
    out.removable = kind == kNewFile || kind == kDiskFile;
    return out;
}

// Windows refuses to replace a file that another process holds open at that
// moment (another run replacing it too, a virus scanner, an editor): such a
// refusal passes, so the replace is tried again for up to a second.
static bool replaceFile(const char *temporary, const char *target) {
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

void removeTemporaryOutputOnSignals() {}

namespace {
void forgetTemporary(const char *) {}
struct SignalHold {};
void holdSignals(SignalHold &) {}
void releaseSignals(const SignalHold &) {}
} // namespace

#else // POSIX

namespace {

// The temporary file of the output being written, for the signal handler.
volatile sig_atomic_t handlersInstalled = 0;
const char *volatile pendingTemporary = nullptr;

void forgetTemporary(const char *) { pendingTemporary = nullptr; }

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

// Creates a new temporary file beside target, its name in *name. The
// permission bits are those a new file gets (0666 less the umask) or, given
// an existing output's status, that file's.
int createTemporary(const std::string &target, const struct stat *existing, std::string &name) {
    const std::string prefix = temporaryPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + randomSuffix();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (existing)
                fchmod(fd, existing->st_mode & 0777);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Written in place: only a regular file that this run opened may be deleted
// on failure; never a device such as /dev/full, and never what a symbolic
// link points at.
bool isRemovable(std::FILE *stream, const char *path) {
    struct stat opened, named;
    return fstat(fileno(stream), &opened) == 0 && S_ISREG(opened.st_mode) &&
           lstat(path, &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

bool replaceFile(const char *temporary, const char *target) {
    return std::rename(temporary, target) == 0;
}

} // namespace

OutputFile openOutput(const char *path, bool textMode) {
    OutputFile out = {nullptr, path, nullptr, nullptr, false};
    const char *mode = textMode ? "w" : "wb";
    const size_t length = std::strlen(path);
    std::string target;
    if (length > 0 && path[length - 1] != '/' && followLinks(path, target)) {
        struct stat info;
        const bool exists = stat(target.c_str(), &info) == 0;
        if (!exists || S_ISREG(info.st_mode)) {
            // A file that may not be written stays as it is, as it would if
            // it were opened for writing.
            if (exists && access(target.c_str(), W_OK) != 0) {
                failCreate(path);
                return out;
            }
            std::string temporary;
            SignalHold hold;
            holdSignals(hold);
            const int fd = createTemporary(target, exists ? &info : nullptr, temporary);
            if (fd >= 0 && adoptTemporary(out, fd, mode, temporary, target) && handlersInstalled)
                pendingTemporary = out.temporary;
            releaseSignals(hold);
            if (fd >= 0)
                return out;
            // No temporary file can be made here: written in place.
        }
    }
    out.stream = std::fopen(path, mode);
    if (!out.stream) {
        failCreate(path);
        return out;
    }
    out.removable = isRemovable(out.stream, path);
    return out;
}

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
        forgetTemporary(out.temporary);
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
