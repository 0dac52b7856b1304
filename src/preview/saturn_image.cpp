#include "preview/saturn_image.h"
#include "io/buffer.h"

#include <cstring>

namespace {

bool looksLikeText(const unsigned char *bytes, size_t size) {
    if (size >= 2 && bytes[0] == '/' && bytes[1] == '/')
        return true;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)))
            return false;
    }
    return true;
}

// A cursor over the text of a C array, counting lines.
struct Text {
    const unsigned char *at, *end;
    unsigned line;
};

bool take(Text &t, const char *expected) {
    const size_t length = std::strlen(expected);
    if (static_cast<size_t>(t.end - t.at) < length || std::memcmp(t.at, expected, length) != 0)
        return false;
    t.at += length;
    return true;
}

// A line end, as the writer's host stores it: "\n" or "\r\n".
bool takeLineEnd(Text &t) {
    if (take(t, "\r\n") || take(t, "\n")) {
        ++t.line;
        return true;
    }
    return false;
}

// The rest of the line, up to its end, which is taken too.
bool takeLine(Text &t, const unsigned char **start, size_t *length) {
    const unsigned char *p = t.at;
    while (p < t.end && *p != '\n')
        ++p;
    if (p == t.end)
        return false;
    *start = t.at;
    *length = static_cast<size_t>(p - t.at);
    if (*length > 0 && p[-1] == '\r')
        --*length;
    t.at = p + 1;
    ++t.line;
    return true;
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool takeValue(Text &t, uint16_t *value) {
    if (t.end - t.at < 6 || t.at[0] != '0' || t.at[1] != 'x')
        return false;
    unsigned v = 0;
    for (int i = 2; i < 6; ++i) {
        const int d = hexDigit(t.at[i]);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *value = static_cast<uint16_t>(v);
    t.at += 6;
    return true;
}

// The values between "{\n\t" and "\n};": eight a line, each but the last
// followed by ", ", and a new line with a tab after every eighth.
bool takeValues(Text &t, uint16_t *words, uint32_t room, uint32_t *count) {
    *count = 0;
    if (t.at < t.end && (*t.at == '\n' || *t.at == '\r'))
        return true; // no values: an image of one or two bytes
    for (;;) {
        if (*count == room || !takeValue(t, &words[*count]))
            return false;
        ++*count;
        if (!take(t, ", "))
            return true;
        if (*count % 8 == 0 && (!takeLineEnd(t) || !take(t, "\t")))
            return false;
    }
}

SaturnImageResult notArray(SaturnImage &image, const Text &t) {
    image.badLine = t.line;
    return kSaturnImageNotArray;
}

SaturnImageResult parseCArray(const unsigned char *bytes, size_t size, SaturnImage &image) {
    Text t = {bytes, bytes + size, 1};
    const unsigned char *line;
    size_t length;
    if (!take(t, "// Source File: ") || !takeLine(t, &line, &length))
        return notArray(image, t);
    if (!takeLineEnd(t))
        return notArray(image, t);
    if (!take(t, "unsigned short ") || !takeLine(t, &line, &length) || length < 4 ||
        std::memcmp(line + length - 4, "[]\t=", 4) != 0) {
        t.line = 3; // the declaration, whose end is already taken
        return notArray(image, t);
    }
    const unsigned char *name = line;
    const size_t nameLength = length - 4;
    if (!take(t, "{") || !takeLineEnd(t) || !take(t, "\t"))
        return notArray(image, t);

    // Every value takes at least six characters.
    const uint32_t room = static_cast<uint32_t>(size / 6 + 1);
    image.words.words = static_cast<uint16_t *>(allocateImageBuffer(size_t(room) * 2));
    if (!image.words.words)
        return kSaturnImageNoMemory;
    uint32_t count = 0;
    if (!takeValues(t, image.words.words, room, &count))
        return notArray(image, t);
    image.words.count = count;
    if (!takeLineEnd(t) || !take(t, "};") || !takeLineEnd(t) || !takeLineEnd(t))
        return notArray(image, t);
    if (!take(t, "unsigned long\t") || static_cast<size_t>(t.end - t.at) < nameLength ||
        std::memcmp(t.at, name, nameLength) != 0)
        return notArray(image, t);
    t.at += nameLength;
    if (!take(t, "Size\t= "))
        return notArray(image, t);
    uint64_t declared = 0;
    const unsigned char *digits = t.at;
    while (t.at < t.end && *t.at >= '0' && *t.at <= '9' && declared <= UINT32_MAX)
        declared = declared * 10 + static_cast<unsigned>(*t.at++ - '0');
    if (t.at == digits || declared != count || !take(t, ";") || !takeLineEnd(t) || t.at != t.end)
        return notArray(image, t);
    return kSaturnImageRead;
}

} // namespace

SaturnImageResult readSaturnImage(const unsigned char *bytes, size_t size, SaturnImage &image) {
    image.words = {nullptr, 0};
    image.badLine = 0;
    image.fromC = looksLikeText(bytes, size);
    if (image.fromC) {
        const SaturnImageResult result = parseCArray(bytes, size, image);
        if (result != kSaturnImageRead) {
            releaseImageBuffer(image.words.words);
            image.words = {nullptr, 0};
        }
        return result;
    }
    if (size % 2 != 0)
        return kSaturnImageOddSize;
    const uint32_t count = static_cast<uint32_t>(size / 2);
    image.words.words = static_cast<uint16_t *>(allocateImageBuffer(size_t(count) * 2));
    if (!image.words.words)
        return kSaturnImageNoMemory;
    image.words.count = count;
    for (uint32_t i = 0; i < count; ++i) // high byte first
        image.words.words[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return kSaturnImageRead;
}
