// A set of images as cells: one character set for every input, stored once
// over them all (repeats and mirrored repeats found across the inputs), the
// palettes chosen over them all, and a map of each input beside the set,
// named by the set and the input's stem (SET-A.map).
#include "io/path.h"
#include "layout/cells.h"
#include "output/background_writer.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

std::string mapNameOf(const std::string &text) {
    std::string name = text;
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            c = '_';
    return name;
}

std::string lowered(const std::string &text) {
    std::string low = text;
    for (char &c : low)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return low;
}

int namesOfMaps(const LayoutJob &job, std::vector<std::string> &names) {
    // Each name taken, by its lowered form: a clash is one look-up,
    // whatever the number of inputs.
    std::map<std::string, size_t> taken;
    for (const char *input : job.inputs) {
        const std::string name = mapNameOf(stemOf(input));
        const auto clash = taken.emplace(lowered(name), names.size());
        if (!clash.second)
            return usageFailure(std::string("inputs ") + job.inputs[clash.first->second] + " and " + input +
                                " give one map name, '" + name +
                                "', whose map file and C names would be one: give inputs of other names");
        names.push_back(name);
    }
    return -1;
}

namespace {

// The size each input's header gives, judged before its pixels are
// decoded: its map's layout.
struct MapJudge {
    const char *path;
    const CellRules *rules;
    const PngImage *png;
};

bool mapFits(uint32_t width, uint32_t height, const void *context) {
    const MapJudge &judge = *static_cast<const MapJudge *>(context);
    CellRules rules = *judge.rules;
    rules.dedup = true; // the characters are the set's, judged together
    CellImage cells;
    return saidCells(judge.path, cellsFit(width, height, rules, cells), *judge.png, rules, nullptr, cells);
}

// The map and input of the picture's row of pixels y: the input whose
// rectangle holds it.
size_t mapOfRow(const std::vector<CellMapSource> &maps, uint32_t side, uint32_t y) {
    size_t m = 0;
    while (m + 1 < maps.size() && uint64_t(maps[m + 1].firstRow) * side <= y)
        ++m;
    return m;
}

// Why the set could not be made: a missing colour named in its input, by
// its place there; a map too large named by its input; anything else about
// the set.
bool saidSet(const LayoutJob &job, const char *set, CellResult result, const std::vector<PngImage> &pngs,
             const std::vector<CellMapSource> &maps, const CellRules &rules, CellImage &cells) {
    const uint32_t side = 8 * rules.cells;
    if (result == kCellsColourMissing) {
        const size_t m = mapOfRow(maps, side, cells.report.missingY);
        cells.report.missingY -= maps[m].firstRow * side;
        return saidCells(job.inputs[m], result, pngs[m], rules, job.palettePath, cells);
    }
    if (result == kCellsTooLarge)
        return saidCells(job.inputs[cells.tooLargeMap], result, pngs[cells.tooLargeMap], rules, job.palettePath,
                         cells);
    return saidCells(set, result, pngs[0], rules, job.palettePath, cells);
}

} // namespace

int runCellSet(const LayoutJob &job) {
    if (!job.outputPath)
        return usageFailure("a set of inputs writes one character set, named by -o: give '-o SET.bin'");
    std::vector<std::string> names;
    const int clash = namesOfMaps(job, names);
    if (clash >= 0)
        return clash;
    CellRules rules = cellRulesOf(job);
    Outputs outputs = outputsOf(job, kCellForms, kCellFormCount, job.format != kFormatRgb, names);
    const int refused = refusedOutputs(outputs, job.header);
    if (refused >= 0)
        return refused;
    const char *set = outputs.data.c_str();

    // Every input read, each judged by its size first; then the palette given.
    std::vector<PngImage> pngs(job.inputs.size());
    for (size_t i = 0; i < job.inputs.size(); ++i) {
        const MapJudge judge = {job.inputs[i], &rules, &pngs[i]};
        if (!readImage(job.inputs[i], outputs, pngs[i], SizeCheck{mapFits, &judge}))
            return kFailure;
    }
    GivenPalette palette;
    if (job.palettePath && !loadPalette(job.palettePath, job.format, cellsPaletteRoom(job), outputs, palette))
        return kFailure;
    rules.colours = colourRulesOf(job, job.palettePath ? &palette : nullptr);

    // One picture of the inputs stacked, a map's rectangle each.
    std::vector<SourceImage> sources;
    std::vector<const SourceImage *> images;
    for (const PngImage &png : pngs)
        sources.push_back(sourceOf(png));
    for (const SourceImage &source : sources)
        images.push_back(&source);
    StackedImages stack;
    CellSetSource source;
    if (!stackImages(images.data(), images.size(), rules, stack, source.maps)) {
        complainAbout(set, "not enough memory");
        return kFailure;
    }
    const SourceImage picture = stack.source();
    source.picture = &picture;
    for (size_t i = 0; i < names.size(); ++i)
        source.maps[i].name = names[i];
    CellImage cells;
    const CellResult result = makeCellSet(source, rules, cells);
    if (!saidSet(job, set, result, pngs, source.maps, rules, cells))
        return kFailure;
    stack = StackedImages();
    pngs.clear();

    // The files' comments name what the set was made of.
    const size_t others = job.inputs.size() - 1;
    const std::string madeOf = std::string(job.inputs[0]) + " and " + plural(others, "other image", "other images");
    const int status = finishCells(job, outputs, cells, set, madeOf.c_str());
    if (status == kSuccess && job.verbose) {
        std::string maps;
        uint64_t covered = 0;
        for (size_t i = 0; i < cells.maps.size(); ++i) {
            const CellMap &map = cells.maps[i];
            char sizes[120];
            std::snprintf(sizes, sizeof sizes, " (%lu x %lu pixels, ", static_cast<unsigned long>(map.imageWidth),
                          static_cast<unsigned long>(map.imageHeight));
            maps += std::string(i ? ", " : "") + map.name + sizes + mapText(map) + ")";
            covered += map.covered;
        }
        complainAbout(set, "a set of " + plural(cells.maps.size(), "map", "maps") + ": " + maps + "; " +
                               characterText(cells, covered) +
                               colourText(cells, job.palettePath, job.palettePath != nullptr) + "; " +
                               plural(cells.vramBytes(), "byte", "bytes") + " of VRAM");
    }
    return status;
}
