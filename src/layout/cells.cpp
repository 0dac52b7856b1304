// The cells layout: a VDP2 scroll screen of characters and a map of pattern
// name data.
#include "layout/cells.h"
#include "layout/run.h"
#include "output/background_writer.h"

#include <string>
#include <vector>

namespace {

const char *const kCharWords[] = {"1x1", "2x2", nullptr};
const char *const kPndWords[] = {"1", "2", nullptr};
const char *const kAuxWords[] = {"0", "1", nullptr};
const char *const kPlaneWords[] = {"1x1", "2x1", "2x2", nullptr};
const PlaneSize kPlanes[] = {kPlane1x1, kPlane2x1, kPlane2x2};
const char *const kMapWords[] = {"pages", "rows", nullptr};
const MapLayout kMapLayouts[] = {kMapPages, kMapRows};

const LayoutOption kCellOptions[] = {
    {"char", kWord, kCharWords, 0, 0, "give 1x1 or 2x2"},
    {"pnd", kWord, kPndWords, 0, 0, "give 1 or 2 words an entry"},
    {"aux", kWord, kAuxWords, 0, 0, "give 0 or 1"},
    {"no-flip", kFlag, nullptr, 0, 0, ""},
    {"no-dedup", kFlag, nullptr, 0, 0, ""},
    {"char-base", kAddress, nullptr, 0x20, 0,
     "give a VRAM address, decimal or 0x hexadecimal, a multiple of 0x20"},
    {"palette-base", kNumber, nullptr, 0, 127, "give a palette number from 0 to 127"},
    {"max-palettes", kNumber, nullptr, 1, 128, "give a number from 1 to 128"},
    {"plane", kWord, kPlaneWords, 0, 0, "give 1x1, 2x1 or 2x2 pages"},
    {"map", kWord, kMapWords, 0, 0, "give pages or rows"},
    {"layer", kText, nullptr, 1, 0, "give a tile layer's name"},
    {"all-tiles", kFlag, nullptr, 0, 0, ""},
};

const char kCellsHelp[] =
    "Cells (--layout=cells):\n"
    "      --char=1x1|2x2     characters of one cell or 2 x 2 cells (default 1x1)\n"
    "      --pnd=1|2          pattern name data words an entry (default 1)\n"
    "      --aux=0|1          1-word data's auxiliary mode (default 0; 1: no flips)\n"
    "      --no-flip          store mirrored repeats again\n"
    "      --no-dedup         store every character, repeats and blanks too\n"
    "      --char-base=ADDR   the VRAM address the characters go to (default 0)\n"
    "      --palette-base=N   the first palette's number (a bank for bitmaps)\n"
    "      --max-palettes=N   4bit: at most N palettes of 16 (default 128)\n"
    "      --plane=1x1|2x1|2x2\n"
    "                         pages a plane (default: the smallest that does)\n"
    "      --map=pages|rows   the map in VDP2's pages and planes (default), or\n"
    "                         row by row at the image's own size\n"
    "                         (several inputs: one character set, a map each)\n"
    "      --layer=NAME       a Tiled map's tile layer to write (repeatable;\n"
    "                         default: every tile layer)\n"
    "      --all-tiles        store every tile of a Tiled map's tile sets\n";

} // namespace

CellRules cellRulesOf(const LayoutJob &job) {
    CellRules rules;
    rules.format = job.format;
    rules.transparency = job.transparency;
    if (const OptionValue *v = job.option("char"))
        rules.cells = v->number + 1;
    if (const OptionValue *v = job.option("pnd"))
        rules.words = v->number + 1;
    if (const OptionValue *v = job.option("aux"))
        rules.aux = v->number;
    rules.flips = !job.option("no-flip");
    rules.dedup = !job.option("no-dedup");
    if (const OptionValue *v = job.option("char-base"))
        rules.charBase = v->number;
    if (const OptionValue *v = job.option("palette-base"))
        rules.paletteBase = v->number;
    if (const OptionValue *v = job.option("max-palettes"))
        rules.maxPalettes = v->number;
    if (const OptionValue *v = job.option("plane"))
        rules.plane = kPlanes[v->number];
    if (const OptionValue *v = job.option("map"))
        rules.layout = kMapLayouts[v->number];
    return rules;
}

