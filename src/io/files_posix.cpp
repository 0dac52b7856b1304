#include "io/files.h"
#include "io/path.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

FileInfo infoOf(const struct stat &st) {
    FileInfo info;
    info.kind = S_ISREG(st.st_mode)   ? kRegularFile
                : S_ISDIR(st.st_mode) ? kFolder
                                      : kOtherFile;
    info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    info.id.device = static_cast<uint64_t>(st.st_dev);
    info.id.file = static_cast<uint64_t>(st.st_ino);
    info.id.known = true;
    return info;
}

} // namespace

FileInfo fileInfo(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? infoOf(st) : FileInfo();
}

std::FILE *openForReading(const char *path, FileInfo &info) {
    // O_NONBLOCK changes nothing for the read of a regular file, so it
    // stays; the open file is checked again, since it is what is read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    std::FILE *stream = fstat(fd, &st) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!stream) {
        close(fd);
        return nullptr;
    }
    info = infoOf(st);
    return stream;
}

std::FILE *openFile(const char *path, const char *mode) { return std::fopen(path, mode); }

void setStreamMode(std::FILE *, bool) {}

bool isDeviceName(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0)
        return false; // a name to create
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    // A link: judged by where it leads, hop by hop (/dev/stdout leads to
    // /proc/self/fd/1, whatever that is at the moment).
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (at.compare(0, 5, "/dev/") == 0 || at.compare(0, 6, "/proc/") == 0)
            return true;
        if (lstat(at.c_str(), &st) != 0)
            return false;
        if (!S_ISLNK(st.st_mode))
            return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        char link[4096];
        const ssize_t length = readlink(at.c_str(), link, sizeof link - 1);
        if (length <= 0)
            return false;
        const std::string to(link, static_cast<size_t>(length));
        at = to[0] == '/' ? to : folderOf(at) + "/" + to;
    }
    return false;
}

bool sameEntryName(const std::string &a, const std::string &b) {
    // POSIX names are bytes: equal only when every byte is.
    return a.compare(nameStart(a), std::string::npos, b, nameStart(b), std::string::npos) == 0;
}

bool removeFile(const char *path) { return std::remove(path) == 0; }
