// The POSIX half of the output file: links followed, temporary files made
// with O_EXCL and locked while they live, renamed into place, removed on
// every signal that would end the run.
#include "io/output_platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

size_t nameStart(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

namespace {

std::string folderOf(const std::string &path) {
    const size_t start = nameStart(path);
    if (start == 0)
        return ".";
    return start == 1 ? "/" : path.substr(0, start - 1);
}

// Follows symbolic links from path to the file they end at, which may not
// exist yet. False when the chain cannot be followed (a loop, or longer
// than the system follows).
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

} // namespace

Target findTarget(const char *path) {
    Target target;
    target.path = path;
    struct stat info;
    const bool exists = stat(path, &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return target; // a device, a FIFO: in place; a folder: refused when opened
    target.kind = kRefused;
    const size_t length = std::strlen(path);
    if ((!exists && errno != ENOENT) || length == 0 || path[length - 1] == '/' ||
        !followLinks(path, target.path)) {
        target.path = path;
        return target;
    }
    struct stat followed;
    const bool found = stat(target.path.c_str(), &followed) == 0;
    if (!exists) {
        // A new name, or a link to one: the file the links end at is made.
        if (!found)
            target.kind = kNewFile;
        return target;
    }
    // What is replaced must be the very file the name leads to.
    if (!found || followed.st_dev != info.st_dev || followed.st_ino != info.st_ino)
        return target;
    // A file that may not be written stays as it is, as it would if it were
    // opened for writing.
    target.kind = access(target.path.c_str(), W_OK) == 0 ? kReplaceFile : kReadOnlyFile;
    target.permissions = info.st_mode & 0777;
    return target;
}

int createTemporary(const std::string &name, bool, const Target &target, OutputFile &out) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    if (target.kind == kReplaceFile)
        fchmod(fd, target.permissions);
    // The lock tells a later run that this file belongs to a live process.
    // It lasts as long as any descriptor of the open file: the second one
    // keeps it after the stream is closed, until the file is in place.
    flock(fd, LOCK_EX | LOCK_NB);
    out.hold = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    out.stream = fdopen(fd, "wb");
    if (!out.stream) {
        const int error = errno;
        close(fd);
        releaseHold(out.hold);
        out.hold = -1;
        unlink(name.c_str());
        return error ? error : ENOMEM;
    }
    return 0;
}

namespace {

// A stray younger than this with nothing in it may be a file another run has
// only just made and not yet locked.
const time_t kFreshStray = 60;

bool isTemporaryName(const char *name, const std::string &prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
        std::strlen(name) != prefix.size() + 6)
        return false;
    for (const char *c = name + prefix.size(); *c; ++c)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

} // namespace

void removeStrays(const std::string &prefix) {
    const size_t start = nameStart(prefix);
    const std::string folder = start == 0 ? "." : prefix.substr(0, start);
    const std::string namePrefix = prefix.substr(start);
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    const uid_t user = geteuid();
    while (const struct dirent *entry = readdir(dir)) {
        if (!isTemporaryName(entry->d_name, namePrefix))
            continue;
        const std::string stray = prefix.substr(0, start) + entry->d_name;
        // Never waits on what is not a regular file, nor follows a link.
        const int fd = open(stray.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == user &&
            (opened.st_size > 0 || std::time(nullptr) - opened.st_mtime > kFreshStray) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(stray.c_str(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlink(stray.c_str()); // no process holds it: the run that made it is gone
        close(fd);
    }
    closedir(dir);
}

int replaceFile(const std::string &temporary, const std::string &target) {
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void releaseHold(int hold) {
    if (hold >= 0)
        close(hold);
}

// --- Signals -----------------------------------------------------------------

namespace {

// Every signal whose default action ends the process and that a handler
// may catch: the run removes its temporary files first, then ends by the
// same signal. SIGXFSZ is not among them: a file size limit is a write
// error instead.
const int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL, SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,
    SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// Lock-free, so that the handler may read them; several threads of a
// program (the tests') may write outputs at once.
const int kSlots = 8;
std::atomic<char *> slots[kSlots];
volatile sig_atomic_t handlersInstalled = 0;
sigset_t held, previous;

void onSignal(int signal) {
    for (int i = 0; i < kSlots; ++i) {
        const char *name = slots[i].load();
        if (name)
            unlink(name);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

template <typename Visit> void forEachEndingSignal(Visit visit) {
    for (int s : kEndingSignals)
        visit(s);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        visit(s);
#endif
}

} // namespace

void holdSignals() {
    if (handlersInstalled)
        sigprocmask(SIG_BLOCK, &held, &previous);
}

void releaseSignals() {
    if (handlersInstalled)
        sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int registerTemporary(const std::string &name) {
    char *copy = static_cast<char *>(std::malloc(name.size() + 1));
    if (!copy)
        return -1;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    for (int i = 0; i < kSlots; ++i) {
        char *empty = nullptr;
        if (slots[i].compare_exchange_strong(empty, copy))
            return i;
    }
    std::free(copy);
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots)
        std::free(slots[slot].exchange(nullptr));
}

void removeTemporaryOutputsOnSignals() {
    // One call a signal: the handler is set and the one before it read back
    // at once, and put back when it was not the default. All signals wait
    // meanwhile, so none meets a handler that is only being tried.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    sigemptyset(&held);
    forEachEndingSignal([](int signal) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        struct sigaction current;
        if (sigaction(signal, &action, &current) != 0)
            return;
        // A signal the caller chose to ignore stays ignored, and one that
        // another part of the process handles (a sanitizer's) stays its.
        if (current.sa_handler != SIG_DFL) {
            sigaction(signal, &current, nullptr);
            return;
        }
        sigaddset(&held, signal);
    });
    // A file size limit ends a run by SIGXFSZ unless it is ignored; ignored,
    // the write fails with EFBIG and the run says so.
    std::signal(SIGXFSZ, SIG_IGN);
    handlersInstalled = 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
