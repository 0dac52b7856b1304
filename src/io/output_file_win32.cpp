// The Windows half of the output file: temporary files made with
// CREATE_NEW under the eight temporary names, moved into place with
// MoveFileExW, old files kept by a second link (CreateHardLinkW) while a
// set is placed, folders locked with named mutexes, temporary names removed
// on Ctrl-C, Ctrl-Break and a closed console. Names too long for MAX_PATH go
// in the extended-length form (io/files.h, widePath).
#include "io/files.h"
#include "io/output_platform.h"
#include "io/path.h"
#include "io/signal_names.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <new>
#include <vector>
#include <windows.h>

// A disk file that exists or a name that is free; anything else (a device
// such as NUL, a folder, a link) is opened as it is.
Target findTarget(const char *path) {
    Target target;
    target.path = path;
    HANDLE h = CreateFileW(widePath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            target.kind = kNewFile;
        return target;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        target.kind =
            info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? kReadOnlyFile : kReplaceFile;
    CloseHandle(h);
    return target;
}

namespace {

int createNamedTemporary(OutputFile &out, bool textMode) {
    OutputFile *self = &out;
    removeStrays(out.prefix, &self, 1);
    for (unsigned k = 0; k < kTemporaryNames; ++k) {
        const std::string name = out.prefix + char('0' + k);
        // FILE_SHARE_DELETE lets the Ctrl-C handler remove the file while it
        // is still open: it goes when the process ends.
        holdSignals();
        HANDLE h = CreateFileW(widePath(name.c_str()).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        const int slot = h == INVALID_HANDLE_VALUE ? -1 : registerTemporary(name);
        if (h != INVALID_HANDLE_VALUE && slot < 0) {
            CloseHandle(h);
            DeleteFileW(widePath(name.c_str()).c_str());
        }
        releaseSignals();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            continue;
        if (error != 0)
            return errnoOf(error);
        if (slot < 0)
            return ENOMEM;
        out.temporary = name;
        out.slot = slot;
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                       _O_WRONLY | (textMode ? _O_TEXT : _O_BINARY));
        if (fd < 0) {
            CloseHandle(h);
            return ENOMEM;
        }
        out.stream = _fdopen(fd, textMode ? "w" : "wb");
        if (!out.stream) {
            _close(fd);
            return ENOMEM;
        }
        return 0;
    }
    return EEXIST; // every name held by a live run
}

} // namespace

// Every temporary file has a name from the start here, whatever the rules.
int createTemporary(OutputFile &out, const Target &, bool textMode, const OutputRules &) {
    // Made while the folder is locked, as the strays are removed, so that
    // no other run's sweep meets a file that is only being made.
    const std::string folder = folderOf(out.target);
    FolderLocks *locks = lockFolders(&out.folder, 1, &folder);
    const int lockError = folderLockFailure(locks).error;
    const int error = lockError ? lockError : createNamedTemporary(out, textMode);
    unlockFolders(locks);
    return error;
}

int nameTemporary(OutputFile &) { return 0; } // every temporary file has a name from the start

int keepOldFile(OutputFile &out) {
    const std::wstring target = widePath(out.target.c_str());
    const DWORD attributes = GetFileAttributesW(target.c_str());
    out.hadOldFile = attributes != INVALID_FILE_ATTRIBUTES;
    if (!out.hadOldFile || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    for (unsigned k = 0; k < kTemporaryNames; ++k) {
        const std::string name = out.prefix + char('0' + k);
        const std::wstring kept = widePath(name.c_str());
        // Another process holding the old file open for a moment (a virus
        // scanner, an editor) makes the link wait for it, as the replace
        // does, for up to a second.
        DWORD error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            error = CreateHardLinkW(kept.c_str(), target.c_str(), nullptr) ? 0 : GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                break;
            Sleep(10);
        }
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            continue;
        if (error != 0 && error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            // No second link on this volume (FAT, a share that has none):
            // the old file is renamed away instead, and its name is missing
            // for the moment.
            error = MoveFileExW(target.c_str(), kept.c_str(), 0) ? 0 : GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                continue;
            out.keptByRename = error == 0;
        }
        if (error != 0)
            return errnoOf(error);
        out.kept = name;
        // Not held open: Windows (and Wine) refuse to replace a file that a
        // handle holds, and no other run takes it for a stray meanwhile,
        // since strays are removed only while the folder is locked, as it
        // is now. A name that cannot be entered in the list is the run's
        // error, which the set undoes.
        out.keptSlot = registerTemporary(name);
        return out.keptSlot < 0 ? ENOMEM : 0;
    }
    return EEXIST;
}

namespace {

// A stray belongs to no run when nobody holds it open (a run holds its
// temporary file open while it writes it) and it has not been written for
// this long (a run puts its file in place at once after closing it).
const ULONGLONG kStaleStray = 10ull * 60 * 10000000; // in 100 ns steps

ULONGLONG ticksOf(const FILETIME &t) {
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

} // namespace

void removeStray(const std::string &name) {
    const std::wstring wide = widePath(name.c_str());
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (ticksOf(now) - ticksOf(data.ftLastWriteTime) <= kStaleStray)
        return;
    // Opened with no sharing, which fails while any other handle is open on
    // it, and removed when this one closes.
    HANDLE h = CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

// Windows refuses to replace a file that another process holds open at that
// moment (another run replacing it too, a virus scanner, an editor): such a
// refusal passes, so the replace is tried again for up to a second.
int replaceFile(const std::string &from, const std::string &to) {
    const std::wstring source = widePath(from.c_str()), target = widePath(to.c_str());
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            break;
        Sleep(10);
    }
    return errnoOf(error);
}

int removeName(const std::string &name) {
    return DeleteFileW(widePath(name.c_str()).c_str()) ? 0 : errnoOf(GetLastError());
}

void releaseHold(intptr_t &hold) {
    if (hold != -1)
        CloseHandle(reinterpret_cast<HANDLE>(hold));
    hold = -1;
}

// --- Folder locks ------------------------------------------------------------

struct FolderLocks {
    std::vector<HANDLE> mutexes;
    FolderLockFailure failure;
};

FolderLocks *lockFolders(const FileId *folders, size_t count, const std::string *) {
    // One named mutex a folder, named by its volume and file number, so that
    // every spelling of the folder takes the same one. Nothing is left on
    // the disk.
    FolderLocks *locks = new FolderLocks;
    for (const size_t i : foldersToLock(folders, count)) {
        wchar_t name[96];
        swprintf(name, sizeof name / sizeof name[0], L"Local\\quarvo-folder-%08llx-%016llx",
                 static_cast<unsigned long long>(folders[i].device),
                 static_cast<unsigned long long>(folders[i].file));
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        const DWORD waited = mutex ? WaitForSingleObject(mutex, INFINITE) : WAIT_FAILED;
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) { // abandoned: a run was killed
            if (locks->failure.error == 0) {
                locks->failure.folder = folders[i];
                locks->failure.error = errnoOf(GetLastError());
            }
            if (mutex)
                CloseHandle(mutex);
            continue;
        }
        locks->mutexes.push_back(mutex);
    }
    return locks;
}

FolderLockFailure folderLockFailure(const FolderLocks *locks) { return locks->failure; }

void unlockFolders(FolderLocks *locks) {
    for (HANDLE mutex : locks->mutexes) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    delete locks;
}

// --- Ctrl-C --------------------------------------------------------------------

namespace {

// The signal state: everything the handling of Ctrl-C and the like keeps,
// in this one record, but for the names the handler removes, which are the
// list in io/signal_names (shared with the POSIX half). Filled once, before
// the run, by removeTemporaryOutputsOnSignals.
struct SignalState {
    // The handler runs on a thread of its own: the section keeps it from
    // meeting a file half made or half put in place. A thread may enter it
    // again while it holds it, so holding nests.
    CRITICAL_SECTION section;
    // Whether the handler is set: until it is, holding does nothing.
    std::atomic<bool> handlerInstalled{false};
};
SignalState signalState;

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    EnterCriticalSection(&signalState.section);
    if (const SignalNameTable *names = signalNames())
        for (size_t i = 0; i < names->capacity; ++i)
            if (const wchar_t *name = static_cast<const wchar_t *>(names->slots[i].load()))
                DeleteFileW(name);
    // At once, with no clean-up that could wait on the main thread: a
    // stopped conversion has failed.
    TerminateProcess(GetCurrentProcess(), 1);
    return TRUE;
}

} // namespace

void holdSignals() {
    if (signalState.handlerInstalled)
        EnterCriticalSection(&signalState.section);
}

void releaseSignals() {
    if (signalState.handlerInstalled)
        LeaveCriticalSection(&signalState.section);
}

int registerTemporary(const std::string &name) {
    const std::wstring wide = widePath(name.c_str());
    wchar_t *copy = new (std::nothrow) wchar_t[wide.size() + 1];
    if (!copy)
        return -1;
    wide.copy(copy, wide.size());
    copy[wide.size()] = L'\0';
    const int slot = enterSignalName(copy);
    if (slot < 0)
        delete[] copy;
    return slot;
}

void forgetTemporary(int &slot) {
    delete[] static_cast<wchar_t *>(leaveSignalName(slot));
    slot = -1;
}

void removeTemporaryOutputsOnSignals() {
    InitializeCriticalSection(&signalState.section);
    signalState.handlerInstalled = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}
