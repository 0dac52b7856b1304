#include "output/c_text.h"
#include "output/c_text_forms.h"
#include "output/output.h"

#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) &&     \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Full lines of words formatted in vector registers, picked at run time.
#define QUARVO_X86_TEXT 1
#include <immintrin.h>
#endif

WriteContext writeContextFor(std::FILE *stream) {
    WriteContext context;
    context.stream = stream;
    return context;
}

void startText(WriteContext &context, uint64_t values, const char *inputPath, const char *name) {
    context.storage = allocateBuffer(cTextBufferSize(values, std::strlen(inputPath), std::strlen(name)));
    context.buffer = static_cast<char *>(context.storage.data);
    context.room = context.storage.size;
    context.used = 0;
    if (!context.buffer) {
        context.ok = false;
        return;
    }
    // The blocks are the stream's writes: with a buffer of its own the
    // stream would keep back a part of every block after the first and
    // write it apart, two writes a block.
    std::setvbuf(context.stream, nullptr, _IONBF, 0);
}

void flushText(WriteContext &context) {
    if (context.used && std::fwrite(context.buffer, 1, context.used, context.stream) != context.used)
        context.ok = false;
    context.used = 0;
}

void putBytes(WriteContext &context, const char *text, size_t length) {
    if (!context.ok) // a write failed, or there is no buffer: nothing more goes out
        return;
    if (context.used + length > context.room)
        flushText(context);
    if (length > context.room) {
        if (std::fwrite(text, 1, length, context.stream) != length)
            context.ok = false;
        return;
    }
    std::memcpy(context.buffer + context.used, text, length);
    context.used += length;
}

void putString(WriteContext &context, const char *text) { putBytes(context, text, std::strlen(text)); }

void putDecimal(WriteContext &context, unsigned long long n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", n);
    putString(context, digits);
}

void putCapitals(WriteContext &context, const char *name) {
    for (const char *c = name; *c; ++c) {
        const char u = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        putBytes(context, &u, 1);
    }
}

void putLineCommentText(WriteContext &context, const char *text) {
    for (const char *run = text;;) {
        const size_t plain = std::strcspn(run, "\r\n");
        putBytes(context, run, plain);
        if (run[plain] == '\0')
            return;
        putBytes(context, run[plain] == '\r' ? "\\r" : "\\n", 2);
        run += plain + 1;
    }
}

void putBlockCommentText(WriteContext &context, const char *text) {
    for (const char *at = text; *at; ++at) {
        const char c = at[0], next = at[1];
        if (c == '\r' || c == '\n')
            putBytes(context, c == '\r' ? "\\r" : "\\n", 2);
        else if (c == '*' && next == '/')
            putBytes(context, "*\\", 2); // and the '/' next
        else if (c == '/' && next == '*')
            putBytes(context, "/\\", 2); // and the '*' next
        else
            putBytes(context, at, 1);
    }
}

