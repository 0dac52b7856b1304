/*
 * Turns a command line into settings for a run, or into a one-line reason why it can't. The entry
 * point walks the arguments once, and a table of options drives both the long and the short
 * spellings into one switch that stores each value. Checks that join several options wait until
 * the whole line is read, so options may come in any order. Helpers write their message to the
 * caller's buffer and return false, and the first failure ends the parse. The two small checks
 * outside the unnamed namespace can be used on their own.
 */
#include "art/options.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The ids index Parse::given and pick the case in apply(), so kOptionCount must stay last: it is
// the length of that array. A new option needs an id here, a row in kOptions and a case in
// apply().
enum OptionId {
    kOutput, kEmit, kFormat, kLayout, kName, kHeader, kKey, kBlackTransparent, kAlphaThreshold,
    kFrame, kNoPad, kNoEndCodes, kChar, kPnd, kAux, kNoFlip, kNoDedup, kCharBase, kPaletteBase,
    kMaxPalettes, kPlane, kBitmap, kReduce, kColours, kDither, kPalette, kMakePalette, kPreview,
    kScale, kVerbose, kHelp, kVersion, kOptionCount
};

// The layouts an option belongs to.
const unsigned kSprite = 1 << kLayoutSprite, kCells = 1 << kLayoutCells,
               kBitmapOnly = 1 << kLayoutBitmap, kEvery = kSprite | kCells | kBitmapOnly;

// One row of the table. takesValue decides how the argument is split, and layouts is a mask with
// bit 1 << layout set for each layout that accepts the option.
struct Option {
    const char *name;  // the long name
    char letter;       // the short one, or 0
    bool takesValue;
    OptionId id;
    unsigned layouts;
};

// The long names are also matched by prefix, so a new name can make an abbreviation ambiguous that
// worked before. Row order shows in messages only: it orders the listed possibilities and decides
// which misplaced option is reported first.
const Option kOptions[] = {
    {"output", 'o', true, kOutput, kEvery},
    {"emit", 'e', true, kEmit, kEvery},
    {"format", 'f', true, kFormat, kEvery},
    {"layout", 'l', true, kLayout, kEvery},
    {"name", 'n', true, kName, kEvery},
    {"header", 'H', false, kHeader, kEvery},
    {"key", 0, true, kKey, kEvery},
    {"black-transparent", 0, false, kBlackTransparent, kEvery},
    {"alpha-threshold", 0, true, kAlphaThreshold, kEvery},
    {"frame", 0, true, kFrame, kSprite},
    {"no-pad", 0, false, kNoPad, kSprite},
    {"no-end-codes", 0, false, kNoEndCodes, kSprite},
    {"char", 0, true, kChar, kCells},
    {"pnd", 0, true, kPnd, kCells},
    {"aux", 0, true, kAux, kCells},
    {"no-flip", 0, false, kNoFlip, kCells},
    {"no-dedup", 0, false, kNoDedup, kCells},
    {"char-base", 0, true, kCharBase, kCells},
    {"palette-base", 0, true, kPaletteBase, kCells | kBitmapOnly},
    {"max-palettes", 0, true, kMaxPalettes, kCells},
    {"plane", 0, true, kPlane, kCells},
    {"bitmap", 0, true, kBitmap, kBitmapOnly},
    {"reduce", 0, false, kReduce, kEvery},
    {"colours", 0, true, kColours, kEvery},
    {"dither", 0, true, kDither, kEvery},
    {"palette", 0, true, kPalette, kEvery},
    {"make-palette", 0, false, kMakePalette, kEvery},
    {"preview", 'p', true, kPreview, kEvery},
    {"scale", 0, true, kScale, kEvery},
    {"verbose", 'v', false, kVerbose, kEvery},
    {"help", 'h', false, kHelp, kEvery},
    {"version", 'V', false, kVersion, kEvery},
};

// The state of one parse. Settings are written straight through the reference, while what is held
// here is either needed only during the parse or can't be judged until every option has been read.
struct Parse {
    ArtSettings &settings;
    char *why;
    size_t whySize;
    bool help = false, version = false;
    // Tells an option that was given from a setting that merely has its default, which the later
    // checks couldn't tell from the settings alone.
    bool given[kOptionCount] = {};
    // Held apart because its upper limit depends on the format and layout, which may come later on
    // the line; layoutOptionsFit() copies it to the settings.
    unsigned paletteBase = 0;
    const char *colours = nullptr; // --colours's value, judged once the palette's room is known
};