namespace {

bool checkCells(const LayoutJob &job, std::string &why) {
    if (job.option("aux") && cellRulesOf(job).words == 2) {
        why = "option '--aux' is for 1-word pattern name data: not with '--pnd=2'";
        return false;
    }
    if (job.option("plane") && cellRulesOf(job).layout == kMapRows) {
        why = "option '--plane' is for a map of pages: not with '--map=rows'";
        return false;
    }
    if (!isLevelPath(job.inputs.empty() ? "" : job.inputs[0]))
        for (const char *option : {"layer", "all-tiles"})
            if (job.option(option)) {
                why = std::string("option '--") + option + "' is for a Tiled map (.tmx, .tmj or .json): not with " +
                      "a PNG image";
                return false;
            }
    // 4bit characters take a palette of 16 from 0 to 127; 8bit ones a bank
    // of 256 colours.
    return paletteBaseFits(job, job.format == kFormat4Bit, why);
}

} // namespace

PaletteRoom cellsPaletteRoom(const LayoutJob &job) {
    PaletteRoom room;
    room.colours = coloursHeld(job.format, false);
    const unsigned maxPalettes = cellRulesOf(job).maxPalettes;
    room.givenEntries = job.format == kFormat8Bit ? 256 : 16 * maxPalettes;
    if (room.givenEntries > 256)
        room.held = "--max-palettes=" + std::to_string(maxPalettes) + " palettes of 16 hold";
    else
        room.held =
            std::string(formatName(job.format)) + "'s " + std::to_string(room.givenEntries) +
            (job.format == kFormat4Bit ? " (give --max-palettes for more palettes of 16)" : "");
    return room;
}

namespace {

// "--pnd=2, --aux=1 or --char=2x2": the options whose window of 1-word
// data is wider than this one's.
std::string widerWindows(const CellRules &rules) {
    std::vector<std::string> options = {"--pnd=2"};
    if (rules.aux == 0)
        options.push_back("--aux=1");
    if (rules.cells == 1)
        options.push_back("--char=2x2");
    std::string text;
    for (size_t i = 0; i < options.size(); ++i)
        text += (i == 0 ? "" : i + 1 == options.size() ? " or " : ", ") + options[i];
    return text;
}

} // namespace

