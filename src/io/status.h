// What a step of a run that touches the system came to: io and the writers
// return it, and the programs turn it into their messages in one place.
#ifndef QUARVO_IO_STATUS_H
#define QUARVO_IO_STATUS_H

#include <string>
#include <vector>

enum Status {
    kOk,
    kCannotOpen,   // an input that is missing, may not be read, or is a folder
    kNotValid,     // an input that is empty, not a regular file, or 4 GiB or more
    kCannotRead,   // an input that delivered less than its size
    kNoMemory,     // the memory for the image cannot be had
    kCannotCreate, // an output that cannot be created, nor a temporary file beside it
    kCannotWrite,  // an output whose write, flush, close or rename failed
    kSameFile,     // an output that is the input itself
};

// Why an input is kNotValid.
enum InvalidInput { kValidInput, kNotARegularFile, kEmptyFile, kFileTooLarge };

// A temporary name that the placement of a set left in a folder, holding an
// old file the run did not mean to leave there.
enum LeftKind {
    kNotPutBack, // the run failed, and this old file could not be put back: its
                 // content is here only, and the run never removes it
    kNotRemoved, // a second name of an old file (or the old file after its
                 // replacement) that could not be removed
    kNewKept,    // the run failed, and this new file, where there was no old
                 // one, could not be taken away again: the set is partly new
};
struct LeftFile {
    LeftKind kind = kNotPutBack;
    const char *output = nullptr; // the output whose old file it is, as the caller named it
    std::string name;             // the name it is left under, beside that output's file
    int error = 0;                // the system's reason
};

struct Outcome {
    Status status = kOk;
    const char *path = nullptr; // the file it is about, as the caller named it
    int error = 0;              // the system's errno, where it gave one
    InvalidInput detail = kValidInput; // kNotValid: which rule the input broke
    // kCannotCreate of a file of a set: the output of the set whose temporary
    // names this one's would be (two names too long to be kept whole that
    // are alike where they are kept); null otherwise.
    const char *namesOf = nullptr;
    // The placement of a set, failed or not: the old files it left under
    // temporary names, in the order of the set. A run that succeeded with
    // some is still a success: its new files are all in place.
    std::vector<LeftFile> left;

    bool ok() const { return status == kOk; }
};

inline Outcome success() { return Outcome(); }

inline Outcome failure(Status status, const char *path, int error = 0) {
    Outcome outcome;
    outcome.status = status;
    outcome.path = path;
    outcome.error = error;
    return outcome;
}

#endif
