// The classic programs' texts for what went wrong, all in one place, on
// standard output as the programs have always printed them.
#ifndef QUARVO_CLI_MESSAGES_H
#define QUARVO_CLI_MESSAGES_H

#include "io/status.h"

// Prints the message of a failure: "Unable to open %s\n", "%s is not a
// valid file\n.", "Unable to read %s\n.", "Unable to create %s\n.",
// "Unable to write %s\n.", "%s is the input file: the output would replace
// it\n."; for memory, noMemory and the path ("Not enough memory to convert
// %s\n.").
void sayFailure(const Outcome &outcome, const char *noMemory);

#endif