bool saidCells(const char *path, CellResult result, const PngImage &png, const CellRules &rules,
               const char *paletteFile, CellImage &cells) {
    char text[400];
    switch (result) {
    case kCellsMade:
        return true;
    case kCellsTooManyColours:
        std::snprintf(text, sizeof text,
                      "%u colours; 8bit holds 255 besides the transparent pixel: give --reduce to "
                      "reduce them",
                      cells.colours);
        break;
    case kCellsColourMissing:
        complainAbout(path, missingColourText(png, cells.report, paletteFile,
                                              *rules.colours.palette, paletteSizeOf(rules.format)));
        return false;
    case kCellsCharacterColours:
        std::snprintf(text, sizeof text,
                      "a character of %u colours; 4bit holds 15 in a character's palette besides "
                      "the transparent pixel: give --reduce to reduce the image's colours to one "
                      "palette",
                      cells.mostColours);
        break;
    case kCellsTooManyPalettes:
        std::snprintf(
            text, sizeof text,
            "its characters need %u palettes of 16; --max-palettes allows %u: give --reduce "
            "to reduce the image's colours to one palette",
            cells.palettesNeeded, rules.maxPalettes);
        break;
    case kCellsPaletteNumbers:
        std::snprintf(text, sizeof text,
                      "its %u palettes from --palette-base=%u pass palette 127: give a lower base",
                      cells.palettes, rules.paletteBase);
        break;
    case kCellsPaletteHighBits:
        std::snprintf(text, sizeof text,
                      "its palettes %u to %u do not share their high three bits, which 1-word "
                      "pattern name data takes from the register: give --pnd=2, or a "
                      "--palette-base that keeps them within 16",
                      rules.paletteBase, rules.paletteBase + cells.palettes - 1);
        break;
    case kCellsPastVram:
        std::snprintf(text, sizeof text,
                      "its characters from --char-base=0x%X end at 0x%llX, past VDP2's 512 KiB of "
                      "video memory",
                      static_cast<unsigned>(rules.charBase),
                      static_cast<unsigned long long>(cells.vramEnd));
        break;
    case kCellsPastWindow:
        // The window counts character numbers, 0x20 bytes of VRAM each.
        std::snprintf(text, sizeof text,
                      "its %u characters from --char-base=0x%X pass one window of 1-word pattern "
                      "name data (%u KiB of VRAM, %u characters of %u bytes): give %s",
                      cells.characters, static_cast<unsigned>(rules.charBase),
                      windowCharacters(rules) * 0x20 / 1024,
                      windowCharacters(rules) * 0x20 / cells.characterBytes, cells.characterBytes,
                      widerWindows(rules).c_str());
        break;
    case kCellsTooLarge:
        if (rules.layout == kMapRows)
            std::snprintf(text, sizeof text,
                          "%lu x %lu pixels: a map of rows holds at most 65535 x 65535 characters",
                          static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height));
        else
            // A map of rows holds what no plane can: a game copies the rows
            // that show into a page as it scrolls.
            std::snprintf(text, sizeof text, "%lu x %lu pixels: 2 x 2 planes%s cannot hold the image: give %s",
                          static_cast<unsigned long>(png.width), static_cast<unsigned long>(png.height),
                          rules.plane == kPlaneAuto ? "" : " of the --plane given",
                          rules.plane == kPlaneAuto ? "--map=rows" : "a larger --plane, or --map=rows");
        break;
    case kCellsNoMemory:
        std::snprintf(text, sizeof text, "not enough memory");
        break;
    }
    complainAbout(path, text);
    return false;
}

namespace {

bool makeCellData(const char *path, const PngImage &png, const CellRules &rules,
                  const char *paletteFile, CellImage &cells) {
    return saidCells(path, makeCells(sourceOf(png), rules, cells), png, rules, paletteFile, cells);
}

// What the image's size alone decides, judged before its pixels are
// decoded (the PNG decoder asks once it has read the size).
struct SizeJudge {
    const char *path;
    const CellRules *rules;
    const PngImage *png; // its size, as the file's header gives it
};

bool sizeFits(uint32_t width, uint32_t height, const void *context) {
    const SizeJudge &judge = *static_cast<const SizeJudge *>(context);
    CellImage cells;
    return saidCells(judge.path, cellsFit(width, height, *judge.rules, cells), *judge.png,
                     *judge.rules, nullptr, cells);
}

} // namespace

std::string mapText(const CellMap &map) {
    char text[160];
    if (map.layout == kMapRows)
        std::snprintf(text, sizeof text, "a map of %lu x %lu in rows", static_cast<unsigned long>(map.mapWidth),
                      static_cast<unsigned long>(map.mapHeight));
    else
        std::snprintf(text, sizeof text, "a map of %lu x %lu in %lu %s of %s pages",
                      static_cast<unsigned long>(map.mapWidth), static_cast<unsigned long>(map.mapHeight),
                      static_cast<unsigned long>(map.planes), map.planes == 1 ? "plane" : "planes",
                      map.plane == kPlane2x2 ? "2 x 2" : map.plane == kPlane2x1 ? "2 x 1" : "1 x 1");
    return text;
}

std::string characterText(const CellImage &cells, uint64_t covered) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%llu characters of %u x %u covered, %lu stored with character 0 (%lu exact and %lu "
                  "mirrored repeats removed); ",
                  static_cast<unsigned long long>(covered), 8 * cells.rules.cells, 8 * cells.rules.cells,
                  static_cast<unsigned long>(cells.characters), static_cast<unsigned long>(cells.exactRepeats),
                  static_cast<unsigned long>(cells.mirroredRepeats));
    return text;
}

