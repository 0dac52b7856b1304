// fstat on an open stream, the same on POSIX and Windows (where the 64-bit
// form is needed for sizes over 2 GiB).
#ifndef QUARVO_FILE_STAT_H
#define QUARVO_FILE_STAT_H

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
typedef struct _stat64 FileStat;
inline bool statStream(std::FILE *stream, FileStat &info) {
    return _fstat64(_fileno(stream), &info) == 0;
}
#else
typedef struct stat FileStat;
inline bool statStream(std::FILE *stream, FileStat &info) {
    return fstat(fileno(stream), &info) == 0;
}
#endif

#endif
