/*
 * Turns an outcome's status into one console message built around its path, and prints nothing for
 * kOk; the caller's noMemory text serves kNoMemory alone.
 */
#include "cli/messages.h"
#include "io/console.h"

void sayFailure(const Outcome &outcome, const char *noMemory) {
    // An outcome without a path prints as an empty one, so sayPath always gets a string.
    const char *path = outcome.path ? outcome.path : "";
    switch (outcome.status) {
    case kOk:
        return;
    case kCannotOpen:
        sayPath("Unable to open ", path, "\n");
        return;
    case kNotValid:
        sayPath("", path, " is not a valid file\n.");
        return;
    case kCannotRead:
        sayPath("Unable to read ", path, "\n.");
        return;
    case kNoMemory:
        sayPath(noMemory, path, "\n.");
        return;
    case kCannotCreate:
        sayPath("Unable to create ", path, "\n.");
        return;
    case kCannotWrite:
        sayPath("Unable to write ", path, "\n.");
        return;
    case kSameFile:
        sayPath("", path, " is the input file: the output would replace it\n.");
        return;
    }
}
