// Writing an output file so that nothing is lost.
//
// A regular file (or a name that does not exist yet) is written as a new
// temporary file in the same folder, ".NAME.quarvo-XXXXXX", which replaces
// the output by a rename only once it is whole: a failed, interrupted or
// killed run leaves the old output (or the input, when the output is the
// input) as it was, and at most a stray temporary file. The new file keeps
// the old one's permission bits. A symbolic link is followed: the file it
// points to is replaced and the link stays a link.
//
// Anything else is written in place: a device such as /dev/null, a FIFO, or
// a file in a folder where no temporary file may be made (then a partly
// written regular file is removed on failure, so that a build does not take
// it as up to date).
#ifndef QUARVO_IO_OUTPUT_FILE_H
#define QUARVO_IO_OUTPUT_FILE_H

#include <cstdio>

struct OutputFile {
    std::FILE *stream; // null when the file could not be created
    const char *path;  // as given, for messages
    char *target;      // the file that a temporary file replaces (from malloc)
    char *temporary;   // the temporary file, or null when written in place
    bool removable;    // written in place: a regular file this run may delete on failure
};

// Opens path for writing, in binary or in text mode (where each newline is
// stored as the host's line end). On failure prints "Unable to create %s\n."
// and returns a null stream.
OutputFile openOutput(const char *path, bool textMode);

// Finishes the file: flushes and closes it and, when it was written to a
// temporary file, puts it in place. If written is false or any step fails,
// removes what this run made, prints "Unable to write %s\n." and returns
// false.
bool commitOutput(OutputFile &out, bool written);

// Makes the executables remove a temporary output file when they are stopped
// by SIGINT, SIGTERM or SIGHUP, instead of leaving it behind. Call once, from
// main; nothing happens on Windows.
void removeTemporaryOutputOnSignals();

#endif
