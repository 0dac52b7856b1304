// Opening and closing an output file, with the failure messages both writers
// share.
#ifndef QUARVO_OUTPUT_FILE_H
#define QUARVO_OUTPUT_FILE_H

#include <cstdio>

struct OutputFile {
    std::FILE *stream; // null when the file could not be created
    const char *path;
    bool removable; // a regular file this run created or cut: safe to delete on failure
};

// Opens path with mode ("wb" or "w"). On failure prints
// "Unable to create %s\n." and returns a null stream.
OutputFile openOutput(const char *path, const char *mode);

// Closes the file. If written is false, or the flush or the close fails,
// prints "Unable to write %s\n.", deletes the partial file when that is safe,
// and returns false.
bool closeOutput(OutputFile &out, bool written);

#endif
