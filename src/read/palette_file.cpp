#include "read/palette_file.h"

#include "convert/convert.h"

#include <cstring>

namespace {

// One line of a text palette: its bytes without the line's end.
struct Line {
    const unsigned char *at;
    size_t size;
};

// The text as lines, one at a time.
struct Lines {
    const unsigned char *at, *end;
    uint32_t number = 0; // of the line last taken
    bool next(Line &line) {
        if (at == end)
            return false;
        const unsigned char *p = at;
        while (p != end && *p != '\n' && *p != '\r')
            ++p;
        line = {at, size_t(p - at)};
        if (p != end && *p == '\r' && p + 1 != end && p[1] == '\n')
            ++p;
        at = p == end ? p : p + 1;
        ++number;
        return true;
    }
};

bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Only printable text, tabs and the bytes of UTF-8 (128 and above).
bool isText(const Line &line) {
    for (size_t i = 0; i < line.size; ++i)
        if ((line.at[i] < 32 && line.at[i] != '\t') || line.at[i] == 127)
            return false;
    return true;
}

bool isBlank(const Line &line) {
    for (size_t i = 0; i < line.size; ++i)
        if (!blank(line.at[i]))
            return false;
    return true;
}

// A decimal number from 0 to most at line[i], moving i past it.
bool number(const Line &line, size_t &i, uint32_t most, uint32_t &value) {
    const size_t start = i;
    value = 0;
    while (i < line.size && line.at[i] >= '0' && line.at[i] <= '9') {
        value = value * 10 + (line.at[i] - '0');
        if (value > most)
            return false;
        ++i;
    }
    return i > start;
}

void skipBlanks(const Line &line, size_t &i) {
    while (i < line.size && blank(line.at[i]))
        ++i;
}

// "R G B" with blanks before, between and after; with a name after them
// (anything after a blank) when named is true.
bool colour(const Line &line, bool named, uint16_t &saturn) {
    size_t i = 0;
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) {
        skipBlanks(line, i);
        if (!number(line, i, 255, c[k]))
            return false;
        if (i < line.size && !blank(line.at[i]))
            return false;
    }
    skipBlanks(line, i);
    if (i != line.size && !named)
        return false;
    saturn = static_cast<uint16_t>(saturnColour(c[0], c[1], c[2]));
    return true;
}

void keep(PaletteFile &palette, uint16_t saturn) {
    if (palette.entries < kMostPaletteFileEntries)
        palette.colours[palette.entries] = saturn;
    ++palette.entries;
}

// Whether the line is the header: the words, then blanks only.
bool header(const Line &line, const char *words, bool &extra) {
    const size_t n = std::strlen(words);
    if (line.size < n || std::memcmp(line.at, words, n) != 0)
        return false;
    extra = false;
    for (size_t i = n; i < line.size; ++i)
        extra = extra || !blank(line.at[i]);
    return true;
}

// A GIMP palette's field before its colours: "Name: ...", "Columns: 16".
bool field(const Line &line) {
    size_t i = 0;
    while (i < line.size &&
           ((line.at[i] >= 'A' && line.at[i] <= 'Z') || (line.at[i] >= 'a' && line.at[i] <= 'z')))
        ++i;
    return i > 0 && i < line.size && line.at[i] == ':';
}

PaletteFileResult readGimp(Lines &lines, PaletteFile &palette) {
    Line line;
    bool colours = false;
    while (lines.next(line)) {
        palette.line = lines.number;
        if (!isText(line))
            return kPaletteFileNotText;
        size_t i = 0;
        skipBlanks(line, i);
        if (i == line.size || line.at[i] == '#')
            continue;
        if (!colours && field(line))
            continue;
        uint16_t saturn;
        if (!colour(line, true, saturn))
            return kPaletteFileBadColour;
        colours = true;
        keep(palette, saturn);
    }
    palette.line = 0;
    if (!palette.entries)
        return kPaletteFileNoColours;
    return kPaletteFileRead;
}

