// C source text, for every writer that writes C: the pieces of the text,
// put into the write context's buffer (output/write_context.h), which goes
// to the stream a block at a time: strings, numbers, names in capitals,
// paths as comments, values in hexadecimal many to a line, and the pieces
// every C file and header of quarvo-art is made of. For the writers of the
// output room: any form's writer builds its files of these.
#ifndef QUARVO_OUTPUT_C_TEXT_H
#define QUARVO_OUTPUT_C_TEXT_H

#include "output/c_format.h"
#include "output/write_context.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Adds length bytes of text; a piece longer than the whole buffer (a very
// long path or name) goes to the stream directly.
void putBytes(WriteContext &context, const char *text, size_t length);
void putString(WriteContext &context, const char *text);
void putDecimal(WriteContext &context, unsigned long long n);

// The name with its ASCII letters in capitals, as macros are named.
void putCapitals(WriteContext &context, const char *name);

// A path as the text of a // comment: a line break in it would end the
// comment and turn the rest of the path into source code, so carriage
// returns and line feeds are written as the escapes \r and \n; every other
// byte as given.
void putLineCommentText(WriteContext &context, const char *text);

// The same for the text of a /* */ comment, which C89 compilers take: a
// "*/" in it would end the comment, and a "/*" in it makes compilers warn,
// so they are written "*\/" and "/\*" as well.
void putBlockCommentText(WriteContext &context, const char *text);

// How values are laid out as initialisers: perLine a line, each "0x" and
// digits upper-case hexadecimal digits, followed within a line by ", ". A
// full line is followed by its separator's last trim characters cut off and
// lineBreak (which begins the next line); the last value by nothing.
struct HexLayout {
    unsigned perLine;
    unsigned digits; // 2 for bytes, 4 for words
    unsigned trim;
    const char *lineBreak;
};

// The classic C array's (output/c_format.h, which the preview reads back):
// eight words a line, ", " after every value but the last, each line after
// the first begun with a tab.
const HexLayout kClassicWordLines = {kCValuesPerLine, 4, 0, "\n\t"};
// quarvo-art's: eight words or sixteen bytes a line, a comma at the end of
// each line but the last, each begun with a tab.
const HexLayout kSpriteWordLines = {8, 4, 1, "\n\t"};
const HexLayout kSpriteByteLines = {16, 2, 1, "\n\t"};

// count values (words, or bytes when words is null) as the layout has them.
void putHexValues(WriteContext &context, const HexLayout &layout, const uint16_t *words,
                  const unsigned char *bytes, uint64_t count);

// quarvo-art's C files and headers, C89 and C++ alike.

// A comment that names the input, /* before PATH */ and a line end.
void putInputComment(WriteContext &context, const char *before, const char *inputPath);

// The start of quarvo-art's C file: the comment that names the input, then
// the run's header's #include (headerName), or where there is none what
// declare() puts (the file's own declarations); an empty line after.
template <typename Declare>
void putCFileStart(WriteContext &context, const char *inputPath, const char *headerName, Declare declare) {
    putInputComment(context, "Source File: ", inputPath);
    putString(context, "\n");
    if (headerName) {
        putString(context, "#include \"");
        putString(context, headerName);
        putString(context, "\"\n");
    } else {
        declare();
    }
    putString(context, "\n");
}

// The start of quarvo-art's header: a comment, what (such as "Sprite data
// made by quarvo-art from ") and the input, a second one naming the palette
// file the data was made with (after withPalette, where one was given), an
// empty line, and the include guard's #ifndef and #define lines.
void putHeaderStart(WriteContext &context, const char *what, const char *inputPath, const char *withPalette,
                    const char *paletteFile, const char *name);

// An include guard's name: QUARVO_ART_, the name in capitals, _H; every run
// of underscores as one, so that no name (such as _2nd_boss, made of a file
// 2nd-boss) gives an identifier that C++ reserves by its doubled underscore.
void putIncludeGuard(WriteContext &context, const char *name);

// "#define NAMEsuffix value", NAME in capitals: in decimal, or as four
// hexadecimal digits (a register's word); a signed value that is negative
// in brackets, "(-16)", so that the macro is one operand wherever it is
// used (X - NAME_Y).
void putDefine(WriteContext &context, const char *name, const char *suffix, unsigned long long value);
void putHexDefine(WriteContext &context, const char *name, const char *suffix, unsigned value);
// A value that may be below 0: "(-16)".
void putSignedDefine(WriteContext &context, const char *name, const char *suffix, long long value);

// "extern const TYPE NAMEsuffix[];" lines, in an extern "C" block for C++.
struct CDeclaration {
    const char *type; // with its blank: "unsigned short "
    const char *suffix;
    bool array;
    const char *base = nullptr; // a name of its own in place of NAME (a map of a set's)
};
void putDeclarations(WriteContext &context, const char *name, const CDeclaration *declarations,
                     size_t count);

// "const TYPE NAMEsuffix[] =\n{\n\tVALUES\n};\n\nconst unsigned long
// NAMEsuffixSize = COUNT;\n", the values as the layout has them.
void putCArray(WriteContext &context, const char *type, const char *name, const char *suffix,
               const HexLayout &layout, const uint16_t *words, const unsigned char *bytes,
               uint64_t count);

// The size of the text buffer of one C file of count values: room for the
// whole text where it is small, but never less than one line, nor more than
// a block. The text is at most nine characters a value, the path twice
// (should every byte be escaped), the name twice and the fixed text.
size_t cTextBufferSize(uint64_t count, size_t pathLength, size_t nameLength);

#endif