// format holds one %s, for what.
bool fail(Parse &parse, const char *format, const char *what) {
    // snprintf cuts a long message to the buffer and still ends it with a null. The false result
    // lets a caller report and leave in one return statement.
    std::snprintf(parse.why, parse.whySize, format, what);
    return false;
}

// A decimal number from 1 to most, digits only.
uint32_t number(const char *text, size_t length, uint32_t most) {
    // Zero is the failure result, which works because no caller of this accepts zero. Ten digits
    // are enough for any 32-bit number and can't overflow the 64-bit sum; leading zeros count
    // towards the ten.
    if (length == 0 || length > 10)
        return 0;
    uint64_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        n = n * 10 + unsigned(text[i] - '0');
    }
    // Above the limit is a failure, not a clamp: "300" with a limit of 255 gives 0.
    return n <= most ? static_cast<uint32_t>(n) : 0;
}

// Returns 0 to 15, or -1 for anything else, including the terminating null, so callers must test
// the sign before using the result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Names the option by its long form even when the short one was typed: "-f x" is reported as a bad
// argument for '--format'.
bool badValue(Parse &parse, const Option &option, const char *value, const char *wanted) {
    char what[64];
    std::snprintf(what, sizeof what, "--%s", option.name);
    std::snprintf(parse.why, parse.whySize, "invalid argument '%s' for '%s': %s", value, what,
                  wanted);
    return false;
}