PaletteFileResult readJasc(Lines &lines, PaletteFile &palette) {
    Line line;
    if (!lines.next(line)) {
        palette.line = 2;
        return kPaletteFileJascVersion;
    }
    palette.line = lines.number;
    bool extra = false;
    if (!isText(line))
        return kPaletteFileNotText;
    if (!header(line, "0100", extra) || extra)
        return kPaletteFileJascVersion;
    uint32_t count = 0;
    if (!lines.next(line)) {
        palette.line = 3;
        return kPaletteFileJascCount;
    }
    palette.line = lines.number;
    if (!isText(line))
        return kPaletteFileNotText;
    size_t i = 0;
    skipBlanks(line, i);
    if (!number(line, i, 65535, count) || count == 0)
        return kPaletteFileJascCount;
    skipBlanks(line, i);
    if (i != line.size)
        return kPaletteFileJascCount;
    while (palette.entries < count) {
        if (!lines.next(line)) {
            palette.line = lines.number + 1;
            return kPaletteFileJascShort;
        }
        palette.line = lines.number;
        if (!isText(line))
            return kPaletteFileNotText;
        uint16_t saturn;
        if (!colour(line, false, saturn))
            return kPaletteFileBadColour;
        keep(palette, saturn);
    }
    while (lines.next(line)) { // blank lines may end the file
        palette.line = lines.number;
        if (!isText(line))
            return kPaletteFileNotText;
        if (!isBlank(line))
            return kPaletteFileJascLong;
    }
    palette.line = 0;
    return kPaletteFileRead;
}

} // namespace

const char *paletteFileProblem(PaletteFileResult result) {
    switch (result) {
    case kPaletteFileRead:
        return "a palette";
    case kPaletteFileIsPng:
        return "a PNG image";
    case kPaletteFileEmpty:
        return "the palette file is empty";
    case kPaletteFileOddSize:
        return "a palette of Saturn words has an even number of bytes, this one an odd number";
    case kPaletteFileNoColours:
        return "the palette has no colours";
    case kPaletteFileBadColour:
        return "not a colour of three numbers from 0 to 255";
    case kPaletteFileBadHeader:
        return "more than the palette's header on its first line";
    case kPaletteFileJascVersion:
        return "a JASC palette's second line is its version, 0100";
    case kPaletteFileJascCount:
        return "a JASC palette's third line is its number of colours, from 1 to 65535";
    case kPaletteFileJascShort:
        return "fewer colours than the JASC palette's count";
    case kPaletteFileJascLong:
        return "more colours than the JASC palette's count";
    case kPaletteFileNotText:
        return "a control character in a text palette";
    case kPaletteFileOtherText:
        return "text, but not a GIMP palette (first line \"GIMP Palette\") nor a JASC palette "
               "(first line \"JASC-PAL\")";
    }
    return "not a palette";
}

PaletteFileResult readPaletteFile(const unsigned char *bytes, size_t size, PaletteFile &palette) {
    palette.kind = kPaletteSaturn;
    palette.entries = 0;
    palette.line = 0;
    std::memset(palette.transparent, 0, sizeof palette.transparent);
    if (size == 0)
        return kPaletteFileEmpty;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) {
        palette.kind = kPalettePng;
        return kPaletteFileIsPng;
    }
    const unsigned char *text = bytes;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        text += 3;
    Lines lines{text, bytes + size};
    Line first;
    bool extra = false;
    if (lines.next(first)) {
        const bool gimp = header(first, "GIMP Palette", extra);
        if (gimp || header(first, "JASC-PAL", extra)) {
            palette.kind = gimp ? kPaletteGimp : kPaletteJasc;
            palette.line = 1;
            if (!isText(first))
                return kPaletteFileNotText;
            if (extra)
                return kPaletteFileBadHeader;
            return gimp ? readGimp(lines, palette) : readJasc(lines, palette);
        }
    }
    bool otherText = true;
    for (size_t i = 0; i < size && otherText; ++i)
        otherText = (bytes[i] >= 32 && bytes[i] < 127) || bytes[i] == '\t' || bytes[i] == '\n' ||
               bytes[i] == '\r';
    if (otherText)
        return kPaletteFileOtherText;
    if (size % 2)
        return kPaletteFileOddSize;
    // (A count past 2^32 - 1 stays there: far more than any palette holds.)
    palette.entries = static_cast<uint32_t>(size / 2 < UINT32_MAX ? size / 2 : UINT32_MAX);
    const size_t kept =
        palette.entries < kMostPaletteFileEntries ? palette.entries : kMostPaletteFileEntries;
    for (size_t i = 0; i < kept; ++i) {
        const unsigned word = bytes[2 * i] << 8 | bytes[2 * i + 1];
        palette.colours[i] = static_cast<uint16_t>(word & 0x7FFF);
        palette.transparent[i] = word == 0;
    }
    return kPaletteFileRead;
}

void paletteFromPngEntries(const unsigned char (*entries)[4], unsigned count,
                           PaletteFile &palette) {
    palette.kind = kPalettePng;
    palette.line = 0;
    palette.entries = count > 256 ? 256 : count;
    std::memset(palette.transparent, 0, sizeof palette.transparent);
    for (unsigned e = 0; e < palette.entries; ++e) {
        const unsigned char *c = entries[e];
        palette.transparent[e] = c[3] < 128;
        palette.colours[e] = c[3] < 128 ? 0 : static_cast<uint16_t>(saturnColour(c[0], c[1], c[2]));
    }
}
