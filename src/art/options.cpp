#include "art/options.h"
#include "layout/run.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The options every layout shares.
// clang-format off
enum OptionId {
    kOutput, kEmit, kFormat, kLayout, kName, kHeader, kKey, kBlackTransparent, kAlphaThreshold,
    kReduce, kColours, kDither, kPalette, kMakePalette, kPreview, kScale, kDeps, kVerbose, kHelp, kVersion,
    kOptionCount
};
// clang-format on

struct Option {
    LayoutOption value; // its long name, and how its value is read
    char letter;        // the short name, or 0
    OptionId id;
};

const char *const kEmitWords[] = {"bin", "c", nullptr};
const char *const kFormatWords[] = {"rgb", "4bit", "8bit", nullptr};
const char *const kDitherWords[] = {"none", "ordered", "diffusion", nullptr};
const EmitChoice kEmits[] = {kEmitBinary, kEmitC};
const ColourFormat kFormats[] = {kFormatRgb, kFormat4Bit, kFormat8Bit};
const Dither kDithers[] = {kDitherNone, kDitherOrdered, kDitherDiffusion};

const Option kOptions[] = {
    {{"output", kText, nullptr, 1, 0, "give a file name"}, 'o', kOutput},
    {{"emit", kWord, kEmitWords, 0, 0, "give bin or c"}, 'e', kEmit},
    {{"format", kWord, kFormatWords, 0, 0, "give rgb, 4bit or 8bit"}, 'f', kFormat},
    {{"layout", kText, nullptr, 0, 0, ""}, 'l', kLayout},
    {{"name", kText, nullptr, 0, 0, "give a C identifier, not a keyword"}, 'n', kName},
    {{"header", kFlag, nullptr, 0, 0, ""}, 'H', kHeader},
    {{"key", kColour, nullptr, 0, 0, "give a colour as six hexadecimal digits, RRGGBB"}, 0, kKey},
    {{"black-transparent", kFlag, nullptr, 0, 0, ""}, 0, kBlackTransparent},
    {{"alpha-threshold", kNumber, nullptr, 1, 255, "give a number from 1 to 255"}, 0,
     kAlphaThreshold},
    {{"reduce", kFlag, nullptr, 0, 0, ""}, 0, kReduce},
    {{"colours", kText, nullptr, 0, 0, ""}, 0, kColours},
    {{"dither", kWord, kDitherWords, 0, 0, "give none, ordered or diffusion"}, 0, kDither},
    {{"palette", kText, nullptr, 1, 0, "give a palette file"}, 0, kPalette},
    {{"make-palette", kFlag, nullptr, 0, 0, ""}, 0, kMakePalette},
    {{"preview", kText, nullptr, 1, 0, "give a file name"}, 'p', kPreview},
    {{"scale", kNumber, nullptr, 1, 16, "give a number from 1 to 16"}, 0, kScale},
    {{"deps", kText, nullptr, 1, 0, "give a file name"}, 0, kDeps},
    {{"verbose", kFlag, nullptr, 0, 0, ""}, 'v', kVerbose},
    {{"help", kFlag, nullptr, 0, 0, ""}, 'h', kHelp},
    {{"version", kFlag, nullptr, 0, 0, ""}, 'V', kVersion},
};

// An option found by its name: one of the shared ones, or a layout's.
struct Found {
    const Option *shared = nullptr;
    const LayoutOption *layout = nullptr;
    const LayoutOption &value() const { return shared ? shared->value : *layout; }
};

// Every option once, in the order the help lists them: the shared ones,
// with the layouts' own (each once, in the table's order, though two
// layouts take it) after the transparency's. visit returns false to stop.
template <typename Visit> void forEachOption(Visit visit) {
    for (const Option &option : kOptions) {
        if (option.id == kReduce)
            for (size_t l = 0; l < kLayoutCount; ++l)
                for (size_t i = 0; i < kLayouts[l]->optionCount; ++i) {
                    const LayoutOption &own = kLayouts[l]->options[i];
                    bool earlier = false;
                    for (size_t k = 0; k < l && !earlier; ++k)
                        earlier = layoutOptionNamed(*kLayouts[k], own.name) != nullptr;
                    Found found;
                    found.layout = &own;
                    if (!earlier && !visit(found))
                        return;
                }
        Found found;
        found.shared = &option;
        if (!visit(found))
            return;
    }
}

struct Parse {
    ArtSettings &settings;
    char *why;
    size_t whySize;
    bool help = false, version = false;
    bool given[kOptionCount] = {};
    bool makePalette = false;
    const char *colours = nullptr; // --colours's value, judged once the palette's room is known
};

// format holds one %s, for what.
bool fail(Parse &parse, const char *format, const char *what) {
    // snprintf cuts a long message to the buffer and still ends it with a null. The false result
    // lets a caller report and leave in one return statement.
    std::snprintf(parse.why, parse.whySize, format, what);
    return false;
}

bool usage(Parse &parse, const std::string &text) {
    std::snprintf(parse.why, parse.whySize, "%s", text.c_str());
    return false;
}

