// Text to a stream through a buffer the writer gives, for the C writers:
// pieces are copied into the buffer, which goes to the stream in one write
// whenever it is full and at the end. Private to output.
#ifndef QUARVO_OUTPUT_TEXT_SINK_H
#define QUARVO_OUTPUT_TEXT_SINK_H

#include <cstddef>
#include <cstdio>

struct TextSink {
    std::FILE *stream;
    bool ok;      // false once a write has failed
    size_t used;  // bytes waiting in buffer
    size_t room;  // its size
    char *buffer;
};

// Writes what waits in the buffer to the stream.
void drain(TextSink &sink);

// Adds length bytes of text; a piece longer than the whole buffer (a very
// long path or name) goes to the stream directly.
void put(TextSink &sink, const char *text, size_t length);
void putText(TextSink &sink, const char *text);

// A path as the text of a // comment: a line break in it would end the
// comment and turn the rest of the path into source code, so carriage
// returns and line feeds are written as the escapes \r and \n; every other
// byte as given.
void putCommentText(TextSink &sink, const char *text);

// The same for the text of a /* */ comment, which C89 compilers take: a
// "*/" in it would end the comment, and a "/*" in it makes compilers warn,
// so they are written "*\/" and "/\*" as well.
void putBlockCommentText(TextSink &sink, const char *text);

#endif
