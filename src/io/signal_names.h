// The list of temporary names that a signal handler removes before the run
// ends, shared by the two hosts' halves of io/output_file: each host enters
// its own form of a name (POSIX bytes, Windows wide characters) and removes
// the names it finds. The handler only reads the list, with atomic loads,
// so that it may run at any moment; the list grows as a run needs, and a
// table it has outgrown is never freed, since a handler may be reading it.
// Private to io.
#ifndef QUARVO_IO_SIGNAL_NAMES_H
#define QUARVO_IO_SIGNAL_NAMES_H

#include <atomic>
#include <cstddef>

struct SignalNameTable {
    size_t capacity;
    std::atomic<void *> *slots; // capacity entries, each a name or null
    // The smaller table this one took the place of: never freed, since a
    // handler may be reading it, and kept here so that it stays reachable
    // (a leak checker then sees it held, not lost).
    SignalNameTable *previous;
};

// Enters name (a block from malloc or new that the host made): its slot, or
// -1 when the list cannot grow.
int enterSignalName(void *name);

// Strikes the name in slot off the list and returns it, for the host to
// free; null for slot -1.
void *leaveSignalName(int slot);

// The list as it stands, for the handler.
const SignalNameTable *signalNames();

#endif
