#include "io/files.h"
#include "io/path.h"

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

bool sameEntryName(const std::string &a, const std::string &b) {
    // POSIX names are bytes: equal only when every byte is.
    return a.compare(nameStart(a), std::string::npos, b, nameStart(b), std::string::npos) == 0;
}

bool removeFile(const char *path) { return std::remove(path) == 0; }