// "sprite, cells or bitmap": the layouts --layout names.
std::string layoutNames(const char *last) {
    std::vector<std::string> names;
    for (size_t i = 0; i < kLayoutCount; ++i)
        if (!kLayouts[i]->chosenBy)
            names.push_back(kLayouts[i]->name);
    return listOf(names, last);
}

// Sets what a shared option says; its value has been read.
bool applyShared(Parse &parse, const Option &option, const OptionValue &value) {
    LayoutJob &job = parse.settings.job;
    const char *text = value.text;
    switch (option.id) {
    case kOutput:
        job.outputPath = text;
        break;
    case kEmit:
        job.emit = kEmits[value.number];
        break;
    case kFormat:
        job.format = kFormats[value.number];
        break;
    case kLayout:
        job.layout = findLayout(text);
        if (!job.layout)
            return usage(parse, "invalid argument '" + std::string(text) +
                                    "' for '--layout': give " + layoutNames(" or "));
        break;
    case kName:
        if (!isCIdentifier(text))
            return usage(parse, badValueText(option.value, text));
        job.name = text;
        break;
    case kHeader:
        job.header = true;
        break;
    case kKey:
        for (int i = 0; i < 3; ++i)
            job.transparency.key[i] = static_cast<unsigned char>(value.number >> (16 - 8 * i));
        job.transparency.keyed = true;
        break;
    case kBlackTransparent:
        job.transparency.blackTransparent = true;
        break;
    case kAlphaThreshold:
        job.transparency.alphaThreshold = value.number;
        break;
    case kReduce:
        job.reduce = true;
        break;
    case kColours:
        parse.colours = text; // its range is the format's and the layout's, which may come after
        break;
    case kDither:
        job.dither = kDithers[value.number];
        break;
    case kPalette:
        job.palettePath = text;
        break;
    case kMakePalette:
        parse.makePalette = true;
        break;
    case kPreview:
        job.previewPath = text;
        break;
    case kScale:
        job.scale = value.number;
        break;
    case kDeps:
        job.depsPath = text;
        break;
    case kVerbose:
        job.verbose = true;
        break;
    case kHelp:
        parse.help = true;
        break;
    case kVersion:
        parse.version = true;
        break;
    case kOptionCount:
        break;
    }
    return true;
}

// An option and its value as given: read by the option's kind, then set;
// a layout's kept in the job for its layout to read.
bool apply(Parse &parse, const Found &found, const char *text) {
    OptionValue value;
    if (!readOptionValue(found.value(), text, value))
        return usage(parse, badValueText(found.value(), text));
    if (found.layout) {
        parse.settings.job.options.push_back(value);
        return true;
    }
    parse.given[found.shared->id] = true;
    return applyShared(parse, *found.shared, value);
}

// "--name", "--name=value" or "--name value"; at is advanced past what it
// takes.
bool longOption(Parse &parse, int argc, char **argv, int &at) {
    const char *text = argv[at] + 2;
    const char *equals = std::strchr(text, '=');
    const size_t length = equals ? static_cast<size_t>(equals - text) : std::strlen(text);
    Found found;
    bool any = false, ambiguous = false;
    std::string possibilities; // every option the prefix names
    forEachOption([&](const Found &option) {
        const char *name = option.value().name;
        if (std::strncmp(name, text, length) != 0)
            return true;
        if (name[length] == '\0') { // the whole name wins over prefixes
            found = option;
            any = true;
            ambiguous = false;
            return false;
        }
        ambiguous = any;
        found = option;
        any = true;
        possibilities += std::string(" '--") + name + "'";
        return true;
    });
    if (!any)
        return fail(parse, "unrecognized option '%s'", argv[at]);
    if (ambiguous) {
        const std::string what =
            std::string(argv[at]) + "' is ambiguous; possibilities:" + possibilities;
        return fail(parse, "option '%s", what.c_str());
    }
    const char *name = found.value().name;
    if (found.value().kind == kFlag) {
        if (equals)
            return fail(parse, "option '--%s' doesn't allow an argument", name);
        return apply(parse, found, "");
    }
    if (equals)
        return apply(parse, found, equals + 1);
    if (at + 1 >= argc)
        return fail(parse, "option '--%s' requires an argument", name);
    return apply(parse, found, argv[++at]);
}

// "-v", "-vH", "-oFILE" or "-o FILE".
bool shortOptions(Parse &parse, int argc, char **argv, int &at) {
    for (const char *c = argv[at] + 1; *c; ++c) {
        Found found;
        for (const Option &option : kOptions)
            if (option.letter && option.letter == *c)
                found.shared = &option;
        const char letter[2] = {*c, '\0'};
        if (!found.shared)
            return fail(parse, "invalid option -- '%s'", letter);
        if (found.value().kind == kFlag) {
            if (!apply(parse, found, ""))
                return false;
            continue;
        }
        if (c[1])
            return apply(parse, found, c + 1);
        if (at + 1 >= argc)
            return fail(parse, "option requires an argument -- '%s'", letter);
        return apply(parse, found, argv[++at]);
    }
    return true;
}

