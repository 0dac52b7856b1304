// The POSIX half of the output file: links followed; temporary files made
// without a name (Linux's O_TMPFILE) or under one of the eight temporary
// names with O_EXCL, locked while they live, renamed into place; old files
// kept by a second link while a set is placed; folders locked with flock;
// temporary names removed on every signal that would end the run.
#include "io/output_platform.h"
#include "io/path.h"
#include "io/signal_names.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// Follows symbolic links from path to the file they end at, which may not
// exist yet. 0, or the system's error (ELOOP for a chain longer than the
// system follows).
int followLinks(const char *path, std::string &target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno; // a name to create
        if (!S_ISLNK(info.st_mode))
            return 0;
        std::string link(static_cast<size_t>(info.st_size) + 256, '\0');
        const ssize_t length = readlink(target.c_str(), &link[0], link.size());
        if (length < 0)
            return errno == EINVAL ? EAGAIN : errno; // no longer a link: look again
        if (static_cast<size_t>(length) >= link.size())
            return EAGAIN;
        link.resize(static_cast<size_t>(length));
        // A link into /proc (/dev/stdout's to an open descriptor) names no
        // file that a new one could be put in place of.
        if (link.compare(0, 6, "/proc/") == 0)
            return ENOTSUP;
        target = link[0] == '/' ? link : folderOf(target) + "/" + link;
    }
    return ELOOP;
}

// One look at what path names; EAGAIN when it changed while it was looked
// at (another run renamed its file over it, say).
int lookAt(const char *path, Target &target) {
    target = Target();
    target.path = path;
    struct stat info;
    const bool exists = stat(path, &info) == 0;
    const int statError = exists ? 0 : errno;
    if (exists && !S_ISREG(info.st_mode))
        return 0; // a device, a FIFO: in place; a folder: refused when opened
    target.kind = kRefused;
    const size_t length = std::strlen(path);
    if (length == 0) {
        target.error = ENOENT;
        return 0;
    }
    if (!exists && statError != ENOENT) { // a name too long, a link loop, a folder not searched
        target.error = statError;
        return 0;
    }
    if (path[length - 1] == '/') { // a folder's name, which a file cannot have
        target.error = exists ? ENOTDIR : EISDIR;
        return 0;
    }
    const int followed = followLinks(path, target.path);
    if (followed == EAGAIN)
        return EAGAIN;
    if (followed != 0) {
        target.path = path;
        target.error = followed;
        return 0;
    }
    struct stat end;
    const bool found = stat(target.path.c_str(), &end) == 0;
    if (!exists) {
        // A new name, or a link to one: the file the links end at is made.
        if (found)
            return EAGAIN;
        target.kind = kNewFile;
        return 0;
    }
    // What is replaced must be the very file the name leads to.
    if (!found || end.st_dev != info.st_dev || end.st_ino != info.st_ino)
        return EAGAIN;
    // A file that may not be written stays as it is, as it would if it were
    // opened for writing, and the system says why (permission, or a
    // read-only file system).
    target.kind = kReplaceFile;
    if (access(target.path.c_str(), W_OK) != 0) {
        target.kind = kReadOnlyFile;
        target.error = errno;
    }
    target.permissions = info.st_mode & 0777;
    return 0;
}

} // namespace

Target findTarget(const char *path) {
    // A file replaced under the run is no reason to fail: it is looked at
    // again, a few times.
    Target target;
    for (int attempt = 0; attempt < 16; ++attempt)
        if (lookAt(path, target) != EAGAIN)
            return target;
    target.kind = kRefused;
    target.error = EAGAIN;
    return target;
}

namespace {

// A stray younger than this with nothing in it may be a file that another
// run has only just made under its name and not yet locked.
const time_t kFreshStray = 60;

// The unnamed file's descriptor as a path that linkat can give a name.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool canNameUnnamedFiles() {
#if defined(O_TMPFILE)
    return access("/proc/self/fd", X_OK) == 0;
#else
    return false;
#endif
}

// Closes fd after a call on it failed; that call's error.
int closeAfter(int fd) {
    const int error = errno;
    close(fd);
    return error;
}

