// Reads a whole file with one read: the load every benchmark program shares.
#ifndef QUARVO_BENCH_LOAD_H
#define QUARVO_BENCH_LOAD_H

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

// The file's bytes (malloc) and their number, or null.
inline unsigned char *loadWhole(const char *path, size_t &size) {
    std::FILE *in = std::fopen(path, "rb");
    struct stat info;
    if (!in || fstat(fileno(in), &info) != 0)
        return nullptr;
    size = static_cast<size_t>(info.st_size);
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (bytes && std::fread(bytes, 1, size, in) != size) {
        std::free(bytes);
        bytes = nullptr;
    }
    std::fclose(in);
    return bytes;
}

#endif
