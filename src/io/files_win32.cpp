#include "io/files.h"
#include "io/wide.h"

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

FileInfo fileInfo(const char *path) {
    const std::wstring name = widePath(path);
    // No access asked for: the status of any file, a folder or a device,
    // without opening it for reading or writing.
    HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileInfo();
    const FileInfo info = infoOf(handle);
    CloseHandle(handle);
    return info;
}

std::FILE *openForReading(const char *path, FileInfo &info) {
    std::FILE *stream = _wfopen(widePath(path).c_str(), L"rb");
    if (!stream)
        return nullptr;
    info = infoOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    return stream;
}

std::FILE *openFile(const char *path, const char *mode) {
    const std::wstring wideMode = widePath(mode);
    return _wfopen(widePath(path).c_str(), wideMode.c_str());
}

bool removeFile(const char *path) { return _wremove(widePath(path).c_str()) == 0; }
