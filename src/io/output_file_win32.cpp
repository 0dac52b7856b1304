// The Windows half of the output file: temporary files made with
// CREATE_NEW, moved into place with MoveFileExW, removed on Ctrl-C,
// Ctrl-Break and a closed console. Names too long for MAX_PATH go in the
// extended-length form (io/files.h, widePath).
#include "io/files.h"
#include "io/output_platform.h"

#include <atomic>
#include <new>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

size_t nameStart(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? 2 : 0; // "C:name"
    return slash + 1;
}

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

int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}

} // namespace

int createTemporary(const std::string &name, bool textMode, const Target &, OutputFile &out) {
    // FILE_SHARE_DELETE lets the Ctrl-C handler remove the file while it is
    // still open: it goes when the process ends.
    HANDLE h = CreateFileW(widePath(name.c_str()).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                   _O_WRONLY | (textMode ? _O_TEXT : _O_BINARY));
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(widePath(name.c_str()).c_str());
        return ENOMEM;
    }
    out.stream = _fdopen(fd, textMode ? "w" : "wb");
    if (!out.stream) {
        _close(fd);
        DeleteFileW(widePath(name.c_str()).c_str());
        return ENOMEM;
    }
    return 0;
}

namespace {

// A stray belongs to no run when nobody holds it open (a run holds its
// temporary file open while it writes it) and it has not been written for
// this long (a run puts its file in place at once after closing it).
const ULONGLONG kStaleStray = 10ull * 60 * 10000000; // in 100 ns steps

bool isSuffixChar(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
}

ULONGLONG ticksOf(const FILETIME &t) {
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

} // namespace

void removeStrays(const std::string &prefix) {
    const size_t start = nameStart(prefix);
    const std::wstring folder = widePath(start == 0 ? "." : prefix.substr(0, start).c_str());
    const std::wstring namePrefix = widePath(prefix.substr(start).c_str());
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
        pattern.back() != L':')
        pattern += L'\\';
    const std::wstring base = start == 0 ? std::wstring() : pattern;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((pattern + namePrefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    do {
        const std::wstring name = found.cFileName;
        if (name.size() != namePrefix.size() + 6 || name.compare(0, namePrefix.size(), namePrefix))
            continue;
        bool suffix = true;
        for (size_t i = namePrefix.size(); i < name.size(); ++i)
            suffix = suffix && isSuffixChar(name[i]);
        if (!suffix || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                  FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        if (ticksOf(now) - ticksOf(found.ftLastWriteTime) <= kStaleStray)
            continue;
        // Opened with no sharing, which fails while any other handle is
        // open on it, and removed when this one closes.
        HANDLE h = CreateFileW((base + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Windows refuses to replace a file that another process holds open at that
// moment (another run replacing it too, a virus scanner, an editor): such a
// refusal passes, so the replace is tried again for up to a second.
int replaceFile(const std::string &temporary, const std::string &target) {
    const std::wstring from = widePath(temporary.c_str()), to = widePath(target.c_str());
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            break;
        Sleep(10);
    }
    return errnoOf(error);
}

void releaseHold(int) {}

// --- Ctrl-C --------------------------------------------------------------------

namespace {

// The handler runs on a thread of its own: the section keeps it from
// meeting a file half made or half put in place.
CRITICAL_SECTION section;
std::atomic<bool> handlerInstalled(false);
const int kSlots = 8;
std::atomic<wchar_t *> slots[kSlots];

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
    EnterCriticalSection(&section);
    for (int i = 0; i < kSlots; ++i) {
        const wchar_t *name = slots[i].load();
        if (name)
            DeleteFileW(name);
    }
    // At once, with no clean-up that could wait on the main thread: a
    // stopped conversion has failed.
    TerminateProcess(GetCurrentProcess(), 1);
    return TRUE;
}

} // namespace

void holdSignals() {
    if (handlerInstalled)
        EnterCriticalSection(&section);
}

void releaseSignals() {
    if (handlerInstalled)
        LeaveCriticalSection(&section);
}

int registerTemporary(const std::string &name) {
    const std::wstring wide = widePath(name.c_str());
    wchar_t *copy = new (std::nothrow) wchar_t[wide.size() + 1];
    if (!copy)
        return -1;
    wide.copy(copy, wide.size());
    copy[wide.size()] = L'\0';
    for (int i = 0; i < kSlots; ++i) {
        wchar_t *empty = nullptr;
        if (slots[i].compare_exchange_strong(empty, copy))
            return i;
    }
    delete[] copy;
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots)
        delete[] slots[slot].exchange(nullptr);
}

void removeTemporaryOutputsOnSignals() {
    InitializeCriticalSection(&section);
    handlerInstalled = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}
