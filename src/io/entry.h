// The entry of every executable: each program's main.cpp names its own
// program record with QUARVO_ENTRY, which defines main, or on Windows wmain
// with the wide command line turned into the tool's own paths (WTF-8, so
// that every file name Windows can hold arrives whole, not squeezed into
// the ANSI code page). The entry makes the run remove its temporary files
// when it is stopped, reads once what the environment asks of the run's
// outputs, then calls the program. io knows no program: the program hands
// itself down.
#ifndef QUARVO_IO_ENTRY_H
#define QUARVO_IO_ENTRY_H

#include "io/output_file.h"

struct Program {
    // The program itself; its result is the exit status. outputRules is for
    // every file the run writes (OutputSet::rules, openOutput).
    int (*main)(int argc, char **argv, const OutputRules &outputRules);
    // What it says, on its own stream, when the command line cannot be had
    // (Windows: no memory for the arguments' conversion); status 1.
    const char *noMemory;
    bool messagesOnStandardError; // else on standard output, as the classic programs
};

// The entry's work; QUARVO_ENTRY calls it.
int runEntry(int argc, char **argv, const Program &program);

#if defined(_WIN32)
int runWideEntry(int argc, wchar_t **argv, const Program &program);
#define QUARVO_ENTRY(program)                                                                      \
    int wmain(int argc, wchar_t **argv) { return runWideEntry(argc, argv, program); }
#else
#define QUARVO_ENTRY(program)                                                                      \
    int main(int argc, char **argv) { return runEntry(argc, argv, program); }
#endif

#endif
