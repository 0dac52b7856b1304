// Writes a file the way the tool replaces its outputs: into a new file beside
// the target, created exclusively, which is renamed onto the target once it
// is whole. The least a converter that never cuts an output short can do.
#ifndef QUARVO_BENCH_REPLACE_H
#define QUARVO_BENCH_REPLACE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The new file beside target, open for writing in binary mode; its name in
// temporary (room for the target's path and 16 more bytes). Null when it
// cannot be made.
inline std::FILE *openBeside(const char *target, char *temporary, size_t room) {
    if (std::snprintf(temporary, room, "%s.new-XXXXXX", target) >= static_cast<int>(room))
        return nullptr;
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE *stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        unlink(temporary);
        return nullptr;
    }
    // Every block the caller hands over is one write, as the tool's are.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// Closes the new file and renames it onto target: false when either fails.
inline bool placeBeside(std::FILE *stream, const char *temporary, const char *target) {
    if (std::fclose(stream) != 0 || std::rename(temporary, target) != 0) {
        unlink(temporary);
        return false;
    }
    return true;
}

#endif