namespace {

// Two upper-case hexadecimal digits for every byte value, so a value is one
// or two table look-ups instead of a formatted print.
struct HexTable {
    char digits[256][2];
    constexpr HexTable() : digits() {
        const char hex[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            digits[i][0] = hex[i >> 4];
            digits[i][1] = hex[i & 15];
        }
    }
};
constexpr HexTable kHex;

// Room for the longest full line of any layout with its line break: sixteen
// bytes of "0xHH, " (96), or eight words of "0xHHHH, " (64), and two more.
const size_t kLineRoom = 128;

inline char *putValue(char *at, unsigned digits, unsigned v) {
    at[0] = '0';
    at[1] = 'x';
    if (digits == 4) {
        std::memcpy(at + 2, kHex.digits[v >> 8], 2);
        std::memcpy(at + 4, kHex.digits[v & 0xFF], 2);
        return at + 6;
    }
    std::memcpy(at + 2, kHex.digits[v & 0xFF], 2);
    return at + 4;
}

// The full line's end: the separator cut by trim, then the line break.
inline char *endLine(char *at, const HexLayout &layout) {
    at -= layout.trim;
    const size_t length = std::strlen(layout.lineBreak);
    std::memcpy(at, layout.lineBreak, length);
    return at + length;
}

// The full lines of the values (every line but the last, which holds one
// to perLine values), one value at a time. Returns how many it wrote.
uint64_t putFullLines(WriteContext &context, const HexLayout &layout, const uint16_t *words,
                      const unsigned char *bytes, uint64_t count) {
    uint64_t i = 0;
    for (; count - i > layout.perLine; i += layout.perLine) {
        if (context.used + kLineRoom > context.room)
            flushText(context);
        char *at = context.buffer + context.used;
        for (unsigned k = 0; k < layout.perLine; ++k) {
            at = putValue(at, layout.digits, words ? words[i + k] : bytes[i + k]);
            at[0] = ',';
            at[1] = ' ';
            at += 2;
        }
        context.used = static_cast<size_t>(endLine(at, layout) - context.buffer);
    }
    return i;
}

#if defined(QUARVO_X86_TEXT)
// The same lines of eight words, a whole line a step: the 32 digits of eight
// words from two table look-ups in registers (SSSE3), laid out with the "0x"
// and separators of two values in each 16 bytes. About a fifth of the
// instructions of the loop above.
__attribute__((target("ssse3"))) uint64_t putFullWordLinesSsse3(WriteContext &context,
                                                                const HexLayout &layout,
                                                                const uint16_t *words,
                                                                uint64_t count) {
    const __m128i hex = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                      'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // After the look-ups each word's digits lie low byte first (its bytes
    // in memory order): high and low digit of the low byte, then of the high
    // byte. These put the high byte's first, for the first two words of four
    // and the last two; -1 leaves room for the frame.
    const __m128i firstTwo = _mm_setr_epi8(-1, -1, 2, 3, 0, 1, -1, -1, -1, -1, 6, 7, 4, 5, -1, -1);
    const __m128i lastTwo =
        _mm_setr_epi8(-1, -1, 10, 11, 8, 9, -1, -1, -1, -1, 14, 15, 12, 13, -1, -1);
    const __m128i frame =
        _mm_setr_epi8('0', 'x', 0, 0, 0, 0, ',', ' ', '0', 'x', 0, 0, 0, 0, ',', ' ');
    uint64_t i = 0;
    for (; count - i > 8; i += 8) {
        if (context.used + kLineRoom > context.room)
            flushText(context);
        char *at = context.buffer + context.used;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(w, 4), nibble);
        const __m128i low = _mm_and_si128(w, nibble);
        const __m128i front = _mm_shuffle_epi8(hex, _mm_unpacklo_epi8(high, low)); // words 0-3
        const __m128i back = _mm_shuffle_epi8(hex, _mm_unpackhi_epi8(high, low));  // words 4-7
        __m128i *out = reinterpret_cast<__m128i *>(at);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(front, firstTwo), frame));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(front, lastTwo), frame));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(back, firstTwo), frame));
        _mm_storeu_si128(out + 3, _mm_or_si128(_mm_shuffle_epi8(back, lastTwo), frame));
        context.used = static_cast<size_t>(endLine(at + 64, layout) - context.buffer);
    }
    return i;
}
#endif

// The last line: one to perLine values, with nothing after the last.
void putLastLine(WriteContext &context, const HexLayout &layout, const uint16_t *words,
                 const unsigned char *bytes, uint64_t from, uint64_t count) {
    if (from >= count)
        return;
    if (context.used + kLineRoom > context.room)
        flushText(context);
    char *at = context.buffer + context.used;
    for (uint64_t i = from; i < count; ++i) {
        at = putValue(at, layout.digits, words ? words[i] : bytes[i]);
        if (i + 1 < count) {
            at[0] = ',';
            at[1] = ' ';
            at += 2;
        }
    }
    context.used = static_cast<size_t>(at - context.buffer);
}

} // namespace

bool putHexValuesWith(HexForm form, WriteContext &context, const HexLayout &layout,
                      const uint16_t *words, const unsigned char *bytes, uint64_t count) {
    if (!context.ok || !context.buffer) { // nothing more goes out
        context.ok = false;
        return true;
    }
    uint64_t done = 0;
    switch (form) {
    case kPortableHex:
        done = putFullLines(context, layout, words, bytes, count);
        break;
    case kSsse3Hex:
#if defined(QUARVO_X86_TEXT)
        if (!words || layout.perLine != 8 || layout.digits != 4 ||
            !__builtin_cpu_supports("ssse3"))
            return false;
        done = putFullWordLinesSsse3(context, layout, words, count);
        break;
#else
        return false;
#endif
    }
    putLastLine(context, layout, words, bytes, done, count);
    return true;
}

void putHexValues(WriteContext &context, const HexLayout &layout, const uint16_t *words,
                  const unsigned char *bytes, uint64_t count) {
    if (!putHexValuesWith(kSsse3Hex, context, layout, words, bytes, count))
        putHexValuesWith(kPortableHex, context, layout, words, bytes, count);
}

