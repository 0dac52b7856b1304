// quarvo-art's command line, in the GNU manner: options before or after the
// input, -o FILE, -oFILE, --output=FILE or --output FILE, short options
// without an argument bundled (-vH), a long option shortened to a prefix
// that names only one, and -- to end the options.
#ifndef QUARVO_ART_OPTIONS_H
#define QUARVO_ART_OPTIONS_H

#include "convert/bitmap.h"
#include "convert/cells.h"
#include "convert/sprite.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum ArtEmit { kEmitDefault, kEmitBinary, kEmitC };

// What the data is to a Saturn: VDP1 sprites, or a VDP2 scroll screen of
// cells and a map, or of a bitmap.
enum ArtLayout { kLayoutSprite, kLayoutCells, kLayoutBitmap };

struct ArtSettings {
    const char *inputPath = nullptr;
    const char *outputPath = nullptr;  // null: the input's path with .bin or .c
    ArtEmit emit = kEmitDefault;       // default: c for an output ending in .c, else binary
    ArtLayout layout = kLayoutSprite;
    SpriteRules rules;                 // the format and the transparency are every layout's
    CellRules cells;                   // --layout=cells
    BitmapRules bitmap;                // --layout=bitmap
    const char *name = nullptr;        // null: made of the output's stem
    bool header = false;
    const char *previewPath = nullptr; // null: no preview
    bool reduce = false;               // --reduce: too many colours are reduced, not refused
    unsigned colours = 0;              // --colours=N with --reduce; 0: what the palette holds
    Dither dither = kDitherNone;
    const char *palettePath = nullptr; // --palette=FILE: the palette to use
    bool makePalette = false;          // --make-palette: one palette for the inputs, nothing else
    std::vector<const char *> inputs;  // every input, the first of them inputPath
    uint32_t scale = 1;
    bool verbose = false;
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

// The colours a palette of the run holds besides the transparent pixel: the
// format's, less the end code for sprites drawn with end codes on.
unsigned paletteRoom(const ArtSettings &settings);

// Whether text is a C identifier: a letter or _, then letters, digits and _,
// and not a keyword of C or C++.
bool isCIdentifier(const char *text);

#endif
