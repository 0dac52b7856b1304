#include "io/files.h"
#include "io/path.h"
#include "io/wide.h"

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// Longer names than this are given in the extended-length form: MAX_PATH
// (260 with the terminating zero) less room for what CreateDirectory needs,
// so that a temporary name a few characters longer than its target is safe
// too.
const size_t kLongestPlainPath = 240;

FileInfo infoOf(HANDLE handle) {
    FileInfo info;
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data))
        return info;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        info.kind = kOtherFile;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = kFolder;
    else
        info.kind = kRegularFile;
    info.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.id.device = data.dwVolumeSerialNumber;
    info.id.file = (uint64_t(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.id.known = true;
    return info;
}

} // namespace

std::wstring widePath(const char *path) {
    size_t count = 0;
    uint16_t *units = wtf8ToUtf16(path, std::strlen(path), &count);
    if (!units)
        return std::wstring();
    std::wstring name(reinterpret_cast<const wchar_t *>(units), count);
    std::free(units);
    if (name.size() < kLongestPlainPath)
        return name;
    const DWORD room = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (room == 0)
        return name;
    std::wstring full(room, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), room, &full[0], nullptr);
    if (length == 0 || length >= room)
        return name;
    full.resize(length);
    if (full.size() < kLongestPlainPath)
        return name;
    const std::u16string extended =
        extendedLengthPath(std::u16string(full.begin(), full.end()));
    return std::wstring(extended.begin(), extended.end());
}

int errnoOf(unsigned long error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
        return EBUSY;
    default:
        return EIO;
    }
}

FileInfo fileInfo(const char *path) {
    const std::wstring name = widePath(path);
    // No access asked for: the status of any file, a folder or a device,
    // without opening it for reading or writing.
    HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError()); // the reason, for the message
        return FileInfo();
    }
    const FileInfo info = infoOf(handle);
    CloseHandle(handle);
    return info;
}

std::FILE *openForReading(const char *path, FileInfo &info) {
    std::FILE *stream = _wfopen(widePath(path).c_str(), L"rb");
    if (!stream)
        return nullptr; // errno says why
    info = infoOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    return stream;
}

std::FILE *openFile(const char *path, const char *mode) {
    const std::wstring wideMode = widePath(mode);
    return _wfopen(widePath(path).c_str(), wideMode.c_str());
}

bool removeFile(const char *path) { return _wremove(widePath(path).c_str()) == 0; }

void setStreamMode(std::FILE *stream, bool textMode) {
    std::fflush(stream);
    _setmode(_fileno(stream), textMode ? _O_TEXT : _O_BINARY);
}

bool isDeviceName(const char *path) {
    const std::string text = path;
    if (text.compare(0, 4, "\\\\.\\") == 0 || text.compare(0, 4, "//./") == 0)
        return true;
    // The name before its first dot, without trailing spaces, in any case.
    std::string stem = text.substr(nameStart(text));
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':'))
        stem.pop_back();
    for (char &c : stem)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : devices)
        if (stem == device)
            return true;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] >= '1' && stem[3] <= '9')
        return true;
    const FileInfo info = fileInfo(path);
    return info.kind == kOtherFile;
}

namespace {

// The name of the file a path ends in, as Windows stores it: after
// GetFullPathNameW, which drops the trailing dots and spaces that Windows
// drops from a name; a \\?\ path, which keeps them, as it is.
std::wstring storedName(const std::string &path) {
    std::wstring wide = widePath(path.c_str());
    if (wide.compare(0, 4, L"\\\\?\\") != 0) {
        const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (room) {
            std::wstring full(room, L'\0');
            const DWORD length = GetFullPathNameW(wide.c_str(), room, &full[0], nullptr);
            if (length && length < room) {
                full.resize(length);
                wide = full;
            }
        }
    }
    const size_t slash = wide.find_last_of(L"\\/");
    return slash == std::wstring::npos ? wide : wide.substr(slash + 1);
}

} // namespace

bool sameEntryName(const std::string &a, const std::string &b) {
    // Case is folded by the system's own table, as NTFS compares names:
    // \u00C4 and \u00E4 are one name, \u00DF and \u1E9E two.
    const std::wstring x = storedName(a), y = storedName(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}
