#include "io/buffer.h"
#include "output/c_format.h"
#include "output/output.h"

#include <cstdio>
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

// The line of the last value needs room for eight values and their
// separators, and a full line its line break too (66 characters).
static_assert(kCValuesPerLine * (kCValueLength + sizeof kCValueSeparator - 1) + 2 <= 80,
              "a line fits its room");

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
    return text > kBlock ? kBlock : static_cast<size_t>(text);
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
