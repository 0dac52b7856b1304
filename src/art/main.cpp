// quarvo-art: PNG art into what a Saturn draws: VDP1 sprite data (16-bit
// words, or 4-bit or 8-bit pixels with a palette, cut into frames, padded to
// the widths VDP1 draws) or VDP2 backgrounds (cells and a map, or a
// bitmap), its colours reduced or mapped to a palette given where asked,
// with a header and a look at the result; and one palette for a set of
// images (--make-palette). Unlike the classic programs it has a
// conventional command line: messages on standard error, status 2 after a
// wrong command line. This file is the command line and the dispatch: each
// layout's run is its row's (layout/layout.h).
#include "art/options.h"
#include "io/console.h"
#include "io/entry.h"
#include "layout/run.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every line within 79 columns, for an 80-column console.
const char kAbout[] =
    "Turn PNG art into what a Sega Saturn draws: VDP1 sprites, or VDP2\n"
    "backgrounds of cells and a map or of a bitmap; 16-bit words, or 4-bit or\n"
    "8-bit pixels with palettes of Saturn words.\n"
    "\n"
    "  -o, --output=FILE      the main output (default: INPUT with .bin or .c);\n"
    "                         - for standard output, when it is the only file\n"
    "  -e, --emit=bin|c       binary files (the data, and .map and .pal) or one\n"
    "                         C source file (default: c for an output ending in .c)\n"
    "  -f, --format=rgb|4bit|8bit\n"
    "                         16-bit words (default), or palettised pixels\n";

const char kShared[] =
    "  -n, --name=NAME        the C names (default: the output's stem)\n"
    "  -H, --header           also write a C header, the output with .h\n"
    "      --key=RRGGBB       pixels of exactly this colour are transparent\n"
    "      --black-transparent\n"
    "                         pixels below 8 in every component are transparent\n"
    "      --alpha-threshold=N  alpha below N is transparent, 1 to 255 (default 128)\n"
    "  -p, --preview=FILE.png also draw what was written\n"
    "      --scale=N          draw each preview pixel N x N, 1 to 16 (default 1)\n"
    "      --deps=FILE        also write FILE, a rule of Make: every file written\n"
    "                         depends on every file read (as a compiler's -MD)\n"
    "  -v, --verbose          say what was made of the image\n"
    "  -h, --help             print this help and exit\n"
    "  -V, --version          print the version and exit\n"
    "\n";

const char kColours[] =
    "Colours (4bit and 8bit):\n"
    "      --reduce           reduce the colours when there are more than the\n"
    "                         palette holds, instead of refusing the image\n"
    "      --colours=N        with --reduce: at most N colours besides the\n"
    "                         transparent pixel (default: what the palette holds)\n"
    "      --dither=none|ordered|diffusion\n"
    "                         with --reduce: no dither (default), an 8 x 8 Bayer\n"
    "                         matrix, or Floyd-Steinberg, within each frame or\n"
    "                         character\n"
    "      --palette=FILE     use the palette of FILE (.pal of Saturn words, a\n"
    "                         palette PNG, a GIMP or a JASC palette)\n"
    "      --make-palette     write one palette for every IMAGE given (to -o) and\n"
    "                         nothing else\n"
    "\n"
    "Exit status: 0 when every file was written, 1 after an error, 2 after a\n"
    "wrong command line. See quarvo-art(1).\n";

const char kVersion[] = "quarvo-art (Quarvo) 0.25\n";

// text as lines of at most 79 columns, each after indent blanks.
std::string wrapped(const std::string &text, size_t indent) {
    std::string lines, line;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find(' ', from);
        if (to == std::string::npos)
            to = text.size();
        const std::string word = text.substr(from, to - from);
        if (!line.empty() && indent + line.size() + 1 + word.size() > 79) {
            lines += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        from = to + 1;
    }
    return lines + std::string(indent, ' ') + line + "\n";
}

// The help: the usage lines and the shared options, --layout's line with
// every layout the table has, each layout's own section, the colours'.
std::string helpText() {
    std::vector<std::string> usages, names, summaries;
    std::string sections;
    for (size_t i = 0; i < kLayoutCount; ++i) {
        const Layout &layout = *kLayouts[i];
        bool known = false;
        for (const std::string &usage : usages)
            known = known || usage == layout.usage;
        if (!known)
            usages.push_back(layout.usage);
        if (!layout.chosenBy) {
            names.push_back(layout.name);
            summaries.push_back(layout.summary);
        }
        sections += layout.help;
    }
    std::string text;
    for (size_t i = 0; i < usages.size(); ++i)
        text += std::string(i == 0 ? "Usage: " : "  or:  ") + "quarvo-art " + usages[i] + "\n";
    std::string layouts;
    for (size_t i = 0; i < names.size(); ++i)
        layouts += (i ? "|" : "") + names[i];
    return text + kAbout + "  -l, --layout=" + layouts + "\n" +
           wrapped(listOf(summaries, ", or "), 25) + kShared + sections + kColours;
}

int printed(const std::string &text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kSuccess : kFailure;
}

int programMain(int argc, char **argv, const OutputRules &outputRules) {
    ArtSettings settings;
    char why[512];
    switch (parseArtCommandLine(argc, argv, settings, why, sizeof why)) {
    case kArtRun:
        settings.job.outputRules = outputRules;
        return settings.run->run(settings.job);
    case kArtHelp:
        return printed(helpText());
    case kArtVersion:
        return printed(kVersion);
    case kArtUsageError:
        break;
    }
    complain(
        ("quarvo-art: " + std::string(why) + "\nTry 'quarvo-art --help' for more information.\n")
            .c_str());
    return kUsageFailure;
}

const Program kArtProgram = {programMain, "quarvo-art: not enough memory for the command line\n",
                             true};

} // namespace

QUARVO_ENTRY(kArtProgram)