// A byte address, decimal or 0x hexadecimal, digits only; false when text
// is none or passes 32 bits.
bool address(const char *text, uint32_t &value) {
    // Only the 0x prefix changes the base; a leading zero doesn't mean octal, so "010" is ten and
    // "0x10" is sixteen.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    // Catches both an empty text and a bare "0x".
    if (!*digits)
        return false;
    uint64_t n = 0;
    for (const char *c = digits; *c; ++c) {
        const int d = hex ? hexDigit(*c) : (*c >= '0' && *c <= '9' ? *c - '0' : -1);
        if (d < 0)
            return false;
        n = n * (hex ? 16 : 10) + unsigned(d);
        // Tested after each digit, so the sum is below 2^32 before the next multiplication and the
        // 64-bit value can't wrap, however long the text is.
        if (n > UINT32_MAX)
            return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

// A number from 0 to most, digits only.
bool whole(const char *text, uint32_t most, uint32_t &value) {
    // Zero has to be recognised by its text, since number() returns 0 for a failure as well.
    if (std::strcmp(text, "0") == 0) {
        value = 0;
        return true;
    }
    value = number(text, std::strlen(text), most);
    return value != 0;
}

// Stores one option's value, with value an empty string for options that take none. Both spellings
// end here, so the rules for a value are the same for each. When an option with a value is
// repeated, the later one replaces the earlier. Only checks that need no other option belong here.
bool apply(Parse &parse, const Option &option, const char *value) {
    ArtSettings &s = parse.settings;
    parse.given[option.id] = true;
    switch (option.id) {
    case kOutput:
        if (!*value)
            return badValue(parse, option, value, "give a file name");
        s.outputPath = value;
        return true;
    case kEmit:
        if (std::strcmp(value, "bin") == 0)
            s.emit = kEmitBinary;
        else if (std::strcmp(value, "c") == 0)
            s.emit = kEmitC;
        else
            return badValue(parse, option, value, "give bin or c");
        return true;
    case kFormat:
        if (std::strcmp(value, "rgb") == 0)
            s.rules.format = kFormatRgb;
        else if (std::strcmp(value, "4bit") == 0)
            s.rules.format = kFormat4Bit;
        else if (std::strcmp(value, "8bit") == 0)
            s.rules.format = kFormat8Bit;
        else
            return badValue(parse, option, value, "give rgb, 4bit or 8bit");
        return true;
    case kLayout:
        if (std::strcmp(value, "sprite") == 0)
            s.layout = kLayoutSprite;
        else if (std::strcmp(value, "cells") == 0)
            s.layout = kLayoutCells;
        else if (std::strcmp(value, "bitmap") == 0)
            s.layout = kLayoutBitmap;
        else
            return badValue(parse, option, value, "give sprite, cells or bitmap");
        return true;
    case kChar:
        if (std::strcmp(value, "1x1") == 0)
            s.cells.cells = 1;
        else if (std::strcmp(value, "2x2") == 0)
            s.cells.cells = 2;
        else
            return badValue(parse, option, value, "give 1x1 or 2x2");
        return true;
    case kPnd:
        // The comparison with the whole text comes first, so "1x" or "12" is refused and the first
        // character alone is then enough to give the number.
        if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0)
            return badValue(parse, option, value, "give 1 or 2 words an entry");
        s.cells.words = unsigned(value[0] - '0');
        return true;
    case kAux:
        if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)
            return badValue(parse, option, value, "give 0 or 1");
        s.cells.aux = unsigned(value[0] - '0');
        return true;
    case kNoFlip:
        s.cells.flips = false;
        return true;
    case kNoDedup:
        s.cells.dedup = false;
        return true;
    case kCharBase:
        // The remainder test runs only when address() has succeeded and filled charBase. "0x40" is
        // 64, two times 0x20, and passes; "48" leaves 16 and is refused.
        if (!address(value, s.cells.charBase) || s.cells.charBase % 0x20)
            return badValue(parse, option, value,
                            "give a VRAM address, decimal or 0x hexadecimal, a multiple of 0x20");
        return true;
    case kPaletteBase:
        if (!whole(value, 127, parse.paletteBase))
            return badValue(parse, option, value, "give a palette number from 0 to 127");
        return true;
    case kMaxPalettes:
        s.cells.maxPalettes = number(value, std::strlen(value), 128);
        if (!s.cells.maxPalettes)
            return badValue(parse, option, value, "give a number from 1 to 128");
        return true;
    case kPlane:
        if (std::strcmp(value, "1x1") == 0)
            s.cells.plane = kPlane1x1;
        else if (std::strcmp(value, "2x1") == 0)
            s.cells.plane = kPlane2x1;
        else if (std::strcmp(value, "2x2") == 0)
            s.cells.plane = kPlane2x2;
        else
            return badValue(parse, option, value, "give 1x1, 2x1 or 2x2 pages");
        return true;
    case kBitmap:
        if (std::strcmp(value, "512x256") == 0)
            s.bitmap.size = kBitmap512x256;
        else if (std::strcmp(value, "512x512") == 0)
            s.bitmap.size = kBitmap512x512;
        else if (std::strcmp(value, "1024x256") == 0)
            s.bitmap.size = kBitmap1024x256;
        else if (std::strcmp(value, "1024x512") == 0)
            s.bitmap.size = kBitmap1024x512;
        else
            return badValue(parse, option, value, "give 512x256, 512x512, 1024x256 or 1024x512");
        return true;
    case kReduce:
        s.reduce = true;
        return true;
    case kColours:
        parse.colours = value; // its range is the format's and the layout's, which may come after
        return true;
    case kDither:
        if (std::strcmp(value, "none") == 0)
            s.dither = kDitherNone;
        else if (std::strcmp(value, "ordered") == 0)
            s.dither = kDitherOrdered;
        else if (std::strcmp(value, "diffusion") == 0)
            s.dither = kDitherDiffusion;
        else
            return badValue(parse, option, value, "give none, ordered or diffusion");
        return true;
    case kPalette:
        if (!*value)
            return badValue(parse, option, value, "give a palette file");
        s.palettePath = value;
        return true;
    case kMakePalette:
        s.makePalette = true;
        return true;
    // No row of kOptions carries this id; it is only the count.
    case kOptionCount:
        break;
    case kName:
        if (!isCIdentifier(value))
            return badValue(parse, option, value, "give a C identifier, not a keyword");
        s.name = value;
        return true;
    case kHeader:
        s.header = true;
        return true;
    case kKey: {
        // The length is settled before any digit is read, so the loop can't run past the end of
        // the text, and it stops at the first bad pair. "FF8000" gives 255, 128 and 0.
        bool good = std::strlen(value) == 6;
        for (int i = 0; good && i < 3; ++i) {
            const int high = hexDigit(value[2 * i]), low = hexDigit(value[2 * i + 1]);
            good = high >= 0 && low >= 0;
            s.rules.transparency.key[i] = static_cast<unsigned char>(high * 16 + low);
        }
        if (!good)
            return badValue(parse, option, value, "give a colour as six hexadecimal digits, RRGGBB");
        // Set only after all three bytes are good, as a separate flag, because black (000000) is a
        // valid key and can't stand for "no key".
        s.rules.transparency.keyed = true;
        return true;
    }
    case kBlackTransparent:
        s.rules.transparency.blackTransparent = true;
        return true;
    case kAlphaThreshold:
        s.rules.transparency.alphaThreshold = number(value, std::strlen(value), 255);
        if (!s.rules.transparency.alphaThreshold)
            return badValue(parse, option, value, "give a number from 1 to 255");
        return true;
    case kFrame: {
        // Splits at the first x: "64x32" gives 64 from the two characters before it and 32 from
        // the rest. A second x falls into the height, where number() refuses it as a non-digit.
        // Without an x both stay 0 and fail the same test.
        const char *x = std::strchr(value, 'x');
        const uint32_t w = x ? number(value, static_cast<size_t>(x - value), 65535) : 0;
        const uint32_t h = x ? number(x + 1, std::strlen(x + 1), 65535) : 0;
        if (!w || !h)
            return badValue(parse, option, value,
                            "give WIDTHxHEIGHT, two numbers from 1 to 65535");
        s.rules.frameWidth = w;
        s.rules.frameHeight = h;
        return true;
    }
    case kNoPad:
        s.rules.pad = false;
        return true;
    case kNoEndCodes:
        s.rules.endCodes = false;
        return true;
    case kPreview:
        if (!*value)
            return badValue(parse, option, value, "give a file name");
        s.previewPath = value;
        return true;
    case kScale:
        s.scale = number(value, std::strlen(value), 16);
        if (!s.scale)
            return badValue(parse, option, value, "give a number from 1 to 16");
        return true;
    case kVerbose:
        s.verbose = true;
        return true;
    case kHelp:
        parse.help = true;
        return true;
    case kVersion:
        parse.version = true;
        return true;
    }
    return true;
}

