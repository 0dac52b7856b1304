// The sprite data's files: binary data and palette, one C source file, and
// the C header with its sizes.
#include "output/c_format.h"
#include "output/output.h"
#include "output/text_sink.h"

#include <cstdio>
#include <cstring>

namespace {

// Text to a stream through a buffer of its own (a TextSink), so that a
// line is a few stores and a large file a few writes.
struct Text {
    // The sink keeps a pointer to this array, so a Text must stay where it was built until its
    // sink is drained.
    char block[16384];
    TextSink sink;
    explicit Text(std::FILE *stream) : sink{stream, true, 0, sizeof block, block} {}
    Text(const Text &) = delete; // the sink points into the block
    Text &operator=(const Text &) = delete;
};

// The put functions return nothing: a writer learns of a failed write from sink.ok, once, after
// the final drain.
void put(Text &text, const char *bytes, size_t length) { put(text.sink, bytes, length); }

void put(Text &text, const char *s) { putText(text.sink, s); }

// The largest 64-bit value has 20 digits, so 24 characters hold it with its terminating zero.
void putNumber(Text &text, unsigned long long n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", n);
    put(text, digits);
}

// A comment that names the input, as C89 takes it.
void putComment(Text &text, const char *before, const char *path) {
    put(text, "/* ");
    put(text, before);
    // The path does not go through the plain put, because a star and a slash in a file name would
    // end the comment early.
    putBlockCommentText(text.sink, path);
    put(text, " */\n");
}

const char kHexDigits[] = "0123456789ABCDEF";

// The values as C initialisers, perLine a line, each line begun with a tab;
// bytes as 0xHH, words as 0xHHHH.
void putValues(Text &text, const unsigned char *bytes, const uint16_t *words, uint64_t count,
               unsigned perLine) {
    // Filled without a bounds check. The longest line is 16 bytes: a tab, 16 values of four
    // characters, 16 commas, 15 spaces and a newline, 97 characters. A larger perLine needs this
    // sum done again.
    char line[128];
    // Only the inner loop advances i, so a perLine of 0 would never end.
    for (uint64_t i = 0; i < count;) {
        char *at = line;
        *at++ = '\t';
        for (unsigned k = 0; k < perLine && i < count; ++k, ++i) {
            *at++ = '0';
            *at++ = 'x';
            // The caller passes one of the two arrays and null for the other; words decides which
            // is read and how many digits come out.
            const unsigned v = words ? words[i] : bytes[i];
            if (words) {
                *at++ = kHexDigits[v >> 12];
                *at++ = kHexDigits[(v >> 8) & 15];
            }
            *at++ = kHexDigits[(v >> 4) & 15];
            *at++ = kHexDigits[v & 15];
            if (i + 1 < count) {
                *at++ = ',';
                if (k + 1 < perLine)
                    *at++ = ' ';
            }
        }
        *at++ = '\n';
        put(text, line, static_cast<size_t>(at - line));
    }
}

// The Size constant is the count of elements, not of bytes: 1024 bytes of rgb data give 512. The
// type has to end in a space, since the name follows it directly.
void putArray(Text &text, const char *type, const char *name, const char *suffix,
              const unsigned char *bytes, const uint16_t *words, uint64_t count) {
    put(text, "const ");
    put(text, type);
    put(text, name);
    put(text, suffix);
    put(text, "[] =\n{\n");
    putValues(text, bytes, words, count, words ? 8 : 16);
    put(text, "};\n\nconst unsigned long ");
    put(text, name);
    put(text, suffix);
    put(text, "Size = ");
    putNumber(text, count);
    put(text, ";\n");
}

// Used for both the declaration and the definition, so that the two agree on the type.
const char *dataType(const ArtImage &art) {
    return art.format == kArtRgb ? "unsigned short " : "unsigned char ";
}

// Rgb data is stored as 16-bit words while art.size counts bytes, hence the half.
uint64_t dataCount(const ArtImage &art) {
    return art.format == kArtRgb ? art.size / 2 : art.size;
}

// The palette's rows must stay last in the table: without a palette the loop stops after the first
// two. The conditions match writeArtC, which defines the palette array only when there are
// entries.
void putDeclarations(Text &text, const ArtImage &art, const char *name) {
    put(text, "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
    const char *lines[][3] = {
        {dataType(art), "", "[]"},
        {"unsigned long ", "Size", ""},
        {"unsigned short ", "Palette", "[]"},
        {"unsigned long ", "PaletteSize", ""},
    };
    for (unsigned i = 0; i < (art.paletteEntries ? 4u : 2u); ++i) {
        put(text, "extern const ");
        put(text, lines[i][0]);
        put(text, name);
        put(text, lines[i][1]);
        put(text, lines[i][2]);
        put(text, ";\n");
    }
    put(text, "\n#ifdef __cplusplus\n}\n#endif\n");
}

// Changes only a to z, by arithmetic, so the locale has no say in the macro names.
void putUpper(Text &text, const char *name) {
    for (const char *c = name; *c; ++c) {
        const char u = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        put(text, &u, 1);
    }
}

// The include guard: QUARVO_ART_, the name in capitals, _H; every run of
// underscores as one, so that no name (such as _2nd_boss, made of a file
// 2nd-boss) gives an identifier that C++ reserves by its doubled underscore.
void putGuard(Text &text, const char *name) {
    // The prefix already ends in an underscore, so those that begin the name are dropped:
    // _2nd_boss gives QUARVO_ART_2ND_BOSS_H.
    put(text, "QUARVO_ART_");
    bool underscore = true; // after the prefix's
    for (const char *c = name; *c; ++c) {
        if (*c == '_' && underscore)
            continue;
        underscore = *c == '_';
        const char u = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        put(text, &u, 1);
    }
    // A name that ends in an underscore has written it already, so boss_ gives QUARVO_ART_BOSS_H.
    put(text, underscore ? "H" : "_H");
}

// Unlike putGuard, this keeps each underscore of the name, so the macros match the name letter for
// letter.
void putDefine(Text &text, const char *name, const char *what, unsigned long long value) {
    put(text, "#define ");
    putUpper(text, name);
    put(text, what);
    put(text, " ");
    putNumber(text, value);
    put(text, "\n");
}

// Gives both the _VDP1_MODE macro and the colour mode bits of _VDP1_PMOD, so the two cannot
// differ.
unsigned vdp1Mode(ArtFormat format) {
    return format == kArt4Bit ? 1 : format == kArt8Bit ? 4 : 5;
}

// Writes the words high byte first, a block at a time, whatever the host's
// order.
bool writeWordsBigEndian(std::FILE *stream, const uint16_t *words, size_t count) {
    // Holds 4096 words. The swap is done in this copy, so the caller's words keep the host's
    // order.
    unsigned char block[8192];
    while (count) {
        const size_t part = count < sizeof block / 2 ? count : sizeof block / 2;
        for (size_t i = 0; i < part; ++i) {
            block[2 * i] = static_cast<unsigned char>(words[i] >> 8);
            block[2 * i + 1] = static_cast<unsigned char>(words[i] & 0xFF);
        }
        if (std::fwrite(block, 1, 2 * part, stream) != 2 * part)
            return false;
        words += part;
        count -= part;
    }
    return true;
}

} // namespace

// These characters would end or alter the quoted name in the #include line that writeArtC writes.
// An empty name passes.
bool includableName(const char *name) { return !std::strpbrk(name, "\"\\\r\n"); }

// Writes the data file, then the palette file if there is a palette. The image is not const: rgb
// words are swapped where they lie, so on a little-endian host they are no longer in host order
// afterwards, and a later writeArtC on the same image would print them reversed.
Outcome writeArtBinary(ArtImage &art, const char *path, const char *palettePath,
                       OutputSet &outputs) {
    OutputFile *out;
    Outcome opened = openOutputIn(outputs, path, false, &out);
    if (!opened.ok())
        return opened;
    const size_t size = static_cast<size_t>(art.size);
    if (art.format == kArtRgb)
        swapToBigEndian(static_cast<uint32_t>(size / 2), art.data.words());
    const bool written = std::fwrite(art.data.data, 1, size, out->stream) == size;
    // The result of the write goes to closeOutput instead of causing an early return, so the file
    // is closed after a failed write too.
    const Outcome closed = closeOutput(*out, written);
    // The palette is not opened after a failed data file, and its path is not used when there are
    // no entries.
    if (!closed.ok() || !art.paletteEntries)
        return closed;
    opened = openOutputIn(outputs, palettePath, false, &out);
    if (!opened.ok())
        return opened;
    // The palette is swapped through a block, so art.palette is left as it was.
    return closeOutput(*out, writeWordsBigEndian(out->stream, art.palette, art.paletteEntries));
}

Outcome writeArtC(const ArtImage &art, const char *path, const char *inputPath, const char *name,
                  const char *headerName, OutputSet &outputs) {
    OutputFile *out;
    const Outcome opened = openOutputIn(outputs, path, true, &out);
    if (!opened.ok())
        return opened;
    Text text(out->stream);
    putComment(text, "Source File: ", inputPath);
    put(text, "\n");
    if (headerName) {
        put(text, "#include \"");
        put(text, headerName);
        put(text, "\"\n");
    } else {
        // With no header to include, the file declares its arrays itself. They must come before
        // the definitions: compiled as C++, a const array has internal linkage unless an extern
        // declaration precedes it.
        putDeclarations(text, art, name);
    }
    put(text, "\n");
    const bool rgb = art.format == kArtRgb;
    putArray(text, dataType(art), name, "", rgb ? nullptr : art.data.bytes(),
             rgb ? art.data.words() : nullptr, dataCount(art));
    if (art.paletteEntries) {
        put(text, "\n");
        putArray(text, "unsigned short ", name, "Palette", nullptr, art.palette, art.paletteEntries);
    }
    // The last part of the text sits in the block until this call, so sink.ok is final only after
    // it, and the stream must still be open.
    drain(text.sink);
    return closeOutput(*out, text.sink.ok);
}

Outcome writeArtHeader(const ArtImage &art, const char *path, const char *inputPath,
                       const char *name, bool declarations, OutputSet &outputs) {
    OutputFile *out;
    const Outcome opened = openOutputIn(outputs, path, true, &out);
    if (!opened.ok())
        return opened;
    Text text(out->stream);
    putComment(text, "Sprite data made by quarvo-art from ", inputPath);
    put(text, "\n#ifndef ");
    putGuard(text, name);
    put(text, "\n#define ");
    putGuard(text, name);
    put(text, "\n\n");
    putDefine(text, name, "_WIDTH", art.width);
    putDefine(text, name, "_SOURCE_WIDTH", art.sourceWidth);
    putDefine(text, name, "_HEIGHT", art.height);
    putDefine(text, name, "_FRAMES", art.frames());
    putDefine(text, name, "_FRAME_BYTES", art.frameBytes);
    putDefine(text, name, "_PALETTE_ENTRIES", art.paletteEntries);
    putDefine(text, name, "_VDP1_MODE", vdp1Mode(art.format));
    // The sprite command's mode word for this data: the colour mode in bits
    // 5-3, and ECD (bit 7) set for data whose 15 or 255 is a colour.
    char mode[64];
    // The shift binds before the or. A 4-bit image without end codes gives 1 << 3 | 0x80, 0x0088;
    // an rgb one with them gives 5 << 3, 0x0028.
    std::snprintf(mode, sizeof mode, "_VDP1_PMOD 0x%04X\n",
                  vdp1Mode(art.format) << 3 | (art.endCodes ? 0u : 0x80u));
    put(text, "#define ");
    putUpper(text, name);
    put(text, mode);
    // Without a valid size the header gets a comment with the reason in place of the macro, so
    // code that uses the macro fails to compile. A width that is no multiple of 8 is reported
    // first; that message has one number, and snprintf ignores the height left over.
    if (art.width % 8 || !fitsOneSprite(art.width, art.height)) {
        char why[160];
        std::snprintf(why, sizeof why,
                      art.width % 8 ? "VDP1 draws sprites a multiple of 8 pixels wide, and a frame is %lu"
                                    : "a VDP1 sprite is at most 504 x 255 pixels, and a frame is %lu x %lu",
                      static_cast<unsigned long>(art.width), static_cast<unsigned long>(art.height));
        put(text, "/* No ");
        putUpper(text, name);
        put(text, "_VDP1_SIZE: ");
        put(text, why);
        put(text, ". */\n");
    } else {
        char size[64];
        // The width in units of 8 pixels goes in the high byte and the height in the low one: 32 x
        // 48 gives 4 << 8 | 48, 0x0430.
        std::snprintf(size, sizeof size, "_VDP1_SIZE 0x%04X\n",
                      static_cast<unsigned>((art.width / 8) << 8 | art.height));
        put(text, "#define ");
        putUpper(text, name);
        put(text, size);
    }
    if (declarations) {
        put(text, "\n");
        putDeclarations(text, art, name);
    }
    put(text, "\n#endif\n");
    drain(text.sink);
    return closeOutput(*out, text.sink.ok);
}
