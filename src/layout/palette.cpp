// One palette for a set of images (--make-palette): not a layout of its own
// but a run for the images of one, whose palettes it is made to fill.
#include "layout/run.h"
#include "output/palette_writer.h"

#include <string>
#include <vector>

namespace {

// Writes one palette that covers every input, ordered by its colours'
// lightness and hue (never by the inputs' order), reduced when together
// they have more colours than it holds and --reduce is given.
int runMakePalette(const LayoutJob &job) {
    const Outputs outputs = outputsOf(job, kPaletteForms, kPaletteFormCount, true);
    const int refused = refusedOutputs(outputs, job.header);
    if (refused >= 0)
        return refused;
    std::vector<uint32_t> histogram(kSaturnColours, 0);
    for (const char *input : job.inputs) {
        // One image at a time: only its colours are kept.
        PngImage png;
        if (!readImage(input, outputs, png))
            return kFailure;
        Buffer words;
        TransparencyCounts counts;
        if (!sourceWords(sourceOf(png), job.transparency, words, counts)) {
            complainAbout(input, "not enough memory");
            return kFailure;
        }
        addWordsToHistogram(words.words(), png.pixels.count(), histogram.data());
    }
    const ColourFormat format = job.format;
    // The palette is for the images of the job's layout: it holds what
    // theirs do.
    const unsigned room = job.layout->paletteRoom(job).colours;
    const unsigned colours = histogramColours(histogram.data());
    const char *output = outputs.data.c_str();
    if (colours > room && !job.reduce) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the images have %u colours together; %s holds %u besides the transparent "
                      "pixel: give --reduce to reduce them",
                      colours, formatName(format), room);
        complainAbout(output, text);
        return kFailure;
    }
    const unsigned most = job.colours ? job.colours : room;
    uint16_t chosen[kMostPaletteEntries];
    unsigned count = 0;
    ColourErrors errors;
    if (!makeSharedPalette(histogram.data(), most, chosen, count, errors)) {
        complainAbout(output, "not enough memory");
        return kFailure;
    }
    MadePalette palette;
    palette.words.assign(paletteSizeOf(format), 0);
    for (unsigned i = 0; i < count; ++i)
        palette.words[i + 1] = static_cast<uint16_t>(chosen[i] | 0x8000);

    // The preview: a swatch of the entries, 16 a row, each 8 x 8 pixels.
    Buffer preview;
    if (job.previewPath &&
        !drawPreview(
            output, 16 * 8, palette.words.size() / 16 * 8, job.scale,
            [&](uint32_t x, uint32_t y) { return palette.words[(y / 8) * 16 + x / 8]; }, preview))
        return kFailure;
    const size_t others = job.inputs.size() - 1;
    const std::string madeOf =
        job.inputs[0] +
        (others ? " and " + plural(others, "other image", "other images") : std::string());
    const int status =
        writeRun(outputs, kPaletteForms, kPaletteFormCount, palette, madeOf.c_str(), preview);
    if (status == kSuccess && job.verbose) {
        ColourReport report;
        report.reduced = colours > count;
        report.errors = errors;
        complainAbout(output, "a palette of " + plural(count, "colour", "colours") + " for " +
                                  plural(job.inputs.size(), "image", "images") + "; " +
                                  formatName(format) + ", " +
                                  plural(palette.words.size(), "entry", "entries") +
                                  reductionText(report, false));
    }
    return status;
}

} // namespace

extern const Layout kPaletteLayout;
const Layout kPaletteLayout = {
    "palette",
    "make-palette",
    "--make-palette -f 4bit|8bit -o FILE [OPTION]... IMAGE.png...",
    "",
    "",
    nullptr,
    0,
    true,
    "missing input files: give the PNG images the palette is for",
    nullptr,
    nullptr,
    runMakePalette,
};