// "--name", "--name=value" or "--name value"; at is advanced past what it
// takes.
bool longOption(Parse &parse, int argc, char **argv, int &at) {
    // Skips the two dashes. The name ends at the first '=', so a value may hold further '=' signs:
    // "--output=a=b" has the value "a=b".
    const char *text = argv[at] + 2;
    const char *equals = std::strchr(text, '=');
    const size_t length = equals ? static_cast<size_t>(equals - text) : std::strlen(text);
    const Option *found = nullptr;
    bool ambiguous = false;
    std::string possibilities; // every option the prefix names
    for (const Option &option : kOptions) {
        // Compares only the typed length, which is what allows abbreviations: "--verb" finds
        // verbose. A match also proves the name has at least that many characters, so reading
        // option.name[length] below stays within it.
        if (std::strncmp(option.name, text, length) != 0)
            continue;
        if (option.name[length] == '\0') { // the whole name wins over prefixes
            found = &option;
            ambiguous = false;
            break;
        }
        // Any match after the first makes the prefix ambiguous, yet the loop goes on, since a
        // whole name may still follow. For "--palette" the row palette-base matches first as a
        // prefix, then palette matches exactly and clears the flag.
        ambiguous = found != nullptr;
        found = &option;
        possibilities += std::string(" '--") + option.name + "'";
    }
    if (!found)
        return fail(parse, "unrecognized option '%s'", argv[at]);
    if (ambiguous) {
        // The format opens a quote that this text closes, so "--pa" reads: option '--pa' is
        // ambiguous; possibilities: '--palette-base' '--palette'.
        const std::string what = std::string(argv[at]) + "' is ambiguous; possibilities:" +
                                 possibilities;
        return fail(parse, "option '%s", what.c_str());
    }
    if (!found->takesValue) {
        if (equals)
            return fail(parse, "option '--%s' doesn't allow an argument", found->name);
        return apply(parse, *found, "");
    }
    // An '=' with nothing after it still counts as a value, an empty one, and leaves the next
    // argument alone.
    if (equals)
        return apply(parse, *found, equals + 1);
    if (at + 1 >= argc)
        return fail(parse, "option '--%s' requires an argument", found->name);
    // Takes the next argument whatever it looks like, even one with a leading dash, and moves at
    // onto it so the caller's loop doesn't read it again.
    return apply(parse, *found, argv[++at]);
}

// "-v", "-vH", "-oFILE" or "-o FILE".
bool shortOptions(Parse &parse, int argc, char **argv, int &at) {
    // Flags may share one argument, but the first letter that takes a value ends the group:
    // "-vofile" sets verbose, then gives "file" to the o option.
    for (const char *c = argv[at] + 1; *c; ++c) {
        const Option *found = nullptr;
        for (const Option &option : kOptions)
            if (option.letter && option.letter == *c)
                found = &option;
        const char letter[2] = {*c, '\0'};
        if (!found)
            return fail(parse, "invalid option -- '%s'", letter);
        if (!found->takesValue) {
            if (!apply(parse, *found, ""))
                return false;
            continue;
        }
        // The rest of the argument is the value as it stands, so an '=' after a short letter is
        // part of the value.
        if (c[1])
            return apply(parse, *found, c + 1);
        if (at + 1 >= argc)
            return fail(parse, "option requires an argument -- '%s'", letter);
        return apply(parse, *found, argv[++at]);
    }
    return true;
}

