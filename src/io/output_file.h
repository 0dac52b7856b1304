// Writing output files so that nothing is lost.
//
// A regular file (or a name that does not exist yet) is written as a new
// temporary file in the same folder, which replaces the output by a rename
// only once it is whole: a failed, interrupted or killed run leaves the old
// output (or the input, when the output is the input) as it was. On Linux
// the temporary file has no name while it is written (O_TMPFILE); it gets
// one of the names ".NAME.quarvo-0" to ".NAME.quarvo-7" only to be renamed
// over the output (NAME the output's file name, its middle cut out when the
// name would pass the system's 255 bytes). Elsewhere, and where the file system cannot make an
// unnamed file, it has that name from the start. The new file keeps the old
// one's permission bits. A symbolic link is followed: the file it points to
// is replaced and the link stays a link. When no temporary file can be made
// beside the output (a folder that may not be written, no inodes left, a
// name too long), the output is refused and kept: a regular file is never
// cut short before its replacement is whole. Only a device such as
// /dev/null or a FIFO is written in place.
//
// The files of one run are a set, put in place together (placeOutputs):
// while a run puts its set in place, no other run puts files in the same
// folders, the ending signals wait, and every old file that the set
// replaces is kept under a temporary name of its own until the whole set is
// in place, so that a rename that fails part way puts the old files back.
// An old file that cannot be put back either stays under its temporary
// name, and the outcome says where. A caught signal leaves the whole old set
// or the whole new one; only a SIGKILL or a power loss during the placement
// can leave a mix.
//
// A run that is stopped by a signal (Ctrl-C, a console closed on Windows)
// removes its temporary files first; one that is killed outright may leave
// one behind, and a later run that writes the same output removes it when
// no running process holds it. A run never lists a folder: it tries the
// eight names of its output.
#ifndef QUARVO_IO_OUTPUT_FILE_H
#define QUARVO_IO_OUTPUT_FILE_H

#include "io/files.h"
#include "io/status.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

// One output file being written. Until it is put in place it is a
// temporary file, which the OutputFile removes when it goes; so an early
// return abandons it safely. Move-only.
struct OutputFile {
    std::FILE *stream = nullptr; // open from openOutput to closeOutput
    const char *path = nullptr;  // as given, for messages
    std::string target;          // the file the temporary file replaces: path, links followed
    std::string prefix;          // ".NAME.quarvo-" beside the target: the temporary names
    FileId folder;               // the target's folder, which is locked while the set is placed
    std::string temporary;       // the temporary file's name; empty while it has none
    bool unnamed = false;        // written as a file without a name (Linux): named only when placed
    bool standardOutput = false; // the stream is the process's standard output
    int slot = -1;               // the temporary name's place in the list a signal removes
    intptr_t hold = -1;          // POSIX: a descriptor that keeps the temporary file locked (and
                                 // an unnamed one open); Windows: unused
    // While the set is put in place: the old file, kept under a temporary
    // name of its own, and whether there was one.
    std::string kept;
    int keptSlot = -1;
    intptr_t keptHold = -1; // keeps it from being taken for a stray: a descriptor or a handle
    bool keptByRename = false; // no second link could be made: the old file itself was renamed
    bool keptStays = false;    // it could not be put back: never removed, locked while this lives
    bool hadOldFile = false, placed = false;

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

// The names a run may give its temporary files beside target, and which a
// later run tries when it removes strays: ".NAME.quarvo-0" to "-7", NAME
// being target's file name, whole when the temporary name fits the system's
// 255 bytes (NAME up to kLongestWholeName); a longer one keeps its first and
// last bytes (its extension, which tells apart the files a run names after
// one stem) with "~" for the middle cut out, each cut at a character's edge.
const unsigned kTemporaryNames = 8;
const size_t kLongestWholeName = 255 - 10; // ".", ".quarvo-" and the digit
std::string temporaryPrefix(const std::string &target);

// Whether two of a set's paths would share their temporary names (names so
// long that they are cut, alike at both ends, in one folder), which the set
// refuses when the second is opened (openOutputIn): for a program to judge
// its names before any work. first and second say which.
bool temporaryNamesShared(const std::string *paths, size_t count, size_t &first, size_t &second);

// How a run makes its temporary files. A record the program gets from the
// entry (io/entry.cpp reads the test suite's switch there, once) and hands
// to each output, never read from the environment on the way.
struct OutputRules {
    // A temporary file has its name from the start, even where one without a
    // name could be made (QUARVO_TEST_NAMED_TEMPORARIES=1): for the tests of
    // that way, which is the only one elsewhere.
    bool namedTemporaries = false;
};

// Opens path for writing, in binary or in text mode (where each newline is
// stored as the host's line end): kCannotCreate when it cannot be.
Outcome openOutput(const char *path, bool textMode, const OutputRules &rules, OutputFile &out);

// Takes the process's standard output as the output (binary mode on Windows
// unless textMode): nothing to put in place.
Outcome openStandardOutput(const char *name, bool textMode, OutputFile &out);

// Ends the writing: written says whether everything was handed to the
// stream; then it is flushed and closed. kCannotWrite when any of that
// failed; the temporary file is then removed. The file is whole but not yet
// in place.
Outcome closeOutput(OutputFile &out, bool written);

// closeOutput, then placeOutputs, for a run that writes one file.
Outcome commitOutput(OutputFile &out, bool written);

// Removes the temporary file of an output that is not to be put in place.
void abandonOutput(OutputFile &out);

// The files a run writes: all of them are written whole first, and only then
// put in place together. As many as the run needs.
struct OutputSet {
    OutputRules rules;            // how its temporary files are made: the program's, from the entry
    std::deque<OutputFile> files; // a deque, so that a file stays where it is as others are added
};

// Opens the next file of the set. A file whose temporary names would be
// those of another file of the set (two long names in one folder alike where
// they are kept) is refused with kCannotCreate, ENAMETOOLONG and namesOf
// that other file, before anything is made for it: a set needs two names a
// file.
Outcome openOutputIn(OutputSet &set, const char *path, bool textMode, OutputFile **out);

// The same for standard output.
Outcome openStandardOutputIn(OutputSet &set, const char *name, bool textMode, OutputFile **out);

// Puts every file of the set in place, all of them or none: kCannotWrite,
// naming the file that could not be, when one cannot; the old files are
// then as they were and every temporary file is removed. An old file that
// cannot be put back stays under its temporary name, and the outcome's left
// says where (kNotPutBack); so does a temporary name of an old file that
// could not be removed (kNotRemoved), after success too.
Outcome placeOutputs(OutputSet &set);

// Makes the executables remove their temporary files when a signal stops
// them (on Windows: Ctrl-C, Ctrl-Break, a closed console) instead of leaving
// them behind, and end with status 1 there; makes a file size limit a write
// error instead of a signal that kills. Called once, before the run.
void removeTemporaryOutputsOnSignals();

#endif
