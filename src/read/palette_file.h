// The palette files quarvo-art takes a palette from, read from their bytes
// (the caller loads the file) and told apart by their content, never by
// their name:
//  - a GIMP palette: text whose first line is "GIMP Palette";
//  - a JASC palette: text whose first line is "JASC-PAL";
//  - a PNG (the PNG signature): read by the caller with the PNG decoder,
//    its PLTE and tRNS entries then made a palette by paletteFromPngEntries;
//  - text of any other kind (every byte printable ASCII, a tab or a line
//    end): an error, since no palette of Saturn words is such text (entry 0,
//    the transparent one, is 0x0000, and bit 15 of the others is set);
//  - anything else: a palette of Saturn words as quarvo-art writes it, two
//    bytes a word, high byte first, bit 15 ignored.
// Text may have a UTF-8 byte order mark, and lines may end in LF, CR LF or
// CR. Each colour becomes a Saturn colour as the conversion makes one
// (each 8-bit component shifted right by 3).
//
// How many entries a palette may have is the caller's rule (16 for 4-bit
// data, 256 for 8-bit, 16 x P for P palettes of cells): the reader gives
// the count and keeps the first kMostPaletteFileEntries.
#ifndef QUARVO_READ_PALETTE_FILE_H
#define QUARVO_READ_PALETTE_FILE_H

#include <cstddef>
#include <cstdint>

const unsigned kMostPaletteFileEntries = 4096;

enum PaletteFileKind {
    kPaletteSaturn, // big-endian Saturn words
    kPaletteGimp,
    kPaletteJasc,
    kPalettePng,
};

enum PaletteFileResult {
    kPaletteFileRead,
    kPaletteFileIsPng,       // not an error: decode it and call paletteFromPngEntries
    kPaletteFileEmpty,       // no bytes at all
    kPaletteFileOddSize,     // Saturn words: an odd number of bytes
    kPaletteFileNoColours,   // a text palette without a colour
    kPaletteFileBadColour,   // a line that is not a colour of three numbers from 0 to 255
    kPaletteFileBadHeader,   // text after the header on the first line
    kPaletteFileJascVersion, // JASC: the second line is not 0100
    kPaletteFileJascCount,   // JASC: the third line is not a count from 1 to 65535
    kPaletteFileJascShort,   // JASC: fewer colours than the count
    kPaletteFileJascLong,    // JASC: more lines than the count's colours
    kPaletteFileNotText,     // a text palette with a byte 0 or another control byte in it
    kPaletteFileOtherText,   // text that is neither a GIMP nor a JASC palette
};

// The phrase that says what is wrong (or, for kPaletteFileRead and
// kPaletteFileIsPng, what was found), without the file's name or the line.
const char *paletteFileProblem(PaletteFileResult result);

struct PaletteFile {
    PaletteFileKind kind = kPaletteSaturn;
    uint32_t entries = 0; // the entries in the file, all of them
    uint32_t line = 0;    // a text palette's error: its line, from 1; else 0
    uint16_t colours[kMostPaletteFileEntries] =
        {}; // the first entries' Saturn colours, bit 15 clear
    // The first entries that hold no colour, whose colour here is 0: a
    // palette PNG's entries of alpha below 128 (from tRNS), and a palette of
    // Saturn words' words 0x0000 (a filling; opaque black is 0x8000). Zero
    // for the text kinds, whose every line is a colour.
    unsigned char transparent[kMostPaletteFileEntries] = {};
};

// Reads a palette file's bytes into palette. On an error palette.entries
// is the count of the entries read before it, and palette.line the line of
// a text palette's error.
PaletteFileResult readPaletteFile(const unsigned char *bytes, size_t size, PaletteFile &palette);

// A palette PNG's entries (red, green, blue, alpha; as the PNG decoder gives
// them) made a palette of kind kPalettePng: each opaque entry's Saturn
// colour, each entry of alpha below 128 transparent.
void paletteFromPngEntries(const unsigned char (*entries)[4], unsigned count, PaletteFile &palette);

#endif
