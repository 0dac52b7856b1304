/*
 * Gathers small pieces of text in a buffer and hands them to the stream in larger writes. A failed
 * write clears ok, which nothing here sets again, so a caller can put everything and test once
 * after a last drain.
 */
#include "output/text_sink.h"

#include <cstring>

void drain(TextSink &sink) {
    if (sink.used && std::fwrite(sink.buffer, 1, sink.used, sink.stream) != sink.used)
        sink.ok = false;
    // Emptied even after a failure, so that later pieces still have room.
    sink.used = 0;
}

void put(TextSink &sink, const char *text, size_t length) {
    // Draining first also keeps the order right when the piece itself goes straight to the stream
    // below.
    if (sink.used + length > sink.room)
        drain(sink);
    if (length > sink.room) {
        if (std::fwrite(text, 1, length, sink.stream) != length)
            sink.ok = false;
        return;
    }
    std::memcpy(sink.buffer + sink.used, text, length);
    sink.used += length;
}

void putText(TextSink &sink, const char *text) { put(sink, text, std::strlen(text)); }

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

void putBlockCommentText(TextSink &sink, const char *text) {
    for (const char *at = text; *at; ++at) {
        const char c = at[0], next = at[1];
        if (c == '\r' || c == '\n')
            put(sink, c == '\r' ? "\\r" : "\\n", 2);
        else if (c == '*' && next == '/')
            put(sink, "*\\", 2); // and the '/' next
        else if (c == '/' && next == '*')
            put(sink, "/\\", 2); // and the '*' next
        else
            put(sink, at, 1);
    }
}
