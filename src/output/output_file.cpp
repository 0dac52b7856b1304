#include "output/output_file.h"
#include "output/file_stat.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

// A failed write must not leave a truncated image behind that a build would
// later take as up to date, but only a regular file that this run opened may
// go: never a device such as /dev/full, and never what a symbolic link
// points at.
static bool isRemovable(std::FILE *stream, const char *path) {
    FileStat opened;
    if (!statStream(stream, opened) || !S_ISREG(opened.st_mode))
        return false;
#if defined(_WIN32)
    (void)path;
    return true;
#else
    struct stat named;
    return lstat(path, &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
#endif
}

OutputFile openOutput(const char *path, const char *mode) {
    OutputFile out = {std::fopen(path, mode), path, false};
    if (!out.stream) {
        std::printf("Unable to create %s\n.", path);
        std::fflush(stdout);
        return out;
    }
    out.removable = isRemovable(out.stream, path);
    return out;
}

bool closeOutput(OutputFile &out, bool written) {
    bool ok = written && std::fflush(out.stream) == 0 && !std::ferror(out.stream);
    ok = (std::fclose(out.stream) == 0) && ok;
    out.stream = nullptr;
    if (!ok) {
        if (out.removable)
            std::remove(out.path);
        std::printf("Unable to write %s\n.", out.path);
        std::fflush(stdout);
    }
    return ok;
}