// Makes the locked second descriptor and the stream of a new file.
int takeFile(int fd, const Target &target, OutputFile &out) {
    // A new file without the old one's permission bits would be a wrong
    // result: it is not written.
    if (target.kind == kReplaceFile && fchmod(fd, target.permissions) != 0)
        return closeAfter(fd);
    // The lock tells a later run that this file belongs to a live process.
    // It lasts as long as any descriptor of the open file: the second one
    // keeps it after the stream is closed, until the file is in place. A
    // file that cannot be locked could be taken for a stray while it is
    // written: it is not written.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return closeAfter(fd);
    out.hold = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (out.hold < 0)
        return closeAfter(fd);
    out.stream = fdopen(fd, "wb");
    if (!out.stream) {
        const int error = errno ? errno : ENOMEM;
        close(fd);
        return error;
    }
    return 0;
}

int createNamedTemporary(OutputFile &out, const Target &target);

} // namespace

int createTemporary(OutputFile &out, const Target &target, bool, const OutputRules &rules) {
    // A temporary name that the system would refuse is found out now,
    // before anything is written, whether the file gets its name at once
    // or only when it is placed.
    if (out.prefix.size() + 1 >= PATH_MAX)
        return ENAMETOOLONG;
#if defined(O_TMPFILE)
    if (!rules.namedTemporaries && canNameUnnamedFiles()) {
        const int fd = open(folderOf(target.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.unnamed = true;
            return takeFile(fd, target, out);
        }
        // A file system that makes no unnamed files (or a kernel before
        // 3.11): a named temporary file instead. Any other reason is the
        // reason.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
#endif
    // Named: made, and locked, while the folder is locked, so that no other
    // run's sweep meets it before it is locked.
    const std::string folder = folderOf(target.path);
    FolderLocks *locks = lockFolders(&out.folder, 1, &folder);
    const int lockError = folderLockFailure(locks).error;
    const int error = lockError ? lockError : createNamedTemporary(out, target);
    unlockFolders(locks);
    return error;
}

namespace {

int createNamedTemporary(OutputFile &out, const Target &target) {
    OutputFile *self = &out;
    removeStrays(out.prefix, &self, 1);
    for (unsigned k = 0; k < kTemporaryNames; ++k) {
        const std::string name = out.prefix + char('0' + k);
        holdSignals();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = fd < 0 ? errno : 0;
        int slot = -1;
        if (fd >= 0 && (slot = registerTemporary(name)) < 0) {
            close(fd);
            unlink(name.c_str());
        }
        releaseSignals();
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        if (slot < 0)
            return ENOMEM;
        out.temporary = name;
        out.slot = slot;
        return takeFile(fd, target, out);
    }
    return EEXIST; // every name held by a live run
}

} // namespace

int nameTemporary(OutputFile &out) {
    const std::string from = descriptorPath(static_cast<int>(out.hold));
    for (unsigned k = 0; k < kTemporaryNames; ++k) {
        const std::string name = out.prefix + char('0' + k);
        if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        out.slot = registerTemporary(name);
        if (out.slot < 0) {
            unlink(name.c_str());
            return ENOMEM;
        }
        out.temporary = name;
        out.unnamed = false;
        return 0;
    }
    return EEXIST;
}

namespace {

// A descriptor of a kept old file to lock it by: for reading, or for writing
// a file that its owner may write but not read (which a run may replace).
int openToLock(const std::string &name) {
    const int flags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const int fd = open(name.c_str(), O_RDONLY | flags);
    return fd < 0 && errno == EACCES ? open(name.c_str(), O_WRONLY | flags) : fd;
}

} // namespace

int keepOldFile(OutputFile &out) {
    struct stat info;
    out.hadOldFile = lstat(out.target.c_str(), &info) == 0;
    if (!out.hadOldFile || S_ISDIR(info.st_mode)) // a folder there: the rename fails on its own
        return 0;
    for (unsigned k = 0; k < kTemporaryNames; ++k) {
        const std::string name = out.prefix + char('0' + k);
        int error = link(out.target.c_str(), name.c_str()) == 0 ? 0 : errno;
        if (error == EEXIST)
            continue;
        if (error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK ||
            error == ENOSYS) {
            // No second link on this file system: the old file is renamed
            // away instead, and its name is missing for the moment.
            struct stat taken;
            if (lstat(name.c_str(), &taken) == 0)
                continue;
            error = std::rename(out.target.c_str(), name.c_str()) == 0 ? 0 : errno;
            out.keptByRename = error == 0;
        }
        if (error != 0)
            return error;
        out.kept = name;
        // Locked, so that no other run takes it for a stray, and entered in
        // the list a signal removes. Either failing is the run's error, and
        // the set undoes it (the second link removed, the file renamed away
        // renamed back). A lock that another process already holds on the
        // old file keeps it from every run's sweep just as well.
        const int fd = openToLock(name);
        out.keptHold = fd;
        if (fd < 0 || (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK))
            return errno;
        out.keptSlot = registerTemporary(name);
        return out.keptSlot < 0 ? ENOMEM : 0;
    }
    return EEXIST;
}

void removeStray(const std::string &name) {
    // Never waits on what is not a regular file, nor follows a link.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        (opened.st_size > 0 || std::time(nullptr) - opened.st_mtime > kFreshStray) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        unlink(name.c_str()); // no process holds it: the run that made it is gone
    close(fd);
}

int replaceFile(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removeName(const std::string &name) { return unlink(name.c_str()) == 0 ? 0 : errno; }

void releaseHold(intptr_t &hold) {
    if (hold >= 0)
        close(static_cast<int>(hold));
    hold = -1;
}

// --- Folder locks ------------------------------------------------------------

struct FolderLocks {
    std::vector<int> descriptors;
    FolderLockFailure failure;
};

FolderLocks *lockFolders(const FileId *folders, size_t count, const std::string *paths) {
    FolderLocks *locks = new FolderLocks;
    for (const size_t i : foldersToLock(folders, count)) {
        // The lock lives on the folder itself: no lock file is left behind.
        // A folder that may not be read cannot be opened to be locked; its
        // set is placed without the lock.
        const int fd = open(paths[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            close(fd);
            if (locks->failure.error == 0) {
                locks->failure.folder = folders[i];
                locks->failure.error = error;
            }
            continue;
        }
        locks->descriptors.push_back(fd);
    }
    return locks;
}

FolderLockFailure folderLockFailure(const FolderLocks *locks) { return locks->failure; }

void unlockFolders(FolderLocks *locks) {
    for (int fd : locks->descriptors)
        close(fd);
    delete locks;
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

// The signal state: everything the handling of the ending signals keeps,
// in this one record, but for the names the handler removes, which are the
// list in io/signal_names (shared with the Windows half). Filled once, before
// the run, by removeTemporaryOutputsOnSignals; read by holdSignals and
// releaseSignals; the handler reads only the names.
struct SignalState {
    // Whether the handlers are set: until they are (in the unit tests, which
    // never set them), holding the signals does nothing.
    volatile sig_atomic_t handlersInstalled = 0;
    // The ending signals whose handler is the run's own (not one that was
    // ignored, nor another part of the process's): what a hold blocks.
    sigset_t held;
    // Each thread holds the signals for itself; a hold inside a hold (a file
    // dropped while a set is placed) keeps them held until the outer one
    // ends, which puts back the mask from before it.
    static thread_local unsigned holdDepth;
    static thread_local sigset_t beforeHold;
};
SignalState signalState;
thread_local unsigned SignalState::holdDepth = 0;
thread_local sigset_t SignalState::beforeHold;

void onSignal(int signal) {
    if (const SignalNameTable *names = signalNames())
        for (size_t i = 0; i < names->capacity; ++i)
            if (const char *name = static_cast<const char *>(names->slots[i].load()))
                unlink(name);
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
    SignalState &s = signalState;
    if (s.handlersInstalled && s.holdDepth++ == 0)
        pthread_sigmask(SIG_BLOCK, &s.held, &s.beforeHold);
}

void releaseSignals() {
    SignalState &s = signalState;
    if (s.handlersInstalled && s.holdDepth > 0 && --s.holdDepth == 0)
        pthread_sigmask(SIG_SETMASK, &s.beforeHold, nullptr);
}

int registerTemporary(const std::string &name) {
    char *copy = static_cast<char *>(std::malloc(name.size() + 1));
    if (!copy)
        return -1;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    const int slot = enterSignalName(copy);
    if (slot < 0)
        std::free(copy);
    return slot;
}

void forgetTemporary(int &slot) {
    std::free(leaveSignalName(slot));
    slot = -1;
}

void removeTemporaryOutputsOnSignals() {
    // One call a signal: the handler is set and the one before it read back
    // at once, and put back when it was not the default. All signals wait
    // meanwhile, so none meets a handler that is only being tried.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    sigemptyset(&signalState.held);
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
        sigaddset(&signalState.held, signal);
    });
    // A file size limit ends a run by SIGXFSZ unless it is ignored; ignored,
    // the write fails with EFBIG and the run says so.
    std::signal(SIGXFSZ, SIG_IGN);
    signalState.handlersInstalled = 1;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