// For messages with nothing to fill in. The text goes through "%s", so a percent sign in it would
// be printed as it is.
bool usage(Parse &parse, const char *text) {
    std::snprintf(parse.why, parse.whySize, "%s", text);
    return false;
}

// --colours and --dither with --reduce, none of them for rgb data, which
// holds every Saturn colour; --colours within the palette's room;
// --make-palette with an output of its own and nothing but a palette.
bool colourOptionsFit(Parse &parse) {
    // Runs last, from layoutOptionsFit(), when format, layout and end codes are final.
    ArtSettings &s = parse.settings;
    if ((parse.given[kColours] || parse.given[kDither]) && !s.reduce)
        return usage(parse, parse.given[kColours] ? "option '--colours' is for --reduce: give '--reduce' too"
                                                  : "option '--dither' is for --reduce: give '--reduce' too");
    if (s.rules.format == kFormatRgb && (s.reduce || s.palettePath || s.makePalette))
        return usage(parse, s.makePalette ? "option '--make-palette' makes a palette: give -f 4bit or -f 8bit"
                                          : "rgb data holds every Saturn colour and has no palette: "
                                            "give -f 4bit or -f 8bit for --reduce and --palette");
    // Must follow the rgb test above, so the room is worked out for a format that has a palette,
    // and must come after the whole line is read, because the layout and the end codes change it.
    const unsigned room = paletteRoom(s);
    if (parse.colours) {
        s.colours = number(parse.colours, std::strlen(parse.colours), room);
        if (!s.colours) {
            std::snprintf(parse.why, parse.whySize,
                          "invalid argument '%s' for '--colours': give a number from 1 to %u, what "
                          "the palette holds",
                          parse.colours, room);
            return false;
        }
    }
    if (s.makePalette) {
        if (!s.outputPath)
            return usage(parse, "option '--make-palette' writes the palette named by -o: give '-o FILE'");
        if (s.header || s.palettePath)
            return usage(parse, s.header ? "option '--make-palette' writes a palette alone: no '-H'"
                                         : "option '--make-palette' makes the palette: no '--palette'");
        // The test at the top lets --dither through when --reduce is given, so it has to be
        // refused again here; --colours stays allowed.
        if (parse.given[kDither])
            return usage(parse, "option '--dither' is for the images' own runs: '--make-palette' writes "
                                "a palette alone");
    }
    return true;
}

// Gives the same words that apply() accepts for --layout, so the messages can be typed back.
const char *layoutName(ArtLayout layout) {
    return layout == kLayoutCells ? "cells" : layout == kLayoutBitmap ? "bitmap" : "sprite";
}

// Each option given belongs to the layout; --aux to 1-word maps; the
// palette's base to what the format and the layout number.
bool layoutOptionsFit(Parse &parse) {
    ArtSettings &s = parse.settings;
    for (const Option &option : kOptions) {
        // The shift matches the masks kSprite, kCells and kBitmapOnly, so one bit test is enough.
        // With --palette-base under the sprite layout, the message names "--layout=cells or
        // --layout=bitmap".
        if (!parse.given[option.id] || (option.layouts & (1u << s.layout)))
            continue;
        std::string layouts;
        for (ArtLayout l : {kLayoutSprite, kLayoutCells, kLayoutBitmap})
            if (option.layouts & (1u << l))
                layouts += std::string(layouts.empty() ? "" : " or ") + "--layout=" + layoutName(l);
        std::snprintf(parse.why, parse.whySize, "option '--%s' is for %s, not --layout=%s",
                      option.name, layouts.c_str(), layoutName(s.layout));
        return false;
    }
    // Looks at the final word count and not at whether --pnd was given, so the order of the two
    // options doesn't matter.
    if (parse.given[kAux] && s.cells.words == 2) {
        std::snprintf(parse.why, parse.whySize,
                      "option '--aux' is for 1-word pattern name data: not with '--pnd=2'");
        return false;
    }
    if (parse.given[kPaletteBase]) {
        const ColourFormat format = s.rules.format;
        // The limit is 127 only for 4-bit cells. A 4-bit bitmap shares the limit of 7 with 8-bit
        // data, and rgb accepts just 0. Sprites don't get here, since the loop above has already
        // refused the option for them.
        const unsigned most = format == kFormatRgb ? 0 : format == kFormat4Bit && s.layout == kLayoutCells ? 127 : 7;
        if (parse.paletteBase > most) {
            std::snprintf(parse.why, parse.whySize, "invalid argument '%u' for '--palette-base': %s",
                          parse.paletteBase,
                          format == kFormatRgb ? "rgb data has no palette: give 0"
                          : most == 127        ? "give a palette of 16 from 0 to 127"
                                               : "give a bank of 256 colours from 0 to 7");
            return false;
        }
        // Both layouts' settings get the number, so it needn't be known here which of them will be
        // read.
        s.cells.paletteBase = s.bitmap.paletteBase = parse.paletteBase;
    }
    return colourOptionsFit(parse);
}

} // namespace

