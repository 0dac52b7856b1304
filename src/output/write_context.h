// The one context every writer of a form writes its file through (as
// stb_image_write's writers share theirs): the stream, whether every write
// so far was handed over, and, for text, a buffer that goes to the stream a
// block at a time. A writer only puts bytes, words and text into it; the
// runner that opened the file flushes it and reads ok once, so that no
// writer checks or returns a result of its own.
#ifndef QUARVO_OUTPUT_WRITE_CONTEXT_H
#define QUARVO_OUTPUT_WRITE_CONTEXT_H

#include "io/buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct WriteContext {
    std::FILE *stream = nullptr;
    bool ok = true;          // false once a write, or the text buffer's memory, failed
    char *buffer = nullptr;  // text waiting for the stream: used of room bytes
    size_t used = 0, room = 0;
    Buffer storage;          // the text buffer's memory, when the context owns it
};

// A context for stream, with no text buffer yet.
WriteContext writeContextFor(std::FILE *stream);

// Gives the context a text buffer of its own sized for the text of values
// values and the names (cTextBufferSize, output/c_text.h), and makes its
// blocks the stream's writes. ok turns false when the memory cannot be had.
void startText(WriteContext &context, uint64_t values, const char *inputPath, const char *name);

// Writes what waits in the buffer to the stream.
void flushText(WriteContext &context);

// Writes count words high byte first, whatever the host's order, from
// blocks of their own: the words are never changed. (output/binary_writer.cpp)
void putBigEndianWords(WriteContext &context, const uint16_t *words, size_t count);

// Writes size bytes as they are.
void putRawBytes(WriteContext &context, const void *bytes, size_t size);

// putBigEndianWords's loop on a stream: whether every write was handed over.
bool writeBigEndianWords(std::FILE *stream, const uint16_t *words, size_t count);

// Puts count words into file order where they are: afterwards each word's
// two bytes lie in memory high byte first (on a little-endian host each word
// w becomes its bytes exchanged; on a big-endian host nothing changes). The
// classic binary image is written so.
void swapToBigEndian(uint32_t count, uint16_t *words);

#endif
