// quarvo-art's command line, in the GNU manner: options before or after the
// input, -o FILE, -oFILE, --output=FILE or --output FILE, short options
// without an argument bundled (-vH), a long option shortened to a prefix
// that names only one, and -- to end the options. The options every layout
// shares are quarvo-art's own; each layout's own are its row's
// (layout/layout.h), and are taken only with that layout.
#ifndef QUARVO_ART_OPTIONS_H
#define QUARVO_ART_OPTIONS_H

#include "layout/layout.h"

#include <cstddef>

struct ArtSettings {
    LayoutJob job;
    const Layout *run = nullptr; // the row whose run the command asks for: the job's layout's, or
                                 // that of an option that chose another (--make-palette)
};

enum ArtCommand {
    kArtRun,
    kArtHelp,       // print the help, status 0
    kArtVersion,    // print the version, status 0
    kArtUsageError, // why holds the one line that says what is wrong; status 2
};

// Parses the command line into settings. On a usage error, why holds the
// message without the program's name or a line end.
ArtCommand parseArtCommandLine(int argc, char **argv, ArtSettings &settings, char *why,
                               size_t whySize);

#endif
