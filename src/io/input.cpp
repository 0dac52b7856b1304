#include "io/input.h"
#include "io/buffer.h"
#include "io/files.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
typedef struct _stat64 FileStat;
#else
#include <fcntl.h>
#include <unistd.h>
typedef struct stat FileStat;
#endif

namespace {

// The verdict on what a path names, from its status.
OpenInputResult judge(const FileStat &info) {
    if (S_ISDIR(info.st_mode))
        return kInputCannotOpen;
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<uint64_t>(info.st_size) > UINT32_MAX)
        return kInputNotValid;
    return kInputOpened;
}

} // namespace

#if defined(_WIN32)
OpenInputResult openInput(const char *path, InputFile &in) {
    in.stream = nullptr;
    wchar_t *name = widePath(path);
    if (!name)
        return kInputCannotOpen;
    FileStat info;
    OpenInputResult result = _wstat64(name, &info) == 0 ? judge(info) : kInputCannotOpen;
    if (result == kInputOpened) {
        in.stream = _wfopen(name, L"rb");
        // Checked again on the open file: the name may have changed hands.
        if (!in.stream)
            result = kInputCannotOpen;
        else if (_fstat64(_fileno(in.stream), &info) != 0)
            result = kInputCannotOpen;
        else
            result = judge(info);
    }
    std::free(name);
    if (result != kInputOpened && in.stream) {
        std::fclose(in.stream);
        in.stream = nullptr;
    }
    if (result == kInputOpened)
        in.size = static_cast<uint32_t>(info.st_size);
    return result;
}
#else
OpenInputResult openInput(const char *path, InputFile &in) {
    in.stream = nullptr;
    // What the name is, before anything is opened: opening a FIFO waits for
    // a writer, and opening a device may do something.
    FileStat info;
    if (stat(path, &info) != 0)
        return kInputCannotOpen;
    OpenInputResult result = judge(info);
    if (result != kInputOpened)
        return result;
    // Without blocking, in case the name now names a FIFO after all; checked
    // again on the open file, which is what is read. O_NONBLOCK changes
    // nothing for the read of a regular file, so it stays.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return kInputCannotOpen;
    result = fstat(fd, &info) == 0 ? judge(info) : kInputCannotOpen;
    if (result == kInputOpened) {
        in.stream = fdopen(fd, "rb");
        if (!in.stream)
            result = kInputCannotOpen;
    }
    if (!in.stream) {
        close(fd);
        return result;
    }
    in.size = static_cast<uint32_t>(info.st_size);
    return kInputOpened;
}
#endif

ReadInputResult readInput(InputFile &in, unsigned char **bytes) {
    *bytes = static_cast<unsigned char *>(allocateImageBuffer(in.size));
    if (!*bytes) {
        std::fclose(in.stream);
        in.stream = nullptr;
        return kInputNoMemory;
    }
    // One read request for the whole file; a file that delivers less than
    // its size said is not an image to trust.
    const size_t got = std::fread(*bytes, 1, in.size, in.stream);
    std::fclose(in.stream);
    in.stream = nullptr;
    if (got != in.size) {
        releaseImageBuffer(*bytes);
        *bytes = nullptr;
        return kInputShort;
    }
    return kInputRead;
}
