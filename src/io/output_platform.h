// The host's half of io/output_file, one file for each kind of host:
// output_file_posix.cpp and output_file_win32.cpp. Private to io.
#ifndef QUARVO_IO_OUTPUT_PLATFORM_H
#define QUARVO_IO_OUTPUT_PLATFORM_H

#include "io/output_file.h"

#include <string>

// What an output path names, and so how it is written.
enum TargetKind {
    kNewFile,      // nothing yet: a temporary file, renamed into place
    kReplaceFile,  // a writable regular file: the same, keeping its permission bits
    kReadOnlyFile, // refused, as opening it for writing would be
    kRefused,      // a regular file that cannot be replaced safely: refused
    kInPlace,      // a device or a FIFO, written in place; or a name that cannot be written
};

struct Target {
    TargetKind kind = kInPlace;
    std::string path;         // the file to replace: the path, its links followed
    unsigned permissions = 0; // kReplaceFile: its permission bits
};

Target findTarget(const char *path);

// Where the name of a file starts in a path.
size_t nameStart(const std::string &path);

// Creates the file name, which must not exist yet, for writing, with the
// permission bits a new file gets or, for kReplaceFile, those of the target;
// on POSIX also locked, with a second descriptor in out.hold that keeps the
// lock. Sets out.stream; returns 0, or the system's error.
int createTemporary(const std::string &name, bool textMode, const Target &target,
                    OutputFile &out);

// Removes the temporary files beside a target that runs killed outright
// left behind: those whose names begin with prefix and that no running
// process holds.
void removeStrays(const std::string &prefix);

// Renames temporary over target; 0, or the system's error.
int replaceFile(const std::string &temporary, const std::string &target);

// Closes the descriptor that keeps a temporary file locked.
void releaseHold(int hold);

// The list of temporary files a signal removes. While a file is made and
// entered, or put in place and struck off, the signals wait, so that the
// handler never misses a file of this run nor meets a name that is no
// longer its own.
void holdSignals();
void releaseSignals();
int registerTemporary(const std::string &name); // its slot, or -1
void forgetTemporary(int slot);

#endif