std::string colourText(const CellImage &cells, const char *paletteFile, bool given) {
    const CellRules &rules = cells.rules;
    return plural(cells.colours, "colour", "colours") + "; " +
           (rules.format == kFormatRgb ? std::string("rgb")
                                       : paletteChoiceText(rules.format, cells.verdict, paletteFile) + ", " +
                                             plural(cells.palettes, "palette", "palettes") +
                                             reductionText(cells.report, given));
}

int finishCells(const LayoutJob &job, const Outputs &outputs, const CellImage &cells, const char *what,
                const char *input, std::vector<Buffer> previews) {
    if (cells.vramBytes() > kVdp2MemoryBytes) {
        // Maps of rows are not in video memory: only the characters and the
        // maps of pages are counted.
        bool pages = false;
        for (const CellMap &map : cells.maps)
            pages = pages || map.layout == kMapPages;
        char text[200];
        std::snprintf(text, sizeof text,
                      "warning: its characters%s %llu bytes, more than VDP2's 512 KiB of "
                      "video memory",
                      !pages ? " are" : cells.maps.size() == 1 ? " and map are" : " and maps are",
                      static_cast<unsigned long long>(cells.vramBytes()));
        complainAbout(what, text);
    }
    if (job.previewPath)
        for (const CellMap &map : cells.maps) {
            Buffer preview;
            if (!drawPreview(what, map.width, map.height, job.scale,
                             [&](uint32_t x, uint32_t y) { return cellsPixelWord(cells, map, x, y); }, preview))
                return kFailure;
            previews.push_back(std::move(preview));
        }
    return writeRun(outputs, kCellForms, kCellFormCount, cells, input, previews, job.palettePath);
}

namespace {

int runOneImage(const LayoutJob &job) {
    const char *input = job.inputs[0];
    CellRules rules = cellRulesOf(job);
    RunStart start;
    const SizeJudge judge = {input, &rules, &start.png};
    const int refused =
        startRun(job, outputsOf(job, kCellForms, kCellFormCount, job.format != kFormatRgb),
                 cellsPaletteRoom(job), {sizeFits, &judge}, start);
    if (refused >= 0)
        return refused;
    rules.colours = colourRulesOf(job, start.given());
    CellImage cells;
    if (!makeCellData(input, start.png, rules, job.palettePath, cells))
        return kFailure;
    start.png = PngImage();
    const int status = finishCells(job, start.outputs, cells, input, input);
    if (status == kSuccess && job.verbose) {
        const CellMap &one = cells.maps[0];
        char sizes[200];
        std::snprintf(sizes, sizeof sizes, "%lu x %lu pixels, padded to %lu x %lu; ",
                      static_cast<unsigned long>(one.imageWidth), static_cast<unsigned long>(one.imageHeight),
                      static_cast<unsigned long>(one.width), static_cast<unsigned long>(one.height));
        complainAbout(input, sizes + characterText(cells, one.covered) +
                                 colourText(cells, job.palettePath, start.paletteGiven) + "; " + mapText(one) +
                                 "; " + plural(cells.vramBytes(), "byte", "bytes") + " of VRAM");
    }
    return status;
}

// One image, a set of them, or a level.
int runCells(const LayoutJob &job) {
    size_t levels = 0;
    for (const char *input : job.inputs)
        levels += isLevelPath(input);
    if (levels && levels < job.inputs.size())
        return usageFailure("a set is of PNG images or of Tiled maps, not both: give one kind");
    if (levels)
        return runLevel(job);
    return job.inputs.size() > 1 ? runCellSet(job) : runOneImage(job);
}

} // namespace

extern const Layout kCellsLayout;
const Layout kCellsLayout = {
    "cells",
    nullptr,
    "-l cells [OPTION]... -o SET.bin INPUT.png... | MAP.tmx...",
    "VDP2 cells and a map",
    kCellsHelp,
    kCellOptions,
    sizeof kCellOptions / sizeof kCellOptions[0],
    true,
    "missing input file: give a PNG image or a Tiled map",
    checkCells,
    cellsPaletteRoom,
    runCells,
};
