// Loading an input file whole.
//
// Only a regular file is loaded: a folder cannot be opened as an image, and
// a pipe, a socket or a device has no size to learn and may never end, so it
// is refused before it is opened and never blocks the run. The size must fit
// the tool's 32-bit byte count.
#ifndef QUARVO_IO_INPUT_H
#define QUARVO_IO_INPUT_H

#include "io/buffer.h"
#include "io/files.h"
#include "io/status.h"

#include <cstdint>
#include <cstdio>

// An input opened for reading; closed when it goes. Move-only.
struct InputFile {
    std::FILE *stream = nullptr;
    const char *path = nullptr;
    uint32_t size = 0; // in bytes, never 0 once opened
    FileId id;         // which file it is

    InputFile() = default;
    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&other) noexcept;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();
};

// A whole file in memory.
struct LoadedFile {
    Buffer storage;
    uint32_t size = 0;
    FileId id;
    const unsigned char *bytes() const { return storage.bytes(); }
};

// Opens path for reading and learns its size: kCannotOpen for a file that
// is missing, may not be read or is a folder; kNotValid for one that is
// empty, is not a regular file, or holds 4 GiB or more.
Outcome openInput(const char *path, InputFile &in);

// Reads the whole file with one read, and closes it whatever the outcome:
// kCannotRead when it delivers less than its size said, kNoMemory when its
// buffer cannot be had.
Outcome readInput(InputFile &in, LoadedFile &file);

// An output path that names the file the input was loaded from, through
// links or other names too: writing it would replace the input.
bool isInputFile(const FileId &input, const char *outputPath);

#endif
