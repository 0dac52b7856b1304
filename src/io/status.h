// What a step of a run that touches the system came to: io and the writers
// return it, and the programs turn it into their messages in one place.
#ifndef QUARVO_IO_STATUS_H
#define QUARVO_IO_STATUS_H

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

struct Outcome {
    Status status = kOk;
    const char *path = nullptr; // the file it is about, as the caller named it
    int error = 0;              // the system's errno, where it gave one
    InvalidInput detail = kValidInput; // kNotValid: which rule the input broke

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
