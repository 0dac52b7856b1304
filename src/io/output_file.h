// Writing output files so that nothing is lost.
//
// A regular file (or a name that does not exist yet) is written as a new
// temporary file in the same folder, ".NAME.quarvo-XXXXXX", which replaces
// the output by a rename only once it is whole: a failed, interrupted or
// killed run leaves the old output (or the input, when the output is the
// input) as it was. The new file keeps the old one's permission bits. A
// symbolic link is followed: the file it points to is replaced and the link
// stays a link. When no temporary file can be made beside the output (a
// folder that may not be written, no inodes left, a name too long), the
// output is refused and kept: a regular file is never cut short before its
// replacement is whole. Only a device such as /dev/null or a FIFO is written
// in place.
//
// A run that is stopped by a signal (Ctrl-C, a console closed on Windows)
// removes its temporary files first; one that is killed outright leaves
// them behind, and a later run that writes the same output removes those
// that belong to no running process.
#ifndef QUARVO_IO_OUTPUT_FILE_H
#define QUARVO_IO_OUTPUT_FILE_H

#include "io/status.h"

#include <cstddef>
#include <cstdio>
#include <string>

// One output file being written. Until it is put in place it is a
// temporary file, which the OutputFile removes when it goes; so an early
// return abandons it safely. Move-only.
struct OutputFile {
    std::FILE *stream = nullptr; // open from openOutput to closeOutput
    const char *path = nullptr;  // as given, for messages
    std::string target;          // the file the temporary file replaces: path, links followed
    std::string temporary;       // the temporary file; empty when written in place
    int slot = -1;               // its place in the list of files removed on a signal
    int hold = -1;               // POSIX: keeps the temporary file locked until it is in place

    OutputFile() = default;
    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) noexcept;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();
};

// The file that writing path replaces or makes: path with its links
// followed (on Windows: path).
std::string outputTarget(const char *path);

// Opens path for writing, in binary or in text mode (where each newline is
// stored as the host's line end): kCannotCreate when it cannot be.
Outcome openOutput(const char *path, bool textMode, OutputFile &out);

// Ends the writing: written says whether everything was handed to the
// stream; then it is flushed and closed. kCannotWrite when any of that
// failed; the temporary file is then removed. The file is whole but not yet
// in place.
Outcome closeOutput(OutputFile &out, bool written);

// Puts closed files in place, one after another. When one cannot be, it and
// those not yet put in place are removed: kCannotWrite, naming that file.
Outcome placeOutputs(OutputFile *files, size_t count);

// closeOutput, then placeOutputs, for a run that writes one file.
Outcome commitOutput(OutputFile &out, bool written);

// Removes the temporary file of an output that is not to be put in place.
void abandonOutput(OutputFile &out);

// The files a run writes: all of them are written whole first, and only then
// put in place.
const size_t kMostOutputs = 4;
struct OutputSet {
    OutputFile files[kMostOutputs];
    size_t count = 0;
};

// Opens the next file of the set.
Outcome openOutputIn(OutputSet &set, const char *path, bool textMode, OutputFile **out);

// Puts every file of the set in place.
Outcome placeOutputs(OutputSet &set);

// Makes the executables remove their temporary files when a signal stops
// them (on Windows: Ctrl-C, Ctrl-Break, a closed console) instead of leaving
// them behind, and end with status 1 there; makes a file size limit a write
// error instead of a signal that kills. Called once, before the run.
void removeTemporaryOutputsOnSignals();

#endif
