#include "io/buffer.h"
#include "output/c_format.h"
#include "output/output.h"
#include "output/text_sink.h"

#include <cstdio>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) &&     \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Full lines of values formatted in vector registers, picked at run time.
#define QUARVO_X86_TEXT 1
#include <immintrin.h>
#endif

namespace {

// Two upper-case hexadecimal digits for every byte value, so a word is two
// table look-ups instead of a formatted print.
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

// The text goes to the stream through a buffer of its own (a TextSink), in
// blocks; neither the image nor the whole text is ever copied. Each call has
// its own buffer, no larger than the text, so that a small image touches
// little memory.

// The line of the last value needs room for eight values and their
// separators, and a full line its line break too (66 characters).
static_assert(kCValuesPerLine * (kCValueLength + sizeof kCValueSeparator - 1) + 2 <= 80,
              "a line fits its room");

// A long text goes to the stream in blocks of 1 MiB (writing a 30 MB input's
// text in 128 KiB blocks took 1.2 x as long: more writes to a large file); a
// text of up to 1 MiB in blocks of 128 KiB, whose 32 pages cost less to map
// than a block as large as the text (docs/performance.md).
const size_t kBlock = size_t(1) << 20;
const size_t kSmallTextBlock = size_t(128) << 10;

// Room for one full line of eight values with its separators (66 characters).
const size_t kLineRoom = 80;

// "0x" and four upper-case hexadecimal digits.
inline char *putWord(char *at, uint16_t w) {
    at[0] = '0';
    at[1] = 'x';
    std::memcpy(at + 2, kHex.digits[w >> 8], 2);
    std::memcpy(at + 4, kHex.digits[w & 0xFF], 2);
    return at + 6;
}

// Every line but the last holds eight values, each followed by ", ", and
// ends with a newline and the tab that begins the next line: the full lines
// of words[0, count), one value at a time. Returns how many words it wrote.
uint32_t putFullLines(TextSink &sink, const uint16_t *words, uint32_t count) {
    uint32_t i = 0;
    for (; count - i > kCValuesPerLine; i += kCValuesPerLine) {
        if (sink.used + kLineRoom > sink.room)
            drain(sink);
        char *at = sink.buffer + sink.used;
        for (unsigned k = 0; k < kCValuesPerLine; ++k) {
            at = putWord(at, words[i + k]);
            at[0] = kCValueSeparator[0];
            at[1] = kCValueSeparator[1];
            at += 2;
        }
        at[0] = '\n';
        at[1] = '\t';
        sink.used = static_cast<size_t>(at + 2 - sink.buffer);
    }
    return i;
}

#if defined(QUARVO_X86_TEXT)
// The same lines, a whole line a step: the 32 digits of eight words from two
// table look-ups in registers (SSSE3), laid out with the "0x" and separators
// of two values in each 16 bytes. About a fifth of the instructions of the
// loop above.
__attribute__((target("ssse3"))) uint32_t putFullLinesSsse3(TextSink &sink,
                                                            const uint16_t *words,
                                                            uint32_t count) {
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
    const char c = kCValueSeparator[0], s = kCValueSeparator[1];
    const __m128i frame = _mm_setr_epi8('0', 'x', 0, 0, 0, 0, c, s, '0', 'x', 0, 0, 0, 0, c, s);
    static_assert(kCValuesPerLine == 8 && kCValueLength == 6 && sizeof kCValueSeparator == 3,
                  "a line is four times two values of 8 characters");
    uint32_t i = 0;
    for (; count - i > kCValuesPerLine; i += kCValuesPerLine) {
        if (sink.used + kLineRoom > sink.room)
            drain(sink);
        char *at = sink.buffer + sink.used;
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
        at[64] = '\n';
        at[65] = '\t';
        sink.used += 66;
    }
    return i;
}
#endif

void putValues(TextSink &sink, const uint16_t *words, uint32_t count) {
    if (count == 0)
        return;
    uint32_t i;
#if defined(QUARVO_X86_TEXT)
    if (__builtin_cpu_supports("ssse3"))
        i = putFullLinesSsse3(sink, words, count);
    else
#endif
        i = putFullLines(sink, words, count);
    // The last line: one to eight values, with no comma after the last.
    if (sink.used + kLineRoom > sink.room)
        drain(sink);
    char *at = sink.buffer + sink.used;
    for (; i < count; ++i) {
        at = putWord(at, words[i]);
        if (i + 1 < count) {
            at[0] = kCValueSeparator[0];
            at[1] = kCValueSeparator[1];
            at += 2;
        }
    }
    sink.used = static_cast<size_t>(at - sink.buffer);
}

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

Outcome writeCArray(const ConvertedImage &image, const char *outputPath, const char *inputPath,
                    const char *arrayName, OutputSet &outputs) {
    // Text mode: each newline is stored as the host's line end.
    OutputFile *out;
    const Outcome opened = openOutputIn(outputs, outputPath, true, &out);
    if (!opened.ok())
        return opened;
    const size_t room =
        cTextBufferSize(image.count, std::strlen(inputPath), std::strlen(arrayName));
    const Buffer buffer = allocateBuffer(room);
    if (!buffer.data)
        return closeOutput(*out, false);
    // The blocks are the stream's writes: with a buffer of its own the
    // stream would keep back a part of every block after the first and
    // write it apart, two writes a block.
    std::setvbuf(out->stream, nullptr, _IONBF, 0);
    TextSink sink = {out->stream, true, 0, room, static_cast<char *>(buffer.data)};

    putText(sink, kCComment);
    putCommentText(sink, inputPath);
    putText(sink, "\n\n");
    putText(sink, kCArrayStart);
    putText(sink, arrayName);
    putText(sink, kCArrayOpen);
    putText(sink, "\n");
    putText(sink, kCArrayBrace);
    putText(sink, "\n\t");
    putValues(sink, image.words, image.count);
    putText(sink, "\n");
    putText(sink, kCArrayClose);
    putText(sink, "\n\n");
    putText(sink, kCSizeStart);
    putText(sink, arrayName);
    char size[32];
    std::snprintf(size, sizeof size, "%s%lu%s\n", kCSizeName,
                  static_cast<unsigned long>(image.count), kCSizeEnd);
    putText(sink, size);
    drain(sink);
    return closeOutput(*out, sink.ok);
}