void putInputComment(WriteContext &context, const char *before, const char *inputPath) {
    putString(context, "/* ");
    putString(context, before);
    putBlockCommentText(context, inputPath);
    putString(context, " */\n");
}

void putHeaderStart(WriteContext &context, const char *what, const char *inputPath, const char *withPalette,
                    const char *paletteFile, const char *name) {
    // The empty line keeps the comment apart from the guard.
    putInputComment(context, what, inputPath);
    if (paletteFile)
        putInputComment(context, withPalette, paletteFile);
    putString(context, "\n#ifndef ");
    putIncludeGuard(context, name);
    putString(context, "\n#define ");
    putIncludeGuard(context, name);
    putString(context, "\n\n");
}

void putIncludeGuard(WriteContext &context, const char *name) {
    putString(context, "QUARVO_ART_");
    bool underscore = true; // after the prefix's
    for (const char *c = name; *c; ++c) {
        if (*c == '_' && underscore)
            continue;
        underscore = *c == '_';
        const char u = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        putBytes(context, &u, 1);
    }
    putString(context, underscore ? "H" : "_H");
}

void putDefine(WriteContext &context, const char *name, const char *suffix, unsigned long long value) {
    putString(context, "#define ");
    putCapitals(context, name);
    putString(context, suffix);
    putString(context, " ");
    putDecimal(context, value);
    putString(context, "\n");
}

void putSignedDefine(WriteContext &context, const char *name, const char *suffix, long long value) {
    if (value >= 0) {
        putDefine(context, name, suffix, static_cast<unsigned long long>(value));
        return;
    }
    // In parentheses, so that an expression using it reads as meant
    // (X-NAME_ORIGIN would else be X--16).
    putString(context, "#define ");
    putCapitals(context, name);
    putString(context, suffix);
    putString(context, " (-");
    // The magnitude without overflow, for the most negative value too.
    putDecimal(context, 0ull - static_cast<unsigned long long>(value));
    putString(context, ")\n");
}

void putHexDefine(WriteContext &context, const char *name, const char *suffix, unsigned value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, " 0x%04X\n", value);
    putString(context, "#define ");
    putCapitals(context, name);
    putString(context, suffix);
    putString(context, digits);
}

void putDeclarations(WriteContext &context, const char *name, const CDeclaration *declarations,
                     size_t count) {
    putString(context, "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
    for (size_t i = 0; i < count; ++i) {
        putString(context, "extern const ");
        putString(context, declarations[i].type);
        putString(context, declarations[i].base ? declarations[i].base : name);
        putString(context, declarations[i].suffix);
        putString(context, declarations[i].array ? "[];\n" : ";\n");
    }
    putString(context, "\n#ifdef __cplusplus\n}\n#endif\n");
}

void putCArray(WriteContext &context, const char *type, const char *name, const char *suffix,
               const HexLayout &layout, const uint16_t *words, const unsigned char *bytes,
               uint64_t count) {
    putString(context, "const ");
    putString(context, type);
    putString(context, name);
    putString(context, suffix);
    putString(context, "[] =\n{\n");
    if (count) {
        putString(context, "\t");
        putHexValues(context, layout, words, bytes, count);
        putString(context, "\n");
    }
    putString(context, "};\n\nconst unsigned long ");
    putString(context, name);
    putString(context, suffix);
    putString(context, "Size = ");
    putDecimal(context, count);
    putString(context, ";\n");
}

namespace {

// A long text goes to the stream in blocks of 1 MiB, a short one in blocks
// of at most 128 KiB (docs/performance.md has what each costs).
const size_t kBlock = size_t(1) << 20;
const size_t kSmallTextBlock = size_t(128) << 10;

} // namespace

size_t cTextBufferSize(uint64_t count, size_t pathLength, size_t nameLength) {
    // In 64 bits: on a 32-bit host 9 x count alone passes 4 GiB for an
    // input of 1.43 GB.
    const uint64_t text = 9 * count + 2 * uint64_t(pathLength) + 2 * uint64_t(nameLength) + 128;
    if (text < kLineRoom)
        return kLineRoom;
    if (text > kBlock)
        return kBlock;
    return text > kSmallTextBlock ? kSmallTextBlock : static_cast<size_t>(text);
}

bool includableName(const char *name) { return !std::strpbrk(name, "\"\\\r\n"); }
