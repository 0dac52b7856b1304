// The entry of every executable, written once: main, or on Windows wmain
// with the wide command line turned into the tool's own paths (WTF-8, so
// that every file name Windows can hold arrives whole, not squeezed into the
// ANSI code page). It makes the run remove its temporary files when it is
// stopped, reads once what the environment asks of the run's outputs, then
// calls the program's own quarvoMain.
#ifndef QUARVO_IO_ENTRY_H
#define QUARVO_IO_ENTRY_H

#include "io/output_file.h"

// Each program defines it; its result is the exit status. outputRules is
// for every file the run writes (OutputSet::rules, openOutput).
int quarvoMain(int argc, char **argv, const OutputRules &outputRules);

// Each program defines it too: says, in the program's own way and on its own
// stream, that the memory for its command line could not be had (on
// Windows, where the entry makes the tool's paths of the wide arguments).
void sayNoMemoryForCommandLine();

#endif
