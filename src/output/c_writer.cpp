#include "io/buffer.h"
#include "io/output_file.h"
#include "output/output.h"

#include <cstring>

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

// The text goes to the stream through a buffer of its own, in large blocks;
// neither the image nor the whole text is ever copied. Each call has its own
// buffer, no larger than the text, so that a small image touches little
// memory.
struct TextSink {
    std::FILE *stream;
    bool ok;
    size_t used;
    size_t room;
    char *buffer;
};

const size_t kBlock = size_t(1) << 20;

// Room for one full line of eight values with its separators (66 characters).
const size_t kLineRoom = 80;

void drain(TextSink &sink) {
    if (sink.used && std::fwrite(sink.buffer, 1, sink.used, sink.stream) != sink.used)
        sink.ok = false;
    sink.used = 0;
}

void put(TextSink &sink, const char *text, size_t length) {
    if (sink.used + length > sink.room)
        drain(sink);
    if (length > sink.room) { // only a very long path or name
        if (std::fwrite(text, 1, length, sink.stream) != length)
            sink.ok = false;
        return;
    }
    std::memcpy(sink.buffer + sink.used, text, length);
    sink.used += length;
}

void putText(TextSink &sink, const char *text) { put(sink, text, std::strlen(text)); }

// "0x" and four upper-case hexadecimal digits.
inline char *putWord(char *at, uint16_t w) {
    at[0] = '0';
    at[1] = 'x';
    std::memcpy(at + 2, kHex.digits[w >> 8], 2);
    std::memcpy(at + 4, kHex.digits[w & 0xFF], 2);
    return at + 6;
}

// The input path ends up in a // comment. A line break in it would end the
// comment and turn the rest of the path into source code, so carriage returns
// and line feeds are written as the escapes \r and \n; every other byte is
// written as given.
void putCommentText(TextSink &sink, const char *text) {
    for (const char *run = text;;) {
        const size_t plain = std::strcspn(run, "\r\n");
        put(sink, run, plain);
        if (run[plain] == '\0')
            return;
        put(sink, run[plain] == '\r' ? "\\r" : "\\n", 2);
        run += plain + 1;
    }
}

void putValues(TextSink &sink, const uint16_t *words, uint32_t count) {
    if (count == 0)
        return;
    uint32_t i = 0;
    // Every line but the last holds eight values, each followed by ", ", and
    // ends with a newline and the tab that begins the next line.
    for (; count - i > 8; i += 8) {
        if (sink.used + kLineRoom > sink.room)
            drain(sink);
        char *at = sink.buffer + sink.used;
        for (int k = 0; k < 8; ++k) {
            at = putWord(at, words[i + k]);
            at[0] = ',';
            at[1] = ' ';
            at += 2;
        }
        at[0] = '\n';
        at[1] = '\t';
        sink.used = static_cast<size_t>(at + 2 - sink.buffer);
    }
    // The last line: one to eight values, with no comma after the last.
    if (sink.used + kLineRoom > sink.room)
        drain(sink);
    char *at = sink.buffer + sink.used;
    for (; i < count; ++i) {
        at = putWord(at, words[i]);
        if (i + 1 < count) {
            at[0] = ',';
            at[1] = ' ';
            at += 2;
        }
    }
    sink.used = static_cast<size_t>(at - sink.buffer);
}

} // namespace

bool writeCArray(const ConvertedImage &image, const char *outputPath, const char *inputPath,
                 const char *arrayName) {
    // Text mode: each newline is stored as the host's line end.
    OutputFile out = openOutput(outputPath, true);
    if (!out.stream)
        return false;

    // Room for the whole text where it is small: nine characters a value,
    // the path (twice, should every byte be escaped), the name twice, and the
    // fixed text; but never less than one line, nor more than a block.
    const size_t pathLength = std::strlen(inputPath), nameLength = std::strlen(arrayName);
    size_t room = 9 * static_cast<size_t>(image.count) + 2 * pathLength + 2 * nameLength + 128;
    if (room > kBlock || room < pathLength) // the second: a sum that overflowed
        room = kBlock;
    TextSink sink = {out.stream, true, 0, room, static_cast<char *>(allocateImageBuffer(room))};
    if (!sink.buffer) {
        commitOutput(out, false);
        return false;
    }

    putText(sink, "// Source File: ");
    putCommentText(sink, inputPath);
    putText(sink, "\n\nunsigned short ");
    putText(sink, arrayName);
    putText(sink, "[]\t=\n{\n\t");
    putValues(sink, image.words, image.count);
    putText(sink, "\n};\n\nunsigned long\t");
    putText(sink, arrayName);
    char size[32];
    std::snprintf(size, sizeof size, "Size\t= %lu;\n", static_cast<unsigned long>(image.count));
    putText(sink, size);
    drain(sink);
    releaseImageBuffer(sink.buffer);

    return commitOutput(out, sink.ok);
}
