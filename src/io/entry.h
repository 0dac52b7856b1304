// The entry of every executable, written once: main, or on Windows wmain
// with the wide command line turned into the tool's own paths (WTF-8, so
// that every file name Windows can hold arrives whole, not squeezed into the
// ANSI code page). It makes the run remove its temporary files when it is
// stopped, then calls the program's own quarvoMain.
#ifndef QUARVO_IO_ENTRY_H
#define QUARVO_IO_ENTRY_H

// Each program defines it; its result is the exit status.
int quarvoMain(int argc, char **argv);

#endif
