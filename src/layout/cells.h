// The cells layout (layout/cells.cpp): the rules its options make, and what
// its runs share: a run of one image, of a set of images (cell_sets.cpp)
// and of a level.
#ifndef QUARVO_LAYOUT_CELLS_H
#define QUARVO_LAYOUT_CELLS_H

#include "convert/cells.h"
#include "layout/layout.h"
#include "layout/run.h"

#include <string>
#include <vector>

// The cell rules of a job: the format, the transparency and the cells'
// options (the colours are the run's to add).
CellRules cellRulesOf(const LayoutJob &job);

// What the palettes of cells hold under the job's choices.
PaletteRoom cellsPaletteRoom(const LayoutJob &job);

// Says why the cells could not be made, where result says they were not,
// about path: png gives the pixels a missing colour is named by and the
// size a map too large is; false after the message.
bool saidCells(const char *path, CellResult result, const PngImage &png, const CellRules &rules,
               const char *paletteFile, CellImage &cells);

// -v's pieces: "a map of 40 x 28 in 1 plane of 1 x 1 pages"; "1120
// characters of 8 x 8 covered, 76 stored with character 0 (...); "; the
// colours and palettes.
std::string mapText(const CellMap &map);
std::string characterText(const CellImage &cells, uint64_t covered);
std::string colourText(const CellImage &cells, const char *paletteFile, bool given);

// What every run of cells does once they are made: the warning past VDP2's
// memory (about what), each map's preview (after the previews given, which
// the run drew first), the files written and put in place (input named in
// their comments); the exit status.
int finishCells(const LayoutJob &job, const Outputs &outputs, const CellImage &cells, const char *what,
                const char *input, std::vector<Buffer> previews = std::vector<Buffer>());

// A name as a map's: every byte outside A-Z, a-z, 0-9 and _ made _, so that
// it is a file name's part and a C name's alike ("SET-" NAME ".map",
// NAME_NAME).
std::string mapNameOf(const std::string &text);

// The text with A-Z made a-z (names that some file systems, and the C
// names made of them, take for one ignoring case).
std::string lowered(const std::string &text);

// Each input's stem as a map's name (mapNameOf), in names; two that are
// one ignoring case (as some file systems take names, and as C names made
// of them would clash) are a usage error naming both inputs. -1 to go on,
// else the exit status.
int namesOfMaps(const LayoutJob &job, std::vector<std::string> &names);

// A set of images: one character set, a map of each (cell_sets.cpp).
int runCellSet(const LayoutJob &job);

// A level made in Tiled (a TMX or JSON map): one character set for its
// tile layers, a map of each, its tile table and animations (levels.cpp).
int runLevel(const LayoutJob &job);

// Whether a path names a Tiled map by its extension: .tmx, .tmj or .json,
// in any case.
bool isLevelPath(const char *path);

#endif
