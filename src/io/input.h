// Loading an input file whole.
//
// Only a regular file is loaded: a folder cannot be opened as an image, and
// a pipe, a socket or a device has no size to learn and may never end, so it
// is refused before it is opened and never blocks the run. The size must fit
// the tool's 32-bit byte count.
#ifndef QUARVO_IO_INPUT_H
#define QUARVO_IO_INPUT_H

#include <cstdint>
#include <cstdio>

struct InputFile {
    std::FILE *stream;
    uint32_t size; // in bytes, never 0
};

enum OpenInputResult {
    kInputOpened,
    kInputCannotOpen, // missing, unreadable, or a folder
    kInputNotValid,   // empty, not a regular file, or 4 GiB or more
};

// Opens path for reading and learns its size.
OpenInputResult openInput(const char *path, InputFile &in);

enum ReadInputResult { kInputRead, kInputShort, kInputNoMemory };

// Reads the whole file into *bytes (from allocateImageBuffer, in.size bytes;
// released again on a short read) and closes it, whatever the result.
ReadInputResult readInput(InputFile &in, unsigned char **bytes);

#endif