// Each layout option given belongs to the job's layout, whose own rules
// then judge them; the first that does not is named, with the layouts it
// is for.
bool layoutOptionsFit(Parse &parse) {
    const LayoutJob &job = parse.settings.job;
    bool fits = true;
    forEachOption([&](const Found &option) {
        if (!option.layout || !job.option(option.layout->name) ||
            layoutOptionNamed(*job.layout, option.layout->name))
            return true;
        std::vector<std::string> layouts;
        for (size_t l = 0; l < kLayoutCount; ++l)
            if (layoutOptionNamed(*kLayouts[l], option.layout->name))
                layouts.push_back(std::string("--layout=") + kLayouts[l]->name);
        std::snprintf(parse.why, parse.whySize, "option '--%s' is for %s, not --layout=%s",
                      option.layout->name, listOf(layouts, " or ").c_str(), job.layout->name);
        fits = false;
        return false;
    });
    if (!fits)
        return false;
    std::string why;
    if (job.layout->check && !job.layout->check(job, why))
        return usage(parse, why);
    return true;
}

// --colours and --dither with --reduce, none of them for rgb data, which
// holds every Saturn colour; --colours within the palette's room;
// --make-palette with an output of its own and nothing but a palette.
bool colourOptionsFit(Parse &parse) {
    LayoutJob &job = parse.settings.job;
    if ((parse.given[kColours] || parse.given[kDither]) && !job.reduce)
        return usage(parse, parse.given[kColours]
                                ? "option '--colours' is for --reduce: give '--reduce' too"
                                : "option '--dither' is for --reduce: give '--reduce' too");
    if (job.format == kFormatRgb && (job.reduce || job.palettePath || parse.makePalette))
        return usage(parse, parse.makePalette
                                ? "option '--make-palette' makes a palette: give -f 4bit or -f 8bit"
                                : "rgb data holds every Saturn colour and has no palette: "
                                  "give -f 4bit or -f 8bit for --reduce and --palette");
    if (parse.colours) {
        const unsigned room = job.layout->paletteRoom(job).colours;
        LayoutOption colours = {"colours", kNumber, nullptr, 1, room, ""};
        OptionValue value;
        if (!readOptionValue(colours, parse.colours, value)) {
            std::snprintf(parse.why, parse.whySize,
                          "invalid argument '%s' for '--colours': give a number from 1 to %u, what "
                          "the palette holds",
                          parse.colours, room);
            return false;
        }
        job.colours = value.number;
    }
    if (parse.makePalette) {
        if (!job.outputPath)
            return usage(parse,
                         "option '--make-palette' writes the palette named by -o: give '-o FILE'");
        if (job.header || job.palettePath)
            return usage(parse, job.header
                                    ? "option '--make-palette' writes a palette alone: no '-H'"
                                    : "option '--make-palette' makes the palette: no '--palette'");
        if (parse.given[kDither])
            return usage(parse,
                         "option '--dither' is for the images' own runs: '--make-palette' writes "
                         "a palette alone");
    }
    return true;
}

} // namespace

ArtCommand parseArtCommandLine(int argc, char **argv, ArtSettings &settings, char *why,
                               size_t whySize) {
    settings = ArtSettings();
    LayoutJob &job = settings.job;
    for (size_t i = 0; i < kLayoutCount && !job.layout; ++i)
        if (!kLayouts[i]->chosenBy)
            job.layout = kLayouts[i]; // the default
    Parse parse = {settings, why, whySize};
    why[0] = '\0';
    bool options = true;
    for (int at = 1; at < argc; ++at) {
        const char *arg = argv[at];
        bool good = true;
        if (options && std::strcmp(arg, "--") == 0)
            options = false;
#if defined(_WIN32)
        else if (options && std::strcmp(arg, "/?") == 0) // the help, as Windows programs take it
            parse.help = true;
#endif
        else if (options && arg[0] == '-' && arg[1] == '-')
            good = longOption(parse, argc, argv, at);
        else if (options && arg[0] == '-' && arg[1] != '\0')
            good = shortOptions(parse, argc, argv, at);
        else
            job.inputs.push_back(arg);
        if (!good)
            return kArtUsageError;
    }
    if (parse.help)
        return kArtHelp;
    if (parse.version)
        return kArtVersion;
    if (parse.given[kScale] && !job.previewPath) {
        std::snprintf(why, whySize, "option '--scale' is for the preview: give '--preview' too");
        return kArtUsageError;
    }
    if (!layoutOptionsFit(parse) || !colourOptionsFit(parse))
        return kArtUsageError;
    settings.run = parse.makePalette ? findLayout("make-palette", true) : job.layout;
    if (job.inputs.empty()) {
        std::snprintf(why, whySize, "%s", settings.run->missingInput);
        return kArtUsageError;
    }
    if (job.inputs.size() > 1 && !settings.run->manyInputs) {
        std::snprintf(why, whySize, "extra operand '%s': give one input", job.inputs[1]);
        return kArtUsageError;
    }
    return kArtRun;
}