namespace {

// The names a C or C++ compiler takes for its own: the C file and the header
// are read by both, in any mode (src/art/c_keywords.txt, which the CMake
// package's check of NAME reads too).
const char *const kKeywords[] = {
#include "c_keywords.inc"
};

// Matches the whole text and its case, so a longer name that merely begins with a keyword is not
// caught.
bool isKeyword(const char *text) {
    for (const char *keyword : kKeywords)
        if (std::strcmp(text, keyword) == 0)
            return true;
    return false;
}

} // namespace

// End codes affect the room only in the sprite layout; for cells and bitmaps the flag is ignored,
// whatever its value. Call it once format, layout and end codes are settled.
unsigned paletteRoom(const ArtSettings &settings) {
    return coloursHeld(settings.rules.format,
                       settings.layout == kLayoutSprite && settings.rules.endCodes);
}

// Text must be a null-terminated string. The letters are compared as plain ranges and not with
// isalpha(), so the answer doesn't depend on the locale and accented letters are refused.
bool isCIdentifier(const char *text) {
    if (!*text || (*text >= '0' && *text <= '9') || isKeyword(text))
        return false;
    for (const char *c = text; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '_'))
            return false;
    return true;
}

// why must have room for at least one character; it is left empty unless the result is
// kArtUsageError. After an error the settings may be partly filled and shouldn't be used. The
// inputs point into argv, which must therefore outlive the settings.
ArtCommand parseArtCommandLine(int argc, char **argv, ArtSettings &settings, char *why,
                               size_t whySize) {
    // Starts from the defaults, so nothing from an earlier parse into the same object remains.
    settings = ArtSettings();
    Parse parse = {settings, why, whySize};
    why[0] = '\0';
    bool options = true;
    for (int at = 1; at < argc; ++at) {
        const char *arg = argv[at];
        bool good = true;
        // Must be tested before longOption(), where an empty name would be a prefix of every
        // option. After it, arguments that begin with a dash are inputs too. A "--" that follows
        // an option wanting a value is taken as that value and never gets here.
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
            settings.inputs.push_back(arg);
        if (!good)
            return kArtUsageError;
    }
    // Comes before the checks below, so help works without an input or with options that don't fit
    // together. A malformed option anywhere on the line has already ended the parse, and help wins
    // over version.
    if (parse.help)
        return kArtHelp;
    if (parse.version)
        return kArtVersion;
    // Asks whether --scale was given, not what the scale is, since the setting has a value either
    // way.
    if (parse.given[kScale] && !settings.previewPath) {
        std::snprintf(why, whySize, "option '--scale' is for the preview: give '--preview' too");
        return kArtUsageError;
    }
    if (!layoutOptionsFit(parse))
        return kArtUsageError;
    if (settings.inputs.empty()) {
        std::snprintf(why, whySize, settings.makePalette ? "missing input files: give the PNG images the "
                                                          "palette is for"
                                                        : "missing input file: give a PNG image");
        return kArtUsageError;
    }
    // The first input is also kept by itself, for runs that take a single image; --make-palette
    // may have several, and they stay in the list in the order typed.
    settings.inputPath = settings.inputs[0];
    if (settings.inputs.size() > 1 && !settings.makePalette) {
        std::snprintf(why, whySize, "extra operand '%s': give one input", settings.inputs[1]);
        return kArtUsageError;
    }
    return kArtRun;
}
