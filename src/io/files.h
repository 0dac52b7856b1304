// Files by name, the same on every host. A path is held as bytes: on Windows
// in WTF-8 (see io/wide.h), turned into the wide name that the system's file
// functions take, so that every name Windows can hold can be opened. Each
// host's half is a file of its own: files_posix.cpp, files_win32.cpp.
#ifndef QUARVO_IO_FILES_H
#define QUARVO_IO_FILES_H

#include <cstdint>
#include <cstdio>

// Which file a name leads to: two names with the same id are the same file,
// whatever links lie between.
struct FileId {
    uint64_t device = 0, file = 0;
    bool known = false;
};

inline bool sameFile(const FileId &a, const FileId &b) {
    return a.known && b.known && a.device == b.device && a.file == b.file;
}

enum FileKind { kNoFile, kFolder, kRegularFile, kOtherFile };

struct FileInfo {
    FileKind kind = kNoFile;
    uint64_t size = 0;
    FileId id;
};

// What path names, links followed; kNoFile when it cannot be learnt.
FileInfo fileInfo(const char *path);

// Opens path for reading in binary mode without ever waiting (a FIFO that
// takes the place of a file must not block the run), and tells what the
// open file is. Null when it cannot be opened.
std::FILE *openForReading(const char *path, FileInfo &info);

// fopen with a path in the tool's own form; null when the file cannot be
// opened.
std::FILE *openFile(const char *path, const char *mode);

// Puts an open stream (standard output, say) into text or binary mode:
// on Windows, where text mode turns each newline into CR LF; nothing
// elsewhere.
void setStreamMode(std::FILE *stream, bool textMode);

// Whether the name as given, not followed, is no file to name others after:
// a device, a FIFO or a socket, or a link into /dev or /proc (/dev/stdout);
// on Windows also a device's name (NUL, CON, COM1, ... with any extension)
// or a \\.\ path.
bool isDeviceName(const char *path);

// remove with a path in the tool's own form; true when the file is gone.
bool removeFile(const char *path);

#if defined(_WIN32)
#include <string>
// path as the wide name that Windows' file functions take; one too long for
// them (MAX_PATH) as an absolute name in the \\?\ form, which has no such
// limit.
std::wstring widePath(const char *path);

// A Windows error (GetLastError) as the errno value that says the same, so
// that every message gives the system's reason as on other hosts.
int errnoOf(unsigned long error);
#endif

#endif
